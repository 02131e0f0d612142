// The same query through the data-access layer and raw through sqlite3 and libpq, for 1 row and 1000 rows.
// PostgreSQL runs when ZEQO_TEST_PG names a server (scripts/pgserver.sh starts one).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ado/Connection.h"
#include "ado/ConnectionString.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"
#include "com/Error.h"

namespace {

// ID 500 lies within the 1 to 1000 that Fill writes, so kOne gives exactly one row per pass; kAll
// gives all 1000 in ID order.
const char* const kOne = "SELECT ID, NAME, AMOUNT, DUE FROM ITEMS WHERE ID = 500";
const char* const kAll = "SELECT ID, NAME, AMOUNT, DUE FROM ITEMS ORDER BY ID";

// The file path is shared by the layer's connection string and the raw sqlite3 opens, so both
// sides read the same data.
std::string g_sqliteFile;
std::string g_sqliteCs;
std::string g_pgCs;  // the layer's connection string
std::string g_pgSchema;
// The server's settings are split into libpq's keys so that PQconnectdbParams can take them one by
// one. g_pgOptions carries the schema so that the unqualified ITEMS resolves as it does through
// the layer.
std::string g_pgHost, g_pgPort, g_pgDb, g_pgUser, g_pgPassword, g_pgOptions;  // the same server for libpq
// Set last in Setup, only after the schema is made and filled. While it is false, the PostgreSQL
// benchmarks skip and Teardown drops no schema.
bool g_pgReady = false;

void Fill(ado::Connection& c) {
  c.Execute("CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY, NAME VARCHAR(40), AMOUNT FLOAT, DUE DATETIME)");
  // One statement per row. Row i gets the name 'item i' and the amount i * 1.25, written by
  // std::to_string (row 4 gives 5.000000), and every row gets the same timestamp.
  for (int i = 1; i <= 1000; ++i)
    c.Execute("INSERT INTO ITEMS (ID, NAME, AMOUNT, DUE) VALUES (" + std::to_string(i) + ", 'item " +
              std::to_string(i) + "', " + std::to_string(i * 1.25) + ", TIMESTAMP '2026-12-16 10:30:00')");
}

void Setup() {
  // The process id in the name, for example zeqo-ado-bench-4321.db, keeps two runs at once from
  // sharing a file.
  g_sqliteFile =
      (std::filesystem::temp_directory_path() / ("zeqo-ado-bench-" + std::to_string(::getpid()) + ".db")).string();
  g_sqliteCs = "Provider=SQLite;Data Source=" + g_sqliteFile;
  {
    // The block ends the filling connection's scope before anything is timed.
    auto c = ado::Connection::New();
    c->Open(com::Variant(g_sqliteCs));
    Fill(*c);
  }
  const char* pg = std::getenv("ZEQO_TEST_PG");
  // Without a server, set-up ends after SQLite and g_pgReady stays false.
  if (!pg || !*pg) return;
  std::string schema = "zb_" + std::to_string(::getpid());
  auto admin = ado::Connection::New();
  admin->Open(com::Variant(std::string(pg)));
  admin->Execute("CREATE SCHEMA " + schema);
  // The server's string with a Schema appended, so the layer creates and reads ITEMS in the new
  // schema.
  g_pgCs = std::string(pg) + ";Schema=" + schema;
  auto c = ado::Connection::New();
  c->Open(com::Variant(g_pgCs));
  Fill(*c);
  g_pgSchema = schema;
  const ado::ConnectionSettings server = ado::ParseConnectionString(pg);
  g_pgHost = server.host;
  g_pgPort = server.port;
  g_pgDb = server.database;
  g_pgUser = server.user;
  g_pgPassword = server.password;
  // Passes search_path as a server setting at connect, giving the raw libpq sessions the schema
  // the layer uses.
  g_pgOptions = "-c search_path=" + schema;
  g_pgReady = true;
}

void Teardown() {
  // The pooled sessions left by ThroughLayerPerCall are closed before the file and the schema they
  // point at are removed.
  ado::ClosePooledSessions();
  std::filesystem::remove(g_sqliteFile);
  // The -wal and -shm companions go too. std::filesystem::remove returns false, without throwing,
  // for a file that does not exist.
  std::filesystem::remove(g_sqliteFile + "-wal");
  std::filesystem::remove(g_sqliteFile + "-shm");
  if (g_pgReady) {
    auto admin = ado::Connection::New();
    admin->Open(com::Variant(std::string(std::getenv("ZEQO_TEST_PG"))));
    // CASCADE drops ITEMS and WRITES along with the schema.
    admin->Execute("DROP SCHEMA " + g_pgSchema + " CASCADE");
  }
}

// Reads every field of every row, as a caller does; answers the rows.
int64_t ReadAll(ado::Connection& c, const char* sql) {
  int64_t rows = 0;
  auto rs = c.Execute(sql);
  while (!rs->EOF_()) {
    // Reads the four fields by index 0 to 3, one per selected column, and counts each row, so the
    // result is 1 for kOne and 1000 for kAll. DoNotOptimize keeps each read from being dropped as
    // unused.
    for (int32_t i = 0; i < 4; ++i) benchmark::DoNotOptimize(rs->FieldValue(i));
    rs->MoveNext();
    ++rows;
  }
  rs->Close();
  return rows;
}

void ThroughLayer(benchmark::State& state, const std::string& cs, const char* sql) {
  auto c = ado::Connection::New();
  // The connection is opened once before the loop, so only the statement and the reading are
  // timed. The kIsRate counter turns the total rows into rows per second.
  c->Open(com::Variant(cs));
  int64_t rows = 0;
  for (auto _ : state) rows += ReadAll(*c, sql);
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// A connection opened and closed around each statement, as the components use the layer: the session comes
// from the pool and goes back to it each time.
void ThroughLayerPerCall(benchmark::State& state, const std::string& cs, const char* sql) {
  int64_t rows = 0;
  for (auto _ : state) {
    auto c = ado::Connection::New();
    // Open and Close sit inside the timed loop, so each measurement includes taking the session
    // from the pool and handing it back.
    c->Open(com::Variant(cs));
    rows += ReadAll(*c, sql);
    c->Close();
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void RawSqlite(benchmark::State& state, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(g_sqliteFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  int64_t rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    // Preparing and finalizing sit inside the loop, so every pass pays for parsing the text, as
    // the layer's Execute of the same text does.
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
      benchmark::DoNotOptimize(sqlite3_column_double(st, 2));
      benchmark::DoNotOptimize(sqlite3_column_double(st, 3));
      ++rows;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void RawPostgres(benchmark::State& state, const char* sql) {
  const char* keys[] = {"host", "port", "dbname", "user", "password", "options", nullptr};
  const char* values[] = {g_pgHost.c_str(),     g_pgPort.c_str(),    g_pgDb.c_str(), g_pgUser.c_str(),
                          g_pgPassword.c_str(), g_pgOptions.c_str(), nullptr};
  // The last argument, 0, makes libpq take the values literally rather than expanding dbname as a
  // connection string.
  PGconn* c = PQconnectdbParams(keys, values, 0);
  int64_t rows = 0;
  for (auto _ : state) {
    // PQexec brings back the whole result at once; PQgetvalue then answers each field as text,
    // indexed by row and column.
    PGresult* r = PQexec(c, sql);
    int n = PQntuples(r);
    for (int i = 0; i < n; ++i) {
      for (int f = 0; f < 4; ++f) benchmark::DoNotOptimize(PQgetvalue(r, i, f));
      ++rows;
    }
    PQclear(r);
  }
  PQfinish(c);
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_SQLite_Layer_1Row(benchmark::State& s) { ThroughLayer(s, g_sqliteCs, kOne); }
void BM_SQLite_Raw_1Row(benchmark::State& s) { RawSqlite(s, kOne); }
void BM_SQLite_Layer_1000Rows(benchmark::State& s) { ThroughLayer(s, g_sqliteCs, kAll); }
void BM_SQLite_Raw_1000Rows(benchmark::State& s) { RawSqlite(s, kAll); }

void BM_PostgreSQL_Layer_1Row(benchmark::State& s) {
  // Returning the void call marks the benchmark skipped and leaves before the state loop starts.
  if (!g_pgReady) return s.SkipWithError("ZEQO_TEST_PG is not set");
  ThroughLayer(s, g_pgCs, kOne);
}
void BM_PostgreSQL_LayerPerCall_1Row(benchmark::State& s) {
  if (!g_pgReady) return s.SkipWithError("ZEQO_TEST_PG is not set");
  ThroughLayerPerCall(s, g_pgCs, kOne);
}
void BM_PostgreSQL_Raw_1Row(benchmark::State& s) {
  if (!g_pgReady) return s.SkipWithError("ZEQO_TEST_PG is not set");
  RawPostgres(s, kOne);
}
void BM_PostgreSQL_Layer_1000Rows(benchmark::State& s) {
  if (!g_pgReady) return s.SkipWithError("ZEQO_TEST_PG is not set");
  ThroughLayer(s, g_pgCs, kAll);
}
void BM_PostgreSQL_Raw_1000Rows(benchmark::State& s) {
  if (!g_pgReady) return s.SkipWithError("ZEQO_TEST_PG is not set");
  RawPostgres(s, kAll);
}

BENCHMARK(BM_SQLite_Layer_1Row);
BENCHMARK(BM_SQLite_Raw_1Row);
BENCHMARK(BM_SQLite_Layer_1000Rows);
BENCHMARK(BM_SQLite_Raw_1000Rows);
BENCHMARK(BM_PostgreSQL_Layer_1Row);
BENCHMARK(BM_PostgreSQL_LayerPerCall_1Row);
BENCHMARK(BM_PostgreSQL_Raw_1Row);
BENCHMARK(BM_PostgreSQL_Layer_1000Rows);
BENCHMARK(BM_PostgreSQL_Raw_1000Rows);

// The batch write: 1000 rows added to a recordset and written back with UpdateBatch (one transaction), against
// the same inserts raw, one prepared statement in one transaction, into a table with an index.
const char* const kBatchTable =
    "CREATE TABLE WRITES (ID INTEGER PRIMARY KEY, NAME VARCHAR(40), AMOUNT FLOAT, DUE DATETIME)";
// The index makes every insert maintain it as well, on both the layer side and the raw side.
const char* const kBatchIndex = "CREATE INDEX IX_WRITES ON WRITES (NAME, AMOUNT)";
// Sets the rows written per iteration and scales the rows counter: 3 iterations count 3000 rows.
constexpr int kBatchRows = 1000;

// An empty WRITES table, made at its first use.
void BatchTable(const std::string& cs) {
  auto c = ado::Connection::New();
  c->Open(com::Variant(cs));
  try {
    // Any com::Error from the DELETE is taken to mean that WRITES does not exist yet, so the table
    // and its index are created. Later calls only empty it.
    c->Execute("DELETE FROM WRITES");
  } catch (const com::Error&) {
    c->Execute(kBatchTable);
    c->Execute(kBatchIndex);
  }
}

void BatchThroughLayer(benchmark::State& state, const std::string& cs) {
  auto c = ado::Connection::New();
  c->Open(com::Variant(cs));
  const com::Variant due(com::Date::FromParts(2026, 12, 16, 10, 30, 0));
  for (auto _ : state) {
    // Emptying the table is left out of the timing, so each pass measures only the writes into an
    // empty table.
    state.PauseTiming();
    BatchTable(cs);
    state.ResumeTiming();
    auto rs = ado::Recordset::New();
    rs->SetCursorLocation(ado::adUseClient);
    // WHERE 0=1 opens an empty recordset that still carries WRITES's columns. The client cursor
    // with batch locking holds the added rows until UpdateBatch.
    rs->Open(com::Variant("SELECT * FROM WRITES WHERE 0=1"), com::Variant(c->Self()), com::Variant(ado::adOpenStatic),
             com::Variant(ado::adLockBatchOptimistic), com::Variant(ado::adCmdText));
    for (int i = 1; i <= kBatchRows; ++i) {
      rs->AddNew();
      rs->SetCollect(com::Variant("ID"), com::Variant(i));
      rs->SetCollect(com::Variant("NAME"), com::Variant("item " + std::to_string(i)));
      rs->SetCollect(com::Variant("AMOUNT"), com::Variant(i * 1.25));
      rs->SetCollect(com::Variant("DUE"), due);
    }
    rs->UpdateBatch();
    rs->Close();
  }
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatchRows), benchmark::Counter::kIsRate);
}

void BatchRawSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(g_sqliteFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=TRUNCATE; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  // Computed once outside the loop and bound to every row as a double.
  const double due = 2415018.5 + com::Date::FromParts(2026, 12, 16, 10, 30, 0).value;
  for (auto _ : state) {
    state.PauseTiming();
    BatchTable(g_sqliteCs);
    state.ResumeTiming();
    // IMMEDIATE takes the write lock at the start, so all 1000 steps run under one transaction and
    // one COMMIT.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO WRITES (ID, NAME, AMOUNT, DUE) VALUES (?1, ?2, ?3, ?4)", -1, &st, nullptr);
    for (int i = 1; i <= kBatchRows; ++i) {
      const std::string name = "item " + std::to_string(i);
      sqlite3_bind_int(st, 1, i);
      // SQLITE_TRANSIENT makes SQLite copy the name, because the string is destroyed at the end of
      // each loop pass.
      sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 3, i * 1.25);
      sqlite3_bind_double(st, 4, due);
      sqlite3_step(st);
      // Reset lets the one prepared statement run again. Each new binding replaces the previous
      // row's values.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatchRows), benchmark::Counter::kIsRate);
}

void BatchRawPostgres(benchmark::State& state) {
  const char* keys[] = {"host", "port", "dbname", "user", "password", "options", nullptr};
  const char* values[] = {g_pgHost.c_str(),     g_pgPort.c_str(),    g_pgDb.c_str(), g_pgUser.c_str(),
                          g_pgPassword.c_str(), g_pgOptions.c_str(), nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 0);
  for (auto _ : state) {
    state.PauseTiming();
    BatchTable(g_pgCs);
    state.ResumeTiming();
    // Each result is freed as soon as it comes back, since only the timing matters here.
    PQclear(PQexec(c, "BEGIN"));
    for (int i = 1; i <= kBatchRows; ++i) {
      const std::string id = std::to_string(i), name = "item " + id, amount = std::to_string(i * 1.25);
      const char* p[] = {id.c_str(), name.c_str(), amount.c_str(), "2026-12-16 10:30:00"};
      // With null types, lengths and formats, all four values go as text and the server infers
      // each type from its column; the amount for row 4 is sent as 5.000000.
      PQclear(PQexecParams(c, "INSERT INTO WRITES (ID, NAME, AMOUNT, DUE) VALUES ($1, $2, $3, $4)", 4, nullptr, p,
                           nullptr, nullptr, 0));
    }
    PQclear(PQexec(c, "COMMIT"));
  }
  PQfinish(c);
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatchRows), benchmark::Counter::kIsRate);
}

void BM_SQLite_Layer_Batch1000Rows(benchmark::State& s) { BatchThroughLayer(s, g_sqliteCs); }
void BM_SQLite_Raw_Batch1000Rows(benchmark::State& s) { BatchRawSqlite(s); }
void BM_PostgreSQL_Layer_Batch1000Rows(benchmark::State& s) {
  if (!g_pgReady) return s.SkipWithError("ZEQO_TEST_PG is not set");
  BatchThroughLayer(s, g_pgCs);
}
void BM_PostgreSQL_Raw_Batch1000Rows(benchmark::State& s) {
  if (!g_pgReady) return s.SkipWithError("ZEQO_TEST_PG is not set");
  BatchRawPostgres(s);
}

// Milliseconds, because one iteration writes 1000 rows.
BENCHMARK(BM_SQLite_Layer_Batch1000Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_Raw_Batch1000Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgreSQL_Layer_Batch1000Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgreSQL_Raw_Batch1000Rows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The benchmark flags are read before Setup writes any data.
  benchmark::Initialize(&argc, argv);
  try {
    Setup();
  } catch (const com::Error& e) {
    std::fprintf(stderr, "ado_bench: set-up failed: %s\n", e.Description().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  try {
    Teardown();
  } catch (const com::Error&) {}
  benchmark::Shutdown();
  return 0;
}
