/*
 * Runs a benchmark program against SQLite or PostgreSQL and times a data layer's calls against the
 * same work done on a raw driver connection. Without --engine, Main spawns the executable again
 * once per engine and size; with one, it installs a temporary product database (a file, or a
 * schema named after the process), calls the program's hooks and tears it all down, and the
 * accessors here expose that process-wide state. The raw side (RawOpen, RawExec, RawPrepared,
 * RawBegin and RawCommit) talks to the database directly, and on PostgreSQL holds back BEGIN so it
 * goes out with the first statement that writes. Capture records the statements the layer's
 * sessions run during a call, through a SQLite trace hook or the PostgreSQL server log, and Replay
 * and ReplayPrepared run them again on the raw connection. RunPaired and RunReplayed interleave
 * the sides' timed calls, then time each side alone, and report medians and their ratios as
 * benchmark counters.
 */
#include "Harness.h"

#include <libpq-fe.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"

// Passed to posix_spawn so each child sees this process's environment, ZEQO_TEST_PG included.
extern char** environ;

namespace bench {

namespace fs = std::filesystem;

namespace {

// The program's name: the prefix of Die's messages and part of the temporary folder's and the
// PostgreSQL schema's names.
const char* g_name = "bench";
// Set by Main from --engine=pg and --common=own; with g_ownCommon the common data gets its own
// PostgreSQL schema beside the product's.
bool g_pg = false, g_ownCommon = false;
// The value of the program's size flag, or the first listed size when the flag is not given; 0
// when neither applies.
int64_t g_size = 0;
// g_product and g_common are the layer's connection strings; g_schema and g_pgServer are set only
// on PostgreSQL, g_pgServer holding ZEQO_TEST_PG's value.
std::string g_dir, g_product, g_common, g_schema, g_pgServer;
// The layer's connection on the product database, opened by Install and used by Exec; Uninstall
// drops the schemas through it, so it closes last.
std::shared_ptr<ado::Connection> g_layer;
// The raw connections of RawOpen: at most one is open, and each is null when closed, which the
// prepared statements' destructors test before freeing anything on it.
sqlite3* g_sqlite = nullptr;
PGconn* g_pgconn = nullptr;
// From --sides=: interleaved and alone, interleaved only, or alone only; read by RunSides and
// RunReplayed.
Sides g_sides = Sides::Both;
// PostgreSQL: the raw transaction's BEGIN, due to go with its first statement that is not a plain read, as the
// data layer sends it; RawCommit sends nothing while it is still due.
bool g_beginDue = false;

// A SELECT with no locking clause and no INTO: what the data layer runs ahead of its BEGIN.
bool PlainRead(const std::string& sql) {
  std::string up;
  up.reserve(sql.size());
  for (char c : sql) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Leading blanks and opening parentheses are skipped, so '(SELECT ...) UNION ...' counts as a
  // SELECT; the clause tests search the whole upper-cased text.
  const size_t b = up.find_first_not_of(" \t\n(");
  if (b == std::string::npos || up.compare(b, 6, "SELECT") != 0) return false;
  for (const char* k : {" FOR UPDATE", " FOR SHARE", " FOR NO KEY", " FOR KEY", " INTO "})
    if (up.find(k) != std::string::npos) return false;
  return true;
}

// One text on the raw PostgreSQL connection, with the transaction's BEGIN in front of it when due: one round
// trip, as the data layer sends its BEGIN in the text of the statement that begins the transaction.
PGresult* PgText(const std::string& sql) {
  // Clearing the flag first sends the BEGIN once per RawBegin; plain reads before it run outside
  // the transaction. PQexec returns the last statement's result, so the caller sees its own
  // statement's status.
  if (g_beginDue && !PlainRead(sql)) {
    g_beginDue = false;
    return PQexec(g_pgconn, ("BEGIN; " + sql).c_str());
  }
  return PQexec(g_pgconn, sql.c_str());
}

// A prepared statement on the raw PostgreSQL connection; with the BEGIN due, both in one pipeline with one sync,
// as the data layer sends a statement with parameters that begins its transaction.
PGresult* PgPrepared(const std::string& name, const std::string& sql, const std::vector<const char*>& values) {
  const int n = static_cast<int>(values.size());
  // No BEGIN due, or a plain read: one ordinary prepared execution.
  if (!g_beginDue || PlainRead(sql)) return PQexecPrepared(g_pgconn, name.c_str(), n, values.data(), nullptr, nullptr, 0);
  g_beginDue = false;
  if (PQenterPipelineMode(g_pgconn) != 1 ||
      PQsendQueryParams(g_pgconn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1 ||
      PQsendQueryPrepared(g_pgconn, name.c_str(), n, values.data(), nullptr, nullptr, 0) != 1 ||
      PQpipelineSync(g_pgconn) != 1)
    Die(std::string("PostgreSQL pipeline: ") + PQerrorMessage(g_pgconn));
  // Results arrive in order: BEGIN's, a null ending it, the statement's, a null ending that, then
  // the sync marker; each loop below drains one of these stages.
  PGresult* begin = PQgetResult(g_pgconn);
  const bool begun = PQresultStatus(begin) == PGRES_COMMAND_OK;
  std::string err = PQresultErrorMessage(begin);
  PQclear(begin);
  while (PGresult* more = PQgetResult(g_pgconn)) PQclear(more);
  // The statement's result goes to the caller, who checks its status and clears it.
  PGresult* r = PQgetResult(g_pgconn);
  while (PGresult* more = PQgetResult(g_pgconn)) PQclear(more);
  // Reads up to the PGRES_PIPELINE_SYNC marker; pipeline mode can be left only once nothing is
  // pending.
  for (PGresult* s = PQgetResult(g_pgconn); s; s = PQgetResult(g_pgconn)) {
    const bool sync = PQresultStatus(s) == PGRES_PIPELINE_SYNC;
    PQclear(s);
    if (sync) break;
  }
  if (PQexitPipelineMode(g_pgconn) != 1) Die(std::string("PostgreSQL pipeline: ") + PQerrorMessage(g_pgconn));
  if (!begun) Die("PostgreSQL: " + err + " in BEGIN");
  return r;
}

// A key's value in a connection string of the data layer ("Key=value;...").
std::string Value(const std::string& cs, const std::string& key) {
  // Splits at ';', then at the first '='; the key must match exactly, case included. E.g.
  // 'Host=h;Port=7' with key 'Port' gives '7', and an absent key gives ''.
  for (size_t p = 0; p < cs.size();) {
    size_t e = cs.find(';', p);
    if (e == std::string::npos) e = cs.size();
    const std::string pair = cs.substr(p, e - p);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == key) return pair.substr(eq + 1);
    p = e + 1;
  }
  return {};
}

void Install() {
  // A fresh folder per run holds the SQLite files and the configuration and log that Config and
  // WriteConfig point at.
  g_dir = install::MakeTemporaryFolder(std::string("zeqo-") + g_name + "-");
  install::Enter(g_dir, Libraries());
  if (g_pg) {
    // The server's connection string comes only from the environment; without it the run stops.
    const char* pg = std::getenv("ZEQO_TEST_PG");
    if (!pg || !*pg) Die("--engine=pg needs ZEQO_TEST_PG");
    g_pgServer = pg;
    // The process id keeps concurrent runs on one server apart: program 'x' as process 42 gets
    // schema 'zx_42'.
    g_schema = std::string("z") + g_name + "_" + std::to_string(::getpid());
    auto admin = ado::Connection::New();
    admin->Open(com::Variant(g_pgServer));
    admin->Execute("CREATE SCHEMA " + g_schema);
    if (g_ownCommon) admin->Execute("CREATE SCHEMA " + g_schema + "_c");
    admin->Close();
    g_product = g_pgServer + ";Schema=" + g_schema;
    // Schema is the connection string's last key, so appending '_c' to the product string names
    // the '_c' schema created above.
    g_common = g_ownCommon ? g_product + "_c" : g_product;
  } else {
    // On SQLite product and common data live in separate files; RawOpen opens the same quor.db.
    g_product = "Provider=SQLite;Data Source=" + g_dir + "/quor.db";
    g_common = "Provider=SQLite;Data Source=" + g_dir + "/common.db";
  }
  install::CreateProductDatabase(g_product);
  g_layer = ado::Connection::New();
  g_layer->Open(com::Variant(g_product));
}

void RawClose() {
  if (g_sqlite) sqlite3_close(g_sqlite);
  if (g_pgconn) PQfinish(g_pgconn);
  g_sqlite = nullptr;
  g_pgconn = nullptr;
}

void Uninstall() {
  // The raw connection closes first; the schemas are then dropped through the layer's connection,
  // which is closed only afterwards.
  RawClose();
  // ZEQO_BENCH_KEEP leaves the PostgreSQL schemas in place; the folder is removed either way, its
  // errors collected in ec and ignored.
  if (g_pg && !std::getenv("ZEQO_BENCH_KEEP")) {
    if (g_ownCommon) Exec("DROP SCHEMA " + g_schema + "_c CASCADE");
    Exec("DROP SCHEMA " + g_schema + " CASCADE");
  }
  g_layer->Close();
  ado::ClosePooledSessions();
  install::Leave();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
}

// One child process per engine and size, with the arguments given.
int RunEach(int argc, char** argv, const Program& program) {
  // SQLite always; PostgreSQL too when ZEQO_TEST_PG is set and the program is not limited to
  // SQLite.
  std::vector<std::string> engines{"sqlite"};
  const char* pg = std::getenv("ZEQO_TEST_PG");
  if (!program.sqliteOnly && pg && *pg) engines.push_back("pg");
  // One flag per listed size, e.g. size 'rows' with sizes {10, 100} gives '--rows=10' and
  // '--rows=100'; with no sizes one empty entry still yields one child per engine.
  std::vector<std::string> sizes;
  for (int64_t n : program.sizes) sizes.push_back(std::string("--") + program.size + "=" + std::to_string(n));
  if (sizes.empty()) sizes.emplace_back();
  int rc = 0;
  for (const auto& engine : engines)
    for (const auto& size : sizes) {
      // The harness's flags come before the caller's arguments, and Main reads flags in order, so
      // a size given by the caller overrides the listed one.
      std::vector<std::string> args{argv[0], "--engine=" + engine};
      if (!size.empty()) args.push_back(size);
      for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
      std::vector<char*> cargs;
      for (auto& a : args) cargs.push_back(a.data());
      cargs.push_back(nullptr);
      pid_t pid;
      // A failed spawn ends everything with 2; a child that fails or crashes only sets the result
      // to 1, and the remaining children still run.
      if (posix_spawn(&pid, argv[0], nullptr, nullptr, cargs.data(), environ) != 0) return 2;
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
    }
  return rc;
}

int TraceConnection(sqlite3* db, char**, const void*);

// Wall time of one call in microseconds on the steady clock.
double Timed(const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int Main(int argc, char** argv, const Program& program) {
  g_name = program.name;
  // Flags this harness does not take pass on to the benchmark library, argv[0] first as it
  // expects.
  std::vector<char*> rest{argv[0]};
  std::string engine;
  // Empty when the program has no size flag, so no argument is taken as one.
  const std::string sizeFlag = program.size ? std::string("--") + program.size + "=" : std::string();
  bool sized = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--engine=", 0) == 0) {
      engine = a.substr(9);
    } else if (a == "--common=own") {
      g_ownCommon = true;
    } else if (a.rfind("--sides=", 0) == 0) {
      const std::string v = a.substr(8);
      if (v == "both") g_sides = Sides::Both;
      else if (v == "paired") g_sides = Sides::Paired;
      else if (v == "alone") g_sides = Sides::Alone;
      else Die("use --sides=both|paired|alone");
    } else if (!sizeFlag.empty() && a.rfind(sizeFlag, 0) == 0) {
      g_size = std::stoll(a.substr(sizeFlag.size()));
      sized = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  // No engine: this is the parent, which only spawns the per-engine children.
  if (engine.empty()) return RunEach(argc, argv, program);
  if (engine != "sqlite" && (engine != "pg" || program.sqliteOnly))
    Die(program.sqliteOnly ? "use --engine=sqlite" : "use --engine=sqlite|pg");
  g_pg = engine == "pg";
  if (!sized && !program.sizes.empty()) g_size = program.sizes.front();
  if (program.size && g_size < program.leastSize)
    Die(sizeFlag + "N needs N >= " + std::to_string(program.leastSize));
  int n = static_cast<int>(rest.size());
  // Initialize may take the flags it knows out of rest and updates n.
  benchmark::Initialize(&n, rest.data());
  // Registered before Install opens any SQLite connection, so every connection opened afterwards,
  // the layer's included, gets the statement trace.
  if (!g_pg) sqlite3_auto_extension(reinterpret_cast<void (*)()>(&TraceConnection));
  Install();
  // Order matters: setup after installation, then the benchmark hook, then either the program's
  // own run or the registered benchmarks, and teardown before Uninstall removes the database.
  if (program.setup) program.setup();
  if (program.benchmarks) program.benchmarks();
  if (program.run) program.run();
  else benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (program.teardown) program.teardown();
  Uninstall();
  return 0;
}

void Die(const std::string& why) {
  // Exits with status 2, which RunEach counts as a failed child.
  std::fprintf(stderr, "%s: %s\n", g_name, why.c_str());
  std::exit(2);
}

bool Pg() { return g_pg; }
const char* EngineName() { return g_pg ? "PostgreSQL" : "SQLite"; }
int64_t Size() { return g_size; }
const std::string& Dir() { return g_dir; }
const std::string& Product() { return g_product; }
const std::string& Common() { return g_common; }
bool OwnCommon() { return g_ownCommon; }
Sides SidesMode() { return g_sides; }

install::Configuration Config() {
  install::Configuration c;
  c.installDirectory = g_dir;
  c.logFile = install::LogPath(g_dir);
  c.product = g_product;
  c.productSettings.commandTimeout = 120;
  return c;
}

void WriteConfig(const install::Configuration& config) {
  install::WriteConfiguration(install::ConfigPath(g_dir), config);
}

const std::shared_ptr<ado::Connection>& Layer() { return g_layer; }
void Exec(const std::string& sql) { g_layer->Execute(sql); }

// A FROM clause giving column i from 0 to count-1, e.g. count 3 gives rows 0, 1 and 2:
// generate_series on PostgreSQL, a recursive CTE on SQLite that stops once i reaches count-1.
std::string Numbers(int64_t count) {
  const std::string to = std::to_string(count - 1);
  return g_pg ? " FROM generate_series(0, " + to + ") AS s(i)"
              : " FROM (WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < " + to +
                    ") SELECT i FROM s) AS s";
}

std::string Day(int y, int m, int d) { return ado::FormatDateLiteral(com::Date::FromParts(y, m, d)); }

// PostgreSQL takes the layer's date literal; for SQLite the date's value v becomes round((v +
// 2415018.5) * 86400) / 86400, i.e. rounded to whole seconds, printed with ten decimals.
std::string RawDate(com::Date d) {
  if (g_pg) return ado::FormatDateLiteral(d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10f", std::round((d.value + 2415018.5) * 86400.0) / 86400.0);
  return buf;
}

// Any open raw connection is closed first, so calling this again starts a fresh session.
void RawOpen() {
  RawClose();
  if (g_pg) {
    // The conninfo is rebuilt from the layer's connection-string keys, and options sets
    // search_path so unqualified names resolve in this run's schema.
    const std::string conninfo = "host=" + Value(g_pgServer, "Host") + " port=" + Value(g_pgServer, "Port") +
                                 " dbname=" + Value(g_pgServer, "Database") + " user=" +
                                 Value(g_pgServer, "User ID") + " password=" + Value(g_pgServer, "Password") +
                                 " options='-c search_path=" + g_schema + "'";
    g_pgconn = PQconnectdb(conninfo.c_str());
    if (PQstatus(g_pgconn) != CONNECTION_OK) Die(std::string("PostgreSQL: ") + PQerrorMessage(g_pgconn));
    RawExec("SET client_min_messages = warning");
    RawExec("SET jit = off");  // as the layer's sessions run
  } else {
    if (sqlite3_open((g_dir + "/quor.db").c_str(), &g_sqlite) != SQLITE_OK) Die("cannot open the SQLite file");
    // The journal settings the SQLite provider uses.
    RawExec("PRAGMA journal_mode=TRUNCATE; PRAGMA synchronous=OFF; PRAGMA busy_timeout=60000");
  }
}

void RawExec(const std::string& sql) {
  if (g_pg) {
    PGresult* r = PgText(sql);
    const auto st = PQresultStatus(r);
    std::string err = PQresultErrorMessage(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Die("PostgreSQL: " + err);
  } else {
    char* err = nullptr;
    if (sqlite3_exec(g_sqlite, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string e = err ? err : "?";
      sqlite3_free(err);
      Die("SQLite: " + e);
    }
  }
}

// Counts rows, touching each field so the read is not optimized away; maxRows 0 means all.
// PostgreSQL fetches the whole result before the limit applies, SQLite stops stepping at it.
int64_t RawQuery(const std::string& sql, int64_t maxRows) {
  int64_t rows = 0;
  if (g_pg) {
    PGresult* r = PgText(sql);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) Die(std::string("PostgreSQL: ") + PQresultErrorMessage(r));
    for (int i = 0; i < PQntuples(r) && (maxRows == 0 || rows < maxRows); ++i, ++rows)
      for (int f = 0; f < PQnfields(r); ++f) benchmark::DoNotOptimize(PQgetvalue(r, i, f));
    PQclear(r);
  } else {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(g_sqlite, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(g_sqlite));
    while ((maxRows == 0 || rows < maxRows) && sqlite3_step(st) == SQLITE_ROW) {
      for (int f = 0; f < sqlite3_column_count(st); ++f) benchmark::DoNotOptimize(sqlite3_column_value(st, f));
      ++rows;
    }
    sqlite3_finalize(st);
  }
  return rows;
}

// Every row as strings; a NULL field reads as '' on SQLite, as PQgetvalue gives it on PostgreSQL.
std::vector<std::vector<std::string>> RawRows(const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  if (g_pg) {
    PGresult* r = PgText(sql);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) Die(std::string("PostgreSQL: ") + PQresultErrorMessage(r));
    for (int i = 0; i < PQntuples(r); ++i) {
      out.emplace_back();
      for (int f = 0; f < PQnfields(r); ++f) out.back().emplace_back(PQgetvalue(r, i, f));
    }
    PQclear(r);
  } else {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(g_sqlite, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(g_sqlite));
    while (sqlite3_step(st) == SQLITE_ROW) {
      out.emplace_back();
      for (int f = 0; f < sqlite3_column_count(st); ++f) {
        const unsigned char* text = sqlite3_column_text(st, f);
        out.back().emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    }
    sqlite3_finalize(st);
  }
  return out;
}

// PostgreSQL's catalog holds unquoted names in lower case, hence the lowered table name; names
// come back upper-cased so callers match them against upper-case keys.
std::vector<std::string> Columns(const std::string& table) {
  std::vector<std::string> out;
  std::string lower;
  for (char c : table) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto rows = g_pg ? RawRows("SELECT column_name FROM information_schema.columns WHERE table_schema = '" +
                                   g_schema + "' AND table_name = '" + lower + "' ORDER BY ordinal_position")
                         : RawRows("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
  for (const auto& row : rows) {
    std::string name;
    for (char c : row.at(0)) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back(name);
  }
  // No columns at all is taken as a missing table and stops the run.
  if (out.empty()) Die("no columns of " + table);
  return out;
}

// An INSERT ... SELECT copying the matching rows into the same table: columns in left are omitted,
// columns in values take the given SQL expression (keys upper-case), the rest are copied. E.g.
// columns A, B, C with values {B: 0} and left {C} give 'INSERT INTO T (A, B) SELECT A, 0 FROM T
// WHERE w'.
std::string CopyRows(const std::string& table, const std::string& where,
                     const std::unordered_map<std::string, std::string>& values, const std::vector<std::string>& left) {
  std::string into, from;
  for (const auto& c : Columns(table)) {
    if (std::find(left.begin(), left.end(), c) != left.end()) continue;
    const auto v = values.find(c);
    into += (into.empty() ? "" : ", ") + c;
    from += (from.empty() ? "" : ", ") + (v == values.end() ? c : v->second);
  }
  return "INSERT INTO " + table + " (" + into + ") SELECT " + from + " FROM " + table + " WHERE " + where;
}

// Moves the header's lines from status 20 to 25, unless the partner already has a status-25 line
// for the same product with SHIPFMADDR, COMMCODE and ADMINOFFICE null whose period overlaps:
// starting no later than this line and not expired by its start, or starting after it but no later
// than its expiry.
std::string ActivateLines(int64_t header, int64_t partner) {
  return "UPDATE CONTRACTLINE SET LINESTATUS = 25 WHERE CONTRACTHEADERID = " + std::to_string(header) +
         " AND LINESTATUS = 20 AND NOT EXISTS (SELECT 1 FROM CONTRACTLINE AS L INNER JOIN CONTRACTHEADER AS H ON "
         "H.CONTRACTHEADERID = L.CONTRACTHEADERID WHERE L.LINESTATUS = 25 AND H.BUSINESSPARTNERID = " +
         std::to_string(partner) +
         " AND L.SHIPFMADDR IS NULL AND L.PRODID = CONTRACTLINE.PRODID AND L.COMMCODE IS NULL AND L.ADMINOFFICE IS "
         "NULL AND ((L.EFFECTIVEDATE <= CONTRACTLINE.EFFECTIVEDATE AND (L.EXPIRYDATE >= CONTRACTLINE.EFFECTIVEDATE OR "
         "L.EXPIRYDATE IS NULL)) OR (L.EFFECTIVEDATE > CONTRACTLINE.EFFECTIVEDATE AND L.EFFECTIVEDATE <= "
         "CONTRACTLINE.EXPIRYDATE)))";
}

// Copies header from's lines, prices and schedules under the header given by the SQL expression
// to; the lines become status 5, ORIGIN 1, starting at effective with no expiry. All three keep
// CONTRACTLINEID, so prices and schedules stay linked to the copied lines.
void CopyLines(int64_t from, const std::string& to, const std::string& effective) {
  const std::string source = "CONTRACTHEADERID = " + std::to_string(from);
  RawExec(CopyRows("CONTRACTLINE", source,
                   {{"CONTRACTHEADERID", to}, {"ORIGIN", "1"}, {"LINESTATUS", "5"}, {"EFFECTIVEDATE", effective},
                    {"EXPIRYDATE", "NULL"}, {"LINEAMOUNT", "QUANTITY * PRICE"}},
                   {"ORIGINDOCNO", "ORIGINDOCLINENO", "CALLEDQUANTITY", "INVOICEDQUANTITY", "CALLEDAMOUNT",
                    "INVOICEDAMOUNT", "RFQGENERATED"}));
  RawExec("INSERT INTO CONTRACTPRICE (CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, PRICE) SELECT " + to +
          ", CONTRACTLINEID, QUANTITY, PRICE FROM CONTRACTPRICE WHERE " + source);
  RawExec("INSERT INTO CONTRACTDELSCHEDULE (CONTRACTHEADERID, CONTRACTLINEID, DELIVERYDATE, QUANTITY) SELECT " + to +
          ", CONTRACTLINEID, DELIVERYDATE, QUANTITY FROM CONTRACTDELSCHEDULE WHERE " + source);
}

// Three ordered queries over lines, prices and schedules whose header satisfies the suffix where,
// e.g. ' = 5'; CONTRACTHEADERID is left out of the line columns so copies under different headers
// compare equal.
std::vector<std::string> CopyChecks(const std::string& where) {
  std::string lines;
  for (const auto& c : Columns("CONTRACTLINE"))
    if (c != "CONTRACTHEADERID") lines += (lines.empty() ? "" : ", ") + c;
  return {"SELECT " + lines + " FROM CONTRACTLINE WHERE CONTRACTHEADERID" + where + " ORDER BY CONTRACTLINEID",
          "SELECT CONTRACTLINEID, QUANTITY, PRICE FROM CONTRACTPRICE WHERE CONTRACTHEADERID" + where +
              " ORDER BY CONTRACTLINEID, QUANTITY",
          "SELECT CONTRACTLINEID, DELIVERYDATE, QUANTITY FROM CONTRACTDELSCHEDULE WHERE CONTRACTHEADERID" + where +
              " ORDER BY CONTRACTLINEID, DELIVERYDATE"};
}

// On PostgreSQL prepared on the server under a process-wide name zb1, zb2, ... with no parameter
// types, so the server infers them.
RawPrepared::RawPrepared(std::string sql) : sql_(std::move(sql)) {
  static int counter = 0;
  if (g_pg) {
    name_ = "zb" + std::to_string(++counter);
    PGresult* r = PQprepare(g_pgconn, name_.c_str(), sql_.c_str(), 0, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string err = PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) Die("PostgreSQL: " + err + " in " + sql_);
  } else {
    // $N as SQLite's ?N, so that a value named twice or out of order binds by its number.
    std::string text;
    // $2 becomes ?2, bound at index 2, the index RunPrepared gives values[1].
    for (size_t i = 0; i < sql_.size(); ++i) text += sql_[i] == '$' ? '?' : sql_[i];
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(g_sqlite, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      Die(std::string("SQLite: ") + sqlite3_errmsg(g_sqlite) + " in " + sql_);
    stmt_ = st;
  }
}

// Members are swapped, so the moved-from object holds what this one held and frees that instead of
// the moved statement.
RawPrepared::RawPrepared(RawPrepared&& other) noexcept { *this = std::move(other); }

RawPrepared& RawPrepared::operator=(RawPrepared&& other) noexcept {
  std::swap(sql_, other.sql_);
  std::swap(name_, other.name_);
  std::swap(stmt_, other.stmt_);
  return *this;
}

RawPrepared::~RawPrepared() {
  // Each release is skipped once RawClose has nulled its connection.
  if (stmt_ && g_sqlite) sqlite3_finalize(static_cast<sqlite3_stmt*>(stmt_));
  if (!name_.empty() && g_pgconn) {
    PGresult* r = PQexec(g_pgconn, ("DEALLOCATE " + name_).c_str());
    PQclear(r);
  }
}

namespace {

// A parameter's text on PostgreSQL; %.17g carries every double through text unchanged. NULL's ''
// is never sent, as RunPrepared passes a null pointer.
std::string ValueText(const RawValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return {};
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    return buf;
  }
  return std::get<std::string>(v);
}

// Runs a prepared statement; row(fields) is called for each row read, up to maxRows (0: all).
template <typename Row>
int64_t RunPrepared(const std::string& name, void* stmt, const std::string& sql, const std::vector<RawValue>& values,
                    int64_t maxRows, Row row) {
  int64_t rows = 0;
  if (g_pg) {
    // texts owns the strings that ptrs points into until the execution returns.
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const auto& v : values) texts.push_back(ValueText(v));
    std::vector<const char*> ptrs;
    for (size_t i = 0; i < texts.size(); ++i)
      ptrs.push_back(std::holds_alternative<std::monostate>(values[i]) ? nullptr : texts[i].c_str());
    // May carry a due BEGIN in the same pipeline.
    PGresult* r = PgPrepared(name, sql, ptrs);
    const auto st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      std::string err = PQresultErrorMessage(r);
      PQclear(r);
      Die("PostgreSQL: " + err + " in " + sql);
    }
    for (int i = 0; i < PQntuples(r) && (maxRows == 0 || rows < maxRows); ++i, ++rows) {
      std::vector<const char*> fields;
      for (int f = 0; f < PQnfields(r); ++f) fields.push_back(PQgetvalue(r, i, f));
      row(fields);
    }
    PQclear(r);
    return rows;
  }
  auto* st = static_cast<sqlite3_stmt*>(stmt);
  // values[i] binds at index i + 1, the ?N that $N became.
  for (size_t i = 0; i < values.size(); ++i) {
    const int n = static_cast<int>(i + 1);
    if (std::holds_alternative<std::monostate>(values[i])) sqlite3_bind_null(st, n);
    else if (const auto* v = std::get_if<int64_t>(&values[i])) sqlite3_bind_int64(st, n, *v);
    else if (const auto* d = std::get_if<double>(&values[i])) sqlite3_bind_double(st, n, *d);
    else {
      const auto& t = std::get<std::string>(values[i]);
      // SQLITE_TRANSIENT makes SQLite copy the text, as t belongs to the caller.
      sqlite3_bind_text(st, n, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
  }
  int rc = SQLITE_DONE;
  // rc keeps the last step's code; stopping at maxRows leaves it SQLITE_ROW, hence the error test
  // only for unlimited runs.
  while ((maxRows == 0 || rows < maxRows) && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<const char*> fields;
    for (int f = 0; f < sqlite3_column_count(st); ++f)
      fields.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, f)));
    row(fields);
    ++rows;
  }
  if (maxRows == 0 && rc != SQLITE_DONE) {
    std::string err = sqlite3_errmsg(g_sqlite);
    sqlite3_reset(st);
    Die("SQLite: " + err + " in " + sql);
  }
  // Reset after every run so the statement can be bound and stepped again on the next call.
  sqlite3_reset(st);
  return rows;
}

}  // namespace

int64_t RawPrepared::Query(const std::vector<RawValue>& values, int64_t maxRows) const {
  return RunPrepared(name_, stmt_, sql_, values, maxRows, [](const std::vector<const char*>& fields) {
    for (const char* f : fields) benchmark::DoNotOptimize(f);
  });
}

// The first row's fields as strings, NULL as ''; empty when there is no row.
std::vector<std::string> RawPrepared::Row(const std::vector<RawValue>& values) const {
  std::vector<std::string> out;
  RunPrepared(name_, stmt_, sql_, values, 1, [&](const std::vector<const char*>& fields) {
    for (const char* f : fields) out.emplace_back(f ? f : "");
  });
  return out;
}

std::vector<std::vector<std::string>> RawPrepared::All(const std::vector<RawValue>& values) const {
  std::vector<std::vector<std::string>> out;
  RunPrepared(name_, stmt_, sql_, values, 0, [&](const std::vector<const char*>& fields) {
    out.emplace_back();
    for (const char* f : fields) out.back().emplace_back(f ? f : "");
  });
  return out;
}

// On PostgreSQL nothing is sent yet: the first statement that is not a plain read carries the
// BEGIN. On SQLite BEGIN IMMEDIATE takes the write lock at once rather than at the first write.
void RawBegin(bool writes) {
  if (g_pg) g_beginDue = true;
  else RawExec(writes ? "BEGIN IMMEDIATE" : "BEGIN");
}

void RawCommit() {
  if (g_pg && g_beginDue) {
    g_beginDue = false;  // only plain reads: nothing was begun
    return;
  }
  RawExec("COMMIT");
}

namespace {

// Where TraceStatement records; CaptureEach sets it for the span of one call, null otherwise.
Captured* g_capture = nullptr;

// Only the layer's statements are recorded, not the raw connection's. text has the bound values
// written in, shape is the statement as prepared; when expansion gives null the shape stands for
// both.
int TraceStatement(unsigned, void*, void* p, void*) {
  auto* st = static_cast<sqlite3_stmt*>(p);
  if (!g_capture || sqlite3_db_handle(st) == g_sqlite) return 0;
  char* text = sqlite3_expanded_sql(st);
  g_capture->text.emplace_back(text ? text : sqlite3_sql(st));
  g_capture->shape.emplace_back(sqlite3_sql(st));
  sqlite3_free(text);
  return 0;
}

// Every SQLite connection the process opens from now on traces its statements (the data layer loads the same
// libsqlite3).
int TraceConnection(sqlite3* db, char**, const void*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, TraceStatement, nullptr);
  return SQLITE_OK;
}

// Session control the raw side's own transaction replaces.
bool Control(const std::string& sql) {
  // Only the first 16 characters, upper-cased, are tested; '--' drops statements that start with a
  // comment.
  std::string head;
  for (char c : sql.substr(0, 16)) head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* k : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE", "PRAGMA", "ATTACH", "DETACH",
                        "--"})
    if (head.rfind(k, 0) == 0) return true;
  return false;
}

// The values of shape's ?N parameters, read from the same statement expanded.
std::vector<RawValue> Values(const std::string& shape, const std::string& text) {
  std::vector<RawValue> out;
  // s walks shape and t walks text in step: they agree character for character except where a
  // placeholder in shape stands for a literal in text.
  size_t s = 0, t = 0;
  bool quoted = false;
  while (s < shape.size() && t < text.size()) {
    const char c = shape[s];
    // Quotes are tracked in shape so a '?' inside a string literal is not a placeholder.
    if (c == '\'') quoted = !quoted;
    if (quoted || c != '?') {
      ++s;
      ++t;
      continue;
    }
    ++s;
    size_t digits = s;
    while (digits < shape.size() && std::isdigit(static_cast<unsigned char>(shape[digits]))) ++digits;
    // ?N gives index N-1, a bare ? the next free one. E.g. shape 'A = ?2 AND B = ?1' with text 'A
    // = 'x' AND B = 7' gives [7, x].
    const size_t index = s == digits ? out.size() : std::stoul(shape.substr(s, digits - s)) - 1;
    s = digits;
    RawValue v;
    // A quoted literal ends at a single quote; a doubled quote stands for one.
    if (text[t] == '\'') {
      std::string value;
      for (++t; t < text.size(); ++t) {
        if (text[t] == '\'') {
          if (t + 1 < text.size() && text[t + 1] == '\'') {
            value += '\'';
            ++t;
            continue;
          }
          ++t;
          break;
        }
        value += text[t];
      }
      v = value;
    } else {
      // Otherwise the literal spans letters, digits, '.', '-' and '+': NULL, a real when it holds
      // '.', 'e' or 'E', else an integer; '-3' gives -3 and '2.5' gives 2.5.
      size_t e = t;
      while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '.' ||
                                 text[e] == '-' || text[e] == '+'))
        ++e;
      const std::string lit = text.substr(t, e - t);
      t = e;
      if (lit == "NULL") v = std::monostate{};
      else if (lit.find_first_of(".eE") != std::string::npos) v = std::stod(lit);
      else v = static_cast<int64_t>(std::stoll(lit));
    }
    // Numbers out of order grow the vector first; gaps keep default values until filled.
    if (out.size() <= index) out.resize(index + 1);
    out[index] = v;
  }
  return out;
}

}  // namespace

