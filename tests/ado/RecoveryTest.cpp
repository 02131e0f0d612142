// A two-phase commit killed between its phases (PostgreSQL, two databases) is finished by the next process
// whichever of the two databases it opens first, before that first session answers anything: committed when
// its decision is recorded, rolled back when not, and the decision record goes with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "support/Transaction.h"

namespace {

using V = com::Variant;

// The fresh process's orders: "<first connection string>\n<second connection string>".
constexpr const char* kChildOrder = "ZEQO_RECOVERY_CHILD";

std::shared_ptr<ado::Connection> Open(const std::string& cs) {
  auto c = ado::Connection::New();
  c->Open(V(cs));
  return c;
}

int32_t Number(const std::string& cs, const std::string& sql) { return Open(cs)->Execute(sql)->Collect(V(0)).ToLong(); }

std::string WithDatabase(std::string cs, const std::string& database) {
  return cs.replace(cs.find("Database=postgres"), 17, "Database=" + database);
}

// What a crash left: prepared parts of the two databases, and decision records in either.
const char* kLeftSql =
    "SELECT (SELECT COUNT(*) FROM pg_prepared_xacts WHERE gid LIKE 'zeqo%' AND database IN (current_database(), "
    "'{other}')) + (SELECT COUNT(*) FROM zeqo_commit_decision)";

std::string LeftSql(const std::string& otherDatabase) {
  std::string s = kLeftSql;
  return s.replace(s.find("{other}"), 7, otherDatabase);
}

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* admin = std::getenv("ZEQO_TEST_PG");
    if (!admin || !*admin) GTEST_SKIP() << "PostgreSQL only: SQLite commits both files at once";
    admin_ = admin;
    for (const char* name : {"a", "b"}) {
      const std::string db = "zt_recovery_" + std::string(name) + "_" + std::to_string(::getpid());
      Drop(db);
      Admin("CREATE DATABASE " + db);
      databases_.push_back(db);
      cs_.push_back(WithDatabase(admin_, db));
    }
    Open(cs_[0])->Execute("CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)");
    Open(cs_[1])->Execute("CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY)");
    // One two-phase commit each way: each database holds its table of decisions.
    WriteBoth(1, 0);
    WriteBoth(2, 1);
  }
  void TearDown() override {
    ado::SetCommitStepHook({});
    ado::ClosePooledSessions();
    for (auto& db : databases_) Drop(db);
  }
  void Admin(const std::string& sql) {
    auto c = Open(admin_);
    c->Execute("SELECT 1");  // CREATE and DROP DATABASE must go alone
    c->Execute(sql);
  }
  void Drop(const std::string& db) {
    // A prepared part would keep its database from being dropped.
    auto c = Open(admin_);
    auto rs = c->Execute("SELECT gid, database FROM pg_prepared_xacts WHERE database = '" + db + "'");
    std::vector<std::string> gids;
    for (; !rs->EOF_(); rs->MoveNext()) gids.push_back(rs->Collect(V(0)).ToString());
    for (auto& gid : gids) Open(WithDatabase(admin_, db))->Execute("ROLLBACK PREPARED '" + gid + "'");
    Admin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
  }
  // Writes both databases in one transaction, the one of decider last: it decides, the other prepares.
  void WriteBoth(int32_t id, int decider) {
    zeqo::test::RunInTransaction([&] {
      const char* tables[] = {"A", "B"};
      for (int i : {1 - decider, decider})
        Open(cs_[static_cast<size_t>(i)])
            ->Execute("INSERT INTO " + std::string(tables[i]) + " (ID) VALUES (" + std::to_string(id) + ")");
    });
  }
  // Kills a child process at a step of a two-phase commit.
  void KillAt(const std::string& step, int32_t id, int decider) {
    ado::ClosePooledSessions();
    const pid_t child = ::fork();
    if (child == 0) {
      ado::SetCommitStepHook([step](const std::string& at) {
        if (at == step) ::raise(SIGKILL);
      });
      try {
        WriteBoth(id, decider);
      } catch (...) {}
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed at " << step;
    // The server ends the killed process's sessions (and the decider's lock) a moment after.
    for (int i = 0; i < 200 && Number(admin_, "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory'") > 0; ++i)
      ::usleep(20000);
    ado::ClosePooledSessions();
  }
  // A fresh process (this test program run anew), configured for both databases, opening first first.
  int RunFreshProcess(int first) {
    const std::string order = cs_[static_cast<size_t>(first)] + "\n" + cs_[static_cast<size_t>(1 - first)] + "\n" +
                              databases_[static_cast<size_t>(1 - first)];
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv(kChildOrder, order.c_str(), 1);
      ::execl("/proc/self/exe", "recovery-child", "--gtest_filter=RecoveryChild.*", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string admin_;
  std::vector<std::string> databases_, cs_;
};

TEST_F(Recovery, AKilledCommitIsFinishedByAFreshProcessWhicheverDatabaseItOpensFirst) {
  struct Case {
    const char* step;
    int decider;  // 0: A's database decides, B's prepares; 1: the other way round
    int first;  // the database the fresh process opens first
    int32_t rows;  // rows of the killed commit in each table, once finished
  };
  const std::vector<Case> cases = {
      {"prepared", 0, 0, 0}, {"prepared", 0, 1, 0}, {"prepared", 1, 0, 0}, {"prepared", 1, 1, 0},
      {"decided", 0, 0, 1},  {"decided", 0, 1, 1},  {"decided", 1, 0, 1},  {"decided", 1, 1, 1},
  };
  int32_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + ", decided by " + (c.decider ? "B" : "A") + ", " + (c.first ? "B" : "A") +
                 " opened first");
    ++id;
    KillAt(c.step, id, c.decider);
    if (HasFatalFailure()) return;
    ::setenv("ZEQO_RECOVERY_ROWS", std::to_string(c.rows).c_str(), 1);
    ::setenv("ZEQO_RECOVERY_ID", std::to_string(id).c_str(), 1);
    EXPECT_EQ(RunFreshProcess(c.first), 0) << "the fresh process found the commit unfinished (its output above)";
    ado::ClosePooledSessions();
    EXPECT_EQ(Number(cs_[0], "SELECT COUNT(*) FROM A WHERE ID = " + std::to_string(id)), c.rows);
    EXPECT_EQ(Number(cs_[1], "SELECT COUNT(*) FROM B WHERE ID = " + std::to_string(id)), c.rows);
  }
}

