#pragma once
// A site's "siteConfiguration.xml":
//   <siteConfiguration><section name="MEMBERSHIP"><entry key="MemScriptUser" value="..."/></section>
//   </siteConfiguration>
#include <memory>
#include <string>

#include "ConfigFile.h"

namespace vylenor {

struct SiteConfig {
  std::string path;
  Sections sections;  // every value is text
};

// Reads the file (again only when it has changed); errors carry the given source.
std::shared_ptr<const SiteConfig> LoadSiteFile(const std::string& path, const char* source);

}  // namespace vylenor
