// A transaction over two databases commits both or neither: SQLite attaches the second file to the transaction's
// connection, PostgreSQL commits in two phases and recovers what a crash left prepared. A pooled session keeps
// no temporary object of its last user.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "support/TestDatabase.h"
#include "support/Transaction.h"

namespace {

using zeqo::test::DatabaseTest;
using V = com::Variant;

void InTransaction(const std::function<void()>& body) { zeqo::test::RunInTransaction(body); }

void ExecOn(const std::string& cs, const std::string& sql) {
  auto c = ado::Connection::New();
  c->Open(V(cs));
  // The session's reset and time-out go with this one: CREATE and DROP DATABASE must be sent alone.
  c->Execute("SELECT 1");
  c->Execute(sql);
  c->Close();
}

int32_t Count(const std::string& cs, const std::string& table) {
  auto c = ado::Connection::New();
  c->Open(V(cs));
  int32_t n = c->Execute("SELECT COUNT(*) FROM " + table)->Collect(V(0)).ToLong();
  c->Close();
  return n;
}

class OneCommit : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (IsSQLite()) {
      second_ = std::make_unique<zeqo::test::TestDatabase>(zeqo::test::Engine::SQLite);
      other_ = second_->ConnectionString();
    } else {
      // A database of its own on the test server, beside the test's schema.
      const char* admin = std::getenv("ZEQO_TEST_PG");
      admin_ = admin;
      database_ = "zt_onecommit_" + std::to_string(::getpid());
      ExecOn(admin_, "DROP DATABASE IF EXISTS " + database_);
      ExecOn(admin_, "CREATE DATABASE " + database_);
      other_ = admin_;
      other_.replace(other_.find("Database=postgres"), 17, "Database=" + database_);
    }
    ExecOn(ConnectionString(), "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)");
    ExecOn(other_, "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY)");
  }
  void TearDown() override {
    ado::SetCommitStepHook({});
    ado::FailCommit(0);
    ado::ClosePooledSessions();
    if (!database_.empty()) ExecOn(admin_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    second_.reset();
    DatabaseTest::TearDown();
  }
  // Writes A, then B (otherFirst: B, then A); the database written last decides a two-phase commit.
  void WriteBoth(int32_t id, bool otherFirst = false) {
    InTransaction([&] {
      auto write = [&](const std::string& cs, const char* table) {
        auto c = ado::Connection::New();
        c->Open(V(cs));
        c->Execute("INSERT INTO " + std::string(table) + " (ID) VALUES (" + std::to_string(id) + ")");
      };
      if (otherFirst) write(other_, "B");
      write(ConnectionString(), "A");
      if (!otherFirst) write(other_, "B");
    });
  }
  // Prepared transactions of the second database (the one that prepares when it is written first).
  int32_t PreparedInOther() const {
    auto cn = ado::Connection::New();
    cn->Open(V(admin_));
    return cn->Execute("SELECT COUNT(*) FROM pg_prepared_xacts WHERE database = '" + database_ + "'")
        ->Collect(V(0))
        .ToLong();
  }
  std::string Counts() {
    return std::to_string(Count(ConnectionString(), "A")) + "/" + std::to_string(Count(other_, "B"));
  }

  std::unique_ptr<zeqo::test::TestDatabase> second_;
  std::string admin_, database_, other_;
};

