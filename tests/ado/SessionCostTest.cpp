// What a session sends to its engine: BEGIN with a transaction's first statement on PostgreSQL, no savepoint
// where nothing before the statement can be lost, the session settings made where a session opens.
#include <gtest/gtest.h>

#include <functional>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"
#include "support/Errors.h"
#include "support/TestDatabase.h"

namespace {

using zeqo::test::DatabaseTest;
using V = com::Variant;

// A component that requires a transaction and runs the given body in it, voting commit at its end.
class InTransaction : public com::Object {
 public:
  void Run(const std::function<void()>& body) {
    ZEQO_CALL_SCOPE;
    auto ctx = mts::GetObjectContext();
    try {
      body();
      ctx->SetComplete();
    } catch (...) {
      ctx->SetAbort();
      throw;
    }
  }
  const char* ClassName() const override { return "ZeqoAdoTest.InTransaction"; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t = com::DispatchBuilder<InTransaction>().Build();
    return &t;
  }
};

const bool g_registered = [] {
  com::RegisterFactory(
      "ZeqoAdoTest.InTransaction", [] { return com::ObjectPtr(std::make_shared<InTransaction>()); },
      mts::TxAttribute::Required);
  return true;
}();

class SessionCost : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
    Exec("INSERT INTO T (ID, NAME) VALUES (1, 'one')");
  }
  // Runs body in a transaction of its own and answers the requests it sent to the engine, the commit
  // included. A first run fills the pool, so that opening a session is not counted.
  uint64_t RoundTrips(const std::function<void(const std::string&)>& body) {
    const std::string cs = ConnectionString();
    auto run = [&] {
      auto t = std::dynamic_pointer_cast<InTransaction>(com::CreateObject("ZeqoAdoTest.InTransaction"));
      t->Run([&] { body(cs); });
    };
    run();
    const uint64_t before = ado::RoundTripCount();
    run();
    return ado::RoundTripCount() - before;
  }
  static std::shared_ptr<ado::Connection> Open(const std::string& cs) {
    auto c = ado::Connection::New();
    c->Open(V(cs));
    return c;
  }
  std::vector<std::string> All() { return Rows("SELECT ID, NAME FROM T ORDER BY ID"); }
};

