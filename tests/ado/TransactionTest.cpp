// Connections inside a transaction context share the transaction's session; outside one they are
// auto-commit. Sessions are pooled; injected failures leave nothing behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"
#include "support/TestDatabase.h"

namespace {

using zeqo::test::DatabaseTest;
using V = com::Variant;

int32_t Count(ado::Connection& c, const std::string& table) {
  auto rs = c.Execute("SELECT COUNT(*) FROM " + table);
  return rs->Collect(V(0)).ToLong();
}

// A component that requires a transaction and writes through connections of its own, as the business
// classes do: it votes commit at its end and abort on its error path.
class Writer : public com::Object {
 public:
  // Writes one row through each of two connections; returns what a third connection, opened inside the
  // transaction, and a reader on another thread (outside it) count before the end.
  std::string WriteTwo(const std::string& cs, bool commit) {
    return Voting([&] {
      auto a = ado::Connection::New();
      a->Open(V(cs));
      a->Execute("INSERT INTO T (ID, NAME) VALUES (1, 'first')");
      auto b = ado::Connection::New();
      b->Open(V(cs));
      b->Execute("INSERT INTO T (ID, NAME) VALUES (2, 'second')");
      auto reader = ado::Connection::New();
      reader->Open(V(cs));
      int32_t inside = Count(*reader, "T");
      int32_t outside = -1;
      std::thread([&] {
        auto o = ado::Connection::New();
        o->Open(V(cs));
        outside = Count(*o, "T");
      }).join();
      a->Close();
      b->Close();
      reader->Close();
      if (!commit) mts::GetObjectContext()->SetAbort();
      return std::to_string(inside) + "/" + std::to_string(outside);
    });
  }

  // Closes and opens one connection object again between two statements.
  void Reopen(const std::string& cs, bool commit) {
    Voting([&] {
      auto c = ado::Connection::New();
      c->Open(V(cs));
      c->Execute("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
      c->Execute("INSERT INTO T (ID, NAME) VALUES (1, 'first')");
      c->Close();
      c->Open();
      c->Execute("INSERT INTO T (ID, NAME) VALUES (2, 'second')");
      if (Count(*c, "T") != 2) com::Raise(5, "Writer", "the reopened connection left the transaction");
      c->Close();
      if (!commit) mts::GetObjectContext()->SetAbort();
      return std::string();
    });
  }

  // A statement that fails (a duplicate key) is caught; the transaction goes on and commits.
  void SurviveFailure(const std::string& cs) {
    Voting([&] {
      auto c = ado::Connection::New();
      c->Open(V(cs));
      c->Execute("INSERT INTO T (ID, NAME) VALUES (1, 'first')");
      try {
        c->Execute("INSERT INTO T (ID, NAME) VALUES (1, 'again')");
        com::Raise(5, "Writer", "a duplicate key was accepted");
      } catch (const com::Error& e) {
        if (e.Number() != ado::errors::IntegrityViolation) throw;
      }
      c->Execute("INSERT INTO T (ID, NAME) VALUES (2, 'second')");
      c->Close();
      return std::string();
    });
  }

  // Three statements on two connections; any failure votes abort.
  void ThreeStatements(const std::string& cs) {
    Voting([&] {
      auto a = ado::Connection::New();
      a->Open(V(cs));
      a->Execute("INSERT INTO T (ID, NAME) VALUES (1, 'first')");
      auto b = ado::Connection::New();
      b->Open(V(cs));
      b->Execute("UPDATE T SET NAME = 'changed' WHERE ID = 1");
      a->Execute("INSERT INTO T (ID) VALUES (2)");
      return std::string();
    });
  }

  // Rows added to a detached recordset and written back in one batch.
  void AddInBatch(const std::string& cs) {
    Voting([&] {
      auto c = ado::Connection::New();
      c->SetCursorLocation(ado::adUseClient);
      c->Open(V(cs));
      auto rs = ado::Recordset::New();
      rs->Open(V("SELECT * FROM T WHERE 0=1"), V(c), V(ado::adOpenStatic), V(ado::adLockBatchOptimistic));
      rs->SetActiveConnection(V::Nothing());
      for (int id = 1; id <= 3; ++id) rs->AddNew(V("ID"), V(id));
      rs->SetActiveConnection(V(c));
      rs->UpdateBatch();
      return std::string();
    });
  }

  // Runs sql (by default a write, which holds the writer's lock on SQLite), then waits until released.
  void HoldAndWait(const std::string& cs, std::function<void()> held,
                   const std::string& sql = "INSERT INTO T (ID, NAME) VALUES (10, 'holder')") {
    Voting([&] {
      auto c = ado::Connection::New();
      c->Open(V(cs));
      c->Execute(sql);
      held();
      c->Close();
      return std::string();
    });
  }

  void WriteOne(const std::string& cs, int32_t commandTimeout, int32_t id,
                const std::string& sql = "INSERT INTO T (ID, NAME) VALUES (%, 'waiter')") {
    Voting([&] {
      auto c = ado::Connection::New();
      c->SetCommandTimeout(commandTimeout);
      c->Open(V(cs));
      std::string text = sql;
      text.replace(text.find('%'), 1, std::to_string(id));
      c->Execute(text);
      c->Close();
      return std::string();
    });
  }

  const char* ClassName() const override { return "ZeqoAdoTest.Writer"; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t = com::DispatchBuilder<Writer>().Method("WriteTwo", &Writer::WriteTwo).Build();
    return &t;
  }

 private:
  template <class F>
  std::string Voting(F body) {
    ZEQO_CALL_SCOPE;
    auto ctx = mts::GetObjectContext();
    try {
      std::string r = body();
      if (ctx->CurrentVote() == mts::Vote::None) ctx->SetComplete();
      return r;
    } catch (...) {
      ctx->SetAbort();
      throw;
    }
  }
};

const bool g_registered = [] {
  com::RegisterFactory(
      "ZeqoAdoTest.Writer", [] { return com::ObjectPtr(std::make_shared<Writer>()); }, mts::TxAttribute::Required);
  return true;
}();

std::shared_ptr<Writer> NewWriter() {
  return std::dynamic_pointer_cast<Writer>(com::CreateObject("ZeqoAdoTest.Writer"));
}

class TransactionTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
  }
  std::vector<std::string> All() { return Rows("SELECT ID, NAME FROM T ORDER BY ID"); }
};

