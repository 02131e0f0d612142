// The installation steps of docs/alerter.md with a throwaway system account: the installation made as the
// account, the service registered as root, the program started as the account. Needs root (it makes the
// account); skipped otherwise.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "AlerterProcess.h"

namespace alerter_test {
namespace {

namespace fs = std::filesystem;

const std::string kStartText = "Orvane Tendara Alerter Service Started: Interval (in minutes) = ";

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Have(const char* program) { return ::access(program, X_OK) == 0; }

class ServiceAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the test makes and removes a system account";
    for (const char* p : {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/bin/setpriv"})
      if (!Have(p)) GTEST_SKIP() << "no " << p << " here";
    name_ = "zqalert" + std::to_string(::getpid() % 100000);
    RunResult r = Retried("useradd", {"--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                                      "/usr/sbin/nologin", name_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    made_ = true;
    const passwd* pw = ::getpwnam(name_.c_str());
    ASSERT_NE(pw, nullptr);
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    root_ = (fs::temp_directory_path() / "zeqo-account-XXXXXX").string();
    ASSERT_NE(::mkdtemp(root_.data()), nullptr);
    ::chmod(root_.c_str(), 0755);
    dir_ = root_ + "/srv";
    units_ = root_ + "/units";
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir_.c_str(), uid_, gid_), 0);
    ASSERT_EQ(::mkdir(units_.c_str(), 0755), 0);
    // A build below a folder closed to other accounts (a private temporary folder) cannot be run as the account.
    const RunResult probe = RunAlerter("/usr/bin/setpriv", AsAccount(ZEQO_EXE, {"--version"}));
    if (probe.exitCode != 0) GTEST_SKIP() << "the account may not run " << ZEQO_EXE << ": " << probe.err;
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
    if (made_) {
      ::shm_unlink(("/zeqo-" + std::to_string(uid_) + "-ObjectRunning").c_str());
      RunResult r = Retried("userdel", {name_});
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
  }

  // The account tools refuse while another process holds the lock of /etc/passwd (another test, a package):
  // a few tries, a short pause between.
  static RunResult Retried(const std::string& tool, const std::vector<std::string>& args) {
    RunResult r;
    for (int attempt = 0; attempt < 20; ++attempt) {
      r = RunAlerter("/usr/sbin/" + tool, args);
      if (r.exitCode == 0 || r.err.find("lock") == std::string::npos) break;
      ::usleep(200000);
    }
    return r;
  }

  // The installation's environment and nothing of the test's own host.
  EnvChanges Env(EnvChanges more = {}) const {
    EnvChanges env{{"ZEQO_CONFIG", dir_ + "/config.json"},
                   {"ZEQO_REGISTRY", std::nullopt},
                   {"ZEQO_SERVICE_REGISTRY", std::nullopt},
                   {"ZEQO_SERVICE_EVENT_NAMESPACE", std::nullopt},
                   {"ZEQO_SERVICE_MINUTE_MS", std::nullopt},
                   {"NOTIFY_SOCKET", std::nullopt},
                   {"ZEQO_SERVICE_UNIT_DIR", units_},
                   {"ZEQO_SERVICE_SYSTEMCTL", "/bin/true"},
                   {"ZEQO_ALERTER_USER", name_}};
    for (auto& [k, v] : more) env[k] = v;
    return env;
  }
  // The program run as the account.
  std::vector<std::string> AsAccount(const std::string& program, std::vector<std::string> args) const {
    std::vector<std::string> all{"--reuid=" + name_, "--regid=" + name_, "--init-groups", "--", program};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  uid_t Owner(const std::string& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
  }

  std::string name_, root_, dir_, units_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool made_ = false;
};

TEST_F(ServiceAccount, InstalledAsTheAccountRegisteredAsRootStartsAsTheAccount) {
  RunResult r = RunAlerter("/usr/bin/setpriv", AsAccount(ZEQO_EXE, {"init", "--dir", dir_}), Env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Folders the service writes that do not exist yet: a log folder inside, a pickup folder outside.
  const std::string pickup = root_ + "/outside/pickup";
  auto config = nlohmann::json::parse(Read(dir_ + "/config.json"));
  config["logFile"] = "logs/alerter/zeqo.log";
  config["sections"]["MAIL"]["PICKUPDIRECTORY"] = pickup;
  std::ofstream(dir_ + "/config.json") << config.dump(2);  // rewritten in place: the account's file still

  r = RunAlerter(ALERTER_EXE, {"-Service"}, Env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& path : {dir_ + "/service-registry.json", dir_ + "/service-registry.json.lock", dir_ + "/logs",
                                  dir_ + "/logs/alerter", pickup})
    EXPECT_EQ(Owner(path), uid_) << path;
  const std::string unit = Read(units_ + "/Vask-Kelto-Tendara-2.1-Alerter-Service.service");
  EXPECT_NE(unit.find("\nUser=" + name_ + "\n"), std::string::npos) << unit;
  for (const std::string& path : {dir_, pickup})
    EXPECT_NE(unit.find("\nReadWritePaths=\"" + path + "\"\n"), std::string::npos) << path << "\n" << unit;

  {
    AlerterProcess p("/usr/bin/setpriv", AsAccount(ALERTER_EXE, {}), Env());
    EXPECT_TRUE(p.WaitForLine(kStartText, 60000)) << p.Err();
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(), 0) << p.Err();
    EXPECT_EQ(p.Err().find("cannot be read"), std::string::npos) << p.Err();
  }

  // The account may not change systemd's units: it is told that registration needs root, and nothing changes.
  const std::string registry = Read(dir_ + "/service-registry.json");
  r = RunAlerter("/usr/bin/setpriv", AsAccount(ALERTER_EXE, {"-Service"}), Env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Vask Kelto Tendara 2.1 Alerter Service: Couldn't open service manager\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("as root"), std::string::npos) << r.err;
  EXPECT_EQ(Read(dir_ + "/service-registry.json"), registry);
  EXPECT_TRUE(fs::exists(units_ + "/Vask-Kelto-Tendara-2.1-Alerter-Service.service"));
}

}  // namespace
}  // namespace alerter_test
