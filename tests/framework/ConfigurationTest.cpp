/*
 * Tests the Vylenor.Configuration object against JSON files written by WriteConfiguration or raw
 * text, and site XML files written by WriteSiteConfiguration or raw text. Each fixture's instance
 * reads the file when it is created, or on its first call. An application is selected with
 * SetApplication, after which lookups fall back from that application's sections to the top-level
 * ones. The tests cover case-insensitive names, typed values, connection strings, site lists,
 * rereads after the file changes, file permissions and the default path. They also check that
 * every error names the file and the place but never the secret password held in one connection
 * string.
 */
#include <chrono>
#include <fstream>

#include "FrameworkFixture.h"
#include "VylenorFramework/Configuration.h"
#include "VylenorFramework/Errors.h"
#include "VylenorFramework/Setup.h"
#include "com/Dictionary.h"
#include "com/Error.h"

using com::Variant;
using namespace fwtest;
namespace fs = std::filesystem;

namespace {

// Placed as the password in VylServer's connection string; every error test checks that no
// description contains it.
constexpr const char* kSecret = "Zq7-not-for-logs";

class ConfigurationTest : public FrameworkTest {
 protected:
  // The config gives an absolute install directory with a trailing slash and site-wide sections.
  // It has three applications: Fenwa with sections that shadow GLOBAL.SHARED and two sites,
  // VylServer holding the secret, and Bare with nothing. config_ is created only after the file is
  // written, so it reads this text.
  void SetUp() override {
    FrameworkTest::SetUp();
    std::string dir = Dir().string();
    vylenor::WriteConfiguration(ConfigPath(), R"({
      "installDirectory": ")" + dir + R"(/install/",
      "logFile": "log/vylenor.log",
      "sections": {
        "COMMONPARAMETERS": {"SSLMODE": "None"},
        "GLOBAL": {"NONSECUREHOSTNAME": "quor.example", "SECUREHOSTNAME": "secure.example",
                   "APPLICATIONDIRECTORY": "quor", "SHARED": "site-wide"}
      },
      "applications": {
        "Fenwa": {
          "connectionStrings": {"Maldra": "Provider=SQLite;Data Source=)" +
                                                  dir + R"(/quor.db"},
          "sections": {
            "CONNECTIONS": {"MaldraConnection_CommandTimeout": 30, "MaldraConnection_ConnectionTimeout": 15,
                            "MaldraConnection_CursorLocation": 3},
            "TENDARAPARAMETERS": {"FILESTORAGEPATH": "/srv/files", "RATE": 0.25, "CENTRALFILESTORAGE": 0,
                                  "BIG": 3000000000, "FLAG": true, "NOTHING": null},
            "GLOBAL": {"SHARED": "from Fenwa"}
          },
          "sites": [{"name": "Main", "configDir": "sites/main"}, {"configDir": "/etc/quor/second/"}]
        },
        "VylServer": {
          "connectionStrings": {"Tircom": "Provider=PostgreSQL;Host=db;Database=common;User ID=vyl;Password=)" +
                                                  std::string(kSecret) + R"("},
          "sections": {"CONNECTIONS": {"TircomConnection_CommandTimeout": 60}}
        },
        "Bare": {}
      }
    })");
    config_ = New("Vylenor.Configuration");
  }

  Variant Value(const char* section, const char* key) {
    return Call(config_, "GetConfigValue", {Variant(section), Variant(key)});
  }
  void Select(const char* application) { Call(config_, "SetApplication", {Variant(application), Variant(false)}); }

  com::ObjectPtr config_;
};

// Names match whatever their case, but otherwise exactly: a trailing space or an empty name is not
// configured.
TEST_F(ConfigurationTest, ApplicationsAreConfiguredByNameIgnoringCase) {
  struct Case {
    const char* name;
    bool configured;
  } cases[] = {{"Fenwa", true},   {"FENWA", true}, {"VylServer", true}, {"Bare", true},
               {"Strevo", false}, {"", false},     {"Fenwa ", false}};
  for (auto& c : cases)
    EXPECT_EQ(Call(config_, "IsApplicationConfigured", {Variant(c.name)}).ToBool(), c.configured) << c.name;
  // The same answer must come through the typed interface, not just through late-bound calls.
  auto typed = std::dynamic_pointer_cast<vylenor::IConfiguration>(config_);
  ASSERT_TRUE(typed);
  EXPECT_TRUE(typed->IsApplicationConfigured("Fenwa"));
}

