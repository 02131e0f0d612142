#pragma once
// Factories of the library's creatable classes.
#include "com/Object.h"

namespace ZeqoContractMTS {

com::ObjectPtr NewContractLine();

}  // namespace ZeqoContractMTS
