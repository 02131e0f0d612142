#pragma once
// Drives the built zeqo program as a subprocess, with a private class registry holding the test library.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zeqo_test {

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  std::vector<std::string> Lines() const;
};

// Runs zeqo with args, feeding input on its standard input, and waits for it.
RunResult RunZeqo(const std::vector<std::string>& args, const std::string& input = {});

// A zeqo process with its standard input and output kept open as pipes, for line-by-line driving.
class Session {
 public:
  explicit Session(const std::vector<std::string>& args);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void WriteLine(const std::string& line);
  // The next output line; nullopt when the program closed its output, or when nothing came for a long while
  // (a guard against a hung test, not a measure of speed).
  std::optional<std::string> ReadLine();
  void CloseInput();
  int Wait();  // exit code

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
  bool waited_ = false;
  int exitCode_ = -1;
};

// Each test gets a temporary folder and a registry of its own ($ZEQO_REGISTRY) with the test library in it.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
  std::string registry_;
};

}  // namespace zeqo_test
