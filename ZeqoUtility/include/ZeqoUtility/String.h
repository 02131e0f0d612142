#pragma once
// Interface of "ZeqoUtility.String", the text builder, in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Object.h"

namespace ZeqoUtility {

class IString : public com::Object {
 public:
  // Read-only property: every piece added, in order. Reading it keeps the pieces.
  virtual std::string Value() = 0;
  virtual void Add(const std::string& i_sValue) = 0;
  virtual void Reset() = 0;
};

}  // namespace ZeqoUtility