namespace {

// Runs a text through PgText and hands the result to the caller to clear; any status other than
// rows or command-ok ends the run.
PGresult* PgRun(const std::string& sql) {
  PGresult* r = PgText(sql);
  const auto st = PQresultStatus(r);
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
    std::string err = PQresultErrorMessage(r);
    PQclear(r);
    Die("PostgreSQL: " + err + " in " + sql);
  }
  return r;
}

// The first field of the first row, or '' for no row or NULL.
std::string PgValue(const std::string& sql) {
  PGresult* r = PgRun(sql);
  std::string v = PQntuples(r) > 0 && !PQgetisnull(r, 0, 0) ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  return v;
}

std::string g_pgLog;  // the server log's path; "-" when it cannot be read

// Switches the server's statement log on or off and waits until this session sees the change (the other
// sessions take it on with their next statement after the signal, which comes with it).
void PgLogStatements(bool on) {
  // ALTER SYSTEM changes the stored setting; pg_reload_conf signals the reload.
  PQclear(PgRun(on ? "ALTER SYSTEM SET log_statement = 'all'" : "ALTER SYSTEM RESET log_statement"));
  PQclear(PgRun("SELECT pg_reload_conf()"));
  // Polls up to 200 times 5 ms, one second, then waits 50 ms more for the other sessions.
  for (int i = 0; i < 200 && (PgValue("SHOW log_statement") == "all") != on; ++i) ::usleep(5000);
  ::usleep(50000);
}

