#pragma once
// Interface of "Vylenor.Configuration" and of the site objects it hands out, in slot order.
#include <string>

#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IConfiguration in slot order.
#define ZEQO_VYLENOR_CONFIGURATION_MEMBERS(X)                                                              \
  /* Loads a site's "siteConfiguration.xml"; later GetConfigValue calls read the sections it holds first. */ \
  X(Method, void, LoadSiteConfiguration, (const std::string& path))                                          \
  /* The entry's value (text, Long, Double, Boolean or Null as configured); Empty when there is none. */     \
  X(Method, com::Variant, GetConfigValue, (std::string & section, std::string & key))                        \
  X(Method, bool, IsApplicationConfigured, (const std::string& application))                                 \
  X(Method, std::string, InstallDirectory, ())                                                               \
  /* Reads the configuration afresh and clears the application selection; answers 0. */                      \
  X(Method, int32_t, InitializeSettings, ())                                                                 \
  X(Method, void, SetApplication, (const std::string& application, bool flag))                               \
  X(Method, std::string, GetConnectionString, (const std::string& entry))                                    \
  /* Sites of the application keyed "1", "2", ... (texts), each an ISite. */                                 \
  X(Method, com::DictionaryPtr, GetApplicationSites, (const std::string& application))

namespace vylenor {

class IConfiguration : public com::Object {
 public:
  ZEQO_VYLENOR_CONFIGURATION_MEMBERS(ZEQO_PURE_MEMBER)
};

class ISite : public com::Object {
 public:
  // The folder holding the site's "siteConfiguration.xml", without a trailing "/".
  virtual std::string ConfigDir() = 0;
  virtual std::string Name() = 0;
};

}  // namespace vylenor
