// "VylMembership.User": binds to a user of the membership directory with the site's service account.
// The account's code is compared, never logged and never part of an error text.
#include "VylenorFramework/MembershipUser.h"

#include <algorithm>
#include <optional>

#include "Classes.h"
#include "ConfigFile.h"
#include "MembershipStore.h"
#include "SiteConfiguration.h"
#include "VylenorFramework/Errors.h"
#include "com/Dispatch.h"

namespace vylenor {

namespace {

// Compares without stopping at the first difference, so the time taken does not tell how much matched.
bool SameSecret(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

class MembershipUser final : public IMembershipUser {
 public:
  ZEQO_VYLMEMBERSHIP_USER_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "VylMembership.User"; }
  ZEQO_DISPATCH_TABLE(MembershipUser, ZEQO_VYLMEMBERSHIP_USER_MEMBERS)

 private:
  // The site file's "MEMBERSHIP" entry, else the site-wide one of the configuration file, as the
  // configuration component answers them.
  static std::string Membership(const SiteConfig& site, const char* key) {
    const com::Variant* v = FindEntry(site.sections, "MEMBERSHIP", key);
    std::shared_ptr<const ConfigData> data;
    if (!v) {
      data = LoadConfiguration();
      v = FindEntry(data->sections, "MEMBERSHIP", key);
    }
    return v && !v->IsNull() ? v->ToString() : std::string();
  }
  static std::string Printable(const std::string& s) {
    std::string r;
    for (char c : s) r += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    return r;
  }
  const MemberRecord& Bound() const {
    if (!bound_) com::Raise(err::NotBound, kMembershipSource, "The user object is not bound to a user");
    return *bound_;
  }

  std::string serverInfo_;
  std::optional<MemberRecord> bound_;
};

void MembershipUser::setServerInfo(std::string& path) {
  bound_.reset();
  LoadSiteFile(path, kMembershipSource);  // a missing or broken file fails here, not at the bind
  serverInfo_ = path;
}

void MembershipUser::BindAs(const std::string& user, const std::string& account, const std::string& code) {
  bound_.reset();
  if (serverInfo_.empty())
    com::Raise(err::NotBound, kMembershipSource, "setServerInfo must name the site configuration before BindAs");
  auto site = LoadSiteFile(serverInfo_, kMembershipSource);
  std::string svcUser = Membership(*site, "MemScriptUser");
  std::string svcCode = Membership(*site, "MemScriptCode");
  std::string root = Membership(*site, "LDAPRoot");
  if (svcUser.empty() || svcCode.empty())
    com::Raise(err::BindRefused, kMembershipSource,
               "The site configuration \"" + serverInfo_ + "\" names no directory service account and code");
  std::string expected = root.empty() ? svcUser : svcUser + "," + root;
  // Both are checked before the user is looked up, so that no caller without the code learns who exists.
  bool accountOk = SameSecret(account, expected);
  bool codeOk = SameSecret(code, svcCode);
  if (!accountOk) com::Raise(err::BindRefused, kMembershipSource, "The directory refused the service account");
  if (!codeOk) com::Raise(err::BindRefused, kMembershipSource, "The directory refused the service account code");
  std::optional<MemberRecord> found;
  if (!user.empty() && user.find('\0') == std::string::npos) found = FindMember(DirectoryConnectionString(), user);
  if (!found)
    com::Raise(err::UnknownUser, kMembershipSource, "The directory does not know the user \"" + Printable(user) + "\"");
  bound_ = std::move(found);
}

std::string MembershipUser::EMailAddress() { return Bound().emailAddress; }

std::string MembershipUser::FirstName() { return Bound().firstName; }

std::string MembershipUser::LastName() { return Bound().lastName; }

std::string MembershipUser::LocaleId() { return Bound().localeId; }

int32_t MembershipUser::LanguageId() { return Bound().languageId; }

bool MembershipUser::HasUserType(int32_t& userType) {
  const auto& types = Bound().userTypes;
  return std::find(types.begin(), types.end(), userType) != types.end();
}

std::string MembershipUser::EmployeeNumber() { return Bound().employeeNumber; }

std::string MembershipUser::UserID() { return Bound().userId; }

}  // namespace

com::ObjectPtr NewMembershipUser() { return std::make_shared<MembershipUser>(); }

}  // namespace vylenor
