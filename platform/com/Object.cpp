/*
 * Routes late-bound calls to an object's dispatch table: CallMethod, GetProperty and PutProperty
 * pack their arguments into a span and pass it through Deref and Invoke. Invoke asks Dispatch()
 * for the table and raises NoSuchMember where there is none. An object given a context by
 * SetContext hands that context to the installed release hook when it is destroyed.
 */
#include "com/Object.h"

#include <algorithm>
#include <array>
#include <vector>

#include "com/ContextHooks.h"
#include "com/Dispatch.h"

namespace com {

Object::~Object() {
  if (!context_) return;
  if (auto release = InstalledContextHooks().release) release(this, *context_);
}

void Object::SetContext(ObjectPtr ctx) { context_ = std::move(ctx); }

Variant Object::Invoke(std::string_view name, DispKind kind, std::span<Variant> args) {
  if (const DispatchTable* t = Dispatch()) return t->Call(*this, name, kind, args);
  Raise(err::NoSuchMember);
}

Variant CallMethod(const ObjectPtr& obj, std::string_view name, std::span<Variant> args) {
  return Deref(obj).Invoke(name, DispKind::Method, args);
}

Variant CallMethod(const ObjectPtr& obj, std::string_view name, std::initializer_list<Variant> args) {
  // The few arguments of a usual call are copied to the stack, not to a list of their own.
  constexpr size_t kOnStack = 6;
  if (args.size() <= kOnStack) {
    std::array<Variant, kOnStack> a;
    std::copy(args.begin(), args.end(), a.begin());
    // The span covers only the copied arguments, not all six slots.
    return Deref(obj).Invoke(name, DispKind::Method, std::span<Variant>(a.data(), args.size()));
  }
  std::vector<Variant> a(args);
  return Deref(obj).Invoke(name, DispKind::Method, a);
}

Variant GetProperty(const ObjectPtr& obj, std::string_view name, std::initializer_list<Variant> args) {
  std::vector<Variant> a(args);
  return Deref(obj).Invoke(name, DispKind::PropertyGet, a);
}

void PutProperty(const ObjectPtr& obj, std::string_view name, const Variant& value,
                 std::initializer_list<Variant> args) {
  std::vector<Variant> a(args);
  a.push_back(value);
  // An object value is put with PropertyPutRef and any other value with PropertyPut; the value
  // goes last, after the index arguments.
  Deref(obj).Invoke(name, value.IsObject() ? DispKind::PropertyPutRef : DispKind::PropertyPut, a);
}

}  // namespace com
