#pragma once
// Interface of "HalvexUtility.Parameter", the suite's parameter component (a stand-in): the suite parameters,
// answered from the same product parameters as "ZeqoUtility.Parameter" (the configuration's
// "TENDARAPARAMETERS" of "Fenwa", else "GLOBAL" of "Strevo").
#include <string>

#include "com/Members.h"
#include "com/Object.h"

// The members of IParameter in slot order: X(kind, result, name, (parameters)).
#define ZEQO_HALVEXUTILITY_PARAMETER_MEMBERS(X)                                                        \
  /* The parameter's value; an empty value when neither application is configured or the      \
     parameter is not set. */                                                                  \
  X(Method, com::Variant, GetParameter, (const std::string& i_sParamName))

namespace suite {

constexpr const char* kParameterSource = "HalvexUtility.Parameter";

class IParameter : public com::Object {
 public:
  ZEQO_HALVEXUTILITY_PARAMETER_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