// The first database only read before the second joined (SQLite: attached to its connection, which begins the
// transaction then): a failure of the first database's first write does not undo the second's writes, and a
// failure after them undoes both.
TEST_P(OneCommit, AReadAheadOfTheFirstWriteStillCommitsBothOrNeither) {
  ExecOn(ConnectionString(), "INSERT INTO A (ID) VALUES (100)");
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "aborted" : "committed");
    auto body = [&] {
      auto a = ado::Connection::New();
      a->Open(V(ConnectionString()));
      EXPECT_EQ(a->Execute("SELECT COUNT(*) FROM A")->Collect(V(0)).ToLong(), abort ? 2 : 1);
      auto b = ado::Connection::New();
      b->Open(V(other_));
      const std::string id = abort ? "2" : "1";
      b->Execute("INSERT INTO B (ID) VALUES (" + id + ")");
      EXPECT_THROW(a->Execute("INSERT INTO A (ID) VALUES (100)"), com::Error);
      a->Execute("INSERT INTO A (ID) VALUES (" + id + ")");
      if (abort) throw std::runtime_error("abort");
    };
    if (abort) EXPECT_ANY_THROW(InTransaction(body));
    else InTransaction(body);
    EXPECT_EQ(Counts(), "2/1");  // the aborted round added nothing
  }
}

TEST_P(OneCommit, AFailureAtTheCommitOfEitherDatabaseWritesNeither) {
  const uint64_t before = ado::CommitCount();
  WriteBoth(1);
  EXPECT_EQ(Counts(), "1/1");
  const uint64_t commits = ado::CommitCount() - before;
  EXPECT_EQ(commits, IsSQLite() ? 1u : 2u);  // SQLite: one commit of both files
  for (uint64_t n = 1; n <= commits; ++n) {
    SCOPED_TRACE("commit " + std::to_string(n));
    ado::FailCommit(n);
    EXPECT_THROW(WriteBoth(2), com::Error);
    ado::FailCommit(0);
    EXPECT_EQ(Counts(), "1/1");
  }
  // The sessions are clean again: the next transaction commits both.
  WriteBoth(3);
  EXPECT_EQ(Counts(), "2/2");
}

TEST_P(OneCommit, ACrashBetweenThePhasesIsFinishedAsDecidedByTheNextSessionOpened) {
  if (IsSQLite()) GTEST_SKIP() << "one commit of both files: no step between";
  struct Case {
    const char* step;
    const char* after;  // once recovered
  } cases[] = {{"prepared", "0/0"}, {"decided", "1/1"}};
  int32_t id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    ExecOn(ConnectionString(), "DELETE FROM A");
    ExecOn(other_, "DELETE FROM B");
    Count(ConnectionString(), "A");  // this process knows both databases (as deciders)
    Count(other_, "B");
    ado::ClosePooledSessions();  // the child opens its own sessions
    const pid_t child = ::fork();
    if (child == 0) {
      const std::string step = c.step;
      ado::SetCommitStepHook([step](const std::string& at) {
        if (at == step) ::_exit(0);
      });
      try {
        WriteBoth(++id, true);
      } catch (const com::Error& e) {
        std::fprintf(stderr, "child: %s\n", e.Description().c_str());
      }
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not stop at the step: " << status;
    // New sessions find the prepared part, see its decider's transaction ended, and finish it (the server ends
    // the child's session, and with it the decider's lock, a moment after the child is gone).
    std::string counts;
    for (int i = 0; i < 100 && counts != c.after; ++i) {
      if (i) ::usleep(50000);
      ado::ClosePooledSessions();
      counts = Counts();
    }
    EXPECT_EQ(counts, c.after);
    EXPECT_EQ(PreparedInOther(), 0);
    ++id;
  }
}