TEST_P(TransactionTest, AbortLeavesNoRowAndCommitLeavesBoth) {
  // Called by name, as a caller of the component would.
  com::ObjectPtr w = com::CreateObject("ZeqoAdoTest.Writer");
  EXPECT_EQ(com::CallMethod(w, "WriteTwo", {V(ConnectionString()), V(false)}).ToString(), "2/0");
  EXPECT_TRUE(All().empty());
  EXPECT_EQ(com::CallMethod(w, "WriteTwo", {V(ConnectionString()), V(true)}).ToString(), "2/0");
  EXPECT_EQ(All(), (std::vector<std::string>{"1|first", "2|second"}));
}

TEST_P(TransactionTest, AConnectionClosedAndOpenedAgainStaysInside) {
  NewWriter()->Reopen(ConnectionString(), false);
  EXPECT_TRUE(All().empty());
  NewWriter()->Reopen(ConnectionString(), true);
  EXPECT_EQ(All().size(), 2u);
}

TEST_P(TransactionTest, AFailedStatementLeavesTheTransactionUsable) {
  NewWriter()->SurviveFailure(ConnectionString());
  EXPECT_EQ(All(), (std::vector<std::string>{"1|first", "2|second"}));
}

void ExpectInjected(const com::Error& e, bool sqlite) {
  EXPECT_EQ(e.Number(), ado::errors::Unspecified);
  EXPECT_EQ(e.Source(), sqlite ? ado::kSourceSQLite : ado::kSourcePostgreSQL);
  EXPECT_NE(e.Description().find("Injected failure"), std::string::npos) << e.Description();
}

TEST_P(TransactionTest, AnInjectedFailureAtEachStatementLeavesTheDatabaseUnchanged) {
  uint64_t before = ado::StatementCount();
  NewWriter()->ThreeStatements(ConnectionString());
  EXPECT_EQ(ado::StatementCount() - before, 3u);
  EXPECT_EQ(All(), (std::vector<std::string>{"1|changed", "2|NULL"}));
  Exec("DELETE FROM T");
  for (uint64_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    ado::FailStatement(n);
    try {
      NewWriter()->ThreeStatements(ConnectionString());
      ADD_FAILURE() << "no error";
    } catch (const com::Error& e) {
      ExpectInjected(e, IsSQLite());
    }
    EXPECT_TRUE(All().empty());
  }
}