// Values keep their JSON type: 3000000000 does not fit a 32-bit integer and comes back as a
// double, null as Null, and a missing key or section as Empty. Section and key names ignore case.
// The selected application's GLOBAL.SHARED wins over the top-level one, while SECUREHOSTNAME falls
// through to it. One application never sees another's sections, and with nothing selected only
// top-level sections answer.
TEST_F(ConfigurationTest, ValuesComeTypedFromTheSelectedApplicationThenTheSiteWideSections) {
  struct Case {
    const char* application;  // nullptr: none selected
    const char* section;
    const char* key;
    Variant expected;
  } cases[] = {
      {"Fenwa", "CONNECTIONS", "MaldraConnection_CommandTimeout", Variant(30)},
      {"Fenwa", "connections", "MALDRACONNECTION_CURSORLOCATION", Variant(3)},
      {"Fenwa", "TENDARAPARAMETERS", "FILESTORAGEPATH", Variant("/srv/files")},
      {"Fenwa", "TENDARAPARAMETERS", "RATE", Variant(0.25)},
      {"Fenwa", "TENDARAPARAMETERS", "CENTRALFILESTORAGE", Variant(0)},
      {"Fenwa", "TENDARAPARAMETERS", "BIG", Variant(3000000000.0)},
      {"Fenwa", "TENDARAPARAMETERS", "FLAG", Variant(true)},
      {"Fenwa", "TENDARAPARAMETERS", "NOTHING", Variant::Null()},
      {"Fenwa", "TENDARAPARAMETERS", "NOSUCHPARAMETER", Variant()},
      {"Fenwa", "NOSUCHSECTION", "FILESTORAGEPATH", Variant()},
      {"Fenwa", "GLOBAL", "SHARED", Variant("from Fenwa")},
      {"Fenwa", "GLOBAL", "SECUREHOSTNAME", Variant("secure.example")},
      {"VylServer", "CONNECTIONS", "TircomConnection_CommandTimeout", Variant(60)},
      {"VylServer", "CONNECTIONS", "MaldraConnection_CommandTimeout", Variant()},
      {"Bare", "GLOBAL", "SHARED", Variant("site-wide")},
      {nullptr, "COMMONPARAMETERS", "SSLMODE", Variant("None")},
      {nullptr, "GLOBAL", "SHARED", Variant("site-wide")},
      {nullptr, "TENDARAPARAMETERS", "FILESTORAGEPATH", Variant()},
      {nullptr, "", "", Variant()},
  };
  // A fresh instance for each case keeps an earlier case's selection from carrying over.
  for (auto& c : cases) {
    config_ = New("Vylenor.Configuration");
    if (c.application) Select(c.application);
    Variant v = Value(c.section, c.key);
    // On failure the message names the case and the type of the value that came back.
    EXPECT_TRUE(v.SameAs(c.expected)) << (c.application ? c.application : "(none)") << " " << c.section << "." << c.key
                                      << " gave " << com::TypeName(v.Type());
  }
}

// The arguments travel in a vector that Call can write back into; both texts must come back
// exactly as passed.
TEST_F(ConfigurationTest, GetConfigValueLeavesItsByReferenceTextsAsTheyWere) {
  Select("Fenwa");
  std::vector<Variant> args{Variant("CONNECTIONS"), Variant("MaldraConnection_CommandTimeout")};
  EXPECT_EQ(Call(config_, "GetConfigValue", args).ToLong(), 30);
  EXPECT_TRUE(args[0].SameAs(Variant("CONNECTIONS")));
  EXPECT_TRUE(args[1].SameAs(Variant("MaldraConnection_CommandTimeout")));
}

// Connection string names ignore case ("tircom"), and selecting another application switches which
// strings are visible.
TEST_F(ConfigurationTest, ConnectionStringsBelongToTheSelectedApplication) {
  Select("Fenwa");
  EXPECT_EQ(Call(config_, "GetConnectionString", {Variant("Maldra")}).ToString(),
            "Provider=SQLite;Data Source=" + Dir().string() + "/quor.db");
  Select("VylServer");
  EXPECT_EQ(Call(config_, "GetConnectionString", {Variant("tircom")}).ToString(),
            std::string("Provider=PostgreSQL;Host=db;Database=common;User ID=vyl;Password=") + kSecret);
}

// All four cases raise NotConfigured from Vylenor.Configuration with an exact description. In the
// second, Maldra exists only under Fenwa, so VylServer does not find it. Unknown applications fail
// the same way in SetApplication and in GetApplicationSites.
TEST_F(ConfigurationTest, MissingSelectionsAndEntriesAreClearErrorsWithoutSecrets) {
  std::string file = ConfigPath();
  struct Case {
    const char* select;  // nullptr: none
    std::function<void(const com::ObjectPtr&)> call;
    std::string description;
  } cases[] = {
      {nullptr, [](const com::ObjectPtr& c) { Call(c, "GetConnectionString", {Variant("Maldra")}); },
       "No application is selected: the connection string \"Maldra\" cannot be read"},
      {"VylServer", [](const com::ObjectPtr& c) { Call(c, "GetConnectionString", {Variant("Maldra")}); },
       "The application \"VylServer\" has no connection string \"Maldra\" in \"" + file + "\""},
      {nullptr,
       [](const com::ObjectPtr& c) {
         Call(c, "SetApplication", {Variant("Strevo"), Variant(false)});
       },
       "The application \"Strevo\" is not configured in \"" + file + "\""},
      {nullptr, [](const com::ObjectPtr& c) { Call(c, "GetApplicationSites", {Variant("Strevo")}); },
       "The application \"Strevo\" is not configured in \"" + file + "\""},
  };
  // Each case gets its own instance, so a selection made for one case cannot leak into the next.
  for (auto& c : cases) {
    auto config = New("Vylenor.Configuration");
    if (c.select) Call(config, "SetApplication", {Variant(c.select), Variant(false)});
    Raised r = Catch([&] { c.call(config); });
    EXPECT_EQ(r.number, vylenor::err::NotConfigured);
    EXPECT_EQ(r.source, "Vylenor.Configuration");
    EXPECT_EQ(r.description, c.description);
    EXPECT_EQ(r.description.find(kSecret), std::string::npos);
  }
}

// The trailing slash is dropped, a relative directory is resolved against Dir(), and a file
// without installDirectory raises NotConfigured rather than answering an empty text.
TEST_F(ConfigurationTest, InstallDirectoryIsTheConfiguredFolderWithoutTrailingSlash) {
  EXPECT_EQ(Call(config_, "InstallDirectory").ToString(), Dir().string() + "/install");
  vylenor::WriteConfiguration(ConfigPath(), R"({"installDirectory": "relative/root"})");
  EXPECT_EQ(Call(New("Vylenor.Configuration"), "InstallDirectory").ToString(), Dir().string() + "/relative/root");
  vylenor::WriteConfiguration(ConfigPath(), R"({"applications": {}})");
  Raised r = Catch([] { Call(New("Vylenor.Configuration"), "InstallDirectory"); });
  EXPECT_EQ(r.number, vylenor::err::NotConfigured);
  EXPECT_EQ(r.description, "The configuration file \"" + ConfigPath() + "\" names no installation directory");
}

// Rewriting the file does not change a live instance. InitializeSettings answers the integer 0,
// rereads the file and drops the selection, so a connection string read afterwards fails.
TEST_F(ConfigurationTest, InitializeSettingsAnswersZeroRereadsTheFileAndClearsTheSelection) {
  Select("Fenwa");
  EXPECT_EQ(Value("GLOBAL", "SHARED").ToString(), "from Fenwa");
  vylenor::WriteConfiguration(ConfigPath(), R"({"sections": {"GLOBAL": {"SHARED": "changed"}},
                                               "applications": {"Fenwa": {}}})");
  EXPECT_EQ(Value("GLOBAL", "SHARED").ToString(), "from Fenwa");  // an instance keeps what it read
  EXPECT_TRUE(Call(config_, "InitializeSettings").SameAs(Variant(0)));
  EXPECT_EQ(Value("GLOBAL", "SHARED").ToString(), "changed");
  Raised r = Catch([&] { Call(config_, "GetConnectionString", {Variant("Maldra")}); });
  EXPECT_EQ(r.number, vylenor::err::NotConfigured);  // no application selected any more
}

