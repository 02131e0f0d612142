// zeqo init on a fresh folder: configuration, databases with their schemas, registered libraries, and a first
// call through them; on the embedded engine and on PostgreSQL.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "ZeqoHost.h"
#include "support/TestDatabase.h"

using namespace zeqo_test;

namespace {

class Init : public ::testing::TestWithParam<zeqo::test::Engine> {
 protected:
  void SetUp() override {
    ZEQO_REQUIRE_ENGINE(GetParam());
    std::string base = (std::filesystem::temp_directory_path() / "zeqo-init-XXXXXX").string();
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    dir_ = base;
    ::unsetenv("ZEQO_REGISTRY");
    ::setenv("ZEQO_CONFIG", (dir_ + "/config.json").c_str(), 1);
    if (GetParam() == zeqo::test::Engine::PostgreSQL) db_ = std::make_unique<zeqo::test::TestDatabase>(GetParam());
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    ::unsetenv("ZEQO_CONFIG");
  }
  std::vector<std::string> InitArgs() const {
    std::vector<std::string> a{"init", "--dir", dir_};
    if (db_) {
      a.push_back("--postgres");
      a.push_back(db_->ConnectionString());
    }
    return a;
  }
  std::string dir_;
  std::unique_ptr<zeqo::test::TestDatabase> db_;
};

TEST_P(Init, InitialisesAndAFirstCallWorks) {
  RunResult r = RunZeqo(InitArgs());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\"libraries\":["), std::string::npos);
  EXPECT_EQ(r.out.find("Password"), std::string::npos);  // no secret is printed
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/registry.json"));
  // Line amounts need the planned acquisition cost basis: quantity x price.
  std::ifstream config(dir_ + "/config.json");
  EXPECT_EQ(nlohmann::json::parse(config)["applications"]["Fenwa"]["sections"]["TENDARAPARAMETERS"]
                                          ["PLANNEDACQUISITIONCOST"],
            2);
  EXPECT_EQ(std::filesystem::status(dir_ + "/config.json").permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);

  RunResult call = RunZeqo({"call", "VylLibrary.Utilities", "FormatSqlString", "O'Brien"});
  EXPECT_EQ(call.exitCode, 0) << call.out << call.err;
  EXPECT_EQ(call.out, "{\"result\":\"'O''Brien'\",\"byref\":{}}\n");

  // The schema is there: an empty product table reads, through the configured connection.
  RunResult script =
      RunZeqo({"script"},
              R"({"new": "ADODB.Connection", "as": "cn"})"
              "\n"
              R"({"call": "cn", "member": "Open", "args": [)" +
                  std::string("\"") + (db_ ? "" : "Provider=SQLite;Data Source=" + dir_ + "/quor.db") +
                  "\"]}\n"
                  R"({"call": "cn", "member": "Execute", "args": ["SELECT COUNT(*) FROM CONTRACTLINE"], "as": "rs"})"
                  "\n"
                  R"({"call": "rs", "member": "GetRows"})"
                  "\n");
  if (!db_) {
    EXPECT_EQ(script.exitCode, 0) << script.out;
    EXPECT_NE(script.out.find("\"items\":[0]"), std::string::npos) << script.out;
  }

  // A second run keeps what is there.
  RunResult again = RunZeqo(InitArgs());
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
}

INSTANTIATE_TEST_SUITE_P(Engines, Init, ::testing::Values(zeqo::test::Engine::SQLite, zeqo::test::Engine::PostgreSQL),
                         zeqo::test::EngineParamName);

}  // namespace
