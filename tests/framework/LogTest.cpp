/*
 * Tests the Vylenor.Log component through the configuration's logFile setting: every entry becomes
 * one JSON line holding time, source, type and text in that order. Texts of any bytes stay on one
 * line. Threads and forked processes writing at once never tear or reorder a writer's lines.
 * Failures raise LogWrite or a configuration error. The fixture points the log into folders that
 * do not exist yet, and Lines reads the file back. Further cases check a single standard-error
 * report per process when the folder may not be written, and the default place beside the
 * configuration.
 */
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "FrameworkFixture.h"
#include "VylenorFramework/Errors.h"
#include "VylenorFramework/Log.h"
#include "VylenorFramework/Setup.h"
#include "com/Error.h"

using com::Variant;
using namespace fwtest;
namespace fs = std::filesystem;

namespace {

class LogTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    // The deep/er folders do not exist yet, so the first entry must create them.
    logPath_ = (Dir() / "deep/er/vylenor.log").string();
    vylenor::WriteConfiguration(ConfigPath(), R"({"logFile": ")" + logPath_ + "\"}");
  }
  // Makes a new Vylenor.Log object for each entry; the type defaults to 0.
  static void Add(const std::string& source, const std::string& text, int32_t type = 0) {
    std::vector<Variant> args{Variant(source), Variant(text), Variant(type)};
    Call(New("Vylenor.Log"), "AddLogEntry", args);
  }
  std::vector<std::string> Lines() const {
    // Binary mode keeps a \r from a text unchanged, and getline splits only at \n, so a raw
    // newline inside an entry would show up as an extra line.
    std::ifstream in(logPath_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string logPath_;
};

TEST_F(LogTest, AnEntryIsOneJsonLineWithTimeSourceTypeAndText) {
  std::vector<Variant> args{Variant("Vask Kelto Quor"), Variant("\r\nERROR 0xD\r\n METHOD: X.Y\r\n"), Variant(0)};
  Call(New("Vylenor.Log"), "AddLogEntry", args);
  // The by-reference arguments come back as they were given.
  EXPECT_TRUE(args[0].SameAs(Variant("Vask Kelto Quor")));
  EXPECT_TRUE(args[2].SameAs(Variant(0)));

  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  // ordered_json keeps the keys in the order the line holds them, which the key-order check
  // depends on.
  auto j = nlohmann::ordered_json::parse(lines[0]);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "source", "type", "text"}));
  // A UTC time with milliseconds: four-digit year, T, three fractional digits and a closing Z.
  EXPECT_TRUE(std::regex_match(j["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  EXPECT_EQ(j["source"], "Vask Kelto Quor");
  EXPECT_EQ(j["type"], 0);
  EXPECT_EQ(j["text"], "\r\nERROR 0xD\r\n METHOD: X.Y\r\n");
}

TEST_F(LogTest, EveryTextStaysOneLine) {
  struct Case {
    std::string text;
    std::string logged;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"quote \" backslash \\ tab \t", "quote \" backslash \\ tab \t"},
      {"Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC", "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},  // not UTF-8: replaced, the line stays readable
      {std::string("nul \0 inside", 12), std::string("nul \0 inside", 12)},
  };
  for (auto& c : cases) Add("S", c.text, 4);
  auto lines = Lines();
  // One line for each case, the empty text included.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    auto j = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(j["text"].get<std::string>(), cases[i].logged) << i;
    EXPECT_EQ(j["type"], 4);
  }
}

TEST_F(LogTest, ConcurrentThreadsAndProcessesWriteWholeLines) {
  constexpr int kThreads = 6, kProcesses = 3, kEach = 150;
  // Each text carries its writer's name and sequence number, so torn or reordered lines can be
  // detected.
  const std::string filler(3000, 'x');  // long entries: a torn write would show
  auto writer = [&](const std::string& who) {
    for (int i = 0; i < kEach; ++i) Add(who, who + ":" + std::to_string(i) + ":" + filler);
  };
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so the parent's test state is not torn down twice; any
    // exception gives exit code 1.
    if (pid == 0) {
      int rc = 0;
      try {
        writer("p" + std::to_string(p));
      } catch (...) {
        rc = 1;
      }
      ::_exit(rc);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(writer, "t" + std::to_string(t));
  for (auto& t : threads) t.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  auto lines = Lines();
  // Nine writers of 150 entries each give 1350 lines.
  ASSERT_EQ(lines.size(), static_cast<size_t>((kThreads + kProcesses) * kEach));
  std::map<std::string, int> next;  // each writer's entries arrive whole and in its own order
  for (auto& line : lines) {
    auto j = nlohmann::json::parse(line);
    std::string who = j["source"];
    // next[who] starts at 0 for each writer, so every line must be that writer's next entry,
    // complete.
    ASSERT_EQ(j["text"].get<std::string>(), who + ":" + std::to_string(next[who]++) + ":" + filler);
  }
  EXPECT_EQ(next.size(), static_cast<size_t>(kThreads + kProcesses));
}

TEST_F(LogTest, ItsOwnFailuresRaise) {
  // With a folder at the log path, opening the log file fails with "Is a directory".
  fs::create_directories(logPath_);  // the log file's place is taken by a folder
  Raised r = Catch([] { Add("S", "text"); });
  EXPECT_EQ(r.number, vylenor::err::LogWrite);
  EXPECT_EQ(r.source, "Vylenor.Log");
  EXPECT_EQ(r.description, "Cannot write the log file \"" + logPath_ + "\": Is a directory");

  fs::remove(ConfigPath());
  r = Catch([] { Add("S", "text"); });
  EXPECT_EQ(r.number, com::err::FileNotFound);
  EXPECT_EQ(r.description, "The configuration file \"" + ConfigPath() + "\" does not exist");
}

// After root ran the host on an account's installation, its log folder is root's: the account's writes fail.
// Each failure still raises (the error handler goes on without it), and the process says so on standard error
// once, so that the lost entries do not go unnoticed.
TEST_F(LogTest, AFolderItMayNotWriteIsReportedOnStandardErrorOncePerProcess) {
  constexpr uid_t kNobody = 65534;
  std::string base = (fs::temp_directory_path() / "zeqo-logperm-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so afterwards base holds the real folder name.
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  ::chmod(base.c_str(), 0755);
  const std::string config = base + "/config.json", log = base + "/log/zeqo.log";
  vylenor::WriteConfiguration(config, R"({"logFile": ")" + log + "\"}");
  fs::create_directories(base + "/log");
  ::chmod((base + "/log").c_str(), 0500);
  const bool root = ::geteuid() == 0;  // root writes anyway: the child drops to nobody, the account here
  if (root) {
    // Makes nobody the owner of the configuration file, so the child can still read it after
    // dropping its identity.
    ASSERT_EQ(::chown(config.c_str(), kNobody, kNobody), 0);
  }

  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    ::setenv("ZEQO_CONFIG", config.c_str(), 1);
    // The object is made before the identity change; only the writes run as nobody.
    auto logObject = New("Vylenor.Log");
    // Exit code 3 marks a failed identity change, apart from a wrong outcome, which gives 1.
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
    int refused = 0;
    // Both writes must raise, while the standard-error report is expected only once.
    for (int i = 0; i < 2; ++i) {
      std::vector<Variant> args{Variant("S"), Variant("entry " + std::to_string(i)), Variant(0)};
      Raised r = Catch([&] { Call(logObject, "AddLogEntry", args); });
      if (r.number == vylenor::err::LogWrite &&
          r.description == "Cannot write the log file \"" + log + "\": Permission denied")
        ++refused;
    }
    ::_exit(refused == 2 ? 0 : 1);
  }
  ::close(err[1]);
  std::string said;
  char buf[4096];
  // Reads until end of file, which arrives only once the parent's own write end is closed and the
  // child has exited; a read interrupted by a signal is retried.
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) != 0;)
    if (n > 0) said.append(buf, size_t(n));
    else if (errno != EINTR) break;
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said, "Vylenor.Log: Cannot write the log file \"" + log +
                      "\": Permission denied (entries that cannot be written are dropped; said once per process)\n");
  // Neither refused write created the file.
  EXPECT_FALSE(fs::exists(log));
  std::error_code ec;
  fs::remove_all(base, ec);
}

TEST_F(LogTest, WithoutALogFileTheLogLiesBesideTheConfiguration) {
  // A configuration without a logFile key.
  vylenor::WriteConfiguration(ConfigPath(), "{}");
  // Casts to the ILog interface so the entry is added through a direct call instead of by name.
  auto log = std::dynamic_pointer_cast<vylenor::ILog>(New("Vylenor.Log"));
  ASSERT_TRUE(log);
  std::string source = "S", text = "through the interface";
  int32_t type = 0;
  log->AddLogEntry(source, text, type);
  // The default log lies at log/vylenor.log in the configuration's folder.
  std::ifstream in(Dir() / "log/vylenor.log");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(nlohmann::json::parse(line)["text"], "through the interface");
}

}  // namespace
