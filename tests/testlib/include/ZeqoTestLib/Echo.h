/*
 * Declares IEcho, the abstract interface of the test's echo class. A single X-macro list fixes the
 * member order; it is expanded into pure virtual members here, and the implementation expands the
 * same list for its overrides, its dispatch table and its member names. Get and Put entries with
 * the same name form one property. Reordering the list changes every slot.
 */
#pragma once
// Interface of the test class "ZeqoTest.Echo", in slot order.
#include <string>

#include "com/Members.h"
#include "com/Object.h"

// The members of IEcho in slot order.
#define ZEQO_TEST_ECHO_MEMBERS(X)                                                 \
  X(Method, com::Variant, Echo, (const com::Variant& v))                          \
  X(Method, std::string, TypeOf, (const com::Variant& v))                         \
  X(Method, std::string, Optional, (const std::string& a, const com::Variant& b)) \
  X(Method, void, ReplaceDict, (com::Variant & io_oDic))                          \
  X(Method, int32_t, AddLong, (int32_t a, int32_t b))                             \
  X(Method, void, Twice, (int32_t & io_lValue))                                   \
  X(Method, com::ObjectPtr, MakeObject, ())                                       \
  X(Method, void, Raise, (int32_t number, const std::string& description))        \
  X(Get, std::string, Name, ())                                                   \
  X(Put, void, Name, (const std::string& name))                                   \
  X(Get, com::Variant, Item, (const com::Variant& key))                           \
  X(Put, void, Item, (const com::Variant& key, const com::Variant& value))

namespace ZeqoTestLib {

class IEcho : public com::Object {
 public:
  // Each X entry becomes one pure virtual member, in the order the list gives.
  ZEQO_TEST_ECHO_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoTestLib
