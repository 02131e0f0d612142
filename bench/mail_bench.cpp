// The mail run of "ZeqoGeneral.Alert", created by identifier as the alert processor creates it, on an embedded
// SQLite database: SendMailAlerts of 1000 due alerts of 50 receivers (types 1 to 28, subject and body composed
// from labels) to the pickup folder and to a loopback SMTP server (Debian's aiosmtpd), and the parts of its cost
// measured one by one: the label lookups and directory binds of one run, and the 1000 mails sent with SendMail.
// Every figure is reported per alert (the "us_per_alert" counter: microseconds).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Lib/Lib_General.h"
#include "Lib/Lib_Schema.h"
#include "SmtpServer.h"
#include "Suite/RFIResponseSetup.h"
#include "VylenorFramework/Setup.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "com/Registry.h"

namespace {

using com::Variant;
namespace fs = std::filesystem;

constexpr int kAlerts = 1000;
constexpr int kReceivers = 50;
// The labels one composed alert reads: two for the subject, seven for the body.
constexpr int kLabelsPerAlert = 9;

std::string g_dir;
std::unique_ptr<mailtest::SmtpServer> g_smtp;

std::string ConnectionString() { return "Provider=SQLite;Data Source=" + g_dir + "/quor.db"; }
std::string Pickup() { return g_dir + "/pickup"; }

void Exec(const std::string& sql) {
  auto cn = ado::Connection::New();
  cn->Open(Variant(ConnectionString()));
  cn->Execute(sql);
  cn->Close();
}

void WriteConfig(bool smtp) {
  const nlohmann::json mail =
      smtp ? nlohmann::json{{"TRANSPORT", "smtp"}, {"SMTPSERVER", "127.0.0.1"}, {"SMTPPORT", g_smtp->Port()}}
           : nlohmann::json{{"TRANSPORT", "pickup"}, {"PICKUPDIRECTORY", Pickup()}};
  nlohmann::json config = {{"installDirectory", g_dir},
                           {"logFile", g_dir + "/log/zeqo.log"},
                           {"sections",
                            {{"MAIL", mail},
                             {"COMMONPARAMETERS", {{"SSLMODE", "None"}}},
                             {"GLOBAL", {{"NONSECUREHOSTNAME", "web.example"}, {"APPLICATIONDIRECTORY", "suite"}}}}},
                           {"applications",
                            {{"Fenwa",
                              {{"connectionStrings", {{"Maldra", ConnectionString()}}},
                               {"sections",
                                {{"CONNECTIONS",
                                  {{"MaldraConnection_CommandTimeout", 120},
                                   {"MaldraConnection_ConnectionTimeout", 15},
                                   {"MaldraConnection_CursorLocation", 2}}},
                                 {"TENDARAPARAMETERS", {{"ORIGINATINGEMAIL", "alerts@example.com"}}}}},
                               {"sites", nlohmann::json::array({{{"name", "Quor"}, {"configDir", g_dir + "/site"}}})}}},
                             {"VylServer", {{"connectionStrings", {{"Tircom", ConnectionString()}}}}}}}};
  vylenor::WriteConfiguration(g_dir + "/config.json", config.dump());
}

void Setup() {
  g_dir = (fs::temp_directory_path() / ("zeqo-mail-bench-" + std::to_string(::getpid()))).string();
  fs::create_directories(g_dir);
  setenv("ZEQO_REGISTRY", (g_dir + "/registry.json").c_str(), 1);
  setenv("ZEQO_CONFIG", (g_dir + "/config.json").c_str(), 1);
  for (const char* lib : {ZEQO_FRAMEWORK_LIB, ZEQO_UTILITY_LIB, ZEQO_GENERAL_LIB, ZEQO_SUITE_LIB})
    com::RegisterLibrary(lib);
  {
    auto cn = ado::Connection::New();
    cn->Open(Variant(ConnectionString()));
    Lib::CreateProductSchema(cn);
    cn->Close();
  }
  vylenor::CreateMembershipSchema(ConnectionString());
  suite::CreateRFIResponseSchema(ConnectionString());
  vylenor::WriteSiteConfiguration(
      g_dir + "/site", {{"MEMBERSHIP", {{"MemScriptUser", "svc"}, {"MemScriptCode", "bench-code"}, {"LDAPRoot", ""}}}});
  for (int u = 0; u < kReceivers; ++u) {
    vylenor::MemberUser user;
    user.userId = "u" + std::to_string(u);
    user.emailAddress = user.userId + "@example.com";
    user.firstName = "Gina";
    user.lastName = "Fox";
    vylenor::AddMembershipUser(ConnectionString(), user);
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

void Teardown() {
  g_smtp.reset();
  ado::ClosePooledSessions();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Setup();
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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Teardown();
  return 0;
}
