// Every file the system makes under an installation is readable by its owner only, every folder too: the
// configuration, the databases with their WAL and shared-memory files, the registry, the log and what the
// utility library writes.
#include <sys/stat.h>

#include <filesystem>

#include "ZeqoHost.h"

namespace zeqo_test {
namespace {

namespace fs = std::filesystem;

TEST_F(HostTest, EveryFileOfAnInstallationIsTheOwnersOnly) {
  const mode_t old = ::umask(022);
  const std::string dir = dir_ + "/install";
  ::setenv("ZEQO_CONFIG", (dir + "/config.json").c_str(), 1);
  RunResult init = RunZeqo({"init", "--dir", dir});
  ASSERT_EQ(init.exitCode, 0) << init.out << init.err;

  // Files appear while a session works: the journal of a database written, the log, a file.
  Session s({"script"});
  const std::string lines[] = {
      R"({"new": "ADODB.Connection", "as": "cn"})",
      R"({"call": "cn", "member": "Open", "args": ["Provider=SQLite;Data Source=)" + dir + R"(/quor.db"]})",
      R"({"call": "cn", "member": "Execute", "args": ["UPDATE CONTRACTLINE SET QUANTITY = 1 WHERE 1 = 0"]})",
      R"({"new": "ADODB.Connection", "as": "cc"})",
      R"({"call": "cc", "member": "Open", "args": ["Provider=SQLite;Data Source=)" + dir + R"(/common.db"]})",
      R"({"call": "cc", "member": "Execute", "args": ["UPDATE INSTALLEDLANGUAGE SET LOCALEID = 1033"]})",
      R"({"call": "Vylenor.Log", "member": "AddLogEntry", "args": ["test", "an entry", 0]})",
      R"({"call": "ZeqoUtility.FileSystem", "member": "CreateFileWithFolder", "args": ["text", ")" + dir +
          R"(/central/one/two", "f.txt"]})",
  };
  for (const auto& line : lines) {
    s.WriteLine(line);
    auto answer = s.ReadLine();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->find("error"), std::string::npos) << line << " -> " << *answer;
  }
  std::vector<std::string> seen;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    seen.push_back(fs::relative(e.path(), dir).string());
    EXPECT_EQ(st.st_mode & 077, 0u) << e.path() << " has mode " << std::oct << (st.st_mode & 07777);
  }
  for (const char* expected : {"config.json", "quor.db", "common.db", "common.db-journal", "log/zeqo.log",
                               "sites/quor/siteConfiguration.xml",
                               "central/one/two/f.txt"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), expected), seen.end()) << expected;
  struct stat reg {};  // the class registry, written by zeqo register (this test keeps its own)
  ASSERT_EQ(::stat(registry_.c_str(), &reg), 0);
  EXPECT_EQ(reg.st_mode & 077, 0u);
  s.CloseInput();
  s.Wait();
  ::umask(old);
}

}  // namespace
}  // namespace zeqo_test
