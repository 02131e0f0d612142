// The utility classes from the shell, through the command-line host.
#include <string>

#include "ZeqoHost.h"

using zeqo_test::RunZeqo;

namespace {

// Registers the utility library with the host before each test; setup fails unless registration
// exits with 0.
class UtilityFromTheShell : public zeqo_test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    auto r = RunZeqo({"register", ZEQO_UTILITY_LIB});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
};

// Each number is passed as text on the command line. The host prints one JSON line, either a
// result with exit code 0 or an error object with exit code 1.
TEST_F(UtilityFromTheShell, ErrorLabelCodes) {
  struct Case {
    const char* number;
    int exitCode;
    const char* line;
  } cases[] = {
      {"-2147218976", 0, R"({"result":"TXQCE1504","byref":{}})"},  // base + 2528
      {"13", 0, R"({"result":"TXQCE2147220493","byref":{}})"},
      {"263168", 1,
       R"({"error":{"number":"0x6","source":"Vask Kelto Quor","description":"\r\nERROR 0x6\r\n METHOD: )"
       R"(ZeqoUtility.ErrorHandler.GetErrorLabelCode\r\n DESC: Overflow.\r\n"}})"},
  };
  for (auto& c : cases) {
    auto r = RunZeqo({"call", "ZeqoUtility.ErrorHandler", "GetErrorLabelCode", c.number});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, std::string(c.line) + "\n") << c.number;
  }
}

TEST_F(UtilityFromTheShell, AScriptBuildsATextWithTheStringBuilder) {
  // The script holds one JSON command per line: new creates an object and later lines address it
  // by its "as" name, call invokes a member and get reads a property.
  const std::string script =
      R"({"new": "ZeqoUtility.String", "as": "sql"})"
      "\n"
      R"({"call": "sql", "member": "Add", "args": ["SELECT * FROM CONTRACTLINE"]})"
      "\n"
      R"({"call": "sql", "member": "Add", "args": [" WHERE CONTRACTHEADERID="]})"
      "\n"
      R"({"call": "sql", "member": "Add", "args": [42]})"
      "\n"
      R"({"get": "sql", "member": "Value", "as": "text"})"
      "\n"
      R"({"call": "sql", "member": "Reset"})"
      "\n"
      R"({"get": "sql", "member": "Value"})"
      "\n"
      R"({"call": "ZeqoUtility.General", "member": "DateTime", "args": [{"$date": "2004-03-05T14:07:09"}, 1033, true]})"
      "\n";
  auto r = RunZeqo({"script"}, script);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  auto lines = r.Lines();
  // Each of the eight commands prints one line, so lines[4] is the first Value read, lines[6] is
  // the Value after Reset and lines[7] is the DateTime result.
  ASSERT_EQ(lines.size(), 8u) << r.out;
  EXPECT_EQ(lines[4], R"({"result":"SELECT * FROM CONTRACTLINE WHERE CONTRACTHEADERID=42","byref":{}})");
  EXPECT_EQ(lines[6], R"({"result":"","byref":{}})");
  // Add appends the number 42 as its text, and Reset empties the builder. DateTime gives the short
  // date seen for 1033 in the locale tests, followed by the time without seconds.
  EXPECT_EQ(lines[7], R"({"result":"3/5/2004 14:07","byref":{}})");
}

}  // namespace