// Each value is three letters, so every rewrite leaves the file the same size, and the next
// instance must still see the new text. Noticing a change therefore cannot rest on size, inode and
// modification time alone.
TEST_F(ConfigurationTest, AFileRewrittenInPlaceIsReadAgainByTheNextInstance) {
  EXPECT_EQ(Value("GLOBAL", "SHARED").ToString(), "site-wide");
  for (const char* v : {"one", "two", "six"}) {  // same size, same inode, same clock tick
    WriteRawConfig(std::string(R"({"sections": {"GLOBAL": {"SHARED": ")") + v + "\"}}}");
    EXPECT_EQ(Call(New("Vylenor.Configuration"), "GetConfigValue", {Variant("GLOBAL"), Variant("SHARED")}).ToString(),
              v);
  }
}

// The file is first given a time an hour in the past, and two reads give "one". A plain rewrite
// gives a new time and is reread. The last rewrite is set back to a time even older than the first
// one, yet it is still reread, so any time different from the one last read counts as a change.
TEST_F(ConfigurationTest, ASettledFileIsReadAgainOnceItChanges) {
  auto shared = [&] {
    return Call(New("Vylenor.Configuration"), "GetConfigValue", {Variant("GLOBAL"), Variant("SHARED")}).ToString();
  };
  auto text = [](const char* v) { return std::string(R"({"sections": {"GLOBAL": {"SHARED": ")") + v + "\"}}}"; };
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  WriteRawConfig(text("one"));
  fs::last_write_time(ConfigPath(), hourAgo);
  EXPECT_EQ(shared(), "one");
  EXPECT_EQ(shared(), "one");
  WriteRawConfig(text("two"));  // same size and inode, a new time
  EXPECT_EQ(shared(), "two");
  WriteRawConfig(text("six"));
  fs::last_write_time(ConfigPath(), hourAgo - std::chrono::seconds(1));  // old again, but not the time read before
  EXPECT_EQ(shared(), "six");
  EXPECT_EQ(shared(), "six");
}

// Sites are keyed by the texts "1" and "2" in listing order, never by integers. A relative
// configDir is resolved against Dir(), and an absolute one loses its trailing slash. An
// application with no sites gives an empty dictionary rather than Nothing.
TEST_F(ConfigurationTest, SitesAreKeyedByTextFromOneWithTheirFolders) {
  Variant sites = Call(config_, "GetApplicationSites", {Variant("Fenwa")});
  auto dict = sites.As<com::Dictionary>();
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->Count(), 2);
  EXPECT_TRUE(dict->Exists(Variant("1")));
  EXPECT_TRUE(dict->Exists(Variant("2")));
  EXPECT_FALSE(dict->Exists(Variant(1)));
  // Read by name, as the callers do.
  com::ObjectPtr first = com::GetProperty(sites.ToObject(), "Item", {Variant("1")}).ToObject();
  EXPECT_EQ(com::GetProperty(first, "ConfigDir").ToString(), Dir().string() + "/sites/main");
  EXPECT_EQ(com::GetProperty(first, "Name").ToString(), "Main");
  // The same site can be fetched directly through the dictionary's Item.
  com::ObjectPtr second = dict->Item(Variant("2")).ToObject();
  EXPECT_EQ(com::GetProperty(second, "ConfigDir").ToString(), "/etc/quor/second");
  EXPECT_STREQ(second->ClassName(), "Vylenor.Site");

  auto none = Call(config_, "GetApplicationSites", {Variant("Bare")}).As<com::Dictionary>();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Count(), 0);
}

// The site file lies in the folder of Fenwa's first site ("sites/main"). WriteSite bypasses the
// writer and puts raw XML there, replacing any earlier text.
class SiteFileTest : public ConfigurationTest {
 protected:
  std::string SitePath() const { return (Dir() / "sites/main/siteConfiguration.xml").string(); }
  void WriteSite(const std::string& xml) const {
    fs::create_directories(Dir() / "sites/main");
    std::ofstream(SitePath(), std::ios::trunc) << xml;
  }
  void Load(const std::string& path) { Call(config_, "LoadSiteConfiguration", {Variant(path)}); }
};

