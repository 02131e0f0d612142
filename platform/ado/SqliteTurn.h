#pragma once
// The writers' turn of a SQLite file. SQLite only tries its writer lock and sleeps between tries, so a process
// that ends a write transaction and begins the next straight away takes the lock again ahead of a writer of
// another process that waits for it, for as long as it goes on (the waiter's time runs out). A writer of this
// layer first takes the file's turn, a lock of a file beside it (`<file>-turn`), asks for the writer lock while it
// holds the turn and gives the turn up once it has the lock or has stopped waiting: the one that waited longest
// is next, since the one that just finished must wait for the turn. A process that dies lets go of it.
#include <chrono>
#include <optional>
#include <string>

namespace ado::detail::sqlite {

using Clock = std::chrono::steady_clock;

// The pause before the next try of a lock tried count times: short at first, then a millisecond, so that a
// waiter is in soon after the holder lets go and costs next to nothing while it waits.
std::chrono::microseconds RetryPause(int count);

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
  void Leave();

 private:
  std::string file_;
  int fd_ = -1;
  bool opened_ = false;
  bool held_ = false;
};

// Gives up the turn taken, if any, at the end of the scope.
struct TurnHeld {
  WriterTurn* turn;
  ~TurnHeld() {
    if (turn) turn->Leave();
  }
};

}  // namespace ado::detail::sqlite
