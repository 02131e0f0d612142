#pragma once
// Helpers for installers and tests: where the configuration lives, writing it and a site's file, and the
// membership directory's tables and users in the common database.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vylenor {

// $ZEQO_CONFIG, else "config.json" in the folder of the class registry ($ZEQO_REGISTRY's folder, else
// ~/.zeqo).
std::string ConfigurationPath();

// Checks the text against the configuration layout (the same checks the components make when they read it)
// and writes it atomically to path, readable by its owner only, as it holds connection strings.
void WriteConfiguration(const std::string& path, const std::string& jsonText);

struct SiteSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;  // key, value
};
// Writes folder/siteConfiguration.xml (folders created as needed), readable by its owner only.
void WriteSiteConfiguration(const std::string& folder, const std::vector<SiteSection>& sections);

// Creates the directory's tables VYLMEMBERUSER and VYLMEMBERUSERTYPE when they do not exist.
void CreateMembershipSchema(const std::string& connectionString);

struct MemberUser {
  std::string userId;
  std::string emailAddress;
  std::string firstName;
  std::string lastName;
  int32_t localeId = 1033;
  int32_t languageId = 1033;
  std::string employeeNumber;  // empty: none
  std::vector<int32_t> userTypes;
};
// Adds a user, or replaces the one with the same identifier.
void AddMembershipUser(const std::string& connectionString, const MemberUser& user);

}  // namespace vylenor
