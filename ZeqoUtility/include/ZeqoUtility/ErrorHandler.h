#pragma once
// Interface of "ZeqoUtility.ErrorHandler", the product's error label codes, in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IErrorHandler in slot order.
#define ZEQO_UTILITY_ERRORHANDLER_MEMBERS(X)                                                                \
  /* "TXQCE" and the number's distance to the label base, padded with "0" to four characters; numbers above \
     263167 fail with overflow (6). */                                                                      \
  X(Method, std::string, GetErrorLabelCode, (int32_t i_lErrorNumber))                                       \
  /* Whether the number lies in the product's own range (distance 1 to 9998). */                            \
  X(Method, bool, CheckIfQuorError, (int32_t i_lErrorNumber))                                               \
  X(Method, std::string, GetQuorIdentifier, ())

namespace ZeqoUtility {

class IErrorHandler : public com::Object {
 public:
  ZEQO_UTILITY_ERRORHANDLER_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoUtility
