/*
 * Converts between JSON and com::Variant in both directions, and provides the parsing and
 * error-output helpers the host uses for its answers. FromJsonAt maps plain JSON scalars directly
 * and sends single-key "$" objects to TaggedFromJson; arrays and dictionaries recurse back into it
 * with a depth count. ToJsonAt mirrors this, writing tags for every type a plain JSON value would
 * lose. Both directions stop past kMaxDepth, which also ends a dictionary that holds itself.
 * ParseJson bounds the bracket nesting of the raw text before the library parses it.
 */
#include "JsonValue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "InstallationHint.h"
#include "com/Dictionary.h"
#include "com/Object.h"
#include "com/SafeArray.h"

namespace zeqo {
namespace {

// Deep enough for any real value; stops a dictionary that holds itself and hostile nesting.
constexpr int kMaxDepth = 100;

// Being [[noreturn]] lets converters such as CurrencyFromJson and TaggedFromJson end on a Bad call
// without a return statement.
[[noreturn]] void Bad(const std::string& description) { com::Raise(com::err::InvalidCall, kSource, description); }

std::string Tagged(const std::string& tag) { return "{\"" + tag + "\": ...}"; }

bool IsWhole(const Json& j) { return j.is_number_integer(); }  // covers signed and unsigned

// A whole JSON number in [lo, hi]; out of range fails with 6.
int64_t WholeIn(const Json& j, const std::string& tag, int64_t lo, int64_t hi) {
  const std::string range = std::to_string(lo) + " to " + std::to_string(hi);
  if (!IsWhole(j)) Bad(Tagged(tag) + " needs a whole number from " + range);
  // Unsigned values are compared as uint64_t because they can exceed int64_t. Every caller here
  // passes a lo of zero or below, so an unsigned value needs only the upper check.
  if (j.is_number_unsigned() ? j.get<uint64_t>() > static_cast<uint64_t>(hi)
                             : j.get<int64_t>() < lo || j.get<int64_t>() > hi)
    com::Raise(com::err::Overflow, kSource, Tagged(tag) + " is outside " + range + ": " + j.dump());
  return j.get<int64_t>();
}

// Whole numbers that fit in 32 bits become Long, and all others become Double. For example, 5
// gives Long 5, while 3000000000 and -3000000000 give Double. Numbers with a fraction or exponent
// are Double.
com::Variant NumberFromJson(const Json& j) {
  if (j.is_number_unsigned()) {
    uint64_t u = j.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return com::Variant(static_cast<int32_t>(u));
    return com::Variant(static_cast<double>(u));
  }
  if (j.is_number_integer()) {
    int64_t n = j.get<int64_t>();
    if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
      return com::Variant(static_cast<int32_t>(n));
    return com::Variant(static_cast<double>(n));
  }
  return com::Variant(j.get<double>());
}

com::Currency CurrencyFromJson(const Json& j) {
  if (j.is_string()) return com::Currency::FromText(j.get<std::string>());
  if (IsWhole(j)) {
    // Exact for whole amounts; the range of the 64-bit fixed point is checked.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 10000;
    // The amount is stored as a 64-bit count of ten-thousandths, so 12 becomes raw 120000.
    // Limiting n to INT64_MAX/10000 (922337203685477) keeps n*10000 from overflowing.
    int64_t n = WholeIn(j, "$cur", -kMax, kMax);
    return com::Currency{n * 10000};
  }
  // Fractional numbers go through a double; text is read by FromText instead.
  if (j.is_number()) return com::Currency::FromDouble(j.get<double>());
  Bad(Tagged("$cur") + " needs the amount as text such as \"12.3400\"");
}

float SingleFromJson(const Json& j) {
  if (!j.is_number()) Bad(Tagged("$single") + " needs a number");
  double d = j.get<double>();
  // Only magnitudes above the largest float raise. Tiny magnitudes round toward zero in the cast.
  if (std::fabs(d) > std::numeric_limits<float>::max())
    com::Raise(com::err::Overflow, kSource, Tagged("$single") + " is outside the range of a Single: " + j.dump());
  return static_cast<float>(d);
}

// The body must be literally true; false or any other value is refused.
void NeedTrue(const Json& j, const std::string& tag) {
  if (!j.is_boolean() || !j.get<bool>()) Bad(Tagged(tag) + " is written {\"" + tag + "\": true}");
}

com::Variant FromJsonAt(const Json& j, const RefResolver& resolve, int depth);

com::Variant ArrayFromJson(const Json& j, const RefResolver& resolve, int depth) {
  const char* form = "{\"$array\": {\"lbound\": [...], \"shape\": [...], \"items\": [...]}}";
  // Exactly these three keys are accepted, so a misspelt or extra key fails.
  if (!j.is_object() || j.size() != 3 || !j.contains("lbound") || !j.contains("shape") || !j.contains("items"))
    Bad(std::string("An array is written ") + form);
  const Json& lb = j["lbound"];
  const Json& shape = j["shape"];
  const Json& items = j["items"];
  if (!lb.is_array() || !shape.is_array() || !items.is_array()) Bad(std::string("An array is written ") + form);
  if (lb.size() != shape.size()) Bad("$array: \"lbound\" and \"shape\" need one number per dimension");
  // Zero dimensions give an empty SafeArray and allow no items.
  if (lb.empty()) {
    if (!items.empty()) Bad("$array: an array without dimensions has no items");
    return com::Variant(com::SafeArray());
  }
  std::vector<com::SafeArray::Bound> bounds;
  uint64_t total = 1;
  for (size_t d = 0; d < lb.size(); ++d) {
    com::SafeArray::Bound b;
    b.lbound = static_cast<int32_t>(
        WholeIn(lb[d], "$array lbound", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    b.count = static_cast<int32_t>(WholeIn(shape[d], "$array shape", 0, std::numeric_limits<int32_t>::max()));
    // The sum is done in 64 bits so that an lbound near the int32 maximum cannot wrap. For
    // example, lbound 0 with count 3 gives an upper bound of 2.
    if (static_cast<int64_t>(b.lbound) + b.count - 1 > com::SafeArray::kMaxUBound)
      com::Raise(com::err::Overflow, kSource,
                 "$array: the upper bound of dimension " + std::to_string(d + 1) + " is above " +
                     std::to_string(com::SafeArray::kMaxUBound));
    // Saturates rather than wraps, so a huge shape cannot pass for a small one.
    constexpr uint64_t kHuge = uint64_t{1} << 62;
    // Total is the product of the counts: shape [2,3] needs 6 items. Once a product would pass
    // 2^62 it sticks there, so a wrapped product cannot match items.size(). Any zero count makes
    // the total 0.
    total = b.count != 0 && total > kHuge / static_cast<uint64_t>(b.count) ? kHuge : total * b.count;
    bounds.push_back(b);
  }
  if (total != items.size())
    Bad("$array: \"items\" holds " + std::to_string(items.size()) + " values where the shape needs " +
        std::to_string(total));
  com::SafeArray a(std::move(bounds));
  auto& data = a.Data();
  // Items fill the flat data in the order given, each one level deeper.
  for (size_t k = 0; k < items.size(); ++k) data[k] = FromJsonAt(items[k], resolve, depth + 1);
  return com::Variant(std::move(a));
}

com::Variant DictFromJson(const Json& j, const RefResolver& resolve, int depth) {
  if (!j.is_array()) Bad("A dictionary is written {\"$dict\": [[key, value], ...]}");
  auto dict = com::Dictionary::New();
  for (const Json& pair : j) {
    if (!pair.is_array() || pair.size() != 2) Bad("$dict: each entry is a pair [key, value]");
    // Keys go through the full conversion too, so a key may be tagged, such as {"$int": 1}, and
    // keeps that type.
    com::Variant key = FromJsonAt(pair[0], resolve, depth + 1);
    dict->Add(key, FromJsonAt(pair[1], resolve, depth + 1));
  }
  return com::Variant(dict);
}

com::Variant TaggedFromJson(const std::string& tag, const Json& v, const RefResolver& resolve, int depth) {
  if (tag == "$date") {
    if (!v.is_string()) Bad(Tagged("$date") + " needs the date as text such as \"2026-12-16T10:30:00\"");
    auto d = com::ParseDate(v.get<std::string>());
    if (!d) com::Raise(com::err::TypeMismatch, kSource, "Not a date: " + v.dump());
    return com::Variant(*d);
  }
  if (tag == "$cur") return com::Variant(CurrencyFromJson(v));
  // $int is the 16-bit Integer and $byte is the unsigned 8-bit Byte; both are range-checked before
  // narrowing.
  if (tag == "$int") return com::Variant(static_cast<int16_t>(WholeIn(v, tag, -32768, 32767)));
  if (tag == "$byte") return com::Variant(static_cast<uint8_t>(WholeIn(v, tag, 0, 255)));
  if (tag == "$single") return com::Variant(SingleFromJson(v));
  if (tag == "$empty" || tag == "$missing" || tag == "$nothing") {
    NeedTrue(v, tag);
    if (tag == "$empty") return com::Variant();
    return tag == "$missing" ? com::Variant::Missing() : com::Variant::Nothing();
  }
  // Depth is passed unchanged here, because ArrayFromJson and DictFromJson add one per element.
  if (tag == "$array") return ArrayFromJson(v, resolve, depth);
  if (tag == "$dict") return DictFromJson(v, resolve, depth);
  if (tag == "$ref") {
    if (!v.is_string()) Bad(Tagged("$ref") + " needs the name as text");
    // FromJson's default resolver is empty, so outside a script every $ref is refused.
    if (!resolve) Bad("Unknown name: " + v.get<std::string>() + " (names are kept only by a script)");
    return resolve(v.get<std::string>());
  }
  // ToJson writes $object for objects other than dictionaries, but that form cannot be read back.
  if (tag == "$object")
    Bad("An object cannot be made from {\"$object\": ...}; pass a kept object as {\"$ref\": \"<name>\"}");
  Bad("Unknown tag: \"" + tag + "\"");
}

com::Variant FromJsonAt(const Json& j, const RefResolver& resolve, int depth) {
  // Checked on entry to every value, so each array item and dictionary key or value counts one
  // level.
  if (depth > kMaxDepth) Bad("The value is nested deeper than " + std::to_string(kMaxDepth) + " levels");
  switch (j.type()) {
    case Json::value_t::null: return com::Variant::Null();
    case Json::value_t::boolean: return com::Variant(j.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return NumberFromJson(j);
    case Json::value_t::string: return com::Variant(j.get<std::string>());
    case Json::value_t::array:
      Bad("A JSON array is not a value; an array is written "
          "{\"$array\": {\"lbound\": [...], \"shape\": [...], \"items\": [...]}}");
    case Json::value_t::object:
      // Only an object with exactly one key that starts with '$' is a value.
      if (j.size() != 1 || j.begin().key().empty() || j.begin().key()[0] != '$')
        Bad("A JSON object is not a value unless it is one tag such as {\"$date\": ...} or {\"$dict\": ...}: " +
            Dump(j));
      return TaggedFromJson(j.begin().key(), j.begin().value(), resolve, depth);
    default: Bad("Not a JSON value");
  }
}

// The shortest text that reads back as the same Single, so 1.5 stays 1.5 and 0.1 stays 0.1.
Json SingleJson(float f) {
  char buf[64];
  // to_chars on a float gives the shortest text that reads back as that float. For 0.1f this is
  // "0.1", so the JSON shows 0.1 rather than 0.100000001490116.
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  *r.ptr = '\0';
  double d = std::strtod(buf, nullptr);
  // If the shorter double does not narrow back to f, the exact widening is used instead.
  if (static_cast<float>(d) != f) d = f;
  return Json(d);
}

std::string CurrencyText(com::Currency c) {
  // The magnitude is taken in unsigned arithmetic, so the most negative raw value negates without
  // overflow. For example, raw -123400 prints as "-12.3400".
  uint64_t mag = c.raw < 0 ? 0 - static_cast<uint64_t>(c.raw) : static_cast<uint64_t>(c.raw);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", c.raw < 0 ? "-" : "", static_cast<unsigned long long>(mag / 10000),
                static_cast<unsigned long long>(mag % 10000));
  return buf;
}

Json ToJsonAt(const com::Variant& v, int depth);

Json ArrayJson(const com::SafeArray& a, int depth) {
  Json lb = Json::array(), shape = Json::array(), items = Json::array();
  for (const auto& b : a.Bounds()) {
    lb.push_back(b.lbound);
    shape.push_back(b.count);
  }
  for (const auto& item : a.Data()) items.push_back(ToJsonAt(item, depth + 1));
  Json body = Json::object();
  body["lbound"] = std::move(lb);
  body["shape"] = std::move(shape);
  body["items"] = std::move(items);
  return Json{{"$array", std::move(body)}};
}

Json ObjectJson(const com::ObjectPtr& o, int depth) {
  // A null object writes $nothing, which FromJson reads back as Nothing.
  if (!o) return Json{{"$nothing", true}};
  // Dictionaries are written by content; every other object is written only by class name.
  if (auto* dict = dynamic_cast<const com::Dictionary*>(o.get())) {
    Json pairs = Json::array();
    for (const auto& e : dict->Entries())
      pairs.push_back(Json::array({ToJsonAt(e.key, depth + 1), ToJsonAt(e.item, depth + 1)}));
    return Json{{"$dict", std::move(pairs)}};
  }
  return Json{{"$object", o->ClassName()}};
}

Json ToJsonAt(const com::Variant& v, int depth) {
  if (depth > kMaxDepth)
    Bad("The value is nested deeper than " + std::to_string(kMaxDepth) + " levels (a dictionary that holds itself?)");
  switch (v.Type()) {
    case com::VT::Empty: return Json{{"$empty", true}};
    case com::VT::Null: return Json(nullptr);
    case com::VT::Missing: return Json{{"$missing", true}};
    // Integer is tagged so that it reads back as Integer, while a Long written as a plain number
    // reads back as Long.
    case com::VT::Integer: return Json{{"$int", v.ToInteger()}};
    case com::VT::Long: return Json(v.ToLong());
    case com::VT::Single: return Json{{"$single", SingleJson(v.ToSingle())}};
    case com::VT::Double: {
      double d = v.ToDouble();
      // NaN and infinities have no JSON number form.
      if (!std::isfinite(d)) com::Raise(com::err::Overflow, kSource, "A Double that is not finite has no JSON form");
      return Json(d);
    }
    case com::VT::Currency: return Json{{"$cur", CurrencyText(v.ToCurrency())}};
    case com::VT::Date: return Json{{"$date", v.ToDate().ToIso()}};
    case com::VT::String: return Json(v.Str());
    case com::VT::Boolean: return Json(v.ToBool());
    case com::VT::Byte: return Json{{"$byte", v.ToByte()}};
    case com::VT::Object: return ObjectJson(v.Obj(), depth);
    case com::VT::Array: return ArrayJson(v.Arr(), depth);
  }
  // Reached only for a Type value outside the cases listed above.
  Bad("A value of an unknown type has no JSON form");
}

}  // namespace

com::Variant FromJson(const Json& j, const RefResolver& resolve) { return FromJsonAt(j, resolve, 0); }

Json ToJson(const com::Variant& v) { return ToJsonAt(v, 0); }

namespace {

// Objects and arrays nested deeper than this are refused before they are parsed: every later step (the mapping,
// an error text that echoes the line) recurses once per level. Three levels per value leave room for values
// nested as deep as the mapping takes them.
constexpr int kMaxJsonNesting = 3 * kMaxDepth + 12;

// Brackets are counted only outside strings, and a backslash escapes the next character so that \"
// does not end a string. Unbalanced text passes this check and is left for the parser to reject.
void CheckNesting(const std::string& text) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxJsonNesting)
        Bad("Bad JSON: nesting too deep (more than " + std::to_string(kMaxJsonNesting) + " levels)");
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
}

// The library's message without its own prefix: the position and the reason are what matter.
std::string Reason(const Json::exception& e) {
  std::string what = e.what();
  // The library's messages begin with a bracketed id followed by "] "; everything after the first
  // such marker is kept.
  auto at = what.find("] ");
  return at == std::string::npos ? what : what.substr(at + 2);
}

}  // namespace

Json ParseJson(const std::string& text) {
  CheckNesting(text);
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    Bad("Bad JSON: " + Reason(e));  // a syntax error, or a number out of range such as 1e400
  }
}

