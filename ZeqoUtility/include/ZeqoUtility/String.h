#pragma once
// Interface of "ZeqoUtility.String", the text builder, in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IString in slot order.
#define ZEQO_UTILITY_STRING_MEMBERS(X)                                                \
  /* Read-only property: every piece added, in order. Reading it keeps the pieces. */ \
  X(Prop, std::string, Value, ())                                                     \
  X(Method, void, Add, (const std::string& i_sValue))                                 \
  X(Method, void, Reset, ())

namespace ZeqoUtility {

class IString : public com::Object {
 public:
  ZEQO_UTILITY_STRING_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoUtility
