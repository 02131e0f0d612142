#pragma once
// The interface of the text builder every library assembles its SQL text with, in slot order. The utility
// component implements it ("ZeqoUtility.String", ZeqoUtility/String.h), which links the shared library; the
// interface lives here so that the shared library's query scope builds with it without including a header of
// a library above it.
#include <string>

#include "com/Members.h"
#include "com/Object.h"

// The members of IString in slot order.
#define ZEQO_UTILITY_STRING_MEMBERS(X)                                                \
  /* Read-only property: every piece added, in order. Reading it keeps the pieces. */ \
  X(Prop, std::string, Value, ())                                                     \
  X(Method, void, Add, (const std::string& i_sValue))                                 \
  X(Method, void, Reset, ())

namespace Lib {

class IString : public com::Object {
 public:
  ZEQO_UTILITY_STRING_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace Lib
