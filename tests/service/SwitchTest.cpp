// The switch search: each "-" or "/" compares the whole rest of the command line, ignoring case.
#include <filesystem>
#include <regex>

#include "AlerterFixture.h"
#include "AlerterModule.h"

namespace alerter_test {
namespace {

using alerter::Switch;

struct SwitchCase {
  const char* commandLine;
  Switch expected;
};

class SwitchTable : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchTable, FirstWholeRestThatNamesASwitchDecides) {
  EXPECT_EQ(alerter::ParseCommandLine(GetParam().commandLine), GetParam().expected) << GetParam().commandLine;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchTable,
    ::testing::Values(SwitchCase{"-Service", Switch::Service}, SwitchCase{"/service", Switch::Service},
                      SwitchCase{"-i", Switch::Service}, SwitchCase{"/I", Switch::Service},
                      SwitchCase{"-u", Switch::UnregServer}, SwitchCase{"/UnregServer", Switch::UnregServer},
                      SwitchCase{"-unregserver", Switch::UnregServer}, SwitchCase{"-RegServer", Switch::RegServer},
                      SwitchCase{"/REGSERVER", Switch::RegServer}, SwitchCase{"-Service extra", Switch::None},
                      SwitchCase{"-x -u", Switch::UnregServer}, SwitchCase{"--Service", Switch::Service},
                      SwitchCase{"a/Service", Switch::Service}, SwitchCase{"-u -Service", Switch::Service},
                      SwitchCase{"-Service ", Switch::None}, SwitchCase{"Service", Switch::None},
                      SwitchCase{"-", Switch::None}, SwitchCase{"", Switch::None}));

TEST(FindSwitch, AnswersThePositionAfterTheNextDashOrSlash) {
  EXPECT_EQ(alerter::FindSwitch("ab-c/d", 0), 3u);
  EXPECT_EQ(alerter::FindSwitch("ab-c/d", 3), 5u);
  EXPECT_EQ(alerter::FindSwitch("ab-c/d", 5), std::string_view::npos);
  EXPECT_EQ(alerter::FindSwitch("", 0), std::string_view::npos);
}

using ProgramName = AlerterTest;

// The program's own path is not searched: a start under a name holding "/Service" is a start without a switch.
TEST_F(ProgramName, PathHoldingServiceIsNoSwitch) {
  namespace fs = std::filesystem;
  fs::create_directories(Dir() + "/-Service");
  const std::string link = Dir() + "/-Service/Service";
  fs::create_symlink(Exe(), link);
  RunResult r = RunAlerter(link, {}, {}, link);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("error 2 (0x00000002)"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(UnitPath()));
  EXPECT_FALSE(KeyExists("AppID"));
}

// A command line that names no switch is refused with the usage, and nothing is registered or started; only
// an empty one starts the program.
TEST_F(ProgramName, UnknownSwitchesPrintTheUsageAndVersionPrintsTheVersion) {
  struct Case {
    std::vector<std::string> args;
  } cases[] = {{{"-x"}}, {{"-Service", "extra"}}, {{"Service"}}, {{"/start"}}, {{"-"}}, {{"--help"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(
        r.err.rfind("usage: HalvexNTServiceAlerter [-Service | -i | -RegServer | -UnregServer | -u | --version]\n", 0),
        0u)
        << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_FALSE(KeyExists("AppID"));
  EXPECT_TRUE(Journal().empty());

  RunResult r = Run({"--version"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.out.size(), 1u) << r.err;
  EXPECT_TRUE(std::regex_match(r.out[0], std::regex("HalvexNTServiceAlerter [0-9]+(\\.[0-9]+)*"))) << r.out[0];
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace alerter_test
