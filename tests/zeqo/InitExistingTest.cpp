// zeqo init on an installation that is already there: the operator's configuration and site file are kept,
// only what is missing is added and listed, and the engine changes only when asked explicitly. The connection
// string can come on standard input, away from the process list.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ZeqoHost.h"
#include "support/TestDatabase.h"

using namespace zeqo_test;
using nlohmann::ordered_json;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class InitExisting : public ::testing::TestWithParam<zeqo::test::Engine> {
 protected:
  void SetUp() override {
    bool skip = false;
    std::string why = zeqo::test::TestDatabase::Unavailable(zeqo::test::Engine::PostgreSQL, skip);
    if (!why.empty() && (GetParam() == zeqo::test::Engine::PostgreSQL || !skip)) {
      if (skip) GTEST_SKIP() << why;
      FAIL() << why;
    }
    if (why.empty()) db_ = std::make_unique<zeqo::test::TestDatabase>(zeqo::test::Engine::PostgreSQL);
    std::string base = (std::filesystem::temp_directory_path() / "zeqo-reinit-XXXXXX").string();
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    dir_ = base;
    config_ = dir_ + "/config.json";
    ::unsetenv("ZEQO_REGISTRY");
    ::setenv("ZEQO_CONFIG", config_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    ::unsetenv("ZEQO_CONFIG");
  }
  bool OnPostgres() const { return GetParam() == zeqo::test::Engine::PostgreSQL; }
  // init on the test's engine; the PostgreSQL connection string goes on standard input.
  RunResult InitHere(std::vector<std::string> extra = {}) {
    std::vector<std::string> a{"init", "--dir", dir_};
    std::string input;
    if (OnPostgres()) {
      a.insert(a.end(), {"--postgres", "-"});
      input = db_->ConnectionString() + "\n";
    }
    a.insert(a.end(), extra.begin(), extra.end());
    return RunZeqo(a, input);
  }
  static ordered_json Answer(const RunResult& r) { return ordered_json::parse(r.out, nullptr, false); }
  std::string dir_, config_;
  std::unique_ptr<zeqo::test::TestDatabase> db_;
};

TEST_P(InitExisting, TheOperatorsEditsAreKeptAndOnlyWhatIsMissingIsAdded) {
  RunResult first = InitHere();
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_EQ(first.out.find("Password"), std::string::npos);
  EXPECT_EQ(Answer(first)["engine"], OnPostgres() ? "PostgreSQL" : "SQLite");
  EXPECT_EQ(Answer(first)["added"], ordered_json::array({"config.json", "sites/quor/siteConfiguration.xml"}));

  // The operator edits a value, adds a key of their own and removes a default one.
  ordered_json c = ordered_json::parse(ReadAll(config_));
  c["sections"]["GLOBAL"]["NONSECUREHOSTNAME"] = "shop.example";
  c["operatorNote"] = "kept";
  c["applications"]["Fenwa"]["sections"]["TENDARAPARAMETERS"].erase("ORIGINATINGEMAIL");
  std::ofstream(config_) << c.dump(2);
  const std::string site = ReadAll(dir_ + "/sites/quor/siteConfiguration.xml");

  RunResult again = InitHere();
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_EQ(Answer(again)["added"],
            ordered_json::array({"/applications/Fenwa/sections/TENDARAPARAMETERS/ORIGINATINGEMAIL"}));
  EXPECT_EQ(Answer(again)["changed"], ordered_json::array());
  ordered_json after = ordered_json::parse(ReadAll(config_));
  EXPECT_EQ(after["sections"]["GLOBAL"]["NONSECUREHOSTNAME"], "shop.example");
  EXPECT_EQ(after["operatorNote"], "kept");
  EXPECT_EQ(after["applications"]["Fenwa"]["sections"]["TENDARAPARAMETERS"]["ORIGINATINGEMAIL"], "quor@localhost");
  EXPECT_EQ(ReadAll(dir_ + "/sites/quor/siteConfiguration.xml"), site);

  // Nothing missing: the file is left byte for byte.
  const std::string text = ReadAll(config_);
  RunResult third = InitHere();
  ASSERT_EQ(third.exitCode, 0) << third.out << third.err;
  EXPECT_EQ(Answer(third)["added"], ordered_json::array());
  EXPECT_EQ(ReadAll(config_), text);
}

// Run without the engine it was made with, init keeps the installation's databases; given the other engine, it
// refuses unless told to change.
TEST_P(InitExisting, TheEngineChangesOnlyWhenAskedExplicitly) {
  if (!db_) GTEST_SKIP() << "the engine switch needs a PostgreSQL server";
  RunResult first = InitHere();
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  const std::string text = ReadAll(config_);
  const std::string pg = db_->ConnectionString();
  // The other engine: SQLite for a PostgreSQL installation (no --postgres), PostgreSQL for a SQLite one.
  std::vector<std::string> other{"init", "--dir", dir_};
  std::string input;
  if (!OnPostgres()) {
    other.insert(other.end(), {"--postgres", "-"});
    input = pg + "\n";
  }
  RunResult kept = RunZeqo(other, input);
  if (OnPostgres()) {
    // No engine named: the installation keeps its own.
    ASSERT_EQ(kept.exitCode, 0) << kept.out << kept.err;
    EXPECT_EQ(Answer(kept)["engine"], "PostgreSQL");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/quor.db"));
  } else {
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_NE(kept.out.find("pass --change-engine"), std::string::npos) << kept.out;
  }
  EXPECT_EQ(ReadAll(config_), text);

  other.push_back("--change-engine");
  RunResult changed = RunZeqo(other, input);
  ASSERT_EQ(changed.exitCode, 0) << changed.out << changed.err;
  EXPECT_EQ(Answer(changed)["engine"], OnPostgres() ? "SQLite" : "PostgreSQL");
  EXPECT_EQ(Answer(changed)["changed"], ordered_json::array({"/applications/Fenwa/connectionStrings/Maldra",
                                                             "/applications/VylServer/connectionStrings/Tircom"}));
  ordered_json after = ordered_json::parse(ReadAll(config_));
  EXPECT_EQ(after["applications"]["Fenwa"]["connectionStrings"]["Maldra"],
            OnPostgres() ? "Provider=SQLite;Data Source=" + std::filesystem::canonical(dir_).string() + "/quor.db" : pg);
  EXPECT_EQ(changed.out.find("Password"), std::string::npos);
}

TEST_P(InitExisting, AConnectionStringOnStandardInputMustBeThere) {
  RunResult r = RunZeqo({"init", "--dir", dir_, "--postgres", "-"}, "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("no connection string on standard input"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(config_));
}

// A init that fails half way (the databases cannot be made) leaves the folder as it found it, so that the
// corrected run is a first init.
TEST_P(InitExisting, AFailedInitLeavesNothingAndTheCorrectedRunIsAFirstInit) {
  std::vector<std::string> a{"init", "--dir", dir_};
  std::string input;
  if (OnPostgres()) {
    // The server's port closed.
    std::string conn = db_->ConnectionString();
    const size_t at = conn.find("Port=");
    ASSERT_NE(at, std::string::npos);
    conn.replace(at, conn.find(';', at) - at, "Port=1");
    a.insert(a.end(), {"--postgres", "-"});
    input = conn + "\n";
  } else {
    std::filesystem::create_directory(dir_ + "/quor.db");  // where the database file would go
  }
  RunResult failed = RunZeqo(a, input);
  EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
  std::vector<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, OnPostgres() ? std::vector<std::string>{} : std::vector<std::string>{"quor.db"});
  if (!OnPostgres()) std::filesystem::remove(dir_ + "/quor.db");

  RunResult again = InitHere();
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_EQ(Answer(again)["added"], ordered_json::array({"config.json", "sites/quor/siteConfiguration.xml"}));
  EXPECT_EQ(Answer(again)["changed"], ordered_json::array());
}

// Another engine numbers its attachments from 1 again: the switch waits until the storage tree is moved aside.
TEST_P(InitExisting, AnEngineSwitchIsRefusedWhileTheStorageTreeHoldsFiles) {
  if (!db_) GTEST_SKIP() << "the engine switch needs a PostgreSQL server";
  RunResult first = InitHere();
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  const std::string tree = std::filesystem::canonical(dir_).string() + "/Quor/FILESTORAGE/USERDATA";
  std::filesystem::create_directories(tree + "/Contract/1/0/1");
  std::ofstream(tree + "/Contract/1/0/1/1_terms.txt") << "terms of the old contract 1";
  const std::string text = ReadAll(config_);
  std::vector<std::string> other{"init", "--dir", dir_, "--change-engine"};
  std::string input;
  if (!OnPostgres()) {
    other.insert(other.end(), {"--postgres", "-"});
    input = db_->ConnectionString() + "\n";
  }
  RunResult refused = RunZeqo(other, input);
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_NE(refused.out.find("The storage tree " + tree + " holds attachment files"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("mv " + tree + " " + tree + ".old"), std::string::npos) << refused.out;
  EXPECT_EQ(ReadAll(config_), text);
  EXPECT_EQ(ReadAll(tree + "/Contract/1/0/1/1_terms.txt"), "terms of the old contract 1");

  std::filesystem::rename(tree, tree + ".old");
  RunResult changed = RunZeqo(other, input);
  ASSERT_EQ(changed.exitCode, 0) << changed.out << changed.err;
  EXPECT_EQ(Answer(changed)["engine"], OnPostgres() ? "SQLite" : "PostgreSQL");
}

TEST_P(InitExisting, APostgresConnectionStringMustNameItsProvider) {
  RunResult r = RunZeqo({"init", "--dir", dir_, "--postgres", "Host=127.0.0.1;Port=5432;Database=x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("the connection string names no provider"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(config_));
}

INSTANTIATE_TEST_SUITE_P(Engines, InitExisting,
                         ::testing::Values(zeqo::test::Engine::SQLite, zeqo::test::Engine::PostgreSQL),
                         zeqo::test::EngineParamName);

}  // namespace
