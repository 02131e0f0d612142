#pragma once
// Factories of the library's creatable classes.
#include "com/Object.h"

namespace ZeqoContractMTS {

com::ObjectPtr NewContractLine();
com::ObjectPtr NewContract();

}  // namespace ZeqoContractMTS