// Recovery leaves alone a commit that a live process is still deciding: its prepared part stays until it ends.
TEST_P(OneCommit, ACommitStillBeingDecidedIsNotRolledBack) {
  if (IsSQLite()) GTEST_SKIP() << "one commit of both files: no step between";
  Count(ConnectionString(), "A");
  Count(other_, "B");
  ado::ClosePooledSessions();
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ado::SetCommitStepHook([&](const std::string& at) {
      if (at != "prepared") return;
      char c = 'p';
      if (::write(toParent[1], &c, 1) != 1 || ::read(toChild[0], &c, 1) != 1) ::_exit(2);
    });
    try {
      WriteBoth(1, true);  // prepared in the test's own database, decided in the schema's
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  // New sessions of both databases: their recovery finds the prepared part and the decider's lock held.
  ado::ClosePooledSessions();
  EXPECT_EQ(Counts(), "0/0");
  EXPECT_EQ(PreparedInOther(), 1);
  ASSERT_EQ(::write(toChild[1], &c, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Counts(), "1/1");
  EXPECT_EQ(PreparedInOther(), 0);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

TEST_P(OneCommit, NamesInBothSQLiteDatabasesAreRefused) {
  if (!IsSQLite()) GTEST_SKIP() << "PostgreSQL sessions are not shared";
  ExecOn(other_, "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)");
  try {
    WriteBoth(1);
    ADD_FAILURE() << "no error";
  } catch (const com::Error& e) {
    EXPECT_NE(e.Description().find("both hold the tables A"), std::string::npos) << e.Description();
  }
  EXPECT_EQ(Count(ConnectionString(), "A"), 0);
}

// A caller's temporary table of the name of a real one, left on its session: the next user of the pooled session
// writes the real table.
TEST_P(OneCommit, APooledSessionKeepsNoTemporaryTableOfItsLastUser) {
  ado::ClosePooledSessions();
  {
    auto c = ado::Connection::New();
    c->Open(V(ConnectionString()));
    c->Execute("CREATE TEMP TABLE A (ID INTEGER NOT NULL PRIMARY KEY)");
    c->Close();
  }
  for (bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "on its own");
    const int32_t id = inTransaction ? 2 : 1;
    auto write = [&] {
      auto c = ado::Connection::New();
      c->Open(V(ConnectionString()));
      c->Execute("INSERT INTO A (ID) VALUES (" + std::to_string(id) + ")");
      c->Close();
    };
    if (inTransaction) InTransaction(write);
    else write();
  }
  // Read on a session of its own: the rows are in the real table.
  ado::ClosePooledSessions();
  EXPECT_EQ(Count(ConnectionString(), "A"), 2);
}

// A transaction that only read has nothing to commit (SQLite ends it with a rollback, which needs no lock of the
// writer's); one that wrote commits, by a statement or by a recordset's write-back (whose insert reads its row
// back), also after a read.
TEST_P(OneCommit, ATransactionCommitsOnlyWhenItWrote) {
  auto open = [&] {
    auto c = ado::Connection::New();
    c->Open(V(ConnectionString()));
    return c;
  };
  auto read = [&] { open()->Execute("SELECT COUNT(*) FROM A WHERE ID > 0")->Collect(V(0)); };
  auto insert = [&](int32_t id) { open()->Execute("INSERT INTO A (ID) VALUES (" + std::to_string(id) + ")"); };
  auto added = [&](int32_t id) {
    auto c = open();
    auto rs = ado::Recordset::New();
    rs->Open(V("SELECT * FROM A WHERE 0=1"), V(std::static_pointer_cast<com::Object>(c)), V(ado::adOpenStatic),
             V(ado::adLockOptimistic));
    rs->AddNew();
    rs->SetCollect(V("ID"), V(id));
    rs->Update();
  };
  struct Case {
    const char* name;
    std::function<void()> body;
    uint64_t commits;
    int32_t rows;
  };
  const std::vector<Case> cases = {
      {"a read", read, 0, 0},
      {"two reads", [&] { read(); read(); }, 0, 0},
      {"a read, then an insert", [&] { read(); insert(1); }, 1, 1},
      {"a read, then a row written back", [&] { read(); added(2); }, 1, 2},
      {"a row written back alone", [&] { added(3); }, 1, 3},
      {"an insert, then a read", [&] { insert(4); read(); }, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = ado::CommitCount();
    InTransaction(c.body);
    EXPECT_EQ(ado::CommitCount() - before, c.commits);
    EXPECT_EQ(Count(ConnectionString(), "A"), c.rows);
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(OneCommit);

}  // namespace
