#pragma once
// Reference-counted objects callable by member name. A class lists its members once in a dispatch table
// (see Dispatch.h); its C++ interface is an abstract class in its library's public header.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "com/Error.h"
#include "com/Variant.h"

namespace com {

enum class DispKind { Method = 1, PropertyGet = 2, PropertyPut = 4, PropertyPutRef = 8 };

class DispatchTable;

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  // Call by member name. Arguments are passed by reference: a callee that takes a parameter by reference
  // writes its final value back into the caller's Variant. Omitted optional arguments are Missing.
  // An unknown member fails with 438. The default looks the member up in Dispatch().
  virtual Variant Invoke(std::string_view name, DispKind kind, std::span<Variant> args);
  // The class's member table; nullptr for objects that override Invoke themselves.
  virtual const DispatchTable* Dispatch() const { return nullptr; }
  // The class name shown for the object ("ZeqoUtility.String", "ADODB.Recordset").
  virtual const char* ClassName() const { return "Object"; }

  // The context the object was created in (nullptr for none): what the transaction layer's creation hook gave
  // it (com/ContextHooks.h). Set by the runtime at creation.
  const ObjectPtr& Context() const { return context_; }
  void SetContext(ObjectPtr ctx);

  ObjectPtr Self() { return shared_from_this(); }

 private:
  ObjectPtr context_;
};

// Convenience wrappers over Invoke.
Variant CallMethod(const ObjectPtr& obj, std::string_view name, std::span<Variant> args);
Variant CallMethod(const ObjectPtr& obj, std::string_view name, std::initializer_list<Variant> args = {});
Variant GetProperty(const ObjectPtr& obj, std::string_view name, std::initializer_list<Variant> args = {});
void PutProperty(const ObjectPtr& obj, std::string_view name, const Variant& value,
                 std::initializer_list<Variant> args = {});

// Fails with 91 when the object is Nothing.
template <class T>
T& Deref(const std::shared_ptr<T>& p) {
  if (!p) Raise(err::ObjectNotSet);
  return *p;
}

// The interface I of an object created by identifier; 13 naming the identifier when it does not offer it.
template <class I>
std::shared_ptr<I> Offering(const ObjectPtr& o, std::string_view progId) {
  auto p = std::dynamic_pointer_cast<I>(o);
  if (!p) Raise(err::TypeMismatch, "", std::string(progId) + " does not offer its interface");
  return p;
}

}  // namespace com
