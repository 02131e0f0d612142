#pragma once
// Interface of "ZeqoUtility.ErrorHandler", the product's error label codes, in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Object.h"

namespace ZeqoUtility {

class IErrorHandler : public com::Object {
 public:
  // "TXQCE" and the number's distance to the label base, padded with "0" to four characters; numbers above
  // 263167 fail with overflow (6).
  virtual std::string GetErrorLabelCode(int32_t i_lErrorNumber) = 0;
  // Whether the number lies in the product's own range (distance 1 to 9998).
  virtual bool CheckIfQuorError(int32_t i_lErrorNumber) = 0;
  virtual std::string GetQuorIdentifier() = 0;
};

}  // namespace ZeqoUtility
