// The installed languages and the directory user, both read from the framework's common database, on
// SQLite and on PostgreSQL.
#include "Lib/Lib_Schema.h"
#include "UtilityEnv.h"
#include "VylenorFramework/Setup.h"
#include "ZeqoUtility/VylsWrapper.h"
#include "support/TestDatabase.h"

using namespace utility_test;
using com::Variant;

namespace {

// A private installation whose common database ("Tircom" of "VylServer") is the test's fresh database.
class CommonDatabase : public zeqo::test::DatabaseTest {
 protected:
  // Returns before building anything when the base fixture skipped this engine; otherwise it gives
  // the fresh database the common and membership schemas and points the configuration at it.
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    env_ = std::make_unique<Installation>();
    com::ObjectPtr cn = Connect();
    Lib::CreateCommonSchema(cn);
    vylenor::CreateMembershipSchema(ConnectionString());
    site_ = env_->dir + "/site";
    // Each test starts with the VylServer entry present; tests that need it absent or pointing at
    // another database rewrite the file.
    WriteConfig(ConnectionString());
  }
  void TearDown() override {
    env_.reset();
    DatabaseTest::TearDown();
  }
  // Rewrites the whole configuration: one application whose single site reads its files from
  // site_, plus, unless withVylServer is false, a VylServer application whose Tircom connection
  // string is the given text, with timeout and cursor settings in its CONNECTIONS section.
  void WriteConfig(const std::string& tircom, bool withVylServer = true) {
    std::string vylServer = withVylServer
                                ? R"(, "VylServer": {"connectionStrings": {"Tircom": ")" + tircom +
                                      R"("}, "sections": {"CONNECTIONS": {"TircomConnection_CommandTimeout": 30,
          "TircomConnection_ConnectionTimeout": 15, "TircomConnection_CursorLocation": 3}}})"
                                : "";
    env_->WriteConfig(R"("applications": {"Fenwa": {"sites": [{"name": "Quor", "configDir": ")" + site_ + R"("}]})" +
                      vylServer + "}");
  }
  // Returns a new wrapper on each call, so a test can keep one instance across configuration
  // changes while other checks use fresh ones.
  std::shared_ptr<ZeqoUtility::IVylsWrapper> Wrapper() {
    return std::dynamic_pointer_cast<ZeqoUtility::IVylsWrapper>(Create("ZeqoUtility.VylsWrapper"));
  }
  std::unique_ptr<Installation> env_;
  std::string site_;
};

TEST_P(CommonDatabase, LanguagesByDescriptionKeyedByLocaleText) {
  Exec("INSERT INTO INSTALLEDLANGUAGE (LOCALEID, LANGUAGEDESCRIPTION) VALUES (1033, 'English')");
  Exec("INSERT INTO INSTALLEDLANGUAGE (LOCALEID, LANGUAGEDESCRIPTION) VALUES (1031, 'Deutsch')");
  Exec(
      "INSERT INTO INSTALLEDLANGUAGE (LOCALEID, LANGUAGEDESCRIPTION) VALUES (1036, 'Fran\xC3\xA7"
      "ais')");
  // A NULL description stays in the result as a NULL item rather than being dropped.
  Exec("INSERT INTO INSTALLEDLANGUAGE (LOCALEID, LANGUAGEDESCRIPTION) VALUES (1043, NULL)");
  com::DictionaryPtr languages = Wrapper()->usrCreateLanguageChoice();
  ASSERT_TRUE(languages);
  std::vector<std::string> entries;
  for (auto& e : languages->Entries())
    entries.push_back(std::string(com::TypeName(e.key.Type())) + ":" + e.key.ToString() + "=" +
                      (e.item.IsNull() ? "NULL" : e.item.ToString()));
  // Entries come in description order with the NULL description first, not in locale order: 1043,
  // then Deutsch, English and the French name.
  EXPECT_EQ(entries, (std::vector<std::string>{"String:1043=NULL", "String:1031=Deutsch", "String:1033=English",
                                               "String:1036=Fran\xC3\xA7"
                                               "ais"}));
  EXPECT_TRUE(languages->Exists(Variant("1033")));
  EXPECT_FALSE(languages->Exists(Variant(1033)));  // keys are texts
}

TEST_P(CommonDatabase, AnEmptyTableGivesAnEmptyDictionary) {
  com::DictionaryPtr languages = Wrapper()->usrCreateLanguageChoice();
  ASSERT_TRUE(languages);
  EXPECT_EQ(languages->Count(), 0);
}

