// An installation that root made and keeps to itself, asked for by another account: the answer names the owner
// and what the account may not read, instead of saying that there is no installation.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZeqoHost.h"

namespace zeqo_test {
namespace {

// Runs zeqo in a child dropped to the account, with nothing in its environment but the installation's
// configuration; standard output and error together.
RunResult RunAs(const passwd& account, const std::vector<std::string>& args, const std::string& config) {
  RunResult r;
  std::vector<std::string> all{ZEQO_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string env[] = {"ZEQO_CONFIG=" + config, "HOME=/nonexistent", "PATH=/usr/bin:/bin"};
  char* envp[] = {env[0].data(), env[1].data(), env[2].data(), nullptr};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    if (::setgroups(0, nullptr) != 0 || ::setgid(account.pw_gid) != 0 || ::setuid(account.pw_uid) != 0) ::_exit(126);
    ::execve(ZEQO_EXE, argv.data(), envp);
    ::_exit(127);
  }
  ::close(fds[1]);
  std::array<char, 4096> buf{};
  for (ssize_t n; (n = ::read(fds[0], buf.data(), buf.size())) > 0;) r.out.append(buf.data(), n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST_F(HostTest, AnInstallationTheAccountMayNotReadNamesItsOwnerAndWhatIsClosed) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root to make an installation another account may not read";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // the way to the installation is open, the installation is not
  const std::string install = dir_ + "/install";
  const std::string config = install + "/config.json";
  const std::string registry = install + "/registry.json";
  ::unsetenv("ZEQO_REGISTRY");  // the installation's own registry
  ::setenv("ZEQO_CONFIG", config.c_str(), 1);
  RunResult init = RunZeqo({"init", "--dir", install});
  ::unsetenv("ZEQO_CONFIG");
  ASSERT_EQ(init.exitCode, 0) << init.out << init.err;

  struct Case {
    mode_t folderMode;
    std::string closed;  // what the account may not read, as the answer names it
  } cases[] = {
      {0700, "the folder \"" + install + "\" belongs to \"root\", mode 0700"},  // as init made it
      {0711, "the file \"" + registry + "\" belongs to \"root\", mode 0600"},   // a folder only passed through
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(install.c_str(), c.folderMode), 0);
    RunResult r = RunAs(*nobody, {"call", "ZeqoUtility.Parameter", "GetParameter", "x"}, config);
    if (r.exitCode == 127 && r.out.empty()) GTEST_SKIP() << "the account may not run " << ZEQO_EXE;
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const auto answer = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(answer.contains("error")) << r.out;
    EXPECT_EQ(answer["error"]["number"], "0x1AD");
    EXPECT_EQ(answer["error"]["description"],
              "ActiveX component can't create object: ZeqoUtility.Parameter (the account \"nobody\" may not read "
              "the class registry \"" + registry + "\": " + c.closed +
                  "; run zeqo as that account, for instance runuser -u root -- zeqo ...)")
        << std::oct << c.folderMode;
  }
}

}  // namespace
}  // namespace zeqo_test
