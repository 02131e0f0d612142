#pragma once
// Factories of the library's creatable classes.
#include "com/Object.h"

namespace ZeqoGeneral {

com::ObjectPtr NewAlert();
com::ObjectPtr NewEnums();
com::ObjectPtr NewRIChecker();

}  // namespace ZeqoGeneral