TEST_P(SessionCost, ATransactionThatOnlyReadsSendsNothingOfItsOwn) {
  struct Case {
    const char* name;
    int reads;
    bool write;  // after the reads
    uint64_t sqlite, postgres;
  } cases[] = {
      // Both engines: the reads before anything else of the transaction alone, ahead of its BEGIN; nothing of
      // its own when it only read. SQLite: BEGIN IMMEDIATE on its own before the first other statement, then
      // each statement, COMMIT. PostgreSQL: BEGIN and the first other statement in one text, each later
      // statement in one text with its savepoint, COMMIT.
      {"no statement", 0, false, 0, 0},
      {"one read", 1, false, 1, 1},
      {"two reads", 2, false, 2, 2},
      {"a read, then a write", 1, true, 4, 3},
      {"a write, then a read", 1, true, 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool writeFirst = std::string(c.name).rfind("a write", 0) == 0;
    const uint64_t trips = RoundTrips([&](const std::string& cs) {
      auto cn = Open(cs);
      if (writeFirst) cn->Execute("UPDATE T SET NAME = NAME WHERE ID = 1");
      for (int i = 0; i < c.reads; ++i) EXPECT_EQ(cn->Execute("SELECT NAME FROM T WHERE ID = 1")->Collect(V(0)).ToString(), "one");
      if (c.write && !writeFirst) cn->Execute("UPDATE T SET NAME = NAME WHERE ID = 1");
      cn->Close();
    });
    EXPECT_EQ(trips, IsSQLite() ? c.sqlite : c.postgres);
  }
}

// SQLite: a transaction that reads rows to write them back begins with that read (the writer's lock), so that
// the reads after it run under that one lock instead of each under a shared lock of its own.
TEST_P(SessionCost, ReadsAfterAReadOfRowsToWriteBackTakeNoLockOfTheirOwn) {
  if (!IsSQLite()) GTEST_SKIP() << "PostgreSQL takes no file locks";
  const std::string cs = ConnectionString();
  auto locks = [&](int reads) {
    auto run = [&] {
      auto t = std::dynamic_pointer_cast<InTransaction>(com::CreateObject("ZeqoAdoTest.InTransaction"));
      t->Run([&] {
        auto c = ado::Connection::New();
        c->SetCursorLocation(ado::adUseClient);
        c->Open(V(cs));
        auto rs = ado::Recordset::New();
        rs->Open(V("SELECT ID, NAME FROM T WHERE ID = 1"), V(c), V(ado::adOpenStatic), V(ado::adLockBatchOptimistic));
        for (int i = 0; i < reads; ++i) EXPECT_EQ(c->Execute("SELECT NAME FROM T WHERE ID = 1")->Collect(V(0)).ToString(), "one");
        rs->SetCollect(V("NAME"), V("one"));
        rs->UpdateBatch();
        c->Close();
      });
    };
    run();  // fills the pool and the session's table descriptions
    const uint64_t before = ado::SqliteLockCount();
    run();
    return ado::SqliteLockCount() - before;
  };
  for (int reads : {0, 1, 6}) EXPECT_EQ(locks(reads), 1u) << reads << " reads";
}

// A batch written back as the first thing of its transaction takes no savepoint: a failure rolls the whole
// transaction back, which undoes all of the batch, and the transaction goes on with its next statement.
TEST_P(SessionCost, AGroupThatBeginsItsTransactionTakesNoSavepoint) {
  const std::string cs = ConnectionString();
  auto batch = [&](int first, int rows) {
    auto c = ado::Connection::New();
    c->SetCursorLocation(ado::adUseClient);
    c->Open(V(cs));
    auto rs = ado::Recordset::New();
    rs->Open(V("SELECT ID, NAME FROM T WHERE 0=1"), V(c), V(ado::adOpenStatic), V(ado::adLockBatchOptimistic));
    for (int i = 0; i < rows; ++i) rs->AddNew(V("ID"), V(first + i));
    rs->UpdateBatch();
    c->Close();
  };
  // PostgreSQL: the read ahead of the BEGIN, BEGIN with the first insert, the other insert, COMMIT.
  int next = 10;
  const uint64_t trips = RoundTrips([&](const std::string&) {
    batch(next, 2);
    next += 2;
  });
  if (!IsSQLite()) {
    EXPECT_EQ(trips, 4u);
  }
  Exec("DELETE FROM T WHERE ID >= 10");
  // Elsewhere a group's BEGIN (outside a transaction) or SAVEPOINT goes with its first statement.
  struct {
    const char* name;
    bool inTransaction;
    uint64_t postgres;
  } later[] = {
      // The recordset's read, BEGIN with the first insert, the second, COMMIT.
      {"outside a transaction", false, 4},
      // BEGIN with the update, the read, SAVEPOINT with the first insert, the second, RELEASE with COMMIT.
      {"after a write of its transaction", true, 5},
  };
  for (const auto& k : later) {
    SCOPED_TRACE(k.name);
    auto body = [&] {
      if (k.inTransaction) {
        auto c = Open(cs);
        c->Execute("UPDATE T SET NAME = NAME WHERE ID = 1");
        c->Close();
      }
      batch(next, 2);
      next += 2;
    };
    uint64_t trips = 0;
    for (int round = 0; round < 2; ++round) {  // the first fills the pool and the session's statements
      const uint64_t before = ado::RoundTripCount();
      if (k.inTransaction) {
        auto t = std::dynamic_pointer_cast<InTransaction>(com::CreateObject("ZeqoAdoTest.InTransaction"));
        t->Run(body);
      } else {
        body();
      }
      trips = ado::RoundTripCount() - before;
    }
    if (!IsSQLite()) {
      EXPECT_EQ(trips, k.postgres);
    }
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM T WHERE ID >= 10"), std::vector<std::string>{"4"});
    Exec("DELETE FROM T WHERE ID >= 10");
  }
  struct {
    const char* name;
    uint64_t failing;  // statement of the transaction that fails (the read is the first)
  } cases[] = {{"the first insert fails", 2}, {"the second insert fails", 3}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto t = std::dynamic_pointer_cast<InTransaction>(com::CreateObject("ZeqoAdoTest.InTransaction"));
    t->Run([&] {
      ado::FailStatement(k.failing);
      EXPECT_THROW(batch(20, 2), com::Error);
      auto c = Open(cs);
      c->Execute("INSERT INTO T (ID, NAME) VALUES (30, 'after')");
      c->Close();
    });
    EXPECT_EQ(All(), (std::vector<std::string>{"1|one", "30|after"}));
    Exec("DELETE FROM T WHERE ID = 30");
  }
}

// The RELEASE of a group later in a transaction goes in front of the next request: a statement that then fails
// on the server loses only itself, a second group and the commit keep the first group's rows, and a rollback
// drops them.
TEST_P(SessionCost, AGroupReleasedWithTheNextRequestKeepsItsRows) {
  const std::string cs = ConnectionString();
  auto batch = [&](int first) {
    auto c = ado::Connection::New();
    c->SetCursorLocation(ado::adUseClient);
    c->Open(V(cs));
    auto rs = ado::Recordset::New();
    rs->Open(V("SELECT ID, NAME FROM T WHERE 0=1"), V(c), V(ado::adOpenStatic), V(ado::adLockBatchOptimistic));
    for (int i = 0; i < 2; ++i) rs->AddNew(V("ID"), V(first + i));
    rs->UpdateBatch();
    c->Close();
  };
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    auto t = std::dynamic_pointer_cast<InTransaction>(com::CreateObject("ZeqoAdoTest.InTransaction"));
    auto body = [&] {
      auto c = Open(cs);
      c->Execute("UPDATE T SET NAME = 'two' WHERE ID = 1");
      batch(10);
      EXPECT_EQ(zeqo::test::ErrorOf([&] { c->Execute("INSERT INTO T (ID, NAME) VALUES (10, 'again')"); }),
                ado::errors::IntegrityViolation);
      batch(20);
      c->Execute("UPDATE T SET NAME = NAME WHERE NAME IS NULL");  // no values: the simple protocol
      c->Execute("INSERT INTO T (ID, NAME) VALUES (30, 'after')");
      c->Close();
      if (!commit) throw com::Error(5, "test", "abort");
    };
    if (commit) t->Run(body);
    else EXPECT_THROW(t->Run(body), com::Error);
    EXPECT_EQ(All(), commit ? (std::vector<std::string>{"1|two", "10|NULL", "11|NULL", "20|NULL", "21|NULL", "30|after"})
                            : std::vector<std::string>{"1|one"});
    Exec("DELETE FROM T WHERE ID >= 10");
    Exec("UPDATE T SET NAME = 'one' WHERE ID = 1");
  }
}