// A literal of the server log's parameter list ('text' with quotes doubled, or NULL) at p, moved past.
RawValue PgLiteral(const std::string& s, size_t& p) {
  // E.g. the input 'it''s' yields it's with p past the closing quote; anything else yields '' with
  // p unmoved.
  if (s.compare(p, 4, "NULL") == 0) {
    p += 4;
    return std::monostate{};
  }
  std::string v;
  if (p < s.size() && s[p] == '\'') {
    for (++p; p < s.size(); ++p) {
      if (s[p] == '\'') {
        if (p + 1 < s.size() && s[p + 1] == '\'') {
          v += '\'';
          ++p;
          continue;
        }
        ++p;
        break;
      }
      v += s[p];
    }
  }
  return v;
}

std::string SqlLiteral(const RawValue& v) {
  // PgLiteral yields only NULL or strings, so std::get<std::string> holds for every value
  // PgStatements passes here.
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  std::string out = "'";
  for (char c : std::get<std::string>(v)) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The statements of one simple-query text, split at the semicolons outside quotes.
std::vector<std::string> SplitStatements(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : text) {
    // Each quote flips the state, so a doubled quote inside a literal flips it twice and leaves it
    // unchanged.
    if (c == '\'') quoted = !quoted;
    if (c == ';' && !quoted) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  // Blank pieces, such as after a trailing ';', are dropped and leading blanks trimmed.
  std::vector<std::string> kept;
  for (auto& sql : out) {
    const size_t b = sql.find_first_not_of(" \t\n");
    if (b != std::string::npos) kept.push_back(sql.substr(b));
  }
  return kept;
}

// Session statements replay leaves out, tested on the first 24 upper-cased characters; 'SET '
// keeps its space so only the SET statement matches.
bool PgControl(const std::string& sql) {
  std::string head;
  for (char c : sql.substr(0, 24)) head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* k : {"RESET", "DISCARD", "SET ", "SHOW", "PREPARE TRANSACTION", "COMMIT PREPARED",
                        "ROLLBACK PREPARED", "DEALLOCATE"})
    if (head.rfind(k, 0) == 0) return true;
  return false;
}

