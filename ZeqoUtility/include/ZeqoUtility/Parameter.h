#pragma once
// Interface of "ZeqoUtility.Parameter", the product parameters, in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Object.h"

namespace ZeqoUtility {

class IParameter : public com::Object {
 public:
  // The parameter of "TENDARAPARAMETERS" under "Fenwa", else of "GLOBAL" under "Strevo"; empty text when
  // neither application is configured.
  virtual std::string GetParameter(const std::string& i_sParamName) = 0;
};

}  // namespace ZeqoUtility
