// Registration as a service and as a plain program, removal, and a start of a program never registered.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "AlerterFixture.h"
#include "service/RegKey.h"

namespace alerter_test {
namespace {

namespace fs = std::filesystem;

// These are the program's key under AppID, the key that links the executable's name back to it,
// and the unit file name. The tests compare the store and the systemctl calls against them.
const std::string kAppKey = "AppID\\{6C1D2E4A-93B7-4F0C-A8E5-2D7B41C90F36}";
const std::string kExeKey = "AppID\\HalvexNTServiceAlerter.EXE";
const std::string kUnit = "Vask-Kelto-Tendara-2.1-Alerter-Service.service";

using Registration = AlerterTest;

// One sequence runs on one store. -Service writes the unit and four values, -RegServer turns the
// registration into a plain program, and /UnregServer removes both keys. Each step's expectations
// depend on the step before.
TEST_F(Registration, ServiceThenPlainProgramThenRemoval) {
  RunResult r = Run({"-Service"}, {{"ZEQO_CONFIG", Dir() + "/config.json"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // ZEQO_SERVICE_EVENT_NAMESPACE must be set in this process; the expected unit repeats its value
  // in an Environment line.
  const std::string ns = std::getenv("ZEQO_SERVICE_EVENT_NAMESPACE");
  // The whole unit text is compared, so a change to any directive, its order or its quoting fails
  // here. ProtectHome=yes is expected, which holds only while the executable and the test folder
  // lie outside home folders, as UnitText's cases show.
  EXPECT_EQ(ReadFile(UnitPath()),
            "[Unit]\n"
            "Description=Vask Kelto Tendara 2.1 Alerter Service\n"
            "Wants=network-online.target\n"
            "After=network-online.target\n"
            "\n[Service]\n"
            "Type=notify\n"
            "ExecStart=\"" +
                Exe() +
                "\"\n"
                "User=halvexalerter\n"
                "Environment=\"ZEQO_CONFIG=" +
                Dir() +
                "/config.json\"\n"
                "Environment=\"ZEQO_REGISTRY=" +
                Dir() +
                "/registry.json\"\n"
                "Environment=\"ZEQO_SERVICE_REGISTRY=" +
                Dir() +
                "/service-registry.json\"\n"
                "Environment=\"ZEQO_SERVICE_EVENT_NAMESPACE=" +
                ns +
                "\"\n"
                "Restart=on-failure\n"
                "RestartSec=5s\n"
                "UMask=0077\n"
                "NoNewPrivileges=yes\n"
                "PrivateTmp=yes\n"
                "ProtectSystem=strict\n"
                "ReadWritePaths=\"" +
                Dir() +
                "\"\n"
                "ProtectKernelTunables=yes\n"
                "ProtectKernelModules=yes\n"
                "ProtectControlGroups=yes\n"
                "RestrictSUIDSGID=yes\n"
                "LockPersonality=yes\n"
                "ProtectHome=yes\n"
                "ProtectKernelLogs=yes\n"
                "ProtectClock=yes\n"
                "ProtectHostname=yes\n"
                "ProtectProc=invisible\n"
                "ProcSubset=pid\n"
                "PrivateDevices=yes\n"
                "PrivateMounts=yes\n"
                "RestrictNamespaces=yes\n"
                "RestrictRealtime=yes\n"
                "MemoryDenyWriteExecute=yes\n"
                "CapabilityBoundingSet=\n"
                "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"
                "SystemCallArchitectures=native\n"
                "SystemCallFilter=@system-service\n"
                "SystemCallFilter=~@privileged @resources\n"
                "SystemCallErrorNumber=EPERM\n"
                "\n[Install]\n"
                "WantedBy=multi-user.target\n");
  // The default value (empty name) and LocalService both hold the service name; ServiceParameters
  // holds the flag that was used.
  EXPECT_EQ(Value(kAppKey, ""), "HalvexNTServiceAlerter");
  EXPECT_EQ(Value(kAppKey, "LocalService"), "HalvexNTServiceAlerter");
  EXPECT_EQ(Value(kAppKey, "ServiceParameters"), "-Service");
  // The executable key's AppID is the braced identifier at the end of kAppKey, which links the two
  // keys.
  EXPECT_EQ(Value(kExeKey, "AppID"), "{6C1D2E4A-93B7-4F0C-A8E5-2D7B41C90F36}");
  EXPECT_EQ(SystemctlCalls(), std::vector<std::string>{"--no-ask-password daemon-reload"});

  r = Run({"-RegServer"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(UnitPath()));
  EXPECT_EQ(Value(kAppKey, "LocalService"), std::nullopt);
  EXPECT_EQ(Value(kAppKey, "ServiceParameters"), "-Service");  // only "LocalService" selects service mode
  EXPECT_EQ(Value(kAppKey, ""), "HalvexNTServiceAlerter");
  EXPECT_EQ(SystemctlCalls(),
            (std::vector<std::string>{"--no-ask-password daemon-reload", "--no-ask-password stop " + kUnit,
                                      "stopped " + kUnit, "--no-ask-password daemon-reload"}));

  // The slash form is accepted like the dash forms. It removes both keys but keeps the AppID
  // parent, and it makes no further systemctl call, so the count stays at 4.
  r = Run({"/UnregServer"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(KeyExists("AppID"));
  EXPECT_FALSE(KeyExists(kAppKey));
  EXPECT_FALSE(KeyExists(kExeKey));
  EXPECT_EQ(SystemctlCalls().size(), 4u);
}

// The running service is stopped, and the stop awaited, before its unit is replaced.
TEST_F(Registration, AgainAsServiceWaitsForTheStopAndTakesTheUser) {
  // -i registers as a service as -Service does. The first run only reloads; the second finds the
  // unit in place, and its calls are the stop, its completion and two reloads.
  ASSERT_EQ(Run({"-i"}).exitCode, 0);
  RunResult r = Run({"-i"}, {{"ZEQO_ALERTER_USER", "zeqosvc"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SystemctlCalls(),
            (std::vector<std::string>{"--no-ask-password daemon-reload", "--no-ask-password stop " + kUnit,
                                      "stopped " + kUnit, "--no-ask-password daemon-reload",
                                      "--no-ask-password daemon-reload"}));
  // The account from ZEQO_ALERTER_USER replaces the default halvexalerter in the User line.
  EXPECT_NE(ReadFile(UnitPath()).find("\nUser=zeqosvc\n"), std::string::npos);
}

// The unit waits for a PostgreSQL server of this machine that the installation's configuration names, and the
// folders the configuration names for writing are writable to it; a remote server is not waited for.
TEST_F(Registration, TheUnitFollowsTheInstallationsConfiguration) {
  // Each case rewrites config.json and registers again. A localhost TCP host, a socket folder or
  // no host at all adds postgresql.service. A remote host or a SQLite source leaves
  // network-online.target alone.
  struct Case {
    const char* connection;
    bool waits;
  } cases[] = {
      {"Provider=PostgreSQL;Host=localhost;Port=5432;Database=quor;User ID=q;Password=p", true},
      {"Provider=PostgreSQL;Host=/run/postgresql;Database=quor;User ID=q", true},
      {"Provider=PostgreSQL;Database=quor;User ID=q", true},
      {"Provider=PostgreSQL;Host=db.example;Port=5432;Database=quor;User ID=q;Password=p", false},
      {"Provider=SQLite;Data Source=/srv/quor.db", false},
  };
  // Both folders lie below the installation: the pickup folder is named by absolute path, the log
  // file relative to installDirectory.
  fs::create_directories(Dir() + "/elsewhere/pickup");
  fs::create_directories(Dir() + "/logs");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connection);
    nlohmann::json config = {
        {"installDirectory", Dir()},
        {"logFile", "logs/zeqo.log"},
        {"sections", {{"MAIL", {{"TRANSPORT", "pickup"}, {"PICKUPDIRECTORY", Dir() + "/elsewhere/pickup"}}}}},
        {"applications", {{"Fenwa", {{"connectionStrings", {{"Maldra", c.connection}}}}}}}};
    std::ofstream(Dir() + "/config.json") << config.dump();
    RunResult r = Run({"-Service"}, {{"ZEQO_CONFIG", Dir() + "/config.json"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string unit = ReadFile(UnitPath());
    // Wants and After must list the same units, on adjacent lines and in this order.
    const std::string units = c.waits ? "network-online.target postgresql.service" : "network-online.target";
    EXPECT_NE(unit.find("\nWants=" + units + "\nAfter=" + units + "\n"), std::string::npos) << unit;
    // The installation folder holds the others: it is the one writable path.
    EXPECT_NE(unit.find("\nReadWritePaths=\"" + Dir() + "\"\nProtectKernelTunables"), std::string::npos) << unit;
  }
  // A pickup folder beside the installation (its name starts with the installation's) is a path of its own.
  const std::string beside = Dir() + "-pickup";
  fs::create_directories(beside);
  nlohmann::json config = {{"installDirectory", Dir()},
                           {"sections", {{"MAIL", {{"TRANSPORT", "pickup"}, {"PICKUPDIRECTORY", beside}}}}}};
  std::ofstream(Dir() + "/config.json") << config.dump();
  RunResult r = Run({"-Service"}, {{"ZEQO_CONFIG", Dir() + "/config.json"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The installation's path comes first, then the folder beside it, each quoted on a line of its
  // own.
  EXPECT_NE(ReadFile(UnitPath()).find("\nReadWritePaths=\"" + Dir() + "\"\nReadWritePaths=\"" + beside + "\"\n"),
            std::string::npos)
      << ReadFile(UnitPath());
  // The folder lies outside the test folder, so the test removes it itself.
  fs::remove_all(beside);
}

// As root, a unit whose account exists but does not own the installation is refused: that account could read
// none of it. The installation here is root's; "daemon" is an account of every system.
TEST_F(Registration, AsRootTheAccountMustOwnTheInstallation) {
  if (::geteuid() != 0) GTEST_SKIP() << "the owner is compared only in a registration as root";
  // The registry text is kept so the refusal can be shown to write nothing there.
  const std::string registry = ReadFile(Dir() + "/service-registry.json");
  RunResult r = Run({"-Service"}, {{"ZEQO_ALERTER_USER", "daemon"}});
  // The refusal exits with 1 and prints two lines: the general failure, then the owner, the
  // account and the chown command that would hand the folder over.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Vask Kelto Tendara 2.1 Alerter Service: Couldn't create service\n"
                   "Vask Kelto Tendara 2.1 Alerter Service: the installation \"" + Dir() +
                       "\" belongs to \"root\", not to the service's account \"daemon\": give it to the account "
                       "(chown -R daemon: \"" + Dir() + "\") or register with ZEQO_ALERTER_USER=root\n");
  EXPECT_FALSE(fs::exists(UnitPath()));
  EXPECT_EQ(ReadFile(Dir() + "/service-registry.json"), registry);
  // With the owner's own account the same registration succeeds, so the earlier refusal came from
  // the owner check.
  r = Run({"-Service"}, {{"ZEQO_ALERTER_USER", "root"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// The status is -1 when the command could not be started or did not exit normally.
struct Ran {
  int status = -1;
  std::string out;  // standard output and error together
};

// The command runs through popen with standard error sent into the same pipe. Output is read until
// fread returns 0, and the exit code comes from pclose's wait status.
Ran Shell(const std::string& command) {
  Ran r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  int status = ::pclose(p);
  // A command ended by a signal gives -1, so a check against 0 fails for it as for a failed popen.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The written unit passes systemd's own check and its exposure score is at most 2.5 of 10.
TEST_F(Registration, TheUnitPassesSystemdsChecksAndIsHardened) {
  // command -v exits non-zero when the tool is absent, which skips the test instead of failing it.
  if (Shell("command -v systemd-analyze").status != 0) GTEST_SKIP() << "no systemd-analyze here";
  fs::create_directories(Dir() + "/pickup");
  std::ofstream(Dir() + "/config.json")
      << nlohmann::json{{"installDirectory", Dir()},
                        {"logFile", "log/zeqo.log"},
                        {"sections", {{"MAIL", {{"TRANSPORT", "pickup"}, {"PICKUPDIRECTORY", Dir() + "/pickup"}}}}}}
             .dump();
  RunResult r = Run({"-Service"}, {{"ZEQO_CONFIG", Dir() + "/config.json"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // verify must exit with 0 and print nothing, so even a warning fails the test. The unit path is
  // single-quoted for the shell.
  Ran check = Shell("systemd-analyze verify '" + UnitPath() + "'");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "");
  // --threshold=25 is the limit for the 2.5 above; a worse score makes the command exit non-zero.
  // --offline=yes checks the file without a running manager.
  check = Shell("systemd-analyze security --offline=yes --threshold=25 '" + UnitPath() + "'");
  EXPECT_EQ(check.status, 0) << check.out;
}

TEST_F(Registration, StartWithoutApplicationKeyEndsAtOnceWithoutProcessorCall) {
  // No "AppID" at all, and "AppID" without the program's key: one text, which says how to register.
  const std::string expected = "HalvexNTServiceAlerter: the program is not registered (the service registry \"" +
                               Dir() + "/service-registry.json\" has no key \"" + kAppKey +
                               "\"): error 2 (0x00000002): The registry key or value does not exist; register it "
                               "with \"HalvexNTServiceAlerter -RegServer\" (a program started from a shell) or "
                               "\"HalvexNTServiceAlerter -Service\" (a systemd service, as root)\n";
  // With no registry file at all, the program exits with 1.
  RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, expected);

  // With AppID present but not the program's key, the text is the same, so what is reported is the
  // missing key, not the missing file.
  service::RegKey appIds;
  ASSERT_EQ(appIds.Create("AppID"), service::ERROR_SUCCESS);
  r = Run({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, expected);
  // No output and an empty journal show the program ended before any processor call.
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(Journal().empty());
}

// prepare, when set, runs with the test folder before the program to leave a prior registration or
// a corrupt file. error must appear somewhere in standard error.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  EnvChanges env;
  std::function<void(const std::string& dir)> prepare;
  std::string error;  // a line of standard error
  std::string notMade = {};  // a folder below the installation that the failed registration must not leave
};

class RegistrationFailure : public AlerterTest, public ::testing::WithParamInterface<FailureCase> {};

// The registry is checked against its state before the run, including whether the file existed, so
// a failed registration may neither create nor change it.
TEST_P(RegistrationFailure, PrintsTheFullCodeAndExitsWithOne) {
  const FailureCase& c = GetParam();
  if (c.prepare) c.prepare(Dir());
  const std::string registry = Dir() + "/service-registry.json";
  const bool existed = fs::exists(registry);
  const std::string before = ReadFile(registry);
  RunResult r = Run(c.args, c.env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(UnitPath()));
  // Nothing of the registration stays: the registry as it was, no folder made for the unit.
  EXPECT_EQ(fs::exists(registry), existed);
  EXPECT_EQ(ReadFile(registry), before);
  // notMade names the log folder the configuration asks for; a failed registration must not leave
  // it behind.
  if (!c.notMade.empty()) {
    EXPECT_FALSE(fs::exists(Dir() + "/" + c.notMade)) << c.notMade;
  }
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// An installation registered as a plain program whose configuration names a log folder not made yet.
void PlainWithNewLogFolder(const std::string& dir) {
  // This leaves a plain-program registration: the program key with only its default value, no
  // LocalService, and a configuration whose log folder newlog does not exist yet.
  service::RegKey key;
  ASSERT_EQ(key.Create(kAppKey), service::ERROR_SUCCESS);
  ASSERT_EQ(key.SetStringValue("", "HalvexNTServiceAlerter"), service::ERROR_SUCCESS);
  Write(dir + "/config.json", nlohmann::json{{"installDirectory", dir}, {"logFile", "newlog/zeqo.log"}}.dump());
}

// NoUnitFolder names a unit folder that does not exist. The two cases after it start from a plain
// registration, which the failure must leave as it was, without the log folder. "Root" and "no
// body" are refused user names. The last two cases corrupt the service registry and then the class
// registry.
INSTANTIATE_TEST_SUITE_P(
    Failures, RegistrationFailure,
    ::testing::Values(FailureCase{"NoUnitFolder",
                                  {"-Service"},
                                  {{"ZEQO_SERVICE_UNIT_DIR", "/nonexistent/units"}},
                                  nullptr,
                                  "Vask Kelto Tendara 2.1 Alerter Service: Couldn't open service manager\n"
                                  "Vask Kelto Tendara 2.1 Alerter Service: the unit folder \"/nonexistent/units\" "
                                  "does not exist\n"},
                      FailureCase{"NoUnitFolderAfterPlainRegistration",
                                  {"-Service"},
                                  {{"ZEQO_SERVICE_UNIT_DIR", "/nonexistent/units"}},
                                  PlainWithNewLogFolder,
                                  "Couldn't open service manager\n",
                                  "newlog"},
                      FailureCase{"BadUserWithNewLogFolder",
                                  {"-i"},
                                  {{"ZEQO_ALERTER_USER", "Root"}},
                                  PlainWithNewLogFolder,
                                  "Couldn't create service\n",
                                  "newlog"},
                      FailureCase{"BadUser",
                                  {"-Service"},
                                  {{"ZEQO_ALERTER_USER", "no body"}},
                                  nullptr,
                                  "Vask Kelto Tendara 2.1 Alerter Service: Couldn't create service\n"},
                      FailureCase{
                          "CorruptRegistryFile",
                          {"-RegServer"},
                          {},
                          [](const std::string& dir) { Write(dir + "/service-registry.json", "{\"keys\": ["); },
                          "the registration keys cannot be written: error 1009 (0x000003F1): The registry file \""},
                      FailureCase{"CorruptClassRegistry",
                                  {"/u"},
                                  {},
                                  [](const std::string& dir) { Write(dir + "/registry.json", "not json"); },
                                  "the component runtime cannot start: error 5 (0x00000005): The class registry \""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace alerter_test