// The statements of the sessions other than the raw one in the log from offset on.
Captured PgStatements(const std::string& log) {
  Captured out;
  // The raw connection's backend pid, to skip its own lines, among them PgCapture's size and SHOW
  // queries.
  const std::string self = std::to_string(PQbackendPID(g_pgconn));
  struct Entry {
    std::string pid, kind, text;
  };
  std::vector<Entry> entries;
  size_t p = 0;
  while (p < log.size()) {
    size_t e = log.find('\n', p);
    if (e == std::string::npos) e = log.size();
    const std::string line = log.substr(p, e - p);
    p = e + 1;
    // "<date> <time> <zone> [<pid>] <KIND>:  <text>", or a further line of the entry before.
    const size_t lb = line.find(" ["), rb = line.find("] ");
    // A head line starts with a four-digit year and '-' and holds a bracketed pid; any other line
    // continues the entry before and is appended to it.
    const bool head = line.size() > 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[4] == '-' &&
                      lb != std::string::npos && rb != std::string::npos && lb < rb;
    if (!head) {
      if (!entries.empty()) entries.back().text += "\n" + line;
      continue;
    }
    // The kind, e.g. LOG or DETAIL, ends at a colon followed by two spaces.
    const size_t colon = line.find(":  ", rb);
    if (colon == std::string::npos) continue;
    entries.push_back({line.substr(lb + 2, rb - lb - 2), line.substr(rb + 2, colon - rb - 2), line.substr(colon + 3)});
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& en = entries[i];
    // Only other sessions' LOG entries are statements; a DETAIL entry is read together with the
    // execute entry before it.
    if (en.pid == self || en.kind != "LOG") continue;
    if (en.text.rfind("statement: ", 0) == 0) {
      // A simple-query entry may hold several statements; each is recorded with no values, its
      // text also its shape.
      for (const auto& sql : SplitStatements(en.text.substr(11))) {
        if (PgControl(sql)) continue;
        out.text.push_back(sql);
        out.shape.push_back(sql);
        out.values.emplace_back();
      }
    } else if (en.text.rfind("execute ", 0) == 0) {
      // An extended-protocol entry reads 'execute <name>: <sql>'; the sql with its $N placeholders
      // is the shape.
      const size_t c = en.text.find(": ");
      if (c == std::string::npos) continue;
      const std::string shape = en.text.substr(c + 2);
      std::vector<RawValue> values;
      // The values come from the next entry only when the same session logged it as DETAIL
      // beginning 'parameters: ' in either case.
      if (i + 1 < entries.size() && entries[i + 1].pid == en.pid && entries[i + 1].kind == "DETAIL" &&
          (entries[i + 1].text.rfind("parameters: ", 0) == 0 || entries[i + 1].text.rfind("Parameters: ", 0) == 0)) {
        const std::string& d = entries[i + 1].text;
        // q starts past the 12 characters of 'parameters: '; each ' = ' is followed by one
        // literal, then commas and spaces are skipped. values[k] is taken as $k+1's value, in
        // listed order.
        for (size_t q = 12; q < d.size();) {
          const size_t eq = d.find(" = ", q);
          if (eq == std::string::npos) break;
          q = eq + 3;
          values.push_back(PgLiteral(d, q));
          while (q < d.size() && (d[q] == ',' || d[q] == ' ')) ++q;
        }
      }
      // The text: the values put in place of $N, from the highest number down.
      std::string text = shape;
      // Highest first so $1 is not replaced inside $10: with ten values $10 goes before $1.
      for (size_t k = values.size(); k-- > 0;) {
        const std::string mark = "$" + std::to_string(k + 1);
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
          text.replace(at, mark.size(), SqlLiteral(values[k]));
          at += 1;
        }
      }
      // text, shape and values grow together, one entry per recorded statement.
      if (PgControl(shape)) continue;
      out.text.push_back(text);
      out.shape.push_back(shape);
      out.values.push_back(std::move(values));
    }
  }
  return out;
}

