/*
 * Checks the membership user component against a common database, on each engine the database
 * fixture instantiates. SetUp writes two files: an installation configuration whose VylServer
 * connection string "Tircom" points at that database, and a site configuration whose MEMBERSHIP
 * section names the service account, code and directory root. It then creates the schema and adds
 * the users ann and bob. Bind creates the component, names the site file with setServerInfo and
 * then calls BindAs, which is the order the component requires. The tests read properties and user
 * types after a bind, and compare the number, source and description of every error raised when a
 * bind is refused or the setup is incomplete.
 */
#include "FrameworkFixture.h"
#include "VylenorFramework/Errors.h"
#include "VylenorFramework/MembershipUser.h"
#include "VylenorFramework/Setup.h"
#include "com/Error.h"
#include "support/TestDatabase.h"

using com::Variant;
using namespace fwtest;

namespace {

// The service code written into the site configuration. The refused-bind test checks that its
// leading "Qx4" never appears in an error description, and its "wrong code" case drops only the
// last character.
constexpr const char* kCode = "Qx4!not-in-any-text";
// The account as a caller passes it: the site's MemScriptUser joined by a comma to its LDAPRoot,
// exactly as the configuration-sequence test builds it.
constexpr const char* kAccount = "svc-quor,o=Quor";

// The directory's users in the common database, on each engine.
class MembershipTest : public zeqo::test::DatabaseTest {
 protected:
  void SetUp() override {
    zeqo::test::DatabaseTest::SetUp();
    // A skipped engine or a failed base setup leaves no database to seed, so nothing after this
    // line runs.
    if (IsSkipped() || HasFatalFailure()) return;
    common_ = ConnectionString();
    std::string siteDir = (Dir() / "site").string();
    // Gives the Fenwa application one site directory and VylServer the Tircom connection string.
    // The last test rewrites this file without that string to provoke NotConfigured.
    vylenor::WriteConfiguration(ConfigPath(), R"({"applications": {
        "Fenwa": {"sites": [{"configDir": ")" + siteDir +
                                                  R"("}]},
        "VylServer": {"connectionStrings": {"Tircom": ")" +
                                                  common_ + R"("}}}})");
    // Matches kAccount and kCode. Tests that need another service setup call WriteSite again,
    // which overwrites this file.
    WriteSite("svc-quor", kCode, "o=Quor");
    sitePath_ = siteDir + "/siteConfiguration.xml";
    vylenor::CreateMembershipSchema(common_);
    vylenor::CreateMembershipSchema(common_);  // creating twice changes nothing
    // Ann has a locale id that differs from her language id and user types 6 and 2, so HasUserType
    // is true for exactly those two. Bob has no mail address, employee number or user type.
    vylenor::MemberUser ann{"ann", "ann@example.com", "Ann", "Lee", 1031, 1041, "4711", {6, 2}};
    vylenor::MemberUser bob{"bob", "", "Bob", "Stone", 1033, 1033, "", {}};
    vylenor::AddMembershipUser(common_, ann);
    vylenor::AddMembershipUser(common_, bob);
  }

  std::filesystem::path Dir() const { return installation_.Dir(); }
  std::string ConfigPath() const { return installation_.ConfigPath(); }

  // Replaces siteConfiguration.xml in the site directory with a single MEMBERSHIP section; an
  // empty code or root is written as given.
  void WriteSite(const std::string& user, const std::string& code, const std::string& root) {
    vylenor::WriteSiteConfiguration(
        (Dir() / "site").string(),
        {{"MEMBERSHIP", {{"MemScriptUser", user}, {"MemScriptCode", code}, {"LDAPRoot", root}}}});
  }

  // setServerInfo has to come before BindAs, otherwise BindAs raises NotBound. A refused bind
  // surfaces as a raised error, which the tests catch around this call.
  com::ObjectPtr Bind(const std::string& user, const std::string& account, const std::string& code) {
    com::ObjectPtr u = New("VylMembership.User");
    std::vector<Variant> path{Variant(sitePath_)};
    Call(u, "setServerInfo", path);
    Call(u, "BindAs", {Variant(user), Variant(account), Variant(code)});
    return u;
  }
  static Variant Get(const com::ObjectPtr& u, const char* property) { return com::GetProperty(u, property); }

  Installation installation_;
  std::string common_, sitePath_;
};

