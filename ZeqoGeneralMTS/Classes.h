#pragma once
// Factories of the library's creatable classes.
#include "com/Object.h"

namespace ZeqoGeneralMTS {

com::ObjectPtr NewAttachment();

}  // namespace ZeqoGeneralMTS
