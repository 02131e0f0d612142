#pragma once
// What every bench program shares: the engine of the run, an installation on a fresh database of that engine
// (a folder of its own, the libraries registered, the product schema, PostgreSQL in a schema of its own), the
// configuration written through the installation writer, a raw engine connection (sqlite3, libpq) beside the
// data layer's, paired timing, and main.
//
//   <program> [--engine=sqlite|pg] [--<size>=N] [--common=own] [benchmark flags]
// Without --engine the program runs itself once per engine, a process each, as the libraries keep their
// connection settings per thread: SQLite always, PostgreSQL when ZEQO_TEST_PG names a server; a program with a
// size runs once per size of its list then. PostgreSQL needs ZEQO_TEST_PG.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

// A component call and the raw statements it stands for, run in turn within one benchmark so that both meet
// the same machine and server conditions: on a loopback server the latency of a round trip drifts between
// runs by more than the component's own cost, so ratios of separate runs are not comparable. Times each call
// of each iteration (the order alternating) and reports the median of each side in microseconds,
// "component_us" and "raw_us", and their ratio, "ratio".
void RunPaired(benchmark::State& state, const std::function<void()>& component, const std::function<void()>& raw);
double Median(std::vector<double> values);  // 0 for none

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
