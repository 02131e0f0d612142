#pragma once
// What every bench program shares: the engine of the run, an installation on a fresh database of that engine
// (a folder of its own, the libraries registered, the product schema, PostgreSQL in a schema of its own), the
// configuration written through the installation writer, a raw engine connection (sqlite3, libpq) beside the
// data layer's, paired timing, and main.
//
//   <program> [--engine=sqlite|pg] [--<size>=N] [--common=own] [--sides=both|paired|alone] [benchmark flags]
// Without --engine the program runs itself once per engine, a process each, as the libraries keep their
// connection settings per thread: SQLite always, PostgreSQL when ZEQO_TEST_PG names a server; a program with a
// size runs once per size of its list then. PostgreSQL needs ZEQO_TEST_PG.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Install/Install.h"
#include "com/Variant.h"

namespace ado {
class Connection;
}

namespace bench {

struct Program {
  const char* name;          // in messages, folder and schema names
  bool sqliteOnly = false;   // the program measures no database engine of its own choosing
  const char* size = nullptr;  // the size flag ("lines" for --lines=N), if the program has one
  std::vector<int64_t> sizes{};  // its values for the runs without --engine; the first when only --engine is given
  int64_t leastSize = 1;
  std::function<void()> setup{};      // after the installation: the program's data and configuration
  std::function<void()> benchmarks{};  // registers benchmarks beyond the ones BENCHMARK declares
  std::function<void()> teardown{};   // before the installation is removed
  std::function<void()> run{};        // when set, runs in place of the benchmarks
};

// Runs the program as the header says; returns the exit code.
int Main(int argc, char** argv, const Program& program);

[[noreturn]] void Die(const std::string& why);

// The files of the libraries the program loads, as zeqo_bench lists them: what the installation registers.
std::vector<std::string> Libraries();

bool Pg();
const char* EngineName();  // "SQLite" or "PostgreSQL"
int64_t Size();            // the size flag's value
const std::string& Dir();  // the installation folder
const std::string& Product();  // the product database's connection string
// A common database of its own: a second SQLite file; on PostgreSQL the product's schema, or with
// --common=own a second schema, so that a transaction over both commits two databases on either engine.
const std::string& Common();
bool OwnCommon();

// How RunPaired and RunReplayed time their sides (--sides=): both (the default), in turn and then each alone;
// paired, in turn only; alone, each alone only.
enum class Sides { Both, Paired, Alone };
Sides SidesMode();

// The configuration of the installation on the product database (its installation directory, log, the
// connection with the bench's timeouts), for the program to add to and write.
install::Configuration Config();
void WriteConfig(const install::Configuration& config);

// The data layer's connection on the product database, open for the whole run.
const std::shared_ptr<ado::Connection>& Layer();
void Exec(const std::string& sql);

// " FROM <the numbers 0 to count - 1 as column i>", for generating rows with INSERT ... SELECT.
std::string Numbers(int64_t count);
std::string Day(int y, int m, int d);  // a date literal as the data layer writes it
// A date as each engine stores it, for raw statements: a Julian day number on SQLite, a timestamp on PostgreSQL.
std::string RawDate(com::Date d);

// The raw engine connection on the product database, with the session settings the data layer's sessions
// use; RawOpen opens it again after a load, as the component's sessions open after it.
void RawOpen();
void RawExec(const std::string& sql);
// The rows (at most maxRows, 0: all, as a recordset with a maximum record count reads), every field read as a
// caller would.
int64_t RawQuery(const std::string& sql, int64_t maxRows = 0);
std::vector<std::vector<std::string>> RawRows(const std::string& sql);
// The table's columns in their order (upper case), for set-based statements that copy rows.
std::vector<std::string> Columns(const std::string& table);
// "INSERT INTO <table> (...) SELECT ... FROM <table> WHERE <where>": its rows copied in one statement, each column
// from itself or from the SQL expression values gives for it; the columns of left are left out (their defaults).
std::string CopyRows(const std::string& table, const std::string& where,
                     const std::unordered_map<std::string, std::string>& values,
                     const std::vector<std::string>& left = {});
// The activation of a header's approved lines in one UPDATE: each becomes active unless an active line of the
// partner's for its product (no ship-from address, commodity or office) overlaps its dates.
std::string ActivateLines(int64_t header, int64_t partner);
// The copy of a header's lines with their tiers and schedules into header to (an SQL expression), as drafts of
// manual origin, effective from effective (an SQL expression) with no expiry, each line's amount its quantity
// times its price (the bench's lines have no discount): three INSERT ... SELECT, no statement per line.
void CopyLines(int64_t from, const std::string& to, const std::string& effective);
// The queries that compare such copies: the lines, tiers and schedules of the headers "CONTRACTHEADERID <where>"
// (" = 99", " > 1000"), their header's identifier left out.
std::vector<std::string> CopyChecks(const std::string& where);

// A statement prepared once on the raw connection, run with its values bound: the floor for a caller that keeps
// its statements. The text numbers its values $1, $2, ... on both engines. Values go typed to SQLite, as text to
// PostgreSQL (its own type inference, as a caller's PQexecParams). Query answers the rows read, every field read.
using RawValue = std::variant<std::monostate, int64_t, double, std::string>;  // monostate: NULL
class RawPrepared {
 public:
  RawPrepared() = default;
  explicit RawPrepared(std::string sql);
  RawPrepared(RawPrepared&& other) noexcept;
  RawPrepared& operator=(RawPrepared&& other) noexcept;
  RawPrepared(const RawPrepared&) = delete;
  RawPrepared& operator=(const RawPrepared&) = delete;
  ~RawPrepared();
  int64_t Query(const std::vector<RawValue>& values, int64_t maxRows = 0) const;
  // The first row's fields as text (none: empty); every row's.
  std::vector<std::string> Row(const std::vector<RawValue>& values) const;
  std::vector<std::vector<std::string>> All(const std::vector<RawValue>& values) const;
  void Exec(const std::vector<RawValue>& values) const { Query(values); }
  const std::string& Sql() const { return sql_; }

