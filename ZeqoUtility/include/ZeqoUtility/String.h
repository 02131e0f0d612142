#pragma once
// Interface of "ZeqoUtility.String", the text builder, in slot order: the shared library's IString
// (Lib/Lib_String.h), which the component implements.
#include "Lib/Lib_String.h"

namespace ZeqoUtility {

using IString = Lib::IString;

}  // namespace ZeqoUtility