std::vector<Captured> PgCapture(int64_t count, const std::function<void(int64_t)>& before,
                                const std::function<void()>& call) {
  // Found once per process: server.log beside the data directory, or '-' when pg_stat_file, told a
  // missing file is fine, finds none.
  if (g_pgLog.empty()) {
    const std::string data = PgValue("SHOW data_directory");
    const std::string path = fs::path(data).parent_path().string() + "/server.log";
    g_pgLog = PgValue("SELECT CASE WHEN pg_stat_file('" + path + "', true) IS NULL THEN '-' ELSE '" + path + "' END");
  }
  std::vector<Captured> out(static_cast<size_t>(count));
  // Without a readable log the calls still run, with before, but every capture stays empty;
  // RunReplayed then skips the raw sides.
  if (g_pgLog == "-") {
    for (int64_t i = 0; i < count; ++i) {
      if (before) before(i);
      call();
    }
    return out;
  }
  // The log's size, read as text, marks where each call's lines begin and end.
  const std::string size = "(pg_stat_file('" + g_pgLog + "')).size";
  std::vector<std::pair<std::string, std::string>> ranges;
  // Logging goes on once for all the calls and off again even when a call throws.
  PgLogStatements(true);
  try {
    for (int64_t i = 0; i < count; ++i) {
      if (before) {
        before(i);
        ::usleep(20000);  // its statements written to the log before the range begins
      }
      const std::string from = PgValue("SELECT " + size);
      call();
      ::usleep(20000);
      // The end offset is read after a pause that lets the call's last statements reach the log.
      ranges.emplace_back(from, PgValue("SELECT " + size));
    }
  } catch (...) {
    PgLogStatements(false);
    throw;
  }
  PgLogStatements(false);
  for (size_t i = 0; i < ranges.size(); ++i) {
    const auto& [from, to] = ranges[i];
    // Each range is read as pg_read_file(path, from, to - from), the subtraction done by the
    // server: from 1000 and to 1800 read 800 bytes at offset 1000.
    out[i] = PgStatements(
        PgValue("SELECT pg_read_file('" + g_pgLog + "', " + from + ", " + to + " - " + from + ")"));
  }
  return out;
}

