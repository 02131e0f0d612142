/*
 * Holds an application site's name and configuration folder as a read-only dispatch object.
 * NewSite makes one for each site that GetApplicationSites hands out.
 */
#include "Site.h"

#include "com/Dispatch.h"

namespace vylenor {

namespace {

class Site final : public ISite {
 public:
  Site(std::string name, std::string configDir) : name_(std::move(name)), configDir_(std::move(configDir)) {}
  std::string ConfigDir() override { return configDir_; }
  std::string Name() override { return name_; }

  const char* ClassName() const override { return "Vylenor.Site"; }
  const com::DispatchTable* Dispatch() const override {
    // The table is built once, on the first call, and shared by every Site.
    static const com::DispatchTable t =
        com::DispatchBuilder<Site>().Get("ConfigDir", &Site::ConfigDir).Get("Name", &Site::Name).Build();
    return &t;
  }

 private:
  std::string name_, configDir_;
};

}  // namespace

std::shared_ptr<ISite> NewSite(std::string name, std::string configDir) {
  return std::make_shared<Site>(std::move(name), std::move(configDir));
}

}  // namespace vylenor
