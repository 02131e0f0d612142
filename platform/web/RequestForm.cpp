/*
 * Implements the posted-form collection as a vector of fields, each a name with its values. Add
 * merges values into the field with exactly the same name, and AddUrlEncoded decodes each pair
 * before handing it to Add. Lookups by name try an exact match first, then a case-blind one. Item
 * and ItemAt answer a new FormField built from copies of the field's name and values, so a later
 * Add does not change a field already handed out. Invoke maps the member names, compared without
 * case, onto these methods. The static registrar makes the class creatable by identifier when the
 * program starts.
 */
#include "web/RequestForm.h"

#include "com/Error.h"
#include "com/Registry.h"

namespace web {

namespace {

// Only ASCII letters are folded: "city" equals "CITY", while bytes above 127 must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" is a space and "%XY" a byte; a "%" not followed by two hex digits stays as it is.
std::string Decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      // "%41" becomes 'A', and "%4G" stays as the three characters.
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool Named(std::string_view name, const char* member) { return SameName(name, member); }

[[noreturn]] void NoMember() { com::Raise(com::err::NoSuchMember); }

// Missing arguments are skipped for the minimum, but every slot counts against the maximum. Item
// with one missing argument passes 0 to 1.
void ArgCount(std::span<com::Variant> args, size_t min, size_t max) {
  size_t n = 0;
  for (auto& a : args)
    if (!a.IsMissing()) ++n;
  if (args.size() > max) com::Raise(com::err::WrongArgCount);
  if (n < min) com::Raise(com::err::ArgNotOptional);
}

// Constructed during static initialisation, so the factory is registered before main runs.
struct Registrar {
  Registrar() {
    com::RegisterFactory("ZeqoWeb.RequestForm", [] { return RequestForm::New(); });
  }
} registrar;

}  // namespace

// Indexes are 1-based. Index 1 is values_[0].
const std::string& FormField::Item(int32_t index) const {
  if (index < 1 || index > Count()) com::Raise(com::err::Subscript);
  return values_[static_cast<size_t>(index - 1)];
}

std::string FormField::Value() const {
  std::string s;
  for (size_t i = 0; i < values_.size(); ++i) {
    if (i) s += ", ";
    s += values_[i];
  }
  return s;
}

com::Variant FormField::Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) {
  // Every member is read-only, so any property assignment is refused.
  if (kind == com::DispKind::PropertyPut || kind == com::DispKind::PropertyPutRef) NoMember();
  if (Named(name, "Count")) {
    ArgCount(args, 0, 0);
    return com::Variant(Count());
  }
  // An empty name is the default member, so field() acts as field.Item().
  if (Named(name, "Item") || name.empty()) {
    ArgCount(args, 0, 1);
    // Called with no index, it answers all values joined. For values "a" and "b" that gives "a,
    // b".
    if (args.empty() || args[0].IsMissing()) return com::Variant(Value());
    return com::Variant(Item(args[0].ToLong()));
  }
  if (Named(name, "Name")) {
    ArgCount(args, 0, 0);
    return com::Variant(name_);
  }
  NoMember();
}

std::shared_ptr<RequestForm> RequestForm::FromFields(const std::vector<std::pair<std::string, std::string>>& fields) {
  auto form = New();
  for (auto& [name, value] : fields) form->Add(name, value);
  return form;
}

std::shared_ptr<RequestForm> RequestForm::FromUrlEncoded(std::string_view body) {
  auto form = New();
  form->AddUrlEncoded(body);
  return form;
}

// Two passes make an exact name win. With fields "city" then "City", "City" finds the second field
// and "CITY" the first.
const RequestForm::Field* RequestForm::Find(std::string_view name) const {
  for (auto& f : fields_)
    if (f.name == name) return &f;
  for (auto& f : fields_)
    if (SameName(f.name, name)) return &f;
  return nullptr;
}

// The comparison keeps case, so "a" and "A" become two fields.
void RequestForm::Add(const std::string& name, const std::string& value) {
  for (auto& f : fields_)
    if (f.name == name) {
      f.values.push_back(value);
      return;
    }
  fields_.push_back(Field{name, {value}});
}

// "a=1&&b" gives a="1" and b="". Empty pairs are skipped, and a pair without "=" gets an empty
// value. Names are decoded before Add, so "a+b" and "a%20b" merge into one field.
void RequestForm::AddUrlEncoded(std::string_view body) {
  while (!body.empty()) {
    size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string name = Decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1));
    Add(name, value);
  }
}

const std::string& RequestForm::Key(int32_t index) const {
  if (index < 1 || index > Count()) com::Raise(com::err::Subscript);
  return fields_[static_cast<size_t>(index - 1)].name;
}

std::vector<std::string> RequestForm::Names() const {
  std::vector<std::string> names;
  for (auto& f : fields_) names.push_back(f.name);
  return names;
}

FormFieldPtr RequestForm::Item(std::string_view name) const {
  const Field* f = Find(name);
  // An unknown name gives an empty field that carries the name asked for.
  if (!f) return std::make_shared<FormField>(std::string(name), std::vector<std::string>());
  return std::make_shared<FormField>(f->name, f->values);
}

FormFieldPtr RequestForm::ItemAt(int32_t index) const {
  if (index < 1 || index > Count()) com::Raise(com::err::Subscript);
  const Field& f = fields_[static_cast<size_t>(index - 1)];
  return std::make_shared<FormField>(f.name, f.values);
}

com::Variant RequestForm::Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) {
  if (kind == com::DispKind::PropertyPut || kind == com::DispKind::PropertyPutRef) NoMember();
  if (Named(name, "Count")) {
    ArgCount(args, 0, 0);
    return com::Variant(Count());
  }
  if (Named(name, "Key")) {
    ArgCount(args, 1, 1);
    return com::Variant(Key(args[0].ToLong()));
  }
  if (Named(name, "Item") || name.empty()) {
    ArgCount(args, 1, 1);
    // A numeric argument is an index, any other a name.
    if (args[0].IsNumeric()) return com::Variant(ItemAt(args[0].ToLong()));
    return com::Variant(Item(args[0].ToString()));
  }
  if (Named(name, "Add")) {
    ArgCount(args, 2, 2);
    Add(args[0].ToString(), args[1].ToString());
    return com::Variant();
  }
  if (Named(name, "AddUrlEncoded")) {
    ArgCount(args, 1, 1);
    AddUrlEncoded(args[0].ToString());
    return com::Variant();
  }
  NoMember();
}

}  // namespace web
