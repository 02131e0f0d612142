#pragma once
// Factories of the library's creatable classes.
#include "com/Object.h"

namespace ZeqoContract {

com::ObjectPtr NewContract();

}  // namespace ZeqoContract
