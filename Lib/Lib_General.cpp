/*
 * Shared helpers. They create components through the transaction context when one exists, cast
 * that context's commit or abort vote, map enum values to fixed strings, and load a membership
 * user object from the site configuration. GetComponent and GetUserObject run their bodies inside
 * Query::Run, so a failure goes through Query's failure path with the info each sets.
 */
#include "Lib/Lib_General.h"

#include <vector>

#include "Lib/Lib_Enum.h"
#include "Lib/Lib_Query.h"
#include "com/Dictionary.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

namespace Lib {

using com::Variant;

// Under a transaction context the object is made with CreateInstance; without one it is made with
// CreateObject. With Trap::UnlessPending, an error already pending on entry is passed on as it is,
// without being logged again.
com::ObjectPtr GetComponent(const std::string& i_sProgId) {
  return Query::Run(
      "Lib_General", "GetComponent",
      [&](Query& q) {
        // The information names the call that failed; it is built on the failure path only.
        q.OnFailure([&] {
          q.SetInfo(Variant(mts::GetObjectContext()
                                ? "CreateInstance(" + i_sProgId + ") failed." + kLineBreak +
                                      "Note: Objects having 'Instancing=PublicNotCreatable' may only be instantiated "
                                      "with 'New', not with GetComponent()"
                                : "CreateObject(" + i_sProgId + ") failed"));
        });
        auto ctx = mts::GetObjectContext();
        // The context is fetched again here rather than reused from the failure handler, which
        // runs only when creation fails.
        return ctx ? ctx->CreateInstance(i_sProgId) : com::CreateObject(i_sProgId);
      },
      Trap::UnlessPending);
}

// Without a transaction context this does nothing.
void SetAbort() {
  if (auto ctx = mts::GetObjectContext()) ctx->SetAbort();
}

// Without a transaction context this does nothing.
void SetComplete() {
  if (auto ctx = mts::GetObjectContext()) ctx->SetComplete();
}

std::string GetApplicationIdentifier() { return "Vask Kelto Quor"; }
std::string GetTendaraAppIdentifier() { return "Orvane Tendara"; }

// Any value other than Application or UserData gives an empty string.
std::string GetFileStorageString(int32_t i_nFileStorage) {
  switch (i_nFileStorage) {
    case EFileStorage::Application: return "APPLICATION";
    case EFileStorage::UserData: return "USERDATA";
    default: return {};
  }
}

// Only RFQ, Quotation and Contract have names; any other type gives an empty string.
std::string GetObjectTypeString(int32_t i_nObjectType) {
  switch (i_nObjectType) {
    case EDocumentType::RFQ: return "RFQ";
    case EDocumentType::Quotation: return "Quotation";
    case EDocumentType::Contract: return "Contract";
    default: return {};
  }
}

// Reads the first site of the "Fenwa" application, loads its siteConfiguration.xml, and reads the
// membership account, code and directory root. It then gives the user object the same
// configuration path and binds as the user. A refused bind returns null; a failure before the bind
// goes through Query's failure path with the info set on the first line.
com::ObjectPtr GetUserObject(const std::string& i_sUserID) {
  return Query::Run(std::string("ZeqoUtilities.GetUserObject"), [&](Query& q) -> com::ObjectPtr {
    q.SetInfo(Variant("User Object could not be loaded for user : " + i_sUserID + ". Check if this user exists!!"));
    com::ObjectPtr config = GetComponent("Vylenor.Configuration");
    Variant sites = com::CallMethod(config, "GetApplicationSites", {Variant("Fenwa")});
    // The collection is indexed with the string "1", not a number.
    com::ObjectPtr site = com::GetProperty(sites.ToObject(), "Item", {Variant("1")}).ToObject();
    std::vector<Variant> path{Variant(com::GetProperty(site, "ConfigDir").ToString() + "/siteConfiguration.xml")};
    // The site is released as soon as its configuration directory has been read.
    site.reset();
    com::CallMethod(config, "LoadSiteConfiguration", path);
    auto value = [&](const char* key) {
      return com::CallMethod(config, "GetConfigValue", {Variant("MEMBERSHIP"), Variant(key)}).ToString();
    };
    std::string account = value("MemScriptUser");
    std::string code = value("MemScriptCode");
    std::string root = value("LDAPRoot");
    // With no root, the account is used as read. Otherwise the root follows a comma; for example,
    // account "a" with root "b" becomes "a,b".
    if (!root.empty()) account += "," + root;
    com::ObjectPtr user = com::CreateObject("VylMembership.User");
    com::CallMethod(user, "setServerInfo", path);
    // The configuration object is released before the bind, which needs only the values already
    // read.
    config.reset();
    try {
      com::CallMethod(user, "BindAs", {Variant(i_sUserID), Variant(account), Variant(code)});
    } catch (...) {
      return nullptr;  // a refused bind means "no such user"
    }
    return user;
  });
}

}  // namespace Lib
