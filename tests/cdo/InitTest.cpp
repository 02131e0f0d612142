// A fresh installation from zeqo init mails to its pickup folder without a server, and holds the table of the
// response stand-in that the alert mails ask, on both engines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "SmtpServer.h"
#include "ZeqoHost.h"
#include "support/TestDatabase.h"

namespace fs = std::filesystem;

namespace mailtest {
namespace {

// Removes ZEQO_REGISTRY and points ZEQO_CONFIG into a new temporary folder, so init writes its
// configuration there and every later host run reads that configuration; the send then has to
// leave exactly one .eml file in the folder's mail/pickup.
TEST(ZeqoInit, AFreshInstallationMailsToItsPickupFolder) {
  std::string dir = (fs::temp_directory_path() / "zeqo-mail-init-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in dir's own buffer, so afterwards dir names the folder
  // it created; null means no folder was made.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const char* registry = std::getenv("ZEQO_REGISTRY");
  // Saved so the registry variable can be put back at the end; an unset variable and an empty one
  // both end up as "", and neither is restored.
  const std::string savedRegistry = registry ? registry : "";
  ::unsetenv("ZEQO_REGISTRY");
  ::setenv("ZEQO_CONFIG", (dir + "/config.json").c_str(), 1);

  auto init = zeqo_test::RunZeqo({"init", "--dir", dir});
  EXPECT_EQ(init.exitCode, 0) << init.out << init.err;
  // Each script line is one JSON command: "new" creates a CDO.Message bound to "m", each "put"
  // sets one property, and "call" runs Send with no arguments.
  auto sent = zeqo_test::RunZeqo({"script"}, R"({"new": "CDO.Message", "as": "m"}
{"put": "m", "member": "From", "value": "quor@localhost"}
{"put": "m", "member": "To", "value": "buyer@example.com"}
{"put": "m", "member": "Subject", "value": "Erste Mail"}
{"put": "m", "member": "TextBody", "value": "Grüße"}
{"call": "m", "member": "Send", "args": []}
)");
  EXPECT_EQ(sent.exitCode, 0) << sent.out << sent.err;
  std::vector<std::string> files;
  // Without an error_code, directory_iterator throws if mail/pickup does not exist, so a missing
  // pickup folder fails the test through an exception.
  for (auto& e : fs::directory_iterator(dir + "/mail/pickup")) files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::path(files[0]).extension(), ".eml");
  auto mail = ParseMail(files[0]);
  EXPECT_EQ(mail["to"], "buyer@example.com");
  EXPECT_EQ(mail["parts"][0]["text"], "Grüße");

  ::unsetenv("ZEQO_CONFIG");
  if (!savedRegistry.empty()) ::setenv("ZEQO_REGISTRY", savedRegistry.c_str(), 1);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The mail body of a response alert asks "HalvexResponse.RFIResponse"; its table is there after init, the
// response written into it by SQL is found, and a second init leaves it as it is.
class InitStandIns : public ::testing::TestWithParam<zeqo::test::Engine> {
 protected:
  // The engine check runs first, before any folder is made or any variable is changed.
  void SetUp() override {
    ZEQO_REQUIRE_ENGINE(GetParam());
    dir_ = (fs::temp_directory_path() / "zeqo-init-standins-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir_.data()), nullptr);
    const char* registry = std::getenv("ZEQO_REGISTRY");
    savedRegistry_ = registry ? registry : "";
    ::unsetenv("ZEQO_REGISTRY");
    ::setenv("ZEQO_CONFIG", (dir_ + "/config.json").c_str(), 1);
    // Only PostgreSQL gets a test database; with SQLite db_ stays null, and Init and Common fall
    // back to the file in dir_.
    if (GetParam() == zeqo::test::Engine::PostgreSQL) db_ = std::make_unique<zeqo::test::TestDatabase>(GetParam());
  }
  void TearDown() override {
    ::unsetenv("ZEQO_CONFIG");
    if (!savedRegistry_.empty()) ::setenv("ZEQO_REGISTRY", savedRegistry_.c_str(), 1);
    std::error_code ec;
    // dir_ is still empty if SetUp stopped before mkdtemp, and then nothing is removed.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  zeqo_test::RunResult Init() const {
    std::vector<std::string> args{"init", "--dir", dir_};
    // With a database, init is given --postgres and its connection string; without one, init gets
    // no engine option.
    if (db_) args.insert(args.end(), {"--postgres", db_->ConnectionString()});
    return zeqo_test::RunZeqo(args);
  }
  std::string Common() const {
    // Names the same database that init was given, so the SQL insert reaches the table init
    // created.
    return db_ ? db_->ConnectionString() : "Provider=SQLite;Data Source=" + dir_ + "/common.db";
  }
  zeqo_test::RunResult Details(const std::string& id) const {
    // The dictionary (key RESPONSEID) and the one-element array (lbound 0, shape 1) use the host's
    // JSON argument encoding.
    return zeqo_test::RunZeqo({"call", "HalvexResponse.RFIResponse", "GetResponseDetails",
                               R"({"$dict": [["RESPONSEID", ")" + id + R"("]]})",
                               R"({"$array": {"lbound": [0], "shape": [1], "items": ["BUSINESSPARTNERID"]}})"});
  }
  std::string dir_, savedRegistry_;
  std::unique_ptr<zeqo::test::TestDatabase> db_;
};

TEST_P(InitStandIns, TheResponseTableIsCreatedAndKept) {
  auto first = Init();
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  auto none = Details("17");
  EXPECT_EQ(none.exitCode, 0) << none.out << none.err;
  // An id with no row gives an empty dictionary and no by-reference results.
  EXPECT_EQ(none.out, "{\"result\":{\"$dict\":[]},\"byref\":{}}\n");

  // The response id '17' is the one Details asks for, and 4711 is the partner id it should return.
  const std::string insert_sql = "INSERT INTO HALVEXRFIRESPONSE (RESPONSEID, BUSINESSPARTNERID) VALUES ('17', 4711)";
  // json(...).dump() turns the connection string and the SQL into quoted, escaped JSON strings, so
  // their quotes and paths stay whole inside the script line.
  auto insert = zeqo_test::RunZeqo({"script"},
                                   "{\"new\": \"ADODB.Connection\", \"as\": \"cn\"}\n"
                                   "{\"call\": \"cn\", \"member\": \"Open\", \"args\": [" +
                                       nlohmann::json(Common()).dump() +
                                       "]}\n"
                                       "{\"call\": \"cn\", \"member\": \"Execute\", \"args\": [" +
                                       nlohmann::json(insert_sql).dump() + "]}\n");
  ASSERT_EQ(insert.exitCode, 0) << insert.out << insert.err;
  // The second init must keep the table and its rows, so the row inserted above is still found
  // afterwards.
  auto again = Init();
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  auto found = Details("17");
  EXPECT_EQ(found.exitCode, 0) << found.out << found.err;
  // Matched with find because the by-reference part of the output comes after the result.
  EXPECT_NE(found.out.find(R"({"result":{"$dict":[["BUSINESSPARTNERID",4711]]})"), std::string::npos) << found.out;
}

TEST_P(InitStandIns, TheWorkflowAndCategoryTablesAreCreated) {
  auto first = Init();
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  // Asks for category 7's workflow group code; the tables are fresh and empty, so the result is an
  // empty dictionary.
  auto category = zeqo_test::RunZeqo({"call", "HalvexCategory.Category", "GetCategoryFields", "7",
                                      R"({"$array": {"lbound": [0], "shape": [1], "items": ["RFQWORKFLOWGRPCODE"]}})"});
  EXPECT_EQ(category.exitCode, 0) << category.out << category.err;
  EXPECT_NE(category.out.find(R"({"result":{"$dict":[]})"), std::string::npos) << category.out;
  // With nothing in the workflow tables, the answer for these ids must be false.
  auto more = zeqo_test::RunZeqo({"call", "HalvexWorkflow.Workflow", "MoreRoutersLeftForOperation", "5", "2", "5"});
  EXPECT_EQ(more.exitCode, 0) << more.out << more.err;
  EXPECT_NE(more.out.find(R"({"result":false)"), std::string::npos) << more.out;
}

// Runs each test once per engine, with instances named by EngineParamName.
INSTANTIATE_TEST_SUITE_P(Engines, InitStandIns,
                         ::testing::Values(zeqo::test::Engine::SQLite, zeqo::test::Engine::PostgreSQL),
                         zeqo::test::EngineParamName);

}  // namespace
}  // namespace mailtest
