// The host against hostile input: nesting deeper than the stack, lines longer than memory, a folder given as
// the script, numbers outside every type, and usage errors.
#include <sstream>
#include <streambuf>

#include "JsonValue.h"
#include "Script.h"
#include "ZeqoHost.h"

namespace zeqo_test {
namespace {

using HostLimits = HostTest;

std::string Nested(const std::string& open, const std::string& close, size_t depth, const std::string& inner) {
  std::string s;
  s.reserve(depth * (open.size() + close.size()) + inner.size());
  for (size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}

const std::string kTooDeep = R"j({"error":{"number":"0x5","source":"zeqo","description":"Bad JSON: nesting too deep (more than 312 levels)"}})j";
const char* kCount = R"({"call":"ZeqoTest.Echo","member":"AddLong","args":[40,2]})";
const char* kCounted = R"({"result":42,"byref":{}})";

// Each deep line is answered with an error and the next line still runs.
TEST_F(HostLimits, NestingTooDeepIsAnErrorLine) {
  const std::string lines[] = {
      Nested(R"({"a":)", "}", 100000, "1"),
      Nested("[", "]", 100000, ""),
      R"({"call":"ZeqoTest.Echo","member":"Echo","args":[)" + Nested(R"({"$dict":[[1,)", "]]}", 30000, "1") + "]}",
      Nested(R"({"a":)", "}", 313, "1"),
  };
  for (const auto& line : lines) {
    RunResult r = RunZeqo({"script"}, line + "\n" + kCount + "\n");
    ASSERT_EQ(r.Lines().size(), 2u) << r.err;
    EXPECT_EQ(r.Lines()[0], kTooDeep);
    EXPECT_EQ(r.Lines()[1], kCounted);
    EXPECT_EQ(r.exitCode, 1);
  }
  // At the limit the line is parsed and refused for what it holds, not for its depth.
  RunResult r = RunZeqo({"script"}, Nested(R"({"a":)", "}", 312, "1") + "\n");
  EXPECT_EQ(r.out.find("nesting too deep"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("needs one of new, call"), std::string::npos) << r.out;
}

TEST_F(HostLimits, ADeepCallArgumentIsAnError) {
  RunResult r = RunZeqo({"call", "ZeqoTest.Echo", "Echo", Nested(R"({"a":)", "}", 20000, "1")});
  EXPECT_EQ(r.out, kTooDeep + "\n");
  EXPECT_EQ(r.exitCode, 1);
}

TEST(HostLineLimit, ALineLongerThanTheLimitIsAnErrorAndTheNextLineRuns) {
  std::string input = "\"" + std::string(zeqo::kMaxLineBytes, 'x') + "\"\n{\"release\":\"x\"}\n";
  std::istringstream in(input);
  std::ostringstream out;
  zeqo::Script script;
  EXPECT_FALSE(script.Run(in, out));
  EXPECT_EQ(out.str(),
            R"({"error":{"number":"0x5","source":"zeqo","description":"The line is longer than 16777216 bytes"}})"
            "\n"
            R"({"error":{"number":"0x5","source":"zeqo","description":"Unknown name: x"}})"
            "\n");
}

// A stream whose reads fail after a first line, as a folder or a failing device does.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string first) : first_(std::move(first)) {
    setg(first_.data(), first_.data(), first_.data() + first_.size());
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::string first_;
};

TEST(HostLineLimit, AReadErrorIsAnErrorLineAndEndsTheRun) {
  FailingBuffer buffer("{\"release\":\"x\"}\n");
  std::istream in(&buffer);
  std::ostringstream out;
  zeqo::Script script;
  EXPECT_FALSE(script.Run(in, out));
  EXPECT_EQ(out.str(),
            R"({"error":{"number":"0x5","source":"zeqo","description":"Unknown name: x"}})"
            "\n"
            R"({"error":{"number":"0x4B","source":"zeqo","description":"Path/File access error: the script cannot be read"}})"
            "\n");
}

TEST_F(HostLimits, AFolderAsTheScriptIsAnError) {
  RunResult r = RunZeqo({"script", dir_});
  EXPECT_EQ(r.out, R"({"error":{"number":"0x4B","source":"zeqo","description":"Path/File access error: )" + dir_ +
                       R"( is a folder"}})"
                       "\n");
  EXPECT_EQ(r.exitCode, 1);
}

// Numbers that are valid JSON but fit no type are the host's "Bad JSON" error, in a script and in a call.
TEST_F(HostLimits, ANumberOutsideEveryTypeIsBadJson) {
  const std::string bad =
      R"({"error":{"number":"0x5","source":"zeqo","description":"Bad JSON: number overflow parsing '1e400'"}})";
  RunResult script = RunZeqo({"script"}, std::string(R"({"call":"ZeqoTest.Echo","member":"Echo","args":[1e400]})") +
                                             "\n" + kCount + "\n");
  ASSERT_EQ(script.Lines().size(), 2u) << script.err;
  EXPECT_EQ(script.Lines()[0], bad);
  EXPECT_EQ(script.Lines()[1], kCounted);
  RunResult call = RunZeqo({"call", "ZeqoTest.Echo", "Echo", "1e400"});
  EXPECT_EQ(call.out, bad + "\n");
  EXPECT_EQ(call.exitCode, 1);
}

TEST_F(HostLimits, ATypeMismatchNamesTheArgument) {
  RunResult r = RunZeqo({"call", "ZeqoTest.Echo", "AddLong", "1", "x"});
  EXPECT_EQ(r.out,
            R"j({"error":{"number":"0xD","source":"ZeqoTest.Echo","description":"Type mismatch (argument 2)"}})j"
            "\n");
}

TEST_F(HostLimits, InitUsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"init", "--bogus"}, {"init", "--dir"}, {"init", "--dir", dir_, "extra"}}) {
    RunResult r = RunZeqo(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: zeqo init"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace zeqo_test
