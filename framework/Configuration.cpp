// "Vylenor.Configuration": the installation's settings from the configuration file and the site file a
// caller loads.
#include "VylenorFramework/Configuration.h"

#include "Classes.h"

#include "ConfigFile.h"
#include "Site.h"
#include "SiteConfiguration.h"
#include "VylenorFramework/Errors.h"
#include "com/Dispatch.h"

namespace vylenor {

namespace {

// Keeps one configuration snapshot, the lower-case name of the selected application and the last
// site file loaded; only GetConfigValue consults the site file.
class Configuration final : public IConfiguration {
 public:
  ZEQO_VYLENOR_CONFIGURATION_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "Vylenor.Configuration"; }
  ZEQO_DISPATCH_TABLE(Configuration, ZEQO_VYLENOR_CONFIGURATION_MEMBERS)

 private:
  // Read on first use, so that creating the component never fails.
  const ConfigData& Data() {
    // Once loaded, the snapshot stays for this object's life even if the file changes, and only
    // InitializeSettings drops it. A load that raises leaves data_ empty, so the next call tries
    // again.
    if (!data_) data_ = LoadConfiguration();
    return *data_;
  }
  const Application* Selected(const ConfigData& data) const {
    // An empty selected_ means no application was chosen; the name is looked up in the current
    // snapshot on each call.
    return selected_.empty() ? nullptr : data.FindApplication(selected_);
  }
  [[noreturn]] static void RaiseNotConfigured(const ConfigData& data, const std::string& application) {
    com::Raise(err::NotConfigured, kConfigurationSource,
               "The application \"" + application + "\" is not configured in \"" + data.path + "\"");
  }

  std::shared_ptr<const ConfigData> data_;
  std::string selected_;
  std::shared_ptr<const SiteConfig> site_;
};

// The new file replaces the previous one only after it has loaded; a load that raises keeps the
// earlier site_.
void Configuration::LoadSiteConfiguration(const std::string& path) { site_ = LoadSiteFile(path, kConfigurationSource); }

// The loaded site file first, then the selected application, then the site-wide sections.
com::Variant Configuration::GetConfigValue(std::string& section, std::string& key) {
  // When both the site file and the site-wide sections give MEMBERSHIP/LDAPRoot, the site file's
  // value is returned and the snapshot is not even loaded.
  if (site_)
    if (const com::Variant* v = FindEntry(site_->sections, section, key)) return *v;
  const ConfigData& data = Data();
  if (const Application* app = Selected(data))
    if (const com::Variant* v = FindEntry(app->sections, section, key)) return *v;
  if (const com::Variant* v = FindEntry(data.sections, section, key)) return *v;
  // An entry found nowhere yields an empty Variant rather than an error.
  return com::Variant();
}

bool Configuration::IsApplicationConfigured(const std::string& application) {
  return Data().FindApplication(application) != nullptr;
}

std::string Configuration::InstallDirectory() {
  const ConfigData& data = Data();
  if (data.installDirectory.empty())
    com::Raise(err::NotConfigured, kConfigurationSource,
               "The configuration file \"" + data.path + "\" names no installation directory");
  return data.installDirectory;
}

int32_t Configuration::InitializeSettings() {
  // Dropping both forces a fresh read and a new SetApplication, and calling Data() here makes a
  // broken file raise now rather than at the next read.
  data_.reset();
  selected_.clear();
  Data();
  return 0;
}

void Configuration::SetApplication(const std::string& application, bool) {
  const ConfigData& data = Data();
  // The check comes before storing, so selected_ names only an application present in the snapshot
  // in use at that moment.
  if (!data.FindApplication(application)) RaiseNotConfigured(data, application);
  selected_ = Lower(application);
}

std::string Configuration::GetConnectionString(const std::string& entry) {
  const ConfigData& data = Data();
  const Application* app = Selected(data);
  if (!app)
    com::Raise(err::NotConfigured, kConfigurationSource,
               "No application is selected: the connection string \"" + entry + "\" cannot be read");
  // Keys are stored in lower case, so asking for "TIRCOM" or "Tircom" finds the same string.
  auto it = app->connectionStrings.find(Lower(entry));
  // The text names the entry only: a connection string may hold a password.
  if (it == app->connectionStrings.end())
    com::Raise(
        err::NotConfigured, kConfigurationSource,
        "The application \"" + app->name + "\" has no connection string \"" + entry + "\" in \"" + data.path + "\"");
  return it->second;
}

com::DictionaryPtr Configuration::GetApplicationSites(const std::string& application) {
  const ConfigData& data = Data();
  const Application* app = data.FindApplication(application);
  if (!app) RaiseNotConfigured(data, application);
  auto sites = com::Dictionary::New();
  // Keys are one-based positions as text: an application with two sites yields "1" and "2", in the
  // order the snapshot lists them.
  for (size_t i = 0; i < app->sites.size(); ++i)
    sites->Add(com::Variant(std::to_string(i + 1)), com::Variant(NewSite(app->sites[i].name, app->sites[i].configDir)));
  return sites;
}

}  // namespace

com::ObjectPtr NewConfiguration() { return std::make_shared<Configuration>(); }

}  // namespace vylenor
