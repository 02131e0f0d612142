// The alerter with the suite's own processor, on each engine: the program registered as a plain program and
// started from a shell, its first tick runs the alert processing of the installation it is configured for.
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "AlerterProcess.h"
#include "GeneralFixture.h"
#include "SmtpServer.h"
#include "VylenorFramework/Setup.h"
#include "service/NamedEvent.h"

namespace alerter_test {
namespace {

namespace fs = std::filesystem;
using contract_test::Q;
using general_test::DaysFromToday;
using general_test::Lit;

std::string Exe() { return fs::canonical(ALERTER_EXE).string(); }

const std::string kStart = "Orvane Tendara Alerter Service Started: Interval (in minutes) = ";

class AlerterEndToEnd : public general_test::GeneralTest {
 protected:
  void SetUp() override {
    GeneralTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseTestHost(Dir(), 500);
    std::ifstream in(Inst().ConfigPath());
    nlohmann::json config = nlohmann::json::parse(in);
    config["sections"] = {{"MAIL", {{"TRANSPORT", "pickup"}, {"PICKUPDIRECTORY", Pickup()}}},
                          {"NTSERVICE", {{"ALERTINTERVAL", 1}}},
                          {"COMMONPARAMETERS", {{"SSLMODE", "None"}}},
                          {"GLOBAL", {{"NONSECUREHOSTNAME", "web.example"}, {"APPLICATIONDIRECTORY", "suite"}}}};
    config["applications"]["Fenwa"]["sections"]["TENDARAPARAMETERS"] = {{"ORIGINATINGEMAIL", "alerts@example.com"}};
    std::ofstream(Inst().ConfigPath()) << config.dump();
    vylenor::MemberUser u;
    u.userId = "ra";
    u.emailAddress = "ra@example.com";
    u.firstName = "Gina";
    u.lastName = "Fox";
    vylenor::AddMembershipUser(ConnectionString(), u);
  }
  void TearDown() override {
    ::shm_unlink(service::NamedEvent::ObjectName("ObjectRunning").c_str());
    GeneralTest::TearDown();
  }
  std::string Pickup() const { return Dir() + "/pickup"; }
  std::vector<std::string> PickedUp() const {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Pickup(), ec)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }
  std::vector<std::string> State() const {
    return Rows("SELECT ALERTERID, MAILSENT, EXPIRED FROM ALERT ORDER BY ALERTERID");
  }
};

TEST_P(AlerterEndToEnd, ATickMailsAndMarksTheDueAlertsAndDeletesTheExpiredOnes) {
  // 1: web and mail, due: mailed and marked, kept until viewed. 2: mail only, due: mailed, marked, then expired
  // and deleted by the same run. 3: past its expiration date: expired and deleted, never mailed. 4: expired
  // already: deleted. 5: web only: left as it is.
  AddAlert(1, {{"NOTIFICATIONTYPE", "3"}, {"RECEIVERID", Q("ra")}, {"SUBJECT", Q("Contract 17")}, {"BODY", Q("B1")}});
  AddAlert(2, {{"NOTIFICATIONTYPE", "2"}, {"RECEIVERID", Q("ra")}, {"SUBJECT", Q("Contract 18")}, {"BODY", Q("B2")}});
  AddAlert(3, {{"NOTIFICATIONTYPE", "2"}, {"RECEIVERID", Q("ra")}, {"EXPIRATIONDATE", Lit(DaysFromToday(-1))}});
  AddAlert(4, {{"NOTIFICATIONTYPE", "3"}, {"RECEIVERID", Q("ra")}, {"EXPIRED", "1"}});
  AddAlert(5, {{"NOTIFICATIONTYPE", "1"}, {"RECEIVERID", Q("ra")}});
  ASSERT_EQ(RunAlerter(Exe(), {"-RegServer"}).exitCode, 0);

  AlerterProcess p(Exe(), {});
  ASSERT_TRUE(p.WaitForLine(kStart + "1")) << p.Err();
  // Everything the tick does is in place before the program starts, so the first tick does all of it; a later
  // tick finds nothing more to do.
  const std::vector<std::string> done{"1|1|0", "5|0|0"};
  const int64_t end = NowMs() + 30000;
  while (NowMs() < end && (State() != done || PickedUp().size() < 2))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(State(), done);
  EXPECT_EQ(p.Out(), std::vector<std::string>{kStart + "1"}) << p.Err();

  const auto files = PickedUp();
  ASSERT_EQ(files.size(), 2u);
  std::vector<std::string> subjects;
  for (const auto& f : files) {
    EXPECT_EQ(fs::path(f).extension(), ".eml");
    auto m = mailtest::ParseMail(f);
    EXPECT_EQ(m["to"], "ra@example.com");
    EXPECT_EQ(m["from"], "alerts@example.com");
    subjects.push_back(m["subject"]);
  }
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Contract 17", "Contract 18"}));
}

ZEQO_INSTANTIATE_DATABASE_TEST(AlerterEndToEnd);

}  // namespace
}  // namespace alerter_test