// A transaction that only read is committed without waiting for the server's answer; one that may have written
// waits for it, so that a failure at commit (here a deferred check) still reaches the caller, also when the
// write hides in a function a SELECT calls. The session that sent an unanswered COMMIT serves its next caller.
TEST_P(SessionCost, OnlyATransactionThatReadCommitsWithoutWaitingForTheAnswer) {
  if (IsSQLite()) GTEST_SKIP() << "SQLite commits in the process";
  Exec("CREATE TABLE D (ID INTEGER PRIMARY KEY, REF INTEGER REFERENCES D (ID) DEFERRABLE INITIALLY DEFERRED)");
  Exec("CREATE FUNCTION zq_orphan() RETURNS integer LANGUAGE sql AS 'INSERT INTO D VALUES (7, 99) RETURNING ID'");
  struct Case {
    const char* name;
    const char* statement;
    bool fails;  // at commit
  } cases[] = {
      {"a read", "SELECT NAME FROM T WHERE ID = 1", false},
      {"a read with a reading function", "SELECT COUNT(*), MAX(UPPER(NAME)) FROM T", false},
      {"an insert that commit refuses", "INSERT INTO D (ID, REF) VALUES (1, 99)", true},
      {"a SELECT whose function writes what commit refuses", "SELECT zq_orphan() AS W", true},
      {"a read after the refused ones", "SELECT ID FROM D", false},
  };
  const std::string cs = ConnectionString();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = std::dynamic_pointer_cast<InTransaction>(com::CreateObject("ZeqoAdoTest.InTransaction"));
    bool failed = false;
    try {
      t->Run([&] {
        auto cn = Open(cs);
        cn->Execute(c.statement);
        cn->Close();
      });
    } catch (const com::Error&) {
      failed = true;
    }
    EXPECT_EQ(failed, c.fails);
    EXPECT_EQ(Rows("SELECT ID FROM D"), std::vector<std::string>{});
    // The pooled session, with or without an answer still to read, runs the next caller's statement.
    auto cn = Open(cs);
    EXPECT_EQ(cn->Execute("SELECT NAME FROM T WHERE ID = 1")->Collect(V(0)).ToString(), "one");
    cn->Close();
  }
}

