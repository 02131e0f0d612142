// The service host's pieces on their own: registry values, unit text, control codes and the message loop.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "AlerterFixture.h"
#include "service/ControlDispatcher.h"
#include "service/EventLog.h"
#include "service/MessageLoop.h"
#include "service/RegKey.h"
#include "service/ServiceManager.h"

namespace alerter_test {
namespace {

using namespace service;

using RegistryValues = AlerterTest;

// Each later expectation depends on the values set or removed before it. A second RegKey opens the
// same key by another letter case and still reports the spelling it was created with. Lookups fold
// case, but the stored names keep theirs.
TEST_F(RegistryValues, KeysAndValuesIgnoreCaseAndAnswerThePlatformCodes) {
  RegKey key;
  // Open of a missing key only answers ERROR_FILE_NOT_FOUND and creates nothing, so it must come
  // before the Create below, which makes the nested key in one call.
  EXPECT_EQ(key.Open("AppID"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(key.Create("AppID\\{X}"), ERROR_SUCCESS);
  EXPECT_EQ(key.SetStringValue("LocalService", "HalvexNTServiceAlerter"), ERROR_SUCCESS);
  RegKey reader;
  ASSERT_EQ(reader.Open("appid\\{x}"), ERROR_SUCCESS);
  EXPECT_EQ(reader.Path(), "AppID\\{X}");
  std::string v = "unchanged";
  // The value "HalvexNTServiceAlerter" has 22 characters and does not fit a limit of 10. The query
  // answers ERROR_MORE_DATA and leaves the output string as it was; a limit of 260 is enough.
  EXPECT_EQ(reader.QueryStringValue("LOCALSERVICE", v, 10), ERROR_MORE_DATA);
  EXPECT_EQ(v, "unchanged");
  EXPECT_EQ(reader.QueryStringValue("localservice", v, 260), ERROR_SUCCESS);
  EXPECT_EQ(v, "HalvexNTServiceAlerter");
  EXPECT_EQ(reader.SetStringValue("Other", "x"), ERROR_ACCESS_DENIED);  // opened for reading
  // The delete matches the value name in any case, and a second delete finds nothing. The reader,
  // opened before these changes, sees them, so its queries follow changes made through another
  // handle after Open.
  EXPECT_EQ(key.DeleteValue("localSERVICE"), ERROR_SUCCESS);
  EXPECT_EQ(key.DeleteValue("LocalService"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reader.QueryStringValue("LocalService", v), ERROR_FILE_NOT_FOUND);
  RegKey root;
  // RecurseDeleteKey needs a parent opened with RegAccess::Write and takes the child name relative
  // to it, again in any case. A repeat answers ERROR_FILE_NOT_FOUND.
  ASSERT_EQ(root.Open("AppID", RegAccess::Write), ERROR_SUCCESS);
  EXPECT_EQ(root.RecurseDeleteKey("{x}"), ERROR_SUCCESS);
  EXPECT_EQ(root.RecurseDeleteKey("{x}"), ERROR_FILE_NOT_FOUND);
  // The reader's handle outlives the deleted key, but its queries find nothing.
  EXPECT_EQ(reader.QueryStringValue("LocalService", v), ERROR_FILE_NOT_FOUND);
  // The store is the JSON file that RegistrationTest reads back and compares before and after each
  // registration.
  EXPECT_EQ(RegistryFilePath(), Dir() + "/service-registry.json");
}

// A file that is no registry, or a key whose parts are malformed, refuses the change and stays as it is.
TEST_F(RegistryValues, ACorruptFileIsABadDatabaseAndStaysAsItIs) {
  // Three malformed shapes are written in turn: a top level that is no object, a key entry that is
  // a number, and a values entry that is a number. After each refused change the file must still
  // hold exactly the text written.
  const std::string path = Dir() + "/service-registry.json";
  RegKey key;
  std::ofstream(path) << "[1, 2]";
  // A top level that is not an object makes even a read answer ERROR_BADDB rather than
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(key.Open("AppID"), ERROR_BADDB);
  EXPECT_EQ(key.Create("AppID"), ERROR_BADDB);
  EXPECT_EQ(ReadFile(path), "[1, 2]");

  std::ofstream(path) << R"({"keys": {"AppID": 5}})";
  // Here the file parses, so reading the malformed key only finds no key. Create must write below
  // that key, so it answers ERROR_BADDB.
  EXPECT_EQ(key.Open("AppID"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.Create("AppID\\{X}"), ERROR_BADDB);
  EXPECT_EQ(ReadFile(path), R"({"keys": {"AppID": 5}})");

  std::ofstream(path) << R"({"keys": {"AppID": {"values": 7}}})";
  // A key entry that is an object opens, even for writing. Only the write into its malformed
  // values answers ERROR_BADDB, and the read treats the value as absent.
  ASSERT_EQ(key.Open("AppID", RegAccess::Write), ERROR_SUCCESS);
  EXPECT_EQ(key.SetStringValue("LocalService", "x"), ERROR_BADDB);
  std::string v;
  EXPECT_EQ(key.QueryStringValue("LocalService", v), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadFile(path), R"({"keys": {"AppID": {"values": 7}}})");
}

// Each % doubles to %% and each $ to $$, and quotes and backslashes get a backslash, so systemd's
// specifier and variable expansion give back the text as written. ExecStart and Environment are
// wrapped in quotes. The blank in the service name becomes a hyphen in the unit file name.
TEST(UnitText, EscapesWhatSystemdWouldExpandAndRefusesControlCharacters) {
  ServiceDefinition d{"My Service", "50% \"quoted\"", "/opt/a b/$HOME\\x%i", "svc", {{"ZEQO_CONFIG", "/c/%h.json"}}, {}, {}};
  std::string text;
  ASSERT_TRUE(UnitText(d, text));
  EXPECT_NE(text.find("\nDescription=50%% \\\"quoted\\\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExecStart=\"/opt/a b/$$HOME\\\\x%%i\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nEnvironment=\"ZEQO_CONFIG=/c/%%h.json\"\n"), std::string::npos) << text;
  EXPECT_EQ(UnitName(d.serviceName), "My-Service.service");
  // Each bad definition must be refused: a line break in the description or the binary path, the
  // user "Root" or an empty user, and an environment name holding "=".
  for (auto bad :
       {ServiceDefinition{"s", "line\nbreak", "/p", "svc", {}, {}, {}}, ServiceDefinition{"s", "d", "/p\n", "svc", {}, {}, {}},
        ServiceDefinition{"s", "d", "/p", "Root", {}, {}, {}}, ServiceDefinition{"s", "d", "/p", "", {}, {}, {}},
        ServiceDefinition{"s", "d", "/p", "svc", {{"A=B", "x"}}, {}, {}}}) {
    EXPECT_FALSE(UnitText(bad, text));
    // text still holds the unit from the call above, so an empty result shows that a refusal
    // clears it.
    EXPECT_EQ(text, "");
  }
}

// Home folders are hidden unless the program or the installation lies below one; then they are read-only.
TEST(UnitText, HidesTheHomeFoldersUnlessTheInstallationIsInOne) {
  // The binary path, the ZEQO_CONFIG file and the paths in the sixth field are all weighed. One
  // below /home, /root or /run/user gives read-only. The last case shows /homes, /srv/home and
  // /rooted do not count: the test is by whole path component, not by prefix or substring.
  struct Case {
    ServiceDefinition d;
    const char* protectHome;
  } cases[] = {
      {{"s", "d", "/opt/zeqo/bin/a", "svc", {{"ZEQO_CONFIG", "/srv/zeqo/config.json"}}, {"/srv/zeqo"}, {}}, "yes"},
      {{"s", "d", "/opt/zeqo/bin/a", "svc", {}, {"/srv/zeqo", "/home/zeqo/storage"}, {}}, "read-only"},
      {{"s", "d", "/root/zeqo/bin/a", "svc", {}, {"/srv/zeqo"}, {}}, "read-only"},
      {{"s", "d", "/opt/a", "svc", {{"ZEQO_CONFIG", "/run/user/1000/config.json"}}, {}, {}}, "read-only"},
      {{"s", "d", "/homes/a", "svc", {{"ZEQO_CONFIG", "/srv/home/config.json"}}, {"/rooted"}, {}}, "yes"}};
  for (const auto& c : cases) {
    std::string text;
    ASSERT_TRUE(UnitText(c.d, text));
    // Matching the whole line keeps "yes" from being found inside another value.
    EXPECT_NE(text.find(std::string("\nProtectHome=") + c.protectHome + "\n"), std::string::npos)
        << c.d.binaryPathName << "\n"
        << text;
  }
}

// The event log's entries are one line: line breaks visible as "\n", other control characters blanks.
TEST(EventLogText, LineBreaksBecomeVisibleAndControlCharactersBlanks) {
  // CR LF, a lone LF and a lone CR each become the two characters \n, so "c\r\r\nd" gives c\n\nd.
  // Tab, ESC and DEL each become one blank, while the printable "[0m" after ESC stays. An empty
  // text stays empty.
  for (auto [text, line] : std::vector<std::pair<std::string, std::string>>{{"plain", "plain"},
                                                                            {"a\r\nb\r\n", "a\\nb\\n"},
                                                                            {"a\nb\rc\r\r\nd", "a\\nb\\nc\\n\\nd"},
                                                                            {"tab\there\x1b[0m\x7f", "tab here [0m "},
                                                                            {"", ""}}) {
    EXPECT_EQ(OneLine(text), line) << text;
  }
}

// Each signal is mapped once in service mode (true) and once in console mode (false). Only SIGINT
// differs: in console mode it gives the same code as SIGTERM, and SignalsAreControlRequests in
// ConsoleTest relies on that. SIGQUIT maps to 0 in both modes.
TEST(ControlCodes, SignalsMapToTheRequestsOfTheirMode) {
  struct Case {
    int signal;
    uint32_t service, console;
  };
  for (auto c : {Case{SIGTERM, 1, 1}, Case{SIGINT, 130, 1}, Case{SIGHUP, 4, 4}, Case{SIGUSR1, 128, 128},
                 Case{SIGUSR2, 129, 129}, Case{SIGQUIT, 0, 0}}) {
    EXPECT_EQ(ControlCodeOfSignal(c.signal, true), c.service) << c.signal;
    EXPECT_EQ(ControlCodeOfSignal(c.signal, false), c.console) << c.signal;
  }
}

// After the second tick the callback kills its own timer and posts the quit from a detached
// thread. GetMessage then returns false and the loop ends. The ticks may not come earlier than 100
// and 200 ms after start.
TEST(MessageLoopTimers, TimerComesDueAfterItsPeriodAndQuitEndsTheLoop) {
  MessageLoop loop;
  std::vector<int64_t> ticks;
  int64_t start = NowMs();
  uintptr_t id = 0;
  // The comparison with id relies on ticks running only through DispatchMessage below, after
  // SetTimer has returned and id is set.
  id = loop.SetTimer(100, [&](uintptr_t t) {
    EXPECT_EQ(t, id);
    ticks.push_back(NowMs() - start);
    if (ticks.size() == 2) {
      EXPECT_TRUE(loop.KillTimer(id));
      std::thread([&loop] { loop.PostQuitMessage(); }).detach();
    }
  });
  ASSERT_NE(id, 0u);
  Msg msg;
  while (loop.GetMessage(msg)) loop.DispatchMessage(msg);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_GE(ticks[0], 100);
  EXPECT_GE(ticks[1], 200);
  // A timer already killed cannot be killed again: the second KillTimer answers false.
  EXPECT_FALSE(loop.KillTimer(id));
}

// A quit posted before any GetMessage wins over a timer set afterwards. The first GetMessage
// returns false with WM_QUIT in msg, and the callback must never run.
TEST(MessageLoopTimers, QuitPostedBeforeTheLoopRunsEndsItAtOnce) {
  MessageLoop loop;
  loop.PostQuitMessage();
  loop.SetTimer(10, [](uintptr_t) { ADD_FAILURE() << "no tick after the quit"; });
  Msg msg;
  EXPECT_FALSE(loop.GetMessage(msg));
  EXPECT_EQ(msg.message, WM_QUIT);
}

// Of these values only "250" is taken. Zero, 60001, a number with trailing text and an empty value
// all give the default 60000, as does an unset variable.
TEST(MessageLoopTimers, MinuteLengthComesFromTheTestSeamWithinItsRange) {
  for (auto [value, expected] : std::vector<std::pair<const char*, int64_t>>{
           {"250", 250}, {"0", 60000}, {"60001", 60000}, {"12x", 60000}, {"", 60000}}) {
    ::setenv("ZEQO_SERVICE_MINUTE_MS", value, 1);
    EXPECT_EQ(MinuteMilliseconds(), expected) << value;
  }
  ::unsetenv("ZEQO_SERVICE_MINUTE_MS");
  EXPECT_EQ(MinuteMilliseconds(), 60000);
}

}  // namespace
}  // namespace alerter_test
