#pragma once
// Factories of the library's creatable classes.
#include "com/Object.h"

namespace ZeqoContractSIL {
com::ObjectPtr NewContract();
}  // namespace ZeqoContractSIL