TEST_P(MembershipTest, ABoundUserShowsItsDirectoryProperties) {
  com::ObjectPtr ann = Bind("ann", kAccount, kCode);
  EXPECT_TRUE(Get(ann, "EMailAddress").SameAs(Variant("ann@example.com")));
  EXPECT_TRUE(Get(ann, "FirstName").SameAs(Variant("Ann")));
  EXPECT_TRUE(Get(ann, "LastName").SameAs(Variant("Lee")));
  // LocaleId compares as text while LanguageId compares as a number, so the property types are
  // part of what is checked.
  EXPECT_TRUE(Get(ann, "LocaleId").SameAs(Variant("1031")));
  EXPECT_TRUE(Get(ann, "LanguageId").SameAs(Variant(1041)));
  EXPECT_TRUE(Get(ann, "EmployeeNumber").SameAs(Variant("4711")));
  EXPECT_TRUE(Get(ann, "UserID").SameAs(Variant("ann")));
  // Types 3 and 0 are not among ann's, so only 2 and 6 yield true. The argument sits in a vector
  // so that the check after the call can see HasUserType leaves it unchanged.
  for (int32_t type : {2, 6, 3, 0}) {
    std::vector<Variant> args{Variant(type)};
    bool expected = type == 2 || type == 6;
    EXPECT_TRUE(Call(ann, "HasUserType", args).SameAs(Variant(expected))) << type;
    EXPECT_TRUE(args[0].SameAs(Variant(type)));
  }

  // The same bound object also offers the native IMembershipUser interface; bob's empty directory
  // fields come back as empty strings.
  auto bob = std::dynamic_pointer_cast<vylenor::IMembershipUser>(Bind("bob", kAccount, kCode));
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->EMailAddress(), "");
  EXPECT_EQ(bob->EmployeeNumber(), "");
  EXPECT_EQ(bob->LanguageId(), 1033);
  int32_t supplier = 6;
  EXPECT_FALSE(bob->HasUserType(supplier));
}

TEST_P(MembershipTest, AnEmptyRootLeavesTheAccountAsItIs) {
  // With an empty root the account is used exactly as passed: the bare name binds, while a
  // trailing comma makes it a different account, which is refused.
  WriteSite("svc-quor", kCode, "");
  EXPECT_EQ(Get(Bind("ann", "svc-quor", kCode), "FirstName").ToString(), "Ann");
  Raised r = Catch([&] { Bind("ann", "svc-quor,", kCode); });
  EXPECT_EQ(r.number, vylenor::err::BindRefused);
}

TEST_P(MembershipTest, RefusedBindsNameTheReasonButNeverTheCode) {
  struct Case {
    const char* label;
    std::string user, account, code;
    int32_t number;
    std::string description;
  } cases[] = {
      {"unknown user", "nobody", kAccount, kCode, vylenor::err::UnknownUser,
       "The directory does not know the user \"nobody\""},
      {"user differs in case", "ANN", kAccount, kCode, vylenor::err::UnknownUser,
       "The directory does not know the user \"ANN\""},
      {"empty user", "", kAccount, kCode, vylenor::err::UnknownUser, "The directory does not know the user \"\""},
      {"quote in user", "ann' OR '1'='1", kAccount, kCode, vylenor::err::UnknownUser,
       "The directory does not know the user \"ann' OR '1'='1\""},
      {"wrong account", "ann", "svc-other,o=Quor", kCode, vylenor::err::BindRefused,
       "The directory refused the service account"},
      {"account without root", "ann", "svc-quor", kCode, vylenor::err::BindRefused,
       "The directory refused the service account"},
      {"wrong code", "ann", kAccount, "Qx4!not-in-any-tex", vylenor::err::BindRefused,
       "The directory refused the service account code"},
      {"empty code", "ann", kAccount, "", vylenor::err::BindRefused, "The directory refused the service account code"},
      {"wrong code, unknown user", "nobody", kAccount, "guess", vylenor::err::BindRefused,
       "The directory refused the service account code"},
  };
  // A lookup that differs only in case fails, and quote characters in the user stay part of the
  // name. A wrong code with an unknown user is reported as a refused code, not as an unknown user.
  for (auto& c : cases) {
    Raised r = Catch([&] { Bind(c.user, c.account, c.code); });
    EXPECT_EQ(r.number, c.number) << c.label;
    EXPECT_EQ(r.source, "VylMembership.User") << c.label;
    EXPECT_EQ(r.description, c.description) << c.label;
    EXPECT_EQ(r.description.find("Qx4"), std::string::npos) << c.label;
  }
}

TEST_P(MembershipTest, ASiteWithoutAServiceCodeRefusesEveryBind) {
  // A site with an empty MemScriptCode refuses even a bind whose code is also empty, and the
  // description names the site file.
  WriteSite("svc-quor", "", "o=Quor");
  Raised r = Catch([&] { Bind("ann", kAccount, ""); });
  EXPECT_EQ(r.number, vylenor::err::BindRefused);
  EXPECT_EQ(r.description, "The site configuration \"" + sitePath_ + "\" names no directory service account and code");
}

