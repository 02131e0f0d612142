#include "com/Dispatch.h"

#include "com/ContextHooks.h"
#include "com/Text.h"

namespace com {

void DispatchTable::Add(std::string name, DispKind kind, Fn fn, int) {
  std::string key = Lower(name);
  auto it = index_.find(key);
  size_t i;
  if (it == index_.end()) {
    i = members_.size();
    members_.push_back(Member{std::move(name), {}, {}, {}});
    index_.emplace(std::move(key), i);
    // The members may have moved: a member found before is looked up again.
    for (auto& r : recent_) r.store(nullptr, std::memory_order_relaxed);
  } else {
    i = it->second;
  }
  Member& m = members_[i];
  switch (kind) {
    case DispKind::Method: m.method = std::move(fn); break;
    case DispKind::PropertyGet: m.get = std::move(fn); break;
    default: m.put = std::move(fn); break;
  }
}

const DispatchTable::Member* DispatchTable::Find(std::string_view name) const {
  // The length and the end letters in either case, mixed so that a class's names of one pattern spread.
  const uint64_t mix = name.empty() ? 0
                                    : (uint64_t{name.size()} << 16) ^
                                          (uint64_t{static_cast<unsigned char>(name.front() | 0x20)} << 8) ^
                                          static_cast<unsigned char>(name.back() | 0x20);
  const size_t recent = static_cast<size_t>((mix * 0x9E3779B97F4A7C15ULL) >> 59);
  const Member* seen = recent_[recent].load(std::memory_order_relaxed);
  if (seen && SameTextIgnoringCase(seen->name, name)) return seen;
  // Otherwise the name is lowered on the stack.
  char buf[64];
  std::string spill;
  const std::string_view key = LowerView(name, buf, spill);
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  const Member* m = &members_[it->second];
  recent_[recent].store(m, std::memory_order_relaxed);
  return m;
}

Variant DispatchTable::Call(Object& self, std::string_view name, DispKind kind, std::span<Variant> args) const {
  const Member* m = Find(name);
  const Fn* fn = nullptr;
  if (m) {
    // A method may be read as a property and a property called as a method, as late binding allows.
    if (kind == DispKind::Method) fn = m->method ? &m->method : (m->get ? &m->get : nullptr);
    else if (kind == DispKind::PropertyGet) fn = m->get ? &m->get : (m->method ? &m->method : nullptr);
    else fn = m->put ? &m->put : nullptr;
  }
  if (!fn) Raise(err::NoSuchMember);
  CallScope scope(self);
  try {
    return (*fn)(self, args);
  } catch (const Error& e) {
    // A value the caller did not give, raised where the member converts it and not handled by the member: name
    // the member that needs it (once, at the innermost call).
    const std::string plain = "Argument not optional";
    if (e.Number() != err::ArgNotOptional || e.Description().rfind(plain, 0) != 0 ||
        e.Description().find(": ") != std::string::npos)
      throw;
    std::string text = plain + ": " + self.ClassName() + "." + m->name;
    if (e.Description().size() > plain.size()) text += e.Description().substr(plain.size());
    throw Error(e.Number(), self.ClassName(), text, e.HelpFile(), e.HelpContext());
  }
}

namespace detail {

void RaiseArgNotOptional(size_t pos) {
  Raise(err::ArgNotOptional, {},
        StandardDescription(err::ArgNotOptional) + " (argument " + std::to_string(pos + 1) + ")");
}
void RaiseWrongArgCount() { Raise(err::WrongArgCount); }
void RaiseWrongObjectType() { Raise(err::TypeMismatch); }

void RethrowForArgument(size_t pos) {
  try {
    throw;
  } catch (const Error& e) {
    if (e.Number() != err::TypeMismatch) throw;
    throw Error(e.Number(), e.Source(), e.Description() + " (argument " + std::to_string(pos + 1) + ")", e.HelpFile(),
                e.HelpContext());
  }
}

ObjectPtr ObjectArg(const Variant& v) {
  if (v.IsObject()) return v.Obj();
  if (v.IsEmpty() || v.IsNull()) return nullptr;
  Raise(err::TypeMismatch);
}

Variant CallPadded(std::span<Variant> args, size_t arity, const std::function<Variant(std::span<Variant>)>& f) {
  if (args.size() >= arity) return f(args);
  std::vector<Variant> full(arity, Variant::Missing());
  for (size_t i = 0; i < args.size(); ++i) full[i] = std::move(args[i]);
  struct Restore {
    std::span<Variant> args;
    std::vector<Variant>& full;
    ~Restore() {
      for (size_t i = 0; i < args.size(); ++i) args[i] = std::move(full[i]);
    }
  } restore{args, full};
  return f(full);
}

}  // namespace detail
}  // namespace com
