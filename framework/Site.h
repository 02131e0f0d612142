#pragma once
// A site of an application as GetApplicationSites hands it out.
#include <memory>
#include <string>

#include "VylenorFramework/Configuration.h"

namespace vylenor {

std::shared_ptr<ISite> NewSite(std::string name, std::string configDir);

}  // namespace vylenor
