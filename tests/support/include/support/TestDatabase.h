#pragma once
// A fresh, empty database for one test, on either engine: SQLite in a temporary file, PostgreSQL in a schema
// of its own on the server whose connection string is in ZEQO_TEST_PG. Without ZEQO_TEST_PG the PostgreSQL
// cases fail with a clear message, unless ZEQO_TEST_SQLITE_ONLY=1, which skips them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ado/Connection.h"
#include "ado/Recordset.h"

// In a test or its SetUp: skips when the engine's cases are switched off, fails when the engine is missing.
#define ZEQO_REQUIRE_ENGINE(engine)                                                           \
  do {                                                                                        \
    bool zeqo_skip_ = false;                                                                  \
    const std::string zeqo_why_ = ::zeqo::test::TestDatabase::Unavailable(engine, zeqo_skip_); \
    if (zeqo_skip_) GTEST_SKIP() << zeqo_why_;                                                \
    if (!zeqo_why_.empty()) FAIL() << zeqo_why_;                                              \
  } while (0)

namespace zeqo::test {

enum class Engine { SQLite, PostgreSQL };
const char* EngineName(Engine e);
// Names the instances of a suite run once per engine: "SQLite", "PostgreSQL".
std::string EngineParamName(const ::testing::TestParamInfo<Engine>& info);
// How GoogleTest prints the parameter (in test listings and in CTest's names): the engine's name, not its bytes.
void PrintTo(Engine e, std::ostream* os);

class TestDatabase {
 public:
  // Raises std::runtime_error when the engine cannot be reached.
  explicit TestDatabase(Engine e);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Engine engine() const { return engine_; }
  // The connection string of the fresh database (a provider's connection string, keys as the layer reads them).
  const std::string& ConnectionString() const { return connectionString_; }

  // Why the engine is not available ("" when it is); skip tells whether to skip rather than fail.
  static std::string Unavailable(Engine e, bool& skip);

 private:
  Engine engine_;
  std::string connectionString_;
  std::string dir_;  // SQLite: the temporary folder
  std::string schema_;  // PostgreSQL: the schema of this test
  std::string admin_;  // PostgreSQL: the server's connection string
};

// The base of a suite run once per engine (instantiate with ZEQO_INSTANTIATE_DATABASE_TEST).
class DatabaseTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override;
  void TearDown() override;

  Engine engine() const { return GetParam(); }
  bool IsSQLite() const { return GetParam() == Engine::SQLite; }
  const std::string& ConnectionString() const;
  // A new open connection to the test's database.
  std::shared_ptr<ado::Connection> Connect() const;
  // Runs one statement on a connection of its own; returns the rows it affected.
  int32_t Exec(const std::string& sql) const;
  // Runs a query and returns its rows as text, fields joined by "|", NULL as "NULL".
  std::vector<std::string> Rows(const std::string& sql) const;

 private:
  std::unique_ptr<TestDatabase> db_;
};

// Text of a value for comparisons in tests: "NULL", numbers in the platform's form, dates in ISO form.
std::string Text(const com::Variant& v);

}  // namespace zeqo::test

#define ZEQO_INSTANTIATE_DATABASE_TEST(Suite)                                                                 \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                                                    \
                           ::testing::Values(::zeqo::test::Engine::SQLite, ::zeqo::test::Engine::PostgreSQL), \
                           ::zeqo::test::EngineParamName)
