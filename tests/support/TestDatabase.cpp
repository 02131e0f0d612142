/*
 * Provides each test with a fresh database. For SQLite it is a file in a folder made by mkdtemp;
 * for PostgreSQL it is a uniquely named schema on the server given by ZEQO_TEST_PG. TestDatabase
 * creates the database in its constructor and removes it in its destructor, and DatabaseTest holds
 * one from SetUp to TearDown. The query helpers open a new connection on every call. Unavailable
 * decides, from the environment alone, whether an engine's cases run, skip or fail.
 */
#include "support/TestDatabase.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "ado/Diagnostics.h"
#include "com/Error.h"

namespace zeqo::test {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and an empty one both come back as "".
  return v ? v : "";
}

std::string UniqueSuffix() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // Combines the process id, a per-process counter and a random part; the second schema made by
  // process 4211 looks like "zt_4211_2_50817".
  return std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" + std::to_string(rd() % 100000);
}

void RunAdmin(const std::string& connectionString, const std::string& sql) {
  auto c = ado::Connection::New();
  // Each admin statement runs on its own short-lived connection.
  c->Open(com::Variant(connectionString));
  c->Execute(sql);
  c->Close();
}

}  // namespace

const char* EngineName(Engine e) { return e == Engine::SQLite ? "SQLite" : "PostgreSQL"; }

std::string EngineParamName(const ::testing::TestParamInfo<Engine>& info) { return EngineName(info.param); }

void PrintTo(Engine e, std::ostream* os) { *os << EngineName(e); }

std::string TestDatabase::Unavailable(Engine e, bool& skip) {
  skip = false;
  // SQLite is always available; PostgreSQL is available whenever ZEQO_TEST_PG is non-empty.
  if (e == Engine::SQLite || !Env("ZEQO_TEST_PG").empty()) return {};
  // Only the exact value "1" turns the failure into a skip.
  if (Env("ZEQO_TEST_SQLITE_ONLY") == "1") {
    skip = true;
    return "PostgreSQL cases skipped: ZEQO_TEST_SQLITE_ONLY=1";
  }
  return "ZEQO_TEST_PG is not set: the PostgreSQL cases need the connection string of a server "
         "(scripts/test.sh starts a private one and exports it); set ZEQO_TEST_SQLITE_ONLY=1 to skip them";
}

TestDatabase::TestDatabase(Engine e) : engine_(e) {
  bool skip;
  std::string why = Unavailable(e, skip);
  if (!why.empty()) throw std::runtime_error(why);
  if (e == Engine::SQLite) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zeqo-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, which is why it gets tmpl.data() and why tmpl
    // afterwards holds the real path.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder for the test database");
    dir_ = tmpl;
    connectionString_ = "Provider=SQLite;Data Source=" + dir_ + "/test.db";
    return;
  }
  admin_ = Env("ZEQO_TEST_PG");
  schema_ = "zt_" + UniqueSuffix();
  try {
    // A com::Error is turned into std::runtime_error so DatabaseTest::SetUp can report it through
    // FAIL.
    RunAdmin(admin_, "CREATE SCHEMA " + schema_);
  } catch (const com::Error& err) {
    throw std::runtime_error("cannot prepare a PostgreSQL schema for the test: " + err.Description());
  }
  // The test's schema is added to the admin string as the Schema key.
  connectionString_ = admin_ + ";Schema=" + schema_;
}

TestDatabase::~TestDatabase() {
  try {
    // Pooled sessions are closed before the file or schema is removed; any error is swallowed so
    // the destructor does not throw.
    ado::ClosePooledSessions(connectionString_);
  } catch (...) {}
  if (engine_ == Engine::SQLite) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    return;
  }
  try {
    // CASCADE also drops every table the test created in the schema.
    RunAdmin(admin_, "DROP SCHEMA " + schema_ + " CASCADE");
  } catch (...) {}
}

void DatabaseTest::SetUp() {
  // On a skip or failure the macro returns from SetUp before db_ is set.
  ZEQO_REQUIRE_ENGINE(GetParam());
  try {
    db_ = std::make_unique<TestDatabase>(GetParam());
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
}

void DatabaseTest::TearDown() { db_.reset(); }

const std::string& DatabaseTest::ConnectionString() const {
  // The static empty string keeps the returned reference valid while db_ is null.
  static const std::string none;
  return db_ ? db_->ConnectionString() : none;
}

std::shared_ptr<ado::Connection> DatabaseTest::Connect() const {
  auto c = ado::Connection::New();
  c->Open(com::Variant(ConnectionString()));
  return c;
}

int32_t DatabaseTest::Exec(const std::string& sql) const {
  auto c = Connect();
  com::Variant affected;
  c->Execute(sql, affected);
  c->Close();
  return affected.ToLong();
}

std::vector<std::string> DatabaseTest::Rows(const std::string& sql) const {
  auto c = Connect();
  auto rs = c->Execute(sql);
  std::vector<std::string> out;
  while (!rs->EOF_()) {
    std::string line;
    for (int32_t i = 0; i < rs->FieldCount(); ++i) {
      // Fields are joined with "|", so a row (1, NULL, 'a') becomes "1|NULL|a".
      if (i) line += "|";
      line += Text(rs->FieldValue(i));
    }
    out.push_back(line);
    rs->MoveNext();
  }
  rs->Close();
  c->Close();
  return out;
}

std::string Text(const com::Variant& v) {
  switch (v.Type()) {
    case com::VT::Null: return "NULL";
    case com::VT::Empty: return "EMPTY";
    // Dates go through ToIso rather than ToString, so the text does not depend on how Variant
    // formats dates.
    case com::VT::Date: return v.ToDate().ToIso();
    default: return v.ToString();
  }
}

}  // namespace zeqo::test
