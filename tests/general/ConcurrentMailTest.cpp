// Mail runs started at once by six host processes, round after round, on both engines: each due alert is
// mailed once.
#include <filesystem>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "GeneralFixture.h"
#include "VylenorFramework/Setup.h"
#include "ZeqoHost.h"

namespace general_test {
namespace {

namespace fs = std::filesystem;

class ConcurrentMail : public GeneralTest {
 protected:
  void SetUp() override {
    GeneralTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::ifstream in(Inst().ConfigPath());
    nlohmann::json config = nlohmann::json::parse(in);
    // The pickup transport writes each mail as a file in the pickup directory, so Mails can count
    // sent mails by counting files.
    config["sections"] = {{"MAIL", {{"TRANSPORT", "pickup"}, {"PICKUPDIRECTORY", Pickup()}}},
                          {"COMMONPARAMETERS", {{"SSLMODE", "None"}}},
                          {"GLOBAL", {{"NONSECUREHOSTNAME", "web.example"}, {"APPLICATIONDIRECTORY", "suite"}}}};
    config["applications"]["Fenwa"]["sections"]["TENDARAPARAMETERS"] = {{"ORIGINATINGEMAIL", "alerts@example.com"}};
    // The input stream is closed before the same path is overwritten with the merged
    // configuration.
    in.close();
    std::ofstream(Inst().ConfigPath()) << config.dump();
    fs::create_directories(Pickup());
    // Three receivers, r1 to r3, with mail addresses; the alerts of each round cycle through them.
    for (const char* id : {"r1", "r2", "r3"}) {
      vylenor::MemberUser u;
      u.userId = id;
      u.emailAddress = std::string(id) + "@example.com";
      u.firstName = "Gina";
      u.lastName = "Fox";
      vylenor::AddMembershipUser(ConnectionString(), u);
    }
  }
  std::string Pickup() const { return Dir() + "/pickup"; }
  size_t Mails() const {
    std::error_code ec;
    size_t n = 0;
    // A missing or unreadable directory counts as zero mails instead of throwing, because the
    // error code stops the loop.
    for (fs::directory_iterator it(Pickup(), ec), end; !ec && it != end; ++it) ++n;
    return n;
  }
};

TEST_P(ConcurrentMail, RunsAtOnceMailEachDueAlertOnce) {
  constexpr int kRuns = 6, kRounds = 10, kAlerts = 15;
  std::vector<std::unique_ptr<zeqo_test::Session>> runs;
  // Six host sessions live for the whole test, so every round's calls go to the same long-running
  // processes.
  for (int p = 0; p < kRuns; ++p)
    runs.push_back(std::make_unique<zeqo_test::Session>(std::vector<std::string>{"script"}));
  int id = 1;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Fifteen mail alerts per round alternate between notification types 2 and 3 across r1, r2 and
    // r3. Ids keep rising across rounds: round 0 uses 1 to 15 and the web alert 16, so round 1
    // starts at 17.
    for (int a = 0; a < kAlerts; ++a, ++id)
      AddAlert(id, {{"NOTIFICATIONTYPE", a % 2 ? "2" : "3"},
                    {"RECEIVERID", Q("r" + std::to_string(1 + a % 3))},
                    {"SUBJECT", Q("S" + std::to_string(id))},
                    {"BODY", Q("B")}});
    AddAlert(id++, {{"NOTIFICATIONTYPE", "1"}, {"RECEIVERID", Q("r1")}});  // a web alert: never mailed
    // All six requests are written before any answer is read, so the runs overlap.
    for (auto& r : runs) r->WriteLine(R"({"call": "ZeqoGeneral.Alert", "member": "SendMailAlerts", "args": []})");
    for (auto& r : runs) EXPECT_EQ(r->ReadLine().value_or("no answer"), R"({"result":{"$empty":true},"byref":{}})");
    // After round r there must be exactly 15 × (r + 1) files and flagged rows, for example 45
    // after the third round; a mail sent twice would push the count over.
    EXPECT_EQ(Mails(), static_cast<size_t>(kAlerts * (round + 1)));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ALERT WHERE MAILSENT = 1").at(0), std::to_string(kAlerts * (round + 1)));
  }
  for (auto& r : runs) {
    // Closing a session's input ends it, and the process is expected to exit with status 0.
    r->CloseInput();
    EXPECT_EQ(r->Wait(), 0);
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(ConcurrentMail);

}  // namespace
}  // namespace general_test
