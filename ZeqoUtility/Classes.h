#pragma once
// Factories of the library's creatable classes.
#include "com/Object.h"

namespace ZeqoUtility {

com::ObjectPtr NewString();
com::ObjectPtr NewFileSystem();
com::ObjectPtr NewFormCache();
com::ObjectPtr NewGeneral();
com::ObjectPtr NewParameter();
com::ObjectPtr NewVylsWrapper();
com::ObjectPtr NewErrorHandler();

}  // namespace ZeqoUtility
