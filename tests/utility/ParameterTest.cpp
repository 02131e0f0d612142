// Product parameters and the site address, read from the framework's configuration.
#include "UtilityEnv.h"
#include "ZeqoUtility/Parameter.h"
#include "ZeqoUtility/VylsWrapper.h"

using namespace utility_test;

namespace {

// Each Get creates a new Parameter object, so every lookup starts from a new object after the test
// has written its configuration.
class Parameters : public UtilityTest {
 protected:
  std::string Get(const std::string& name) {
    auto p = std::dynamic_pointer_cast<ZeqoUtility::IParameter>(Create("ZeqoUtility.Parameter"));
    return p->GetParameter(name);
  }
};

// Fenwa's TENDARAPARAMETERS hold the values the tests expect, and its GLOBAL entry differs, so
// reading the wrong section would show. The padded path shows that values are not trimmed, and the
// empty and null entries cover both kinds of empty value.
const std::string kFenwa =
    R"("Fenwa": {"sections": {"TENDARAPARAMETERS": {"FILESTORAGEPATH": " /srv/central ", "FTP_PORT": 21,
        "EMPTY": "", "NOTHING": null}, "GLOBAL": {"FILESTORAGEPATH": "fenwa global"}}})";
// Strevo's differing values sit the other way round, because under Strevo the GLOBAL section is
// the one read.
const std::string kStrevo = R"("Strevo": {"sections": {"GLOBAL": {"FILESTORAGEPATH": "/srv/strevo"},
        "TENDARAPARAMETERS": {"FILESTORAGEPATH": "strevo tendara"}}})";

TEST_F(Parameters, UnderFenwaFromTendaraParameters) {
  WriteConfig(R"("applications": {)" + kFenwa + ", " + kStrevo + "}");
  EXPECT_EQ(Get("FILESTORAGEPATH"), " /srv/central ");  // as stored, not trimmed; Fenwa wins
  // Parameter names match without regard to case.
  EXPECT_EQ(Get("filestoragepath"), " /srv/central ");
  // A JSON number comes back as its text.
  EXPECT_EQ(Get("FTP_PORT"), "21");
  EXPECT_EQ(Get("EMPTY"), "");
  // An unknown name gives empty text, just as an empty value does, and raises no error.
  EXPECT_EQ(Get("UNKNOWN"), "");
}

TEST_F(Parameters, UnderStrevoFromGlobal) {
  WriteConfig(R"("applications": {)" + kStrevo + "}");
  EXPECT_EQ(Get("FILESTORAGEPATH"), "/srv/strevo");
}

// With neither application configured, even a top-level GLOBAL section is not consulted.
TEST_F(Parameters, UnderNeitherApplicationEmptyText) {
  WriteConfig(R"("applications": {"VylServer": {}}, "sections": {"GLOBAL": {"FILESTORAGEPATH": "x"}})");
  EXPECT_EQ(Get("FILESTORAGEPATH"), "");
}

// A JSON null, unlike an absent name, raises an error whose description names both the method and
// the parameter.
TEST_F(Parameters, ANullValueFailsNamingTheParameter) {
  WriteConfig(R"("applications": {)" + kFenwa + "}");
  com::Error e = Caught([&] { Get("NOTHING"); });
  EXPECT_EQ(e.Number(), 94);
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.Parameter.GetParameter")) << e.Description();
  EXPECT_TRUE(HasLine(e, " INFO: Retrieving NOTHING failed.")) << e.Description();
}

// Pointing ZEQO_CONFIG at a file that does not exist makes the read fail with a different number,
// but the description still names the parameter.
TEST_F(Parameters, AMissingConfigurationIsAnError) {
  ::setenv("ZEQO_CONFIG", (dir_ + "/none.json").c_str(), 1);
  com::Error e = Caught([&] { Get("FTP_PORT"); });
  EXPECT_EQ(e.Number(), 53);
  EXPECT_TRUE(HasLine(e, " INFO: Retrieving FTP_PORT failed.")) << e.Description();
}

class SiteUrl : public UtilityTest {
 protected:
  // Writes COMMONPARAMETERS with SSLMODE set to the given JSON text, or with no SSLMODE entry when
  // the text is empty, together with the given GLOBAL entries. It then asks a new VylsWrapper for
  // the site URL.
  std::string Url(const std::string& sslMode, const std::string& global = R"("NONSECUREHOSTNAME": "plain.example",
      "SECUREHOSTNAME": "secure.example", "APPLICATIONDIRECTORY": "quor")") {
    std::string common = sslMode.empty() ? "{}" : R"({"SSLMODE": )" + sslMode + "}";
    WriteConfig(R"("sections": {"COMMONPARAMETERS": )" + common + R"(, "GLOBAL": {)" + global + "}}");
    auto w = std::dynamic_pointer_cast<ZeqoUtility::IVylsWrapper>(Create("ZeqoUtility.VylsWrapper"));
    return w->GetSiteUrl();
  }
};

// Only "None", in any case, selects http and the non-secure host. Anything else gives https and
// the secure host, including an empty string, a padded " None", a number or no entry at all.
TEST_F(SiteUrl, TheModeChoosesSchemeAndHost) {
  struct Case {
    std::string mode;
    const char* url;
  } cases[] = {
      {R"("None")", "http://plain.example/quor/"},  {R"("none")", "http://plain.example/quor/"},
      {R"("NONE")", "http://plain.example/quor/"},  {R"("")", "https://secure.example/quor/"},
      {R"("SSL")", "https://secure.example/quor/"}, {R"(" None")", "https://secure.example/quor/"},
      {"", "https://secure.example/quor/"},  // no entry at all
      {"1", "https://secure.example/quor/"},
  };
  for (auto& c : cases) EXPECT_EQ(Url(c.mode), c.url) << c.mode;
}

TEST_F(SiteUrl, EmptyOrNullPartsAddNothing) {
  EXPECT_EQ(Url(R"("None")", R"("NONSECUREHOSTNAME": null, "APPLICATIONDIRECTORY": "")"), "http:////");
  EXPECT_EQ(Url(R"("x")", R"("SECUREHOSTNAME": "h", "APPLICATIONDIRECTORY": null)"), "https://h//");
}

TEST_F(SiteUrl, ANullModeFails) {
  // A JSON null for SSLMODE raises an error, whereas a missing entry falls back to https.
  com::Error e = Caught([&] { Url("null"); });
  EXPECT_EQ(e.Number(), 94);
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.VylsWrapper.GetSiteUrl")) << e.Description();
}

}  // namespace
