// zeqo register / unregister / call, run as a program against the test library.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ZeqoHost.h"

namespace zeqo_test {
namespace {

using CallTest = HostTest;

// Reads the whole registry file as text; the tests search it for names rather than parsing it as
// JSON.
std::string Registry(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// HostTest::SetUp has already registered the library, so registering it again must still succeed
// and print one line. That line lists the classes in order, beginning with ZeqoTest.Echo.
TEST_F(CallTest, RegisterListsTheLibraryClasses) {
  RunResult r = RunZeqo({"register", ZEQO_TESTLIB});
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(r.Lines().size(), 1u);
  EXPECT_NE(r.out.find(R"("classes":["ZeqoTest.Echo",)"), std::string::npos) << r.out;
  EXPECT_NE(Registry(registry_).find("\"ZeqoTest.Echo\""), std::string::npos);
}

// Undoes the registration from SetUp. The class name must then vanish from the registry file, and
// a call must fail with 0x1AD on one line with exit code 1.
TEST_F(CallTest, UnregisteredClassesCannotBeCreated) {
  RunResult u = RunZeqo({"unregister", ZEQO_TESTLIB});
  EXPECT_EQ(u.exitCode, 0) << u.out;
  EXPECT_EQ(Registry(registry_).find("ZeqoTest.Echo"), std::string::npos);
  RunResult r = RunZeqo({"call", "ZeqoTest.Echo", "Echo", "1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(
      r.out,
      R"({"error":{"number":"0x1AD","source":"zeqo","description":"ActiveX component can't create object: ZeqoTest.Echo"}})"
      "\n");
}

// Entries are dropped by the library's path, so unregistering works after the file is deleted. The
// answer echoes the path that was given.
TEST_F(CallTest, UnregisterOfALibraryGoneFromDiskDropsItsEntries) {
  std::string copy = dir_ + "/CopyLib.so";
  std::filesystem::copy_file(ZEQO_TESTLIB, copy);
  ASSERT_EQ(RunZeqo({"register", copy}).exitCode, 0);
  EXPECT_NE(Registry(registry_).find(copy), std::string::npos);
  std::filesystem::remove(copy);
  RunResult r = RunZeqo({"unregister", copy});
  EXPECT_EQ(r.out, R"({"unregistered":")" + copy + "\"}\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Registry(registry_).find(copy), std::string::npos);
}

// Registering a path that does not exist fails with 0x35, names the path, and exits 1.
TEST_F(CallTest, RegisterOfAMissingFileFails) {
  RunResult r = RunZeqo({"register", dir_ + "/nowhere.so"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, R"({"error":{"number":"0x35","source":"zeqo","description":"File not found: )" + dir_ +
                       "/nowhere.so\"}}\n");
}

// One call case: the arguments after "call", the exact output line without its newline, and the
// expected exit code.
struct CallCase {
  std::vector<std::string> args;  // after "call"
  const char* out;
  int exitCode;
};

void PrintTo(const CallCase& c, std::ostream* os) {
  for (auto& a : c.args) *os << a << ' ';
}

// Combines the HostTest fixture with parameters, so each case gets its own temporary folder and
// registry with the library registered.
class CallCases : public HostTest, public ::testing::WithParamInterface<CallCase> {};

// Adding the newline to the expected text makes this a check that exactly one line is printed and
// nothing else.
TEST_P(CallCases, PrintsOneLine) {
  const CallCase& c = GetParam();
  std::vector<std::string> args{"call"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = RunZeqo(args);
  EXPECT_EQ(r.out, std::string(c.out) + "\n");
  EXPECT_EQ(r.exitCode, c.exitCode);
}

// "byref" maps the 0-based position of an argument, as a string, to the value the member left in
// it; "Twice" 21 leaves 42 in argument 0. -2147218976 is printed as its 32-bit pattern 0x800409E0.
// Errors from converting arguments or finding the class or member have source "zeqo". Errors from
// the member itself carry its own source or, if it has none, the class name.
INSTANTIATE_TEST_SUITE_P(
    Echo, CallCases,
    ::testing::Values(
        CallCase{{"ZeqoTest.Echo", "AddLong", "20", "22"}, R"({"result":42,"byref":{}})", 0},
        // A bare word that is not JSON is taken as text.
        CallCase{{"ZeqoTest.Echo", "Echo", "O'Brien"}, R"({"result":"O'Brien","byref":{}})", 0},
        CallCase{{"ZeqoTest.Echo", "TypeOf", R"({"$cur":"12.34"})"}, R"({"result":"Currency","byref":{}})", 0},
        CallCase{{"ZeqoTest.Echo", "Echo", R"({"$date":"2026-12-16T10:30:00"})"},
                 R"({"result":{"$date":"2026-12-16T10:30:00"},"byref":{}})",
                 0},
        // The omitted optional argument arrives as Missing.
        CallCase{{"ZeqoTest.Echo", "Optional", "a"}, R"({"result":"missing","byref":{}})", 0},
        CallCase{{"ZeqoTest.Echo", "Optional", "a", R"({"$missing":true})"}, R"({"result":"missing","byref":{}})", 0},
        CallCase{{"ZeqoTest.Echo", "Optional", "a", "5"}, R"({"result":"a5","byref":{}})", 0},
        CallCase{{"ZeqoTest.Echo", "TypeOf"}, R"({"result":"Missing","byref":{}})", 0},
        // Member names ignore case, as late binding does.
        CallCase{{"ZeqoTest.Echo", "addlong", "1", "2"}, R"({"result":3,"byref":{}})", 0},
        CallCase{{"ZeqoTest.Echo", "Twice", "21"}, R"({"result":{"$empty":true},"byref":{"0":42}})", 0},
        CallCase{{"ZeqoTest.Echo", "ReplaceDict", R"({"$dict":[["a",1],["b",2]]})"},
                 R"({"result":{"$empty":true},"byref":{"0":{"$dict":[["replaced",true],["old",2]]}}})",
                 0},
        CallCase{{"ZeqoTest.Echo", "MakeObject"}, R"({"result":{"$object":"ZeqoTest.Echo"},"byref":{}})", 0},
        CallCase{{"ZeqoTest.Echo", "Raise", "13", "Bad thing"},
                 R"({"error":{"number":"0xD","source":"ZeqoTest.Echo.Raise","description":"Bad thing"}})",
                 1},
        CallCase{{"ZeqoTest.Echo", "Raise", "-2147218976", "Not yours"},
                 R"({"error":{"number":"0x800409E0","source":"ZeqoTest.Echo.Raise","description":"Not yours"}})",
                 1},
        // Errors the runtime raises without a source are reported with the class called.
        CallCase{{"ZeqoTest.Echo", "AddLong", "2147483647", "1"},
                 R"({"error":{"number":"0x6","source":"ZeqoTest.Echo","description":"Overflow"}})",
                 1},
        CallCase{{"ZeqoTest.Echo", "AddLong", "1"},
                 R"j({"error":{"number":"0x1C1","source":"ZeqoTest.Echo","description":"Argument not optional: ZeqoTest.Echo.AddLong (argument 2)"}})j",
                 1},
        CallCase{{"ZeqoTest.Echo", "AddLong", "x", "1"},
                 R"j({"error":{"number":"0xD","source":"ZeqoTest.Echo","description":"Type mismatch (argument 1)"}})j",
                 1},
        CallCase{
            {"ZeqoTest.Echo", "Nope"},
            R"({"error":{"number":"0x1B6","source":"zeqo","description":"Object doesn't support this property or method: ZeqoTest.Echo.Nope"}})",
            1},
        CallCase{
            {"ZeqoTest.Nope", "Echo"},
            R"({"error":{"number":"0x1AD","source":"zeqo","description":"ActiveX component can't create object: ZeqoTest.Nope"}})",
            1},
        CallCase{{"ZeqoTest.Echo", "Echo", R"({"$ref":"x"})"},
                 R"({"error":{"number":"0x5","source":"zeqo","description":"Unknown name: x"}})",
                 1},
        CallCase{
            {"ZeqoTest.Echo", "Echo", R"({"$int":70000})"},
            R"({"error":{"number":"0x6","source":"zeqo","description":"{\"$int\": ...} is outside -32768 to 32767: 70000"}})",
            1}));

// Unlike a bare word, text that starts as JSON but does not parse is an error line with exit code
// 1, not a string argument.
TEST_F(CallTest, BadJsonArgumentIsAnErrorLine) {
  RunResult r = RunZeqo({"call", "ZeqoTest.Echo", "Echo", R"({"$int": 5)"});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(r.Lines().size(), 1u);
  EXPECT_EQ(
      r.out.rfind(R"({"error":{"number":"0x5","source":"zeqo","description":"Bad JSON: parse error at line 1)", 0), 0u)
      << r.out;
}

// Help must mention each of the four commands; the order and wording around them are not checked.
TEST_F(CallTest, HelpListsTheCommands) {
  RunResult r = RunZeqo({"help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* c : {"zeqo register", "zeqo unregister", "zeqo call", "zeqo script"})
    EXPECT_NE(r.out.find(c), std::string::npos) << c;
}

// The version text comes from the ZEQO_VERSION macro set at build time, and nothing may go to
// standard error.
TEST_F(CallTest, VersionIsTheProjectsVersion) {
  RunResult r = RunZeqo({"--version"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "zeqo " ZEQO_VERSION "\n");
  EXPECT_EQ(r.err, "");
}

// Each case is malformed: no command, call without a member, register without a path, script with
// extra arguments, and an unknown command. Each must exit 2, print nothing on standard output, and
// print "usage" on standard error.
TEST_F(CallTest, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"call", "ZeqoTest.Echo"}, {"register"}, {"script", "a", "b"}, {"frobnicate"}}) {
    RunResult r = RunZeqo(args);
    EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace zeqo_test
