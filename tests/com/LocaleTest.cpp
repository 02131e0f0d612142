// Numbers become text and text numbers in the "C" form also when the process runs under a decimal-comma locale.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "com/Variant.h"

namespace {

using com::Variant;

// Builds a German locale into a temporary directory with localedef and points LOCPATH at it, so
// the test runs without a locale installed on the system; if it cannot be built, the test is
// skipped.
class DecimalComma : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zeqo-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string build = "localedef -i de_DE -f UTF-8 " + (dir_ / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "no de_DE locale can be built here";
    setenv("LOCPATH", dir_.c_str(), 1);
    // setlocale returns a pointer that a later setlocale call may overwrite, so the old name is
    // copied into a std::string before switching.
    previous_ = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  }
  void TearDown() override {
    if (!previous_.empty()) std::setlocale(LC_NUMERIC, previous_.c_str());
    unsetenv("LOCPATH");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
  std::string previous_;
};

TEST_F(DecimalComma, NumbersToTextAndBack) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  // The C library now writes a decimal comma, so the checks below exercise the runtime's own
  // locale-independent formatting.
  ASSERT_EQ(std::string(buf), "1,5");  // the locale is in force
  EXPECT_EQ(com::FormatDouble(1.5), "1.5");
  EXPECT_EQ(com::FormatDouble(1e20), "1E+20");
  EXPECT_EQ(com::FormatDouble(-0.000125), "-0.000125");
  EXPECT_EQ(com::FormatSingle(2.5f), "2.5");
  EXPECT_EQ(Variant(0.1f).ToString(), "0.1");
  EXPECT_EQ(Variant(1234.5).ToString(), "1234.5");
  EXPECT_EQ(com::ParseNumber("1.25").value_or(0), 1.25);
  EXPECT_EQ(Variant(" 12.5e1 ").ToDouble(), 125);
  // Under the runtime's rules a comma is not a decimal point, even with the locale in force.
  EXPECT_FALSE(com::ParseNumber("1,25").has_value());
}

}  // namespace