TEST_P(MembershipTest, PropertiesNeedASuccessfulBind) {
  com::ObjectPtr u = New("VylMembership.User");
  // BindAs before setServerInfo fails with NotBound, which leaves the object usable for the
  // correct sequence that follows.
  Raised early = Catch([&] { Call(u, "BindAs", {Variant("ann"), Variant(kAccount), Variant(kCode)}); });
  EXPECT_EQ(early.number, vylenor::err::NotBound);
  EXPECT_EQ(early.description, "setServerInfo must name the site configuration before BindAs");

  std::vector<Variant> path{Variant(sitePath_)};
  Call(u, "setServerInfo", path);
  Call(u, "BindAs", {Variant("ann"), Variant(kAccount), Variant(kCode)});
  EXPECT_EQ(Get(u, "FirstName").ToString(), "Ann");
  // A refused bind leaves the object unbound.
  EXPECT_NE(Catch([&] { Call(u, "BindAs", {Variant("ann"), Variant(kAccount), Variant("x")}); }).number, 0);
  // After the refused rebind, the earlier successful bind no longer counts, so every property
  // raises NotBound.
  for (const char* property : {"EMailAddress", "FirstName", "LastName", "LocaleId", "LanguageId", "EmployeeNumber"}) {
    Raised r = Catch([&] { Get(u, property); });
    EXPECT_EQ(r.number, vylenor::err::NotBound) << property;
    EXPECT_EQ(r.description, "The user object is not bound to a user");
  }
}

TEST_P(MembershipTest, AMissingSiteFileFailsAtSetServerInfo) {
  com::ObjectPtr u = New("VylMembership.User");
  // The directory in this path does not exist, so setServerInfo itself reports FileNotFound rather
  // than leaving it to BindAs.
  std::vector<Variant> path{Variant((Dir() / "nowhere/siteConfiguration.xml").string())};
  Raised r = Catch([&] { Call(u, "setServerInfo", path); });
  EXPECT_EQ(r.number, com::err::FileNotFound);
  EXPECT_EQ(r.source, "VylMembership.User");
}

TEST_P(MembershipTest, TheCallersSequenceThroughTheConfigurationBindsTheUser) {
  com::ObjectPtr config = New("Vylenor.Configuration");
  com::ObjectPtr site =
      com::GetProperty(Call(config, "GetApplicationSites", {Variant("Fenwa")}).ToObject(), "Item", {Variant("1")})
          .ToObject();
  // Takes the first site of Fenwa (item "1"), whose directory leads to the same file that SetUp
  // wrote.
  std::vector<Variant> path{Variant(com::GetProperty(site, "ConfigDir").ToString() + "/siteConfiguration.xml")};
  Call(config, "LoadSiteConfiguration", path);
  auto value = [&](const char* key) {
    return Call(config, "GetConfigValue", {Variant("MEMBERSHIP"), Variant(key)}).ToString();
  };
  std::string account = value("MemScriptUser");
  std::string root = value("LDAPRoot");
  // Appends the root only when one is set, which gives "svc-quor,o=Quor" here, the same as
  // kAccount.
  if (!root.empty()) account += "," + root;
  com::ObjectPtr user = New("VylMembership.User");
  Call(user, "setServerInfo", path);
  Call(user, "BindAs", {Variant("ann"), Variant(account), Variant(value("MemScriptCode"))});
  EXPECT_EQ(Get(user, "EMailAddress").ToString(), "ann@example.com");
}

TEST_P(MembershipTest, AddingAUserAgainReplacesIt) {
  // The second add for "ann" replaces the whole row: the mail changes, the employee number
  // empties, and types {3, 3} replace {6, 2}, with the duplicate 3 still answering true for 3.
  vylenor::AddMembershipUser(common_, {"ann", "new@example.com", "Ann", "Lee", 1031, 1041, "", {3, 3}});
  com::ObjectPtr ann = Bind("ann", kAccount, kCode);
  EXPECT_EQ(Get(ann, "EMailAddress").ToString(), "new@example.com");
  EXPECT_EQ(Get(ann, "EmployeeNumber").ToString(), "");
  std::vector<Variant> six{Variant(6)}, three{Variant(3)};
  EXPECT_FALSE(Call(ann, "HasUserType", six).ToBool());
  EXPECT_TRUE(Call(ann, "HasUserType", three).ToBool());
}

TEST_P(MembershipTest, WithoutTheCommonDatabaseTheBindSaysWhatIsMissing) {
  // Leaves VylServer without connection strings; the bind then raises NotConfigured and names the
  // missing string, the application and the file.
  vylenor::WriteConfiguration(ConfigPath(), R"({"applications": {"VylServer": {}}})");
  Raised r = Catch([&] { Bind("ann", kAccount, kCode); });
  EXPECT_EQ(r.number, vylenor::err::NotConfigured);
  EXPECT_EQ(r.description,
            "The membership directory needs the connection string \"Tircom\" of the application "
            "\"VylServer\" in \"" +
                ConfigPath() + "\"");
}

// Runs every test in this file once for each database engine the macro instantiates.
ZEQO_INSTANTIATE_DATABASE_TEST(MembershipTest);

}  // namespace