 private:
  std::string sql_, name_;
  void* stmt_ = nullptr;  // sqlite3_stmt on SQLite
};
// The raw connection's transaction, begun as the data layer begins one: on SQLite BEGIN IMMEDIATE when it writes;
// on PostgreSQL BEGIN in the same text or pipeline as the transaction's first statement that is not a plain read
// (a SELECT with no locking clause and no INTO), the plain reads before it running on their own. COMMIT; on
// PostgreSQL nothing when only plain reads ran. A read the data layer runs outside a transaction takes neither.
void RawBegin(bool writes = false);
void RawCommit();

// The statements the data layer's sessions run during call, as the engine ran them (values in place, session
// control included), for a raw side to send the component's own statements; also their shapes as prepared (a
// bound value as ?N on SQLite, $N on PostgreSQL) and, on PostgreSQL, the values bound. SQLite: the engine's
// statement trace on every connection of the process. PostgreSQL: the server's statement log (log_statement
// switched on for the call with ALTER SYSTEM and read back with pg_read_file from the server.log beside the data
// folder, as scripts/pgserver.sh keeps it: the bench's own server, superuser, no other client at the time);
// empty when that log cannot be read.
struct Captured {
  std::vector<std::string> text, shape;
  std::vector<std::vector<RawValue>> values;  // PostgreSQL: per statement; SQLite: read from text and shape
};
Captured Capture(const std::function<void()>& call);
// The statements of count calls, one after another, before(i) ahead of the i-th (its statements not captured):
// on PostgreSQL under one switch of the server's log for them all.
std::vector<Captured> CaptureEach(int64_t count, const std::function<void(int64_t)>& before,
                                  const std::function<void()>& call);
// Sends captured statements on the raw connection in one transaction (their own BEGIN/COMMIT and savepoints
// dropped): as text, each prepared anew, or prepared once per shape with the values bound (ReplayPrepared keeps
// the statements it prepared, by shape, across calls). On PostgreSQL a statement the layer sent with its values
// in the text (no parameters) goes as text on both sides: its text is its shape, changing from call to call.
void Replay(const Captured& statements);
class ReplayPrepared {
 public:
  void operator()(const Captured& statements);
  ~ReplayPrepared();

