#pragma once
// The writers' turn of a SQLite file. SQLite only tries its writer lock and sleeps between tries, so a process
// that ends a write transaction and begins the next straight away takes the lock again ahead of a writer of
// another process that waits for it, for as long as it goes on (the waiter's time runs out). The turn is a lock
// of a file beside the database (`<file>-turn`): a writer of this layer takes it before it asks for the writer
// lock and gives it up once it has the lock; while the lock is busy it lets the turn go, until it has waited a
// while, when it takes the turn and keeps it until it has the lock. A writer that comes later then waits for
// the turn, so the one that waited is next. A process that dies lets go of it.
//
// The file also holds a count of the times a turn or the writer lock was let go, on which the writer that holds
// the turn sleeps (a futex of the shared mapping): it is woken at once instead of finding out at its next try.
// It still tries again within a millisecond, for a writer that wakes nobody (another program, a process killed).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ado::detail::sqlite {

using Clock = std::chrono::steady_clock;

// The longest pause before the next try of a lock tried count times by a writer whose turn it is: short at
// first, then a millisecond (it is woken when the lock is let go).
std::chrono::microseconds RetryPause(int count);
// The pause before the next try of a lock tried count times otherwise: a millisecond, doubled with each try up
// to 100 ms.
std::chrono::microseconds WaitPause(int count);

class WriterTurn {
 public:
  // databaseFile empty (a database in memory): there is no turn to take.
  explicit WriterTurn(std::string databaseFile) : file_(std::move(databaseFile)) {}
  ~WriterTurn();
  WriterTurn(const WriterTurn&) = delete;
  WriterTurn& operator=(const WriterTurn&) = delete;

  // Waits for the turn until deadline (none: as long as it takes); false when the time ran out. A file beside
  // the database that cannot be made leaves the writer without a turn, as SQLite alone would.
  bool Take(std::optional<Clock::time_point> deadline);
  // Takes the turn if nobody holds it, without waiting; whether it is held.
  bool TryTake();
  bool Held() const { return held_; }
  // Gives the turn up, if taken, and wakes the waiters.
  void Leave();
  // The file's writer lock was let go (a transaction ended, a write on its own is done): wakes the waiters.
  void Released();
  // The count of the times a turn or the lock was let go, and a sleep until it is no longer seen or for at most
  // pause: the wait of a writer for the lock between its tries.
  uint32_t Seen() const;
  void Await(uint32_t seen, std::chrono::microseconds pause);

 private:
  bool Open();
  void Wake();

  std::string file_;
  int fd_ = -1;
  bool opened_ = false;
  bool held_ = false;
  uint32_t* shared_ = nullptr;  // [0]: the count of releases, [1]: the waiters
};

}  // namespace ado::detail::sqlite