TEST_P(TransactionTest, AnInjectedFailureInABatchWriteBackLeavesNoRow) {
  // The statements: the empty query, then one insert per added row.
  for (uint64_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    ado::FailStatement(n);
    try {
      NewWriter()->AddInBatch(ConnectionString());
      ADD_FAILURE() << "no error";
    } catch (const com::Error& e) {
      ExpectInjected(e, IsSQLite());
    }
    EXPECT_TRUE(All().empty());
  }
  uint64_t before = ado::StatementCount();
  NewWriter()->AddInBatch(ConnectionString());
  EXPECT_EQ(ado::StatementCount() - before, 4u);
  EXPECT_EQ(All(), (std::vector<std::string>{"1|NULL", "2|NULL", "3|NULL"}));
}

TEST_P(TransactionTest, OutsideATransactionEachStatementCommits) {
  auto a = Connect();
  a->Execute("INSERT INTO T (ID, NAME) VALUES (1, 'auto')");
  auto b = Connect();
  EXPECT_EQ(Count(*b, "T"), 1);
  ado::FailStatement(1);
  EXPECT_THROW(a->Execute("INSERT INTO T (ID, NAME) VALUES (2, 'lost')"), com::Error);
  a->Execute("INSERT INTO T (ID, NAME) VALUES (3, 'kept')");
  EXPECT_EQ(All(), (std::vector<std::string>{"1|auto", "3|kept"}));
}

TEST_P(TransactionTest, SessionsArePooledPerConnectionString) {
  ado::ClosePooledSessions(ConnectionString());
  size_t base = ado::PooledSessionCount();
  auto c = Connect();
  c->Close();
  EXPECT_EQ(ado::PooledSessionCount(), base + 1);
  for (int i = 0; i < 3; ++i) {
    c->Open();
    EXPECT_EQ(ado::PooledSessionCount(), base);  // the pooled session is taken again
    c->Close();
  }
  EXPECT_EQ(ado::PooledSessionCount(), base + 1);
}

// Two threads, each in a transaction of its own: the second waits for the first rather than fail at once,
// and gives up with a clear error when its wait is too short.
TEST_P(TransactionTest, ConcurrentTransactionsWait) {
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, release = false;
  std::exception_ptr holderError;
  std::thread holder([&] {
    try {
      NewWriter()->HoldAndWait(ConnectionString(), [&] {
        std::unique_lock lock(mu);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
      });
    } catch (...) {
      holderError = std::current_exception();
    }
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return held; });
  }
  if (IsSQLite()) {
    // SQLite has one writer at a time: a one-second wait runs out.
    try {
      NewWriter()->WriteOne(ConnectionString(), 1, 20);
      ADD_FAILURE() << "no error";
    } catch (const com::Error& e) {
      EXPECT_EQ(e.Number(), ado::errors::Timeout);
      EXPECT_EQ(e.Source(), ado::kSourceSQLite);
      EXPECT_NE(e.Description().find("locked by another transaction"), std::string::npos) << e.Description();
    }
  }
  // A patient writer waits until the holder commits, then goes on.
  std::thread waiter([&] { NewWriter()->WriteOne(ConnectionString(), 60, 30); });
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  holder.join();
  waiter.join();
  ASSERT_FALSE(holderError);
  EXPECT_EQ(All(), (std::vector<std::string>{"10|holder", "30|waiter"}));
}

