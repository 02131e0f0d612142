#pragma once
// Proof that a multi-statement write leaves nothing half-written: the write fails at each of its statements in
// turn (ado::FailStatement), and after each failure every product table holds what it held before.
#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace zeqo::test