 private:
  std::unordered_map<std::string, void*> prepared_;     // SQLite: by shape
  std::unordered_map<std::string, std::string> named_;  // PostgreSQL: shape, statement name ("": sent as text)
};

// A component call and the raw statements it stands for, run in turn within one benchmark so that both meet
// the same machine and server conditions: on a loopback server the latency of a round trip drifts between
// runs by more than the component's own cost, so ratios of separate runs are not comparable. Times each call
// of each iteration (the order turning from call to call) and reports the median of each side in microseconds,
// "component_us" and "raw_us", and their ratio, "ratio". Then (SidesMode) each side alone, as many calls in a
// row as the run made: "component_alone_us", "raw_alone_us", "ratio_alone". Paired, each side meets the other's
// traces (its server process woken, the caches it left): on PostgreSQL a side runs up to twice as slow paired as
// alone, so the alone figures are the ones to quote, the paired ones beside them.
void RunPaired(benchmark::State& state, const std::function<void()>& component, const std::function<void()>& raw);
// The same with a third side, the raw statements prepared once: also "prepared_us" and "ratio_prepared" (the
// component's median over the prepared side's), and alone "prepared_alone_us" and "ratio_prepared_alone".
void RunPaired(benchmark::State& state, const std::function<void()>& component, const std::function<void()>& raw,
               const std::function<void()>& prepared);
double Median(std::vector<double> values);  // 0 for none

// A component call against its own statements replayed raw: per iteration, reset brings the data to the call's
// starting state, one untimed run of the component captures its statements, and then the component, the
// captured statements as text in one transaction, the same prepared once and, when given, the set-based
// statements (floor), each from the starting state again, are timed in turns; counters in milliseconds per
// call: "component_ms", "raw_ms", "prepared_ms", "set_ms", "ratio", "ratio_prepared", "ratio_set", and
// "raw_statements" (statements replayed per call). Then (SidesMode) each side alone, as many calls in a row:
// the component's, then every call's statements captured, then each raw side over them ("..._alone_ms",
// "ratio_alone", "ratio_prepared_alone", "ratio_set_alone"). Where the PostgreSQL server's log cannot be read
// (Capture), the replayed sides are left out. ZEQO_BENCH_STATEMENTS prints the statements of the first call
// captured to standard error.
struct Replayed {
  std::function<void()> reset, component;
  // The part of the call that is no statement (files copied, say), done plainly after the statements by every
  // raw side.
  std::function<void()> rawWork{};
  // Untimed, before the reset of the i-th call of a side (from 0): moves the call on to other rows.
  std::function<void(int64_t)> next{};
  // The least a caller could send for the call's work: set-based statements (INSERT ... SELECT, one UPDATE)
  // run in one transaction, begun as the data layer begins one.
  std::function<void()> floor{};
  // Queries whose rows the component and the floor must leave the same, each from the starting state; checked
  // once before timing.
  std::vector<std::string> checks{};
};
void RunReplayed(benchmark::State& state, const Replayed& call);
void RunReplayed(benchmark::State& state, const std::function<void()>& reset, const std::function<void()>& component,
                 const std::function<void()>& rawWork = {}, const std::function<void(int64_t)>& next = {},
                 const std::function<void()>& floor = {}, const std::vector<std::string>& checks = {});

// Statements and round trips per iteration, as the data layer counts them, in the counters "statements" and
// "round_trips".
class Counted {
 public:
  explicit Counted(benchmark::State& state);
  ~Counted();

 private:
  benchmark::State& state_;
  uint64_t statements_, trips_;
};

}  // namespace bench
