// The mail run of "ZeqoGeneral.Alert", created by identifier as the alert processor creates it, on an embedded
// SQLite database: SendMailAlerts of 1000 due alerts of 50 receivers (types 1 to 28, subject and body composed
// from labels) to the pickup folder and to a loopback SMTP server (Debian's aiosmtpd), and the parts of its cost
// measured one by one: the label lookups and directory binds of one run, and the 1000 mails sent with SendMail.
// Every figure is reported per alert (the "us_per_alert" counter: microseconds).
//   mail_bench [--engine=sqlite] [benchmark flags]      (Harness.h)
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Harness.h"
#include "Lib/Lib_General.h"
#include "SmtpServer.h"
#include "Suite/RFIResponseSetup.h"
#include "VylenorFramework/Setup.h"
#include "ado/Ado.h"
#include "com/Registry.h"

namespace {

using bench::Exec;
using com::Variant;
namespace fs = std::filesystem;

constexpr int kAlerts = 1000;
constexpr int kReceivers = 50;
// The labels one composed alert reads: two for the subject, seven for the body.
constexpr int kLabelsPerAlert = 9;

std::unique_ptr<mailtest::SmtpServer> g_smtp;

std::string Pickup() { return bench::Dir() + "/pickup"; }

void WriteConfig(bool smtp) {
  install::Configuration config = bench::Config();
  config.sections = {
      {"MAIL", smtp ? nlohmann::ordered_json{{"TRANSPORT", "smtp"}, {"SMTPSERVER", "127.0.0.1"}, {"SMTPPORT", g_smtp->Port()}}
                    : nlohmann::ordered_json{{"TRANSPORT", "pickup"}, {"PICKUPDIRECTORY", Pickup()}}},
      {"COMMONPARAMETERS", {{"SSLMODE", "None"}}},
      {"GLOBAL", {{"NONSECUREHOSTNAME", "web.example"}, {"APPLICATIONDIRECTORY", "suite"}}}};
  config.parameters = {{"ORIGINATINGEMAIL", "alerts@example.com"}};
  config.sites = {{"Quor", bench::Dir() + "/site"}};
  config.common = bench::Product();
  bench::WriteConfig(config);
}

void Setup() {
  const std::string& cs = bench::Product();
  vylenor::CreateMembershipSchema(cs);
  suite::CreateRFIResponseSchema(cs);
  install::WriteSiteAccount(bench::Dir() + "/site", "svc", "bench-code");
  for (int u = 0; u < kReceivers; ++u) {
    vylenor::MemberUser user;
    user.userId = "u" + std::to_string(u);
    user.emailAddress = user.userId + "@example.com";
    user.firstName = "Gina";
    user.lastName = "Fox";
    vylenor::AddMembershipUser(cs, user);
  }
  // Every label a composed alert reads has a text.
  for (int n :
       {1,   143, 383, 384, 385, 386, 387, 388, 389, 390, 395, 396, 408, 409, 410, 411, 412, 518, 520, 521, 522,
        523, 524, 525, 526, 650, 652, 654, 661, 663, 665, 667, 684, 685, 686, 687, 688, 689, 690, 723, 724, 744}) {
    char label[16];
    std::snprintf(label, sizeof label, "TXQCT%04d", n);
    Exec(std::string("INSERT INTO I18NTEXT (LOCALEID, LABEL, TEXT) VALUES (1033, '") + label + "', 'Text of " + label +
         "')");
  }
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kAlerts) +
       ") INSERT INTO ALERT (ALERTERID, NOTIFICATIONTYPE, ALERTTYPE, DOCUMENTHEADERID, DOCUMENTLINEID, REVISION, "
       "GENERATIONDATE, ACTIVATIONDATE, STATUS, EXPIRED, RECEIVERID, SENDERID, MAILSENT) SELECT i, 2, i % 28 + 1, "
       "'' || (i % 200), '3', 1, " +
       ado::FormatDateLiteral(com::Date::FromParts(2026, 1, 1)) + ", " +
       ado::FormatDateLiteral(com::Date::FromParts(2020, 1, 1)) + ", 2, 0, 'u' || (i % " + std::to_string(kReceivers) +
       "), '', 0 FROM n");
  g_smtp = std::make_unique<mailtest::SmtpServer>();
}