TEST_P(CommonDatabase, TheConnectionSettingsAreReadOnEveryCall) {
  Exec("INSERT INTO INSTALLEDLANGUAGE (LOCALEID, LANGUAGEDESCRIPTION) VALUES (1033, 'English')");
  auto w = Wrapper();
  EXPECT_EQ(w->usrCreateLanguageChoice()->Count(), 1);
  // A second database of the same engine, given two languages where the first has one, so the
  // count shows which database was read.
  zeqo::test::TestDatabase other(engine());
  {
    // The second database gets its schema and rows through its own connection, which is closed
    // before the wrapper reads from it.
    com::ObjectPtr cn = ado::Connection::New();
    com::CallMethod(cn, "Open", {Variant(other.ConnectionString())});
    Lib::CreateCommonSchema(cn);
    com::CallMethod(
        cn, "Execute",
        {Variant("INSERT INTO INSTALLEDLANGUAGE (LOCALEID, LANGUAGEDESCRIPTION) VALUES (1031, 'Deutsch')")});
    com::CallMethod(cn, "Execute",
                    {Variant("INSERT INTO INSTALLEDLANGUAGE (LOCALEID, LANGUAGEDESCRIPTION) VALUES (1036, 'Fran')")});
    com::CallMethod(cn, "Close");
  }
  // Only the file changes; the kept wrapper then counts two rows, so it cannot have held on to the
  // connection string from its first call.
  WriteConfig(other.ConnectionString());
  com::DictionaryPtr languages = w->usrCreateLanguageChoice();  // the same instance reads the new settings
  EXPECT_EQ(languages->Count(), 2);
  EXPECT_TRUE(languages->Exists(Variant("1031")));
}

TEST_P(CommonDatabase, FailuresNameEachLevel) {
  // Without VylServer the connection lookup fails, and the description gains a METHOD line for
  // each level the error passes through, inner first.
  WriteConfig(ConnectionString(), false);  // no "VylServer"
  com::Error e = Caught([&] { Wrapper()->usrCreateLanguageChoice(); });
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.VylsWrapper.getTircomConnection")) << e.Description();
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.VylsWrapper.usrCreateLanguageChoice")) << e.Description();

  WriteConfig(ConnectionString());
  // Now the connection succeeds and only the query fails, so usrCreateLanguageChoice must be named
  // and getTircomConnection must not.
  Exec("DROP TABLE INSTALLEDLANGUAGE");
  com::Error missing = Caught([&] { Wrapper()->usrCreateLanguageChoice(); });
  EXPECT_TRUE(HasLine(missing, " METHOD: ZeqoUtility.VylsWrapper.usrCreateLanguageChoice")) << missing.Description();
  EXPECT_FALSE(HasLine(missing, " METHOD: ZeqoUtility.VylsWrapper.getTircomConnection")) << missing.Description();
}

TEST_P(CommonDatabase, TheDirectoryUserIsBoundOrTheFailureRaised) {
  // The site file carries the MEMBERSHIP settings the wrapper reads when it looks up a user.
  vylenor::WriteSiteConfiguration(
      site_,
      {{"MEMBERSHIP", {{"MemScriptUser", "svc-quor"}, {"MemScriptCode", "s3cr3t-code"}, {"LDAPRoot", "o=Quor"}}}});
  vylenor::MemberUser user;
  user.userId = "jdoe";
  user.emailAddress = "jdoe@example.com";
  user.firstName = "Jane";
  user.localeId = 1031;
  vylenor::AddMembershipUser(ConnectionString(), user);

  // The bound object's properties come from the membership row just added; the locale reads back
  // as the text "1031".
  com::ObjectPtr bound = Wrapper()->GetUserObject("jdoe");
  ASSERT_TRUE(bound);
  EXPECT_EQ(com::GetProperty(bound, "EMailAddress").ToString(), "jdoe@example.com");
  EXPECT_EQ(com::GetProperty(bound, "LocaleId").ToString(), "1031");

  com::Error e = Caught([&] { Wrapper()->GetUserObject("nobody"); });
  // The expected number is above the largest int32, so both sides are compared as unsigned.
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80044E05u);
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.VylsWrapper.GetUserObject")) << e.Description();
  EXPECT_TRUE(HasLine(e, " INFO: User Object could not be loaded for user : nobody. Check if this user exists!!."))
      << e.Description();
  // The description must not carry the service code from the site file.
  EXPECT_EQ(e.Description().find("s3cr3t"), std::string::npos);

  // An empty root leaves the account as it is; a user gone from the directory is refused.
  vylenor::WriteSiteConfiguration(
      site_, {{"MEMBERSHIP", {{"MemScriptUser", "svc-quor"}, {"MemScriptCode", "s3cr3t-code"}, {"LDAPRoot", ""}}}});
  EXPECT_TRUE(Wrapper()->GetUserObject("jdoe"));
  // With every membership row deleted, the same user is refused, and the INFO line names that
  // user.
  Exec("DELETE FROM VYLMEMBERUSER");
  com::Error gone = Caught([&] { Wrapper()->GetUserObject("jdoe"); });
  EXPECT_TRUE(HasLine(gone, " INFO: User Object could not be loaded for user : jdoe. Check if this user exists!!."));
}

ZEQO_INSTANTIATE_DATABASE_TEST(CommonDatabase);

}  // namespace
