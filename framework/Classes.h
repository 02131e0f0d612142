#pragma once
// Factories of the library's creatable classes.
#include "com/Object.h"

namespace vylenor {

com::ObjectPtr NewConfiguration();
com::ObjectPtr NewLog();
com::ObjectPtr NewUtilities();
com::ObjectPtr NewMembershipUser();

}  // namespace vylenor