// A locking read holds the rows it read for its transaction (SQLite: it begins the transaction, with the writer's
// lock, before it runs), so a writer of them waits; a plain read before anything else of its transaction holds
// nothing (it runs ahead of the transaction's BEGIN), so the writer goes on at once.
TEST_P(TransactionTest, ALockingReadKeepsAWriterOutAndAPlainReadDoesNot) {
  Exec("INSERT INTO T (ID, NAME) VALUES (1, 'one')");
  struct Case {
    const char* name;
    const char* read;
    bool waits;
  } cases[] = {
      {"a plain read", "SELECT NAME FROM T WHERE ID = 1", false},
      {"a locking read", "SELECT NAME FROM T WHERE ID = 1 FOR UPDATE", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::mutex mu;
    std::condition_variable cv;
    bool held = false, release = false;
    std::exception_ptr holderError;
    std::thread holder([&] {
      try {
        NewWriter()->HoldAndWait(
            ConnectionString(),
            [&] {
              std::unique_lock lock(mu);
              held = true;
              cv.notify_all();
              cv.wait(lock, [&] { return release; });
            },
            k.read);
      } catch (...) {
        holderError = std::current_exception();
      }
    });
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return held; });
    }
    bool timedOut = false;
    try {
      NewWriter()->WriteOne(ConnectionString(), 1, 1, "UPDATE T SET NAME = 'waiter' WHERE ID = %");
    } catch (const com::Error& e) {
      timedOut = e.Number() == ado::errors::Timeout;
      if (!timedOut) ADD_FAILURE() << e.Description();
    }
    {
      std::lock_guard lock(mu);
      release = true;
    }
    cv.notify_all();
    holder.join();
    ASSERT_FALSE(holderError);
    EXPECT_EQ(timedOut, k.waits);
    EXPECT_EQ(All(), (std::vector<std::string>{k.waits ? "1|one" : "1|waiter"}));
    Exec("UPDATE T SET NAME = 'one' WHERE ID = 1");
  }
}

// A process that ends its write transaction and begins the next at once does not keep a writer of another process
// waiting out its time: the waiter is next once the transaction it waited for has ended.
TEST_P(TransactionTest, AWriterThatBeginsAgainAtOnceLetsAWaitingOneOfAnotherProcessIn) {
  ado::ClosePooledSessions();  // the child opens sessions of its own
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    try {
      // Each transaction holds the writer's lock for a while, and the next begins straight after.
      for (int32_t id = 1000;; ++id)
        NewWriter()->HoldAndWait(
            ConnectionString(),
            [&] {
              if (id == 1001) (void)!::write(ready[1], "r", 1);
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
            },
            "INSERT INTO T (ID, NAME) VALUES (" + std::to_string(id) + ", 'again')");
    } catch (...) {}
    ::_exit(1);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  // In a transaction and on its own, twice each: each is in once it has waited a moment and the transaction
  // then under way has ended (one more may have ended between the count and the write's start).
  auto others = [&] { return std::stoi(Rows("SELECT COUNT(*) FROM T WHERE ID >= 1000").at(0)); };
  for (int32_t id = 1; id <= 4; ++id) {
    const int before = others();
    if (id % 2) {
      EXPECT_NO_THROW(NewWriter()->WriteOne(ConnectionString(), 3, id)) << "write " << id;
    } else {
      auto alone = ado::Connection::New();
      alone->SetCommandTimeout(3);
      alone->Open(V(ConnectionString()));
      EXPECT_NO_THROW(alone->Execute("INSERT INTO T (ID, NAME) VALUES (" + std::to_string(id) + ", 'alone')"))
          << "write " << id;
    }
    EXPECT_LE(others() - before, 3) << "write " << id;
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM T WHERE ID < 1000").at(0), "4");
}

// A writer killed while it holds the lock, and another killed while it waits next in line (SQLite has one
// writer at a time), leave nothing that keeps the next writer waiting.
TEST_P(TransactionTest, WritersKilledHoldingOrAwaitingTheLockLeaveNoWaitBehind) {
  ado::ClosePooledSessions();  // the children open sessions of their own
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  auto spawn = [&](std::function<void()> body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      try {
        body();
      } catch (...) {}
      ::_exit(1);
    }
    return pid;
  };
  const pid_t holder = spawn([&] {
    NewWriter()->HoldAndWait(ConnectionString(), [&] {
      (void)!::write(ready[1], "h", 1);
      std::this_thread::sleep_for(std::chrono::seconds(60));
    });
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const pid_t waiter = spawn([&] { NewWriter()->WriteOne(ConnectionString(), 60, 20); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // long enough to be next in line
  for (pid_t pid : {waiter, holder}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(ready[0]);
  ::close(ready[1]);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(NewWriter()->WriteOne(ConnectionString(), 5, 30));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // On PostgreSQL the second writer's row is not the one held: it went in at once.
  const std::vector<std::string> expected =
      IsSQLite() ? std::vector<std::string>{"30|waiter"} : std::vector<std::string>{"20|waiter", "30|waiter"};
  EXPECT_EQ(All(), expected);
}

ZEQO_INSTANTIATE_DATABASE_TEST(TransactionTest);

}  // namespace