Json ArgumentJson(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  // The first non-blank character decides the path. "{x" fails as bad JSON, "abc" becomes the
  // String "abc", "42" becomes the number 42, and empty text becomes the empty String.
  char c = first == std::string::npos ? '\0' : text[first];
  if (c == '{' || c == '[' || c == '"') return ParseJson(text);
  try {
    return Json::parse(text);
  } catch (const Json::parse_error&) {
    return Json(text);
  } catch (const Json::exception& e) {
    Bad("Bad JSON: " + Reason(e));  // valid JSON that has no value, such as 1e400
  }
}

std::string FormatErrorNumber(int32_t number) {
  char buf[16];
  // Negative numbers show their two's-complement pattern, so -1 gives "0xFFFFFFFF".
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(static_cast<uint32_t>(number)));
  return buf;
}

Json ErrorJson(const com::Error& e) {
  Json body = Json::object();
  body["number"] = FormatErrorNumber(e.Number());
  body["source"] = e.Source().empty() ? std::string(kSource) : e.Source();  // raised by a value the host read
  // The description carries the installation hint when one applies.
  body["description"] = WithInstallationHint(e);
  Json out = Json::object();
  out["error"] = std::move(body);
  return out;
}

// Written compact (indent -1) without escaping non-ASCII; invalid UTF-8 bytes become U+FFFD
// instead of throwing.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace zeqo
