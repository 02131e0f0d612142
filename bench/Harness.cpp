#include "Harness.h"

#include <libpq-fe.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

namespace {

const char* g_name = "bench";
bool g_pg = false, g_ownCommon = false;
int64_t g_size = 0;
std::string g_dir, g_product, g_common, g_schema, g_pgServer;
std::shared_ptr<ado::Connection> g_layer;
sqlite3* g_sqlite = nullptr;
PGconn* g_pgconn = nullptr;

// A key's value in a connection string of the data layer ("Key=value;...").
std::string Value(const std::string& cs, const std::string& key) {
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
  g_dir = install::MakeTemporaryFolder(std::string("zeqo-") + g_name + "-");
  install::Enter(g_dir, Libraries());
  if (g_pg) {
    const char* pg = std::getenv("ZEQO_TEST_PG");
    if (!pg || !*pg) Die("--engine=pg needs ZEQO_TEST_PG");
    g_pgServer = pg;
    g_schema = std::string("z") + g_name + "_" + std::to_string(::getpid());
    auto admin = ado::Connection::New();
    admin->Open(com::Variant(g_pgServer));
    admin->Execute("CREATE SCHEMA " + g_schema);
    if (g_ownCommon) admin->Execute("CREATE SCHEMA " + g_schema + "_c");
    admin->Close();
    g_product = g_pgServer + ";Schema=" + g_schema;
    g_common = g_ownCommon ? g_product + "_c" : g_product;
  } else {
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
  RawClose();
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
  std::vector<std::string> engines{"sqlite"};
  const char* pg = std::getenv("ZEQO_TEST_PG");
  if (!program.sqliteOnly && pg && *pg) engines.push_back("pg");
  std::vector<std::string> sizes;
  for (int64_t n : program.sizes) sizes.push_back(std::string("--") + program.size + "=" + std::to_string(n));
  if (sizes.empty()) sizes.emplace_back();
  int rc = 0;
  for (const auto& engine : engines)
    for (const auto& size : sizes) {
      std::vector<std::string> args{argv[0], "--engine=" + engine};
      if (!size.empty()) args.push_back(size);
      for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
      std::vector<char*> cargs;
      for (auto& a : args) cargs.push_back(a.data());
      cargs.push_back(nullptr);
      pid_t pid;
      if (posix_spawn(&pid, argv[0], nullptr, nullptr, cargs.data(), environ) != 0) return 2;
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
    }
  return rc;
}

double Timed(const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int Main(int argc, char** argv, const Program& program) {
  g_name = program.name;
  std::vector<char*> rest{argv[0]};
  std::string engine;
  const std::string sizeFlag = program.size ? std::string("--") + program.size + "=" : std::string();
  bool sized = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--engine=", 0) == 0) {
      engine = a.substr(9);
    } else if (a == "--common=own") {
      g_ownCommon = true;
    } else if (!sizeFlag.empty() && a.rfind(sizeFlag, 0) == 0) {
      g_size = std::stoll(a.substr(sizeFlag.size()));
      sized = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (engine.empty()) return RunEach(argc, argv, program);
  if (engine != "sqlite" && (engine != "pg" || program.sqliteOnly))
    Die(program.sqliteOnly ? "use --engine=sqlite" : "use --engine=sqlite|pg");
  g_pg = engine == "pg";
  if (!sized && !program.sizes.empty()) g_size = program.sizes.front();
  if (program.size && g_size < program.leastSize)
    Die(sizeFlag + "N needs N >= " + std::to_string(program.leastSize));
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  Install();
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

std::string Numbers(int64_t count) {
  const std::string to = std::to_string(count - 1);
  return g_pg ? " FROM generate_series(0, " + to + ") AS s(i)"
              : " FROM (WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < " + to +
                    ") SELECT i FROM s) AS s";
}

std::string Day(int y, int m, int d) { return ado::FormatDateLiteral(com::Date::FromParts(y, m, d)); }

std::string RawDate(com::Date d) {
  if (g_pg) return ado::FormatDateLiteral(d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10f", std::round((d.value + 2415018.5) * 86400.0) / 86400.0);
  return buf;
}

void RawOpen() {
  RawClose();
  if (g_pg) {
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
    PGresult* r = PQexec(g_pgconn, sql.c_str());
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

int64_t RawQuery(const std::string& sql, int64_t maxRows) {
  int64_t rows = 0;
  if (g_pg) {
    PGresult* r = PQexec(g_pgconn, sql.c_str());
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

std::vector<std::vector<std::string>> RawRows(const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  if (g_pg) {
    PGresult* r = PQexec(g_pgconn, sql.c_str());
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

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void RunPaired(benchmark::State& state, const std::function<void()>& component, const std::function<void()>& raw) {
  std::vector<double> a, b;
  bool componentFirst = true;
  for (auto _ : state) {
    if (componentFirst) {
      a.push_back(Timed(component));
      b.push_back(Timed(raw));
    } else {
      b.push_back(Timed(raw));
      a.push_back(Timed(component));
    }
    componentFirst = !componentFirst;
  }
  const double ma = Median(a), mb = Median(b);
  state.counters["component_us"] = ma;
  state.counters["raw_us"] = mb;
  state.counters["ratio"] = mb > 0 ? ma / mb : 0;
}

Counted::Counted(benchmark::State& state)
    : state_(state), statements_(ado::StatementCount()), trips_(ado::RoundTripCount()) {}

Counted::~Counted() {
  const double n = static_cast<double>(state_.iterations());
  if (n == 0) return;
  state_.counters["statements"] = static_cast<double>(ado::StatementCount() - statements_) / n;
  state_.counters["round_trips"] = static_cast<double>(ado::RoundTripCount() - trips_) / n;
}

}  // namespace bench