// One statement of a replay on the raw connection, every field of every row read.
void RawRun(const std::string& sql) {
  if (!g_pg) {
    // SQLite reads all rows through RawQuery; PostgreSQL goes through PgRun, so the text may carry
    // a due BEGIN.
    RawQuery(sql);
    return;
  }
  PGresult* r = PgRun(sql);
  for (int i = 0; i < PQntuples(r); ++i)
    for (int f = 0; f < PQnfields(r); ++f) benchmark::DoNotOptimize(PQgetvalue(r, i, f));
  PQclear(r);
}

}  // namespace

std::vector<Captured> CaptureEach(int64_t count, const std::function<void(int64_t)>& before,
                                  const std::function<void()>& call) {
  if (g_pg) return PgCapture(count, before, call);
  std::vector<Captured> out(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    // before runs while g_capture is null, so its statements are not recorded; each call records
    // into its own slot.
    if (before) before(i);
    g_capture = &out[static_cast<size_t>(i)];
    try {
      call();
    } catch (...) {
      // Cleared on a throw too, so no later statement writes into out once it is gone.
      g_capture = nullptr;
      throw;
    }
    g_capture = nullptr;
  }
  return out;
}

Captured Capture(const std::function<void()>& call) { return std::move(CaptureEach(1, {}, call).front()); }