TEST_P(SessionCost, OutsideATransactionAStatementIsOneRequest) {
  const std::string cs = ConnectionString();
  auto cn = Open(cs);
  cn->Execute("SELECT NAME FROM T");  // a new session sets its statement timeout with its first statement
  const uint64_t before = ado::RoundTripCount();
  cn->Execute("SELECT NAME FROM T");
  cn->Execute("UPDATE T SET NAME = 'uno' WHERE ID = 1");
  EXPECT_EQ(ado::RoundTripCount() - before, 2u);
  cn->Close();
  EXPECT_EQ(All(), (std::vector<std::string>{"1|uno"}));
}

// A statement that runs for minutes unless its time-out stops it.
constexpr const char* kSlow =
    "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 2000000000) SELECT COUNT(*) FROM N";

// A session returned to the pool keeps the statement time-out it last ran with, as the server has it after the
// reset: the next caller's statement times out as that caller set it, whatever the previous caller changed.
TEST_P(SessionCost, AStatementAfterAPoolResetTimesOutAsSet) {
  if (!IsSQLite())
    Exec("CREATE FUNCTION zq_no_timeout() RETURNS text LANGUAGE sql AS "
         "'SELECT set_config(''statement_timeout'', ''0'', false)'");
  struct Round {
    const char* name;
    int32_t before;  // the time-out of a statement run first on the session, or -1 for none
    bool loosen;  // the statement before switches the server's time-out off behind the layer
  } rounds[] = {
      {"a new session", -1, false},
      {"the same time-out as the last caller", -1, false},
      {"after a caller with another time-out", 30, false},
      {"after a caller who switched it off behind the layer", 1, true},
  };
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.name);
    if (r.before >= 0) {
      auto first = Connect();
      first->SetCommandTimeout(r.before);
      first->Execute(r.loosen && !IsSQLite() ? "SELECT zq_no_timeout()" : "SELECT NAME FROM T");
      first->Close();
    }
    auto cn = Connect();
    cn->SetCommandTimeout(1);
    const com::Error e = zeqo::test::Caught([&] { cn->Execute(kSlow); });
    EXPECT_EQ(e.Number(), ado::errors::Timeout);
    EXPECT_EQ(e.Description(), "Query timeout expired (1 seconds).");
    cn->Close();
  }
}

// On PostgreSQL a statement goes alone while the session has its time-out; a changed one travels in the
// statement's text, and so does the reset of a session back from the pool, in front of the next caller's first
// statement; after the reset the session has the usual time-out again. Every statement is one round trip. The
// server shows the text it runs.
TEST_P(SessionCost, AnUnchangedTimeOutIsNotSentAgain) {
  if (IsSQLite()) GTEST_SKIP() << "SQLite sets its time-out in the process";
  // As the translation renders it, so that the server's text is the statement itself.
  const std::string own = "SELECT query FROM pg_stat_activity WHERE pid = pg_backend_pid ()";
  // The schema and the usual time-out (30 seconds) are settings of the session's start: the reset returns to them.
  const std::string reset = "RESET ALL; DISCARD TEMP; ";
  struct Step {
    int32_t timeout;
    bool reopen;  // the statement runs on a session back from the pool
    bool set;  // the server sees the time-out set before the statement
  } steps[] = {
      {30, true, false}, {30, false, false}, {7, false, true}, {7, false, false}, {7, true, true}, {30, true, false},
      {7, false, true},
  };
  auto cn = Connect();
  cn->Execute(own);
  for (const auto& st : steps) {
    SCOPED_TRACE(std::to_string(st.timeout) + (st.reopen ? " after a reset" : ""));
    if (st.reopen) {
      cn->Close();
      cn = Connect();
    }
    cn->SetCommandTimeout(st.timeout);
    const std::string before = (st.reopen ? reset : std::string()) +
                               (st.set ? "SET statement_timeout = " + std::to_string(st.timeout * 1000) + "; " : "");
    const uint64_t trips = ado::RoundTripCount();
    EXPECT_EQ(cn->Execute(own)->Collect(V(0)).ToString(), before + own);
    EXPECT_EQ(ado::RoundTripCount() - trips, 1u);
  }
  cn->Close();
}

