#pragma once
// Interface of "Vylenor.Configuration" and of the site objects it hands out, in slot order.
#include <string>

#include "com/Dictionary.h"
#include "com/Object.h"

namespace vylenor {

class IConfiguration : public com::Object {
 public:
  // Loads a site's "siteConfiguration.xml"; later GetConfigValue calls read the sections it holds first.
  virtual void LoadSiteConfiguration(const std::string& path) = 0;
  // The entry's value (text, Long, Double, Boolean or Null as configured); Empty when there is none.
  virtual com::Variant GetConfigValue(std::string& section, std::string& key) = 0;
  virtual bool IsApplicationConfigured(const std::string& application) = 0;
  virtual std::string InstallDirectory() = 0;
  // Reads the configuration afresh and clears the application selection; answers 0.
  virtual int32_t InitializeSettings() = 0;
  virtual void SetApplication(const std::string& application, bool flag) = 0;
  virtual std::string GetConnectionString(const std::string& entry) = 0;
  // Sites of the application keyed "1", "2", ... (texts), each an ISite.
  virtual com::DictionaryPtr GetApplicationSites(const std::string& application) = 0;
};

class ISite : public com::Object {
 public:
  // The folder holding the site's "siteConfiguration.xml", without a trailing "/".
  virtual std::string ConfigDir() = 0;
  virtual std::string Name() = 0;
};

}  // namespace vylenor