void Replay(const Captured& statements) {
  // One raw write transaction around the captured texts, without the layer's control statements it
  // replaces.
  RawBegin(true);
  for (const auto& sql : statements.text)
    if (!Control(sql)) RawRun(sql);
  RawCommit();
}

void ReplayPrepared::operator()(const Captured& statements) {
  RawBegin(true);
  for (size_t i = 0; i < statements.text.size(); ++i) {
    const std::string& shape = statements.shape[i];
    if (Control(shape)) continue;
    const auto read = [](const std::vector<const char*>& fields) {
      for (const char* f : fields) benchmark::DoNotOptimize(f);
    };
    if (g_pg) {
      // A statement without values, from a simple query, runs as its text.
      if (statements.values[i].empty()) {
        RawRun(statements.text[i]);
        continue;
      }
      // Each shape is prepared at most once per object, as zr1, zr2, ...; a failed prepare is kept
      // as an empty name, so the shape runs as text from then on without another try.
      auto found = named_.find(shape);
      if (found == named_.end()) {
        // A shape the server cannot type without the layer's parameter types runs as text.
        std::string n = "zr" + std::to_string(named_.size() + 1);
        PGresult* r = PQprepare(g_pgconn, n.c_str(), shape.c_str(), 0, nullptr);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) n.clear();
        PQclear(r);
        found = named_.emplace(shape, n).first;
      }
      const std::string* name = &found->second;
      if (name->empty()) RawRun(statements.text[i]);
      else RunPrepared(*name, nullptr, shape, statements.values[i], 0, read);
      continue;
    }
    // On SQLite the shape as traced, with its ?N placeholders, is prepared once and bound with
    // values read back from the expanded text.
    void*& stmt = prepared_[shape];
    if (!stmt) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v3(g_sqlite, shape.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        Die(std::string("SQLite: ") + sqlite3_errmsg(g_sqlite) + " in " + shape);
      stmt = st;
    }
    RunPrepared({}, stmt, shape, Values(shape, statements.text[i]), 0, read);
  }
  RawCommit();
}

// Frees each cached statement only while its raw connection is still open.
ReplayPrepared::~ReplayPrepared() {
  for (const auto& [sql, st] : prepared_)
    if (g_sqlite) sqlite3_finalize(static_cast<sqlite3_stmt*>(st));
  for (const auto& [sql, name] : named_)
    if (g_pgconn && !name.empty()) PQclear(PQexec(g_pgconn, ("DEALLOCATE " + name).c_str()));
}

// Of a sorted copy: the middle value, or the mean of the two middle ones, e.g. {3, 1, 4, 2} gives
// 2.5; 0 for no values.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {

// The sides of a paired benchmark: their names in the counters ("component" gives "component_us" and
// "component_alone_us") and calls; the first is the component, the others are set against it.
struct Side {
  const char* name;
  std::function<void()> call;
};

// Writes each side's median, and the component's median divided by each other side's as ratio (the
// first) or ratio_<name>: medians 30 and 10 give 3. At most four sides; sides without timings are
// left out, and a zero median gives ratio 0.
void Ratios(benchmark::State& state, const std::vector<Side>& sides, const std::vector<double> (&t)[4],
            const char* suffix, const char* unit) {
  const double mc = Median(t[0]);
  state.counters[std::string("component") + suffix + unit] = mc;
  for (size_t k = 1; k < sides.size(); ++k) {
    if (t[k].empty()) continue;
    const double m = Median(t[k]);
    state.counters[std::string(sides[k].name) + suffix + unit] = m;
    const std::string ratio = k == 1 ? std::string("ratio") : std::string("ratio_") + sides[k].name;
    state.counters[ratio + suffix] = m > 0 ? mc / m : 0;
  }
}

void RunSides(benchmark::State& state, const std::vector<Side>& sides) {
  std::vector<double> paired[4], alone[4];
  const size_t n = sides.size();
  // Alone: the benchmark loop times only the component.
  if (g_sides == Sides::Alone) {
    for (auto _ : state) alone[0].push_back(Timed(sides[0].call));
  } else {
    // Each iteration times every side once, the first side moving on by one each time: with two
    // sides the order alternates component then raw, raw then component.
    size_t first = 0;
    for (auto _ : state) {
      for (size_t k = 0; k < n; ++k) {
        const size_t side = (first + k) % n;
        paired[side].push_back(Timed(sides[side].call));
      }
      first = (first + 1) % n;
    }
    Ratios(state, sides, paired, "", "_us");
  }
  if (g_sides == Sides::Paired) return;
  // Each side alone, as many calls in a row as the paired run made: no other side's statements, sessions or
  // server processes between two of its calls.
  const auto count = static_cast<size_t>(state.iterations());
  // In Alone mode the component was already timed in the loop, so this starts at the second side.
  for (size_t k = g_sides == Sides::Alone ? 1 : 0; k < n; ++k)
    for (size_t i = 0; i < count; ++i) alone[k].push_back(Timed(sides[k].call));
  Ratios(state, sides, alone, "_alone", "_us");
}

}  // namespace

void RunPaired(benchmark::State& state, const std::function<void()>& component, const std::function<void()>& raw) {
  RunSides(state, {{"component", component}, {"raw", raw}});
}

void RunPaired(benchmark::State& state, const std::function<void()>& component, const std::function<void()>& raw,
               const std::function<void()>& prepared) {
  RunSides(state, {{"component", component}, {"raw", raw}, {"prepared", prepared}});
}

namespace {

// The rows of the check query as the raw connection reads them, to compare.
std::string CheckRows(const std::string& check) {
  // Fields joined with '|' and rows with newlines, so two results compare as one string.
  std::string out;
  for (const auto& row : RawRows(check)) {
    for (const auto& f : row) out += f + "|";
    out += "\n";
  }
  return out;
}

// The set-based statements in one raw write transaction, as the replays run.
void Floor(const std::function<void()>& floor) {
  RawBegin(true);
  floor();
  RawCommit();
}

}  // namespace

void RunReplayed(benchmark::State& state, const Replayed& call) {
  const auto next = [&](int64_t i) {
    if (call.next) call.next(i);
  };
  // The set-based statements must leave what the component leaves.
  if (call.floor && !call.checks.empty()) {
    const auto rows = [&] {
      std::string out;
      for (const auto& check : call.checks) out += CheckRows(check) + "--\n";
      return out;
    };
    // next(0) once, then reset before each run, so both start from the same state and their rows
    // are read over the raw connection.
    next(0);
    call.reset();
    call.component();
    const std::string byComponent = rows();
    call.reset();
    Floor(call.floor);
    const std::string byFloor = rows();
    // At most 2000 characters of each result go into the message.
    if (byComponent != byFloor)
      Die("the set-based statements leave other rows than the component:\n" + byComponent.substr(0, 2000) +
          "\nagainst\n" + byFloor.substr(0, 2000));
  }
  ReplayPrepared prepared;
  // Fixed indexes: 0 component, 1 raw replay, 2 prepared replay, 3 set-based when floor is given;
  // timed picks each side's work by index.
  std::vector<Side> sides{{"component", call.component}, {"raw", {}}, {"prepared", {}}};
  if (call.floor) sides.push_back({"set", {}});
  std::vector<double> paired[4], alone[4];
  // The statements of the calls, captured ahead in runs of up to 50 calls (the server's log switched on once a
  // run), each call from its starting state.
  std::vector<Captured> captures;
  size_t replayed = 0;
  const auto captured = [&](int64_t i) -> const Captured& {
    while (static_cast<int64_t>(captures.size()) <= i) {
      const auto first = static_cast<int64_t>(captures.size());
      // At least the calls missing up to i, at least what remains of max_iterations, at most 50:
      // with max_iterations 120, i 0 captures 50 and i 100 captures the last 20.
      auto more = CaptureEach(
          std::min<int64_t>(50, std::max<int64_t>(i + 1 - first, state.max_iterations - first)),
          [&](int64_t k) {
            // Each captured call starts from the state its timed calls start from: next, then
            // reset.
            next(first + k);
            call.reset();
          },
          call.component);
      for (auto& c : more) {
        // replayed counts non-control statements over every captured call, for the raw_statements
        // average.
        for (const auto& sql : c.text) replayed += Control(sql) ? 0 : 1;
        // ZEQO_BENCH_STATEMENTS prints the first captured call's statements to stderr.
        if (std::getenv("ZEQO_BENCH_STATEMENTS") && captures.empty())
          for (const auto& sql : c.text) std::fprintf(stderr, "%s;\n", sql.c_str());
        captures.push_back(std::move(c));
      }
      // Switching the log back reloads the server's configuration, which each session reads at its next request
      // (about 0.8 ms on the benchmark machine): the raw connection has done so while it waited for the setting,
      // so one untimed call lets the component's sessions do the same before the timed ones.
      if (g_pg && !captures.back().text.empty()) {
        call.reset();
        call.component();
      }
    }
    return captures[static_cast<size_t>(i)];
  };
  // The timed call of a side from the starting state of the i-th call.
  const auto timed = [&](size_t side, int64_t i) -> double {
    // Statements are fetched first, as capturing may run next, reset and the component, which
    // would undo the state set up below.
    const Captured* statements = side == 1 || side == 2 ? &captured(i) : nullptr;
    next(i);
    call.reset();
    switch (side) {
      case 0:
        // Timed gives microseconds; dividing by 1000 gives the milliseconds of the _ms counters.
        return Timed(call.component) / 1000;
      case 1:
        return Timed([&] {
                 Replay(*statements);
                 // rawWork runs inside each raw side's timing, after its statements.
                 if (call.rawWork) call.rawWork();
               }) / 1000;
      case 2:
        return Timed([&] {
                 prepared(*statements);
                 if (call.rawWork) call.rawWork();
               }) / 1000;
      default:
        return Timed([&] {
                 Floor(call.floor);
                 if (call.rawWork) call.rawWork();
               }) / 1000;
    }
  };
  int64_t iteration = 0;
  size_t first = 0;
  for (auto _ : state) {
    // The library's own timer is paused; each side is timed by Timed.
    state.PauseTiming();
    const int64_t i = iteration++;
    if (g_sides == Sides::Alone) {
      alone[0].push_back(timed(0, i));
      state.ResumeTiming();
      continue;
    }
    // Capturing ahead keeps log switching and extra calls out of the sides' timings.
    captured(i);
    for (size_t k = 0; k < sides.size(); ++k) {
      const size_t side = (first + k) % sides.size();
      // Replays are skipped for calls without captured statements, e.g. when the PostgreSQL log
      // cannot be read.
      if ((side == 1 || side == 2) && captured(i).text.empty()) continue;
      paired[side].push_back(timed(side, i));
    }
    first = (first + 1) % sides.size();
    state.ResumeTiming();
  }
  const int64_t count = state.iterations();
  if (g_sides != Sides::Alone) Ratios(state, sides, paired, "", "_ms");
  if (g_sides != Sides::Paired) {
    // Each side alone, as many calls in a row: the component's first, then each raw side over the same calls'
    // statements.
    if (g_sides == Sides::Both)
      for (int64_t i = 0; i < count; ++i) alone[0].push_back(timed(0, i));
    // Every capture is taken before any raw side runs alone, so no capture batch falls between two
    // of its calls.
    for (int64_t i = 0; i < count; ++i) captured(i);
    // The set side always runs; the raw sides skip calls without statements.
    for (size_t side = 1; side < sides.size(); ++side)
      for (int64_t i = 0; i < count; ++i)
        if (side == 3 || !captured(i).text.empty()) alone[side].push_back(timed(side, i));
    Ratios(state, sides, alone, "_alone", "_ms");
  }
  // The mean number of non-control statements per captured call.
  if (!captures.empty())
    state.counters["raw_statements"] = static_cast<double>(replayed) / static_cast<double>(captures.size());
}

void RunReplayed(benchmark::State& state, const std::function<void()>& reset, const std::function<void()>& component,
                 const std::function<void()>& rawWork, const std::function<void(int64_t)>& next,
                 const std::function<void()>& floor, const std::vector<std::string>& checks) {
  RunReplayed(state, Replayed{reset, component, rawWork, next, floor, checks});
}

// Snapshots the layer's statement and round-trip counters.
Counted::Counted(benchmark::State& state)
    : state_(state), statements_(ado::StatementCount()), trips_(ado::RoundTripCount()) {}

// Records their growth per iteration, e.g. 300 statements over 100 iterations give 3; with no
// iterations nothing is recorded, which avoids dividing by zero.
Counted::~Counted() {
  const double n = static_cast<double>(state_.iterations());
  if (n == 0) return;
  state_.counters["statements"] = static_cast<double>(ado::StatementCount() - statements_) / n;
  state_.counters["round_trips"] = static_cast<double>(ado::RoundTripCount() - trips_) / n;
}

}  // namespace bench
