#pragma once
// Proof that a multi-statement write leaves nothing half-written: the write fails at each of its statements in
// turn (ado::FailStatement), and after each failure every product table holds what it held before.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zeqo::test {

// setup: fills the tables the call starts from; it runs before every run, on emptied product tables.
// call: the write; it runs inside a transaction of its own, whose root votes SetAbort when the call fails.
// The call first runs without a failure to count its statements, then once per statement n with the nth
// failing: each run must raise, and every product table must then hold the rows it held before the run.
// Answers the number of statements (0 when the run without a failure failed). Works on either engine.
uint64_t FaultSweep(const std::string& connectionString, const std::function<void()>& setup,
                    const std::function<void()>& call);
// The same, and after each failed run check(n, statements) tests what lies outside the product tables (files,
// the stand-ins' tables); setup runs before every run, so it can note their state first.
uint64_t FaultSweep(const std::string& connectionString, const std::function<void()>& setup,
                    const std::function<void()>& call,
                    const std::function<void(uint64_t n, uint64_t statements)>& check);

// The same at commit time: the call runs once to count its commits (ado::CommitCount: one per database it
// writes), then once per commit n with the nth failing (ado::FailCommit). Each run must raise, and afterwards
// every product table of product and every table of common (the common database; the same string when one
// database holds both) must hold the rows it held before the run. Answers the number of commits.
uint64_t CommitSweep(const std::string& product, const std::string& common, const std::function<void()>& setup,
                     const std::function<void()>& call,
                     const std::function<void(uint64_t n, uint64_t commits)>& check = {});

// Moves every table of the test database at product that is not a product table into a second database of the
// same engine (SQLite: the file common.db in dir; PostgreSQL: a schema of its own), points the connection string
// "Tircom" of the configuration at configPath to it, and answers its connection string: the deployment of a
// product and a common database behind two connection strings.
std::string SplitCommonDatabase(const std::string& product, const std::string& dir, const std::string& configPath);
// Drops what SplitCommonDatabase made (the PostgreSQL schema; a SQLite file goes with its folder).
void DropCommonDatabase(const std::string& common);

// The tables of the database of a connection string (its schema on PostgreSQL), the layer's own left out.
std::vector<std::string> DatabaseTables(const std::string& connectionString);

}  // namespace zeqo::test
