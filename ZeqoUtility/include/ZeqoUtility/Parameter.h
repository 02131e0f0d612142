#pragma once
// Interface of "ZeqoUtility.Parameter", the product parameters, in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IParameter in slot order.
#define ZEQO_UTILITY_PARAMETER_MEMBERS(X)                                                                 \
  /* The parameter of "TENDARAPARAMETERS" under "Fenwa", else of "GLOBAL" under "Strevo"; empty text when \
     neither application is configured. */                                                                \
  X(Method, std::string, GetParameter, (const std::string& i_sParamName))

namespace ZeqoUtility {

class IParameter : public com::Object {
 public:
  ZEQO_UTILITY_PARAMETER_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoUtility
