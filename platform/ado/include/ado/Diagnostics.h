#pragma once
// Test hooks of the data-access layer: the statement counter, an injected failure, and the session pool.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ado {

// Statements the layer has handed to a provider in this process: every statement of a caller (also
// SET TRANSACTION ISOLATION LEVEL ..., which SQLite need not run) and every statement the layer writes
// itself to write rows back. Session control (BEGIN, COMMIT, savepoints, catalog reads) is not counted.
uint64_t StatementCount();

// Requests the providers have sent to the engines in this process: one per text sent, so that session control
// sent with a statement in one text counts once (SQLite: one per statement handed to the library). Catalog
// reads count; opening a session does not.
uint64_t RoundTripCount();

// Shared locks the SQLite sessions of this process have taken on their files: one per transaction of the
// engine, a statement run on its own included (each such lock is a cycle of system calls).
uint64_t SqliteLockCount();

// Sessions the pool has lent in this process (an idle one taken or a new one opened); a session a nested call
// shares with its caller is not counted again.
uint64_t SessionsLentCount();

// Makes the nth counted statement from now fail once with a provider error (1: the next one); nothing of
// that statement reaches the database. 0 clears a pending failure.
void FailStatement(uint64_t nth);

// Commits of a transaction's writes that the layer has sent in this process: one per database whose writes a
// transaction commits (a session's COMMIT, or the PREPARE TRANSACTION of a two-phase commit), so that a
// transaction over two databases counts two. Commits of transactions that only read are not counted.
uint64_t CommitCount();

// Makes the nth counted commit from now fail once with a provider error (1: the next one), as a database that
// refuses the commit would: the transaction rolls back. 0 clears a pending failure.
void FailCommit(uint64_t nth);

// Called at the steps of a commit in two phases: "prepared" (every other database prepared, nothing decided) and
// "decided" (the decision committed, the prepared databases not yet): a test ends its process there to leave
// what a crash would. Empty: none.
void SetCommitStepHook(std::function<void(const std::string& step)> hook);

// On (the default): a statement whose literal values can be bound runs as one prepared statement per shape
// with them bound. Off: every statement runs with its values in its text, prepared anew.
void SetLiteralBinding(bool on);

// Closes the idle pooled sessions of one connection string, or of all when it is empty.
void ClosePooledSessions(const std::string& connectionString = {});
// Idle sessions in the pool.
size_t PooledSessionCount();

}  // namespace ado
