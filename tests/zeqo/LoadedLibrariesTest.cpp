// The host maps an engine's or a transport's library only when a call uses it: a formatter call maps none of
// them, and the first SQLite connection maps libsqlite3. What the process maps is read from the dynamic
// loader's own report (LD_DEBUG=libs on standard error).
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "ZeqoHost.h"

namespace zeqo_test {
namespace {

// An environment variable of the test process, and so of the hosts it starts, for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The file names of the libraries whose initialisers the loader ran.
std::set<std::string> Loaded(const std::string& loaderReport) {
  std::set<std::string> names;
  std::istringstream in(loaderReport);
  const std::string mark = "calling init: ";
  for (std::string line; std::getline(in, line);) {
    auto at = line.find(mark);
    if (at == std::string::npos) continue;
    std::string path = line.substr(at + mark.size());
    names.insert(path.substr(path.rfind('/') + 1));
  }
  return names;
}

// Script lines for the host's standard input.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

TEST_F(HostTest, ACallMapsOnlyTheLibrariesItUses) {
  const std::string dir = dir_ + "/install";
  ScopedEnv config("ZEQO_CONFIG", dir + "/config.json");
  RunResult init = RunZeqo({"init", "--dir", dir});
  ASSERT_EQ(init.exitCode, 0) << init.out << init.err;
  ScopedEnv debug("LD_DEBUG", "libs");

  RunResult format = RunZeqo({"call", "VylLibrary.Utilities", "FormatSqlString", "O'Brien"});
  EXPECT_EQ(format.out, "{\"result\":\"'O''Brien'\",\"byref\":{}}\n") << format.err;
  ASSERT_TRUE(Loaded(format.err).count("libzeqoplatform.so")) << format.err;  // the report is there
  // Not even looked for: neither loaded nor searched.
  for (const char* unused : {"libsqlite3.so", "libpq.so", "libcurl.so", "libicuuc.so"})
    EXPECT_EQ(format.err.find(unused), std::string::npos) << unused;

  RunResult query = RunZeqo(
      {"script"},
      Lines({R"({"new": "ADODB.Connection", "as": "cn"})",
             R"({"call": "cn", "member": "Open", "args": ["Provider=SQLite;Data Source=)" + dir + R"(/quor.db"]})",
             R"({"call": "cn", "member": "Execute", "args": ["SELECT COUNT(*) FROM CONTRACTLINE"], "as": "rs"})",
             R"({"call": "rs", "member": "GetRows"})"}));
  EXPECT_EQ(query.exitCode, 0) << query.out;
  EXPECT_NE(query.out.find("\"items\":[0]"), std::string::npos) << query.out;
  EXPECT_TRUE(Loaded(query.err).count("libsqlite3.so.0")) << query.err;
  EXPECT_EQ(query.err.find("libpq.so"), std::string::npos);
}

// A libsqlite3 that cannot be loaded (here an empty file found first) fails the Open with the loader's reason,
// and leaves no database file behind.
TEST_F(HostTest, AnUnloadableSqliteLibraryFailsTheOpen) {
  { std::ofstream(dir_ + "/libsqlite3.so.0"); }
  ScopedEnv path("LD_LIBRARY_PATH", dir_);
  RunResult r = RunZeqo({"script"},
                        Lines({R"({"new": "ADODB.Connection", "as": "cn"})",
                               R"({"call": "cn", "member": "Open", "args": ["Data Source=)" + dir_ + R"(/new.db"]})"}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find(R"({"error":{"number":"0x80004005","source":"ZeqoADO.SQLite","description":)"
                       R"("The SQLite library cannot be loaded: )" +
                       dir_ + "/libsqlite3.so.0: "),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/new.db"));
}

}  // namespace
}  // namespace zeqo_test