// XML special characters survive the round trip, an empty value stays an empty text rather than
// Empty, and a missing key is Empty. The site file shadows GLOBAL.SHARED while other keys fall
// back to the JSON sections. The written file is readable and writable by its owner only.
TEST_F(SiteFileTest, TheLoadedSiteFileAnswersTheSectionsItHolds) {
  vylenor::WriteSiteConfiguration(
      (Dir() / "sites/main").string(),
      {{"MEMBERSHIP", {{"MemScriptUser", "svc-quor"}, {"MemScriptCode", "a<b&\"c'"}, {"LDAPRoot", ""}}},
       {"GLOBAL", {{"SHARED", "from the site"}}}});
  // The caller's sequence: the site of key "1", its folder, the file, then the values.
  com::ObjectPtr site =
      com::GetProperty(Call(config_, "GetApplicationSites", {Variant("Fenwa")}).ToObject(), "Item", {Variant("1")})
          .ToObject();
  Load(com::GetProperty(site, "ConfigDir").ToString() + "/siteConfiguration.xml");
  EXPECT_TRUE(Value("MEMBERSHIP", "MemScriptUser").SameAs(Variant("svc-quor")));
  EXPECT_TRUE(Value("MEMBERSHIP", "MemScriptCode").SameAs(Variant("a<b&\"c'")));
  EXPECT_TRUE(Value("MEMBERSHIP", "LDAPRoot").SameAs(Variant("")));
  EXPECT_TRUE(Value("MEMBERSHIP", "NoSuchKey").IsEmpty());
  EXPECT_TRUE(Value("GLOBAL", "SHARED").SameAs(Variant("from the site")));
  EXPECT_TRUE(Value("GLOBAL", "SECUREHOSTNAME").SameAs(Variant("secure.example")));  // not in the site file
  EXPECT_EQ(fs::status(SitePath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A missing site file raises com::err::FileNotFound. Each broken one raises ConfigInvalid, with
// the fault appended after the quoted path.
TEST_F(SiteFileTest, MissingOrBrokenSiteFilesAreErrorsNamingTheFile) {
  Raised missing = Catch([&] { Load(SitePath()); });
  EXPECT_EQ(missing.number, com::err::FileNotFound);
  EXPECT_EQ(missing.source, "Vylenor.Configuration");
  EXPECT_EQ(missing.description, "The site configuration file \"" + SitePath() + "\" does not exist");

  struct Case {
    const char* xml;
    std::string description;
  } cases[] = {
      {"<siteConfiguration><section name=\"MEMBERSHIP\"><entry key=\"MemScriptCode\" value=\"Zq7\"></section>",
       "is not valid XML (Start-end tags mismatch at byte 87)"},
      {"<configuration/>", "has no \"siteConfiguration\" root element"},
      {"<siteConfiguration><section><entry key=\"a\" value=\"b\"/></section></siteConfiguration>",
       "has a \"section\" without a name"},
      {"<siteConfiguration><section name=\"S\"><entry value=\"b\"/></section></siteConfiguration>",
       "has an \"entry\" without a key in section \"S\""},
      {"<siteConfiguration><section name=\"S\"><entry key=\"k\" value=\"1\"/><entry key=\"K\" value=\"2\"/>"
       "</section></siteConfiguration>",
       "gives the entry \"K\" of section \"S\" twice"},
  };
  for (auto& c : cases) {
    WriteSite(c.xml);
    Raised r = Catch([&] { Load(SitePath()); });
    EXPECT_EQ(r.number, vylenor::err::ConfigInvalid) << c.xml;
    EXPECT_EQ(r.description, "The site configuration file \"" + SitePath() + "\" " + c.description);
  }
}

// Nothing here writes a configuration file before the test runs, so ConfigPath() does not exist
// unless a test writes it.
class ConfigurationFileTest : public FrameworkTest {};

TEST_F(ConfigurationFileTest, AMissingFileIsFileNotFoundNamingThePath) {
  // Each of these three members must raise the same error; only IsApplicationConfigured takes an
  // argument.
  for (const char* member : {"IsApplicationConfigured", "InstallDirectory", "InitializeSettings"}) {
    std::vector<Variant> args;
    if (std::string(member) == "IsApplicationConfigured") args.push_back(Variant("Fenwa"));
    Raised r = Catch([&] { Call(New("Vylenor.Configuration"), member, args); });
    EXPECT_EQ(r.number, com::err::FileNotFound) << member;
    EXPECT_EQ(r.source, "Vylenor.Configuration");
    EXPECT_EQ(r.description, "The configuration file \"" + ConfigPath() + "\" does not exist");
  }
}

// Each case breaks the JSON or its shape. The description gives a dotted path with [index] for
// array items and treats names differing only in case as duplicates. It never quotes a value, so
// the password text is checked to be absent.
TEST_F(ConfigurationFileTest, AMalformedFileIsAnErrorNamingTheFileAndThePlaceButNoValue) {
  std::string secret = "Password=Zq7-not-for-logs";
  struct Case {
    std::string text;
    std::string what;
  } cases[] = {
      {R"({"applications": {"Fenwa": {"connectionStrings": {"Maldra": ")" + secret + R"(}}}})",
       "is not valid JSON (error at byte 91)"},
      {"[1, 2]", "\"(top level)\" must be an object"},
      {R"({"applications": ["Fenwa"]})", "\"applications\" must be an object"},
      {R"({"applications": {"Fenwa": {"connectionStrings": {"Maldra": 5}}}})",
       "\"applications.Fenwa.connectionStrings.Maldra\" must be a text"},
      {R"({"applications": {"Fenwa": {"sections": {"GLOBAL": {"X": {"v": ")" + secret + R"("}}}}}})",
       "\"applications.Fenwa.sections.GLOBAL.X\" must be a text, a number, true, false or null"},
      {R"({"sections": {"GLOBAL": {"Key": 1, "KEY": 2}}})",
       "\"sections.GLOBAL.Key\" is given twice (names ignore case)"},
      {R"({"applications": {"Fenwa": {}, "fenwa": {}}})", "\"applications.fenwa\" is given twice (names ignore case)"},
      {R"({"applications": {"Fenwa": {"sites": [{"name": "x"}]}}})",
       "\"applications.Fenwa.sites[0].configDir\" is missing"},
      {R"({"installDirectory": 7})", "\"installDirectory\" must be a text"},
  };
  for (auto& c : cases) {
    WriteRawConfig(c.text);
    Raised r = Catch([] { Call(New("Vylenor.Configuration"), "IsApplicationConfigured", {Variant("Fenwa")}); });
    EXPECT_EQ(r.number, vylenor::err::ConfigInvalid) << c.text;
    std::string expected =
        "The configuration file \"" + ConfigPath() + "\"" + (c.what.rfind("is not", 0) == 0 ? " " : ": ") + c.what;
    EXPECT_EQ(r.description, expected);
    EXPECT_EQ(r.description.find("Zq7"), std::string::npos);
    // The writer refuses the same text and leaves the file as it was.
    Raised w = Catch([&] { vylenor::WriteConfiguration(ConfigPath(), c.text); });
    EXPECT_EQ(w.number, vylenor::err::ConfigInvalid);
  }
}

// The writer leaves the file readable and writable by its owner only, and the result is still a
// valid configuration.
TEST_F(ConfigurationFileTest, TheWrittenFileIsReadableByItsOwnerOnly) {
  vylenor::WriteConfiguration(ConfigPath(), R"({"applications": {"Strevo": {}}})");
  EXPECT_EQ(fs::status(ConfigPath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(Call(New("Vylenor.Configuration"), "IsApplicationConfigured", {Variant("Strevo")}).ToBool());
}

// ZEQO_CONFIG sets the path. Without it the path is config.json in the folder of the ZEQO_REGISTRY
// file. The variable is restored afterwards so later tests keep their path.
TEST_F(ConfigurationFileTest, TheDefaultPathLiesBesideTheRegistry) {
  EXPECT_EQ(vylenor::ConfigurationPath(), ConfigPath());
  std::string saved = ConfigPath();
  unsetenv("ZEQO_CONFIG");
  std::string registry = std::getenv("ZEQO_REGISTRY");
  EXPECT_EQ(vylenor::ConfigurationPath(), (fs::path(registry).parent_path() / "config.json").string());
  setenv("ZEQO_CONFIG", saved.c_str(), 1);
}

}  // namespace