// The fresh process of the test above: it knows both databases from its configuration and has opened neither.
TEST(RecoveryChild, FirstAnswerFindsTheCommitFinished) {
  const char* order = std::getenv(kChildOrder);
  if (!order) GTEST_SKIP() << "run by Recovery.AKilledCommitIsFinishedByAFreshProcessWhicheverDatabaseItOpensFirst";
  std::vector<std::string> parts;
  for (std::string rest = order;;) {
    const size_t nl = rest.find('\n');
    parts.push_back(rest.substr(0, nl));
    if (nl == std::string::npos) break;
    rest = rest.substr(nl + 1);
  }
  ASSERT_EQ(parts.size(), 3u);
  const std::string rows = std::getenv("ZEQO_RECOVERY_ROWS"), id = std::getenv("ZEQO_RECOVERY_ID");
  for (size_t i = 0; i < 2; ++i) ado::KnowDatabase(parts[i]);
  auto first = Open(parts[0]);
  // Its first answer: nothing left of the killed commit, neither prepared part nor decision record.
  EXPECT_EQ(first->Execute(LeftSql(parts[2]))->Collect(V(0)).ToLong(), 0);
  const std::string table =
      first->Execute("SELECT COUNT(*) FROM pg_tables WHERE tablename = 'a'")->Collect(V(0)).ToLong() == 1 ? "A" : "B";
  EXPECT_EQ(first->Execute("SELECT COUNT(*) FROM " + table + " WHERE ID = " + id)->Collect(V(0)).ToString(), rows);
  auto second = Open(parts[1]);
  EXPECT_EQ(second->Execute("SELECT COUNT(*) FROM zeqo_commit_decision")->Collect(V(0)).ToLong(), 0);
}

}  // namespace