// A failed first statement has nothing before it to lose: the transaction starts again with the next one.
// A later failure is undone alone; what ran before it stays.
TEST_P(SessionCost, AFailedStatementFirstOrLaterLeavesTheTransactionUsable) {
  auto t = std::dynamic_pointer_cast<InTransaction>(com::CreateObject("ZeqoAdoTest.InTransaction"));
  t->Run([&] {
    auto cn = Open(ConnectionString());
    auto fails = [&](const std::string& sql, int32_t number) {
      try {
        cn->Execute(sql);
        ADD_FAILURE() << "no error: " << sql;
      } catch (const com::Error& e) {
        EXPECT_EQ(e.Number(), number) << e.Description();
      }
    };
    fails("SELECT NAME FROM NO_SUCH_TABLE", ado::errors::CommandError);
    cn->Execute("INSERT INTO T (ID, NAME) VALUES (2, 'two')");
    fails("INSERT INTO T (ID, NAME) VALUES (2, 'again')", ado::errors::IntegrityViolation);
    cn->Execute("INSERT INTO T (ID, NAME) VALUES (3, 'three')");
    EXPECT_EQ(cn->Execute("SELECT COUNT(*) FROM T")->Collect(V(0)).ToLong(), 3);
    cn->Close();
  });
  EXPECT_EQ(All(), (std::vector<std::string>{"1|one", "2|two", "3|three"}));
}

// A failed first statement that wrote nothing, then a rollback: nothing is left and the session is reused.
TEST_P(SessionCost, ARolledBackTransactionAfterAFailedFirstStatementLeavesNothing) {
  auto t = std::dynamic_pointer_cast<InTransaction>(com::CreateObject("ZeqoAdoTest.InTransaction"));
  EXPECT_THROW(t->Run([&] {
    auto cn = Open(ConnectionString());
    try {
      cn->Execute("INSERT INTO T (ID, NAME) VALUES (1, 'dup')");
    } catch (const com::Error&) {}
    cn->Execute("INSERT INTO T (ID, NAME) VALUES (4, 'four')");
    com::Raise(5, "SessionCost", "abort");
  }),
               com::Error);
  EXPECT_EQ(All(), (std::vector<std::string>{"1|one"}));
}

TEST_P(SessionCost, PostgreSQLSessionsCompileNoStatementAndStartNoWorkerPerBranch) {
  if (IsSQLite()) GTEST_SKIP() << "PostgreSQL settings";
  auto cn = Open(ConnectionString());
  for (const char* setting : {"jit", "enable_parallel_append"})
    EXPECT_EQ(cn->Execute(std::string("SELECT current_setting('") + setting + "') AS S")->Collect(V(0)).ToString(),
              "off")
        << setting;
  cn->Close();
}

// A text is translated once per thread and then taken as translated: a refused text stays refused, and what
// depends on the tables (the columns of "*") is still read when the statement runs.
TEST_P(SessionCost, ATextSeenAgainRunsAsItsFirstTranslation) {
  auto cn = Open(ConnectionString());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    try {
      cn->Execute("SELECT ID FROM T; DELETE FROM T");
      ADD_FAILURE() << "two statements were accepted";
    } catch (const com::Error& e) {
      EXPECT_EQ(e.Number(), ado::errors::CommandError);
      EXPECT_EQ(e.Description(), "The SQL text holds more than one statement; run them one at a time.");
    }
    auto rs = cn->Execute("SELECT TOP 1 * FROM T ORDER BY NAME DESC");
    EXPECT_EQ(rs->FieldCount(), round == 0 ? 2 : 3);
    EXPECT_EQ(rs->Collect(V("NAME")).ToString(), "one");
    rs->Close();
    if (round == 0) cn->Execute("ALTER TABLE T ADD EXTRA INTEGER");
  }
  cn->Close();
  EXPECT_EQ(All(), (std::vector<std::string>{"1|one"}));
}

ZEQO_INSTANTIATE_DATABASE_TEST(SessionCost);

}  // namespace