void PerAlert(benchmark::State& state) {
  state.counters["us_per_alert"] =
      benchmark::Counter(kAlerts * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole run: selection, binds, composition, mails and marks.
void BM_SendMailAlerts(benchmark::State& state) {
  const bool smtp = state.range(0) == 1;
  WriteConfig(smtp);
  com::ObjectPtr alert = com::CreateObject("ZeqoGeneral.Alert");
  const size_t before = smtp ? g_smtp->Messages().size() : 0;
  for (auto _ : state) {
    state.PauseTiming();
    Exec("UPDATE ALERT SET MAILSENT = 0");
    std::error_code ec;
    fs::remove_all(Pickup(), ec);
    state.ResumeTiming();
    com::CallMethod(alert, "SendMailAlerts");
  }
  const int64_t sent = smtp ? static_cast<int64_t>(g_smtp->Messages().size() - before)
                            : std::distance(fs::directory_iterator(Pickup()), {});
  if (sent != (smtp ? kAlerts * static_cast<int64_t>(state.iterations()) : kAlerts))
    state.SkipWithError("not every alert was mailed");
  PerAlert(state);
  state.SetLabel(smtp ? "SMTP" : "pickup folder");
}

// The label lookups of one run: nine per alert, each through the public lookup the composition uses.
void BM_LabelLookups(benchmark::State& state) {
  WriteConfig(false);
  com::ObjectPtr alert = com::CreateObject("ZeqoGeneral.Alert");
  for (auto _ : state)
    for (int i = 0; i < kAlerts * kLabelsPerAlert; ++i)
      benchmark::DoNotOptimize(com::CallMethod(alert, "GetI18NText", {Variant("TXQCT0522"), Variant(1033)}));
  PerAlert(state);
}

// The directory binds of one run: one per receiver.
void BM_DirectoryBinds(benchmark::State& state) {
  WriteConfig(false);
  for (auto _ : state)
    for (int u = 0; u < kReceivers; ++u)
      if (!Lib::GetUserObject("u" + std::to_string(u))) state.SkipWithError("a receiver was not bound");
  PerAlert(state);
}

// The mails of one run by themselves: 1000 calls of SendMail with a composed-size subject and body.
void BM_SendMail(benchmark::State& state) {
  const bool smtp = state.range(0) == 1;
  WriteConfig(smtp);
  com::ObjectPtr alert = com::CreateObject("ZeqoGeneral.Alert");
  const std::string body(420, 'b');
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(Pickup(), ec);
    state.ResumeTiming();
    for (int i = 0; i < kAlerts; ++i)
      com::CallMethod(alert, "SendMail",
                      {Variant("u" + std::to_string(i % kReceivers) + "@example.com"), Variant(""),
                       Variant("Text of TXQCT0518Text of TXQCT0001-17/3"), Variant(body)});
  }
  PerAlert(state);
  state.SetLabel(smtp ? "SMTP" : "pickup folder");
}

void Register() {
  for (int smtp : {0, 1})
    benchmark::RegisterBenchmark("SendMailAlerts", BM_SendMailAlerts)
        ->Arg(smtp)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::RegisterBenchmark("LabelLookups", BM_LabelLookups)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("DirectoryBinds", BM_DirectoryBinds)
      ->Iterations(20)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  for (int smtp : {0, 1})
    benchmark::RegisterBenchmark("SendMail", BM_SendMail)
        ->Arg(smtp)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  return bench::Main(argc, argv, {.name = "mail_bench", .setup = Setup, .benchmarks = Register,
                                  .teardown = [] { g_smtp.reset(); }});
}
