#pragma once
// The way out added to a class that cannot be created because this account has no installation it can read.
#include <string>

#include "com/Error.h"

namespace zeqo {

// The error's description, with the reason when it is "can't create object" and the class registry is missing
// (how to make an installation) or closed to this account (who owns it and what may not be read).
std::string WithInstallationHint(const com::Error& e);

}  // namespace zeqo
