// "ZeqoUtility.VylsWrapper": the site's base address, a bound directory user, and the installed languages of
// the framework's common database.
#include "ZeqoUtility/VylsWrapper.h"

#include "Classes.h"
#include "Config.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_Text.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoUtility {

namespace {

// A host or directory entry that is empty or Null adds nothing.
std::string Part(const com::Variant& v) { return com::ConcatText(v); }

class VylsWrapper final : public IVylsWrapper {
 public:
  ZEQO_UTILITY_VYLSWRAPPER_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "ZeqoUtility.VylsWrapper"; }
  ZEQO_DISPATCH_TABLE(VylsWrapper, ZEQO_UTILITY_VYLSWRAPPER_MEMBERS)

 private:
  // An open connection to the common database with its settings read afresh; the caller closes it.
  static com::ObjectPtr getTircomConnection() {
    return Lib::Query::Run(
        "ZeqoUtility.VylsWrapper", "getTircomConnection",
        [](Lib::Query& q) {
          // q.Own registers the new connection with this call's query, and q.TakeConnection hands
          // it out at the end.
          const com::ObjectPtr& cn = q.Own(com::CreateObject("ADODB.Connection"));
          com::ObjectPtr oConfig = Lib::GetComponent("Vylenor.Configuration");
          // Selecting "VylServer" first makes the connection string and the CONNECTIONS values
          // come from that application's settings.
          config::Select(oConfig, "VylServer");
          com::PutProperty(cn, "ConnectionString",
                           com::CallMethod(oConfig, "GetConnectionString", {com::Variant("Tircom")}));
          // Each timeout and the cursor location are read as whole numbers from CONNECTIONS and
          // set before Open, since the connection timeout and cursor location take effect when it
          // opens.
          auto setting = [&](const char* property, const char* key) {
            com::PutProperty(cn, property, com::Variant(config::Value(oConfig, "CONNECTIONS", key).ToLong()));
          };
          setting("CommandTimeout", "TircomConnection_CommandTimeout");
          setting("ConnectionTimeout", "TircomConnection_ConnectionTimeout");
          setting("CursorLocation", "TircomConnection_CursorLocation");
          // Empty arguments leave the connection string and credentials to what was set above.
          com::CallMethod(cn, "Open", {com::Variant(""), com::Variant(""), com::Variant("")});
          // Every connection handed out reads committed data, whatever the database default is.
          com::CallMethod(cn, "Execute", {com::Variant("SET TRANSACTION ISOLATION LEVEL READ COMMITTED")});
          oConfig.reset();
          return q.TakeConnection();
        },
        Lib::Trap::UnlessPending);
  }
};

std::string VylsWrapper::GetSiteUrl() {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.VylsWrapper", "GetSiteUrl",
      [&](Lib::Query&) {
        com::ObjectPtr oConfig = Lib::GetComponent("Vylenor.Configuration");
        // Settings are initialised before any value is read, so the address reflects the current
        // configuration.
        com::CallMethod(oConfig, "InitializeSettings");
        const std::string sslMode = config::Value(oConfig, "COMMONPARAMETERS", "SSLMODE").ToString();
        std::string url = Lib::SameText(sslMode, "None")
                              ? "http://" + Part(config::Value(oConfig, "GLOBAL", "NONSECUREHOSTNAME"))
                              : "https://" + Part(config::Value(oConfig, "GLOBAL", "SECUREHOSTNAME"));
        url += "/" + Part(config::Value(oConfig, "GLOBAL", "APPLICATIONDIRECTORY")) + "/";
        oConfig.reset();
        return url;
      },
      Lib::Trap::UnlessPending);
}

com::ObjectPtr VylsWrapper::GetUserObject(const std::string& i_sUserID) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.VylsWrapper", "GetUserObject",
      [&](Lib::Query& q) {
        q.SetInfo(
            com::Variant("User Object could not be loaded for user : " + i_sUserID + ". Check if this user exists!!"));
        // Declared in this order so that a failure lets go of the user, the site and the configuration in turn.
        com::ObjectPtr oConfig, oSite, oUser;
        oConfig = Lib::GetComponent("Vylenor.Configuration");
        com::Variant sites = com::CallMethod(oConfig, "GetApplicationSites", {com::Variant("Fenwa")});
        // Only the first site of the "Fenwa" sites is used; its ConfigDir locates the site
        // configuration file.
        oSite = com::GetProperty(sites.ToObject(), "Item", {com::Variant("1")}).ToObject();
        std::vector<com::Variant> path{
            com::Variant(com::GetProperty(oSite, "ConfigDir").ToString() + "/siteConfiguration.xml")};
        // The same path goes to the configuration here and to the user's setServerInfo below.
        com::CallMethod(oConfig, "LoadSiteConfiguration", path);
        std::string account = config::Value(oConfig, "MEMBERSHIP", "MemScriptUser").ToString();
        const std::string code = config::Value(oConfig, "MEMBERSHIP", "MemScriptCode").ToString();
        const std::string root = config::Value(oConfig, "MEMBERSHIP", "LDAPRoot").ToString();
        // The directory root extends the account: account "u" and root "r" bind as "u,r"; an empty
        // root leaves "u".
        if (!root.empty()) account += "," + root;
        oUser = com::CreateObject("VylMembership.User");
        com::CallMethod(oUser, "setServerInfo", path);
        com::CallMethod(oUser, "BindAs", {com::Variant(i_sUserID), com::Variant(account), com::Variant(code)});
        oConfig.reset();
        oSite.reset();
        return oUser;
      },
      Lib::Trap::UnlessPending);
}

com::DictionaryPtr VylsWrapper::usrCreateLanguageChoice() {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.VylsWrapper", "usrCreateLanguageChoice",
      [](Lib::Query& q) {
        // q.Own and q.Hold register the connection and the recordset with this call's query.
        const com::ObjectPtr& cn = q.Own(getTircomConnection());
        com::ObjectPtr rs = Lib::OpenReadOnly(
            "SELECT LOCALEID, LANGUAGEDESCRIPTION FROM INSTALLEDLANGUAGE ORDER BY LANGUAGEDESCRIPTION", cn);
        q.Hold(rs);
        auto field = [&](const char* name) {
          return com::GetProperty(com::GetProperty(rs, "Fields", {com::Variant(name)}).ToObject(), "Value");
        };
        com::DictionaryPtr languages = com::Dictionary::New();
        // Rows arrive sorted by description and are added in that order.
        while (!com::GetProperty(rs, "EOF").ToBool()) {
          com::Variant locale = field("LOCALEID");
          // The locale id is converted to text for the key; the description is stored as read.
          languages->Add(com::Variant(locale.ToString()), field("LANGUAGEDESCRIPTION"));
          com::CallMethod(rs, "MoveNext");
        }
        return languages;
      },
      Lib::Trap::UnlessPending);
}

}  // namespace

com::ObjectPtr NewVylsWrapper() { return std::make_shared<VylsWrapper>(); }

}  // namespace ZeqoUtility
