// A row inserted with a key of its own (a value given for the table's identity column): the next row the
// database numbers gets a key past it, on both engines, by a statement or by a recordset's write-back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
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

class HandKey : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("CREATE TABLE K (ID INTEGER IDENTITY PRIMARY KEY, NAME VARCHAR(20))");
  }
  // A row through a recordset's AddNew and Update; id: the key it is given (0: none); answers the key.
  int32_t AddNew(int32_t id, const std::string& name) {
    auto c = Connect();
    auto rs = ado::Recordset::New();
    rs->Open(V("SELECT * FROM K WHERE 0=1"), V(std::static_pointer_cast<com::Object>(c)), V(ado::adOpenStatic),
             V(ado::adLockOptimistic));
    rs->AddNew();
    if (id) rs->SetCollect(V("ID"), V(id));
    rs->SetCollect(V("NAME"), V(name));
    rs->Update();
    return rs->Collect(V("ID")).ToLong();
  }
  int32_t KeyOf(const std::string& name) {
    return std::stoi(Rows("SELECT ID FROM K WHERE NAME = '" + name + "'").at(0));
  }
};

TEST_P(HandKey, TheNextNumberedRowGetsAKeyPastAHandInsertedOne) {
  struct Case {
    const char* what;
    std::function<void(int32_t id, const std::string& name)> byHand;
  };
  const std::vector<Case> cases = {
      {"a statement naming the key",
       [&](int32_t id, const std::string& n) {
         Exec("INSERT INTO K (NAME, ID) VALUES ('" + n + "', " + std::to_string(id) + ")");
       }},
      {"a statement naming no column",
       [&](int32_t id, const std::string& n) {
         Exec("INSERT INTO K VALUES (" + std::to_string(id) + ", '" + n + "')");
       }},
      {"a statement inside a transaction",
       [&](int32_t id, const std::string& n) {
         zeqo::test::RunInTransaction(
             [&] { Connect()->Execute("INSERT INTO K (ID, NAME) VALUES (" + std::to_string(id) + ", '" + n + "')"); });
       }},
      {"a recordset's AddNew", [&](int32_t id, const std::string& n) { AddNew(id, n); }},
  };
  int32_t id = 0;
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    id += 100;
    const std::string hand = "hand" + std::to_string(++round);
    c.byHand(id, hand);
    EXPECT_EQ(KeyOf(hand), id);
    // Numbered by the database: by a statement, then by a recordset.
    const std::string next = "next" + std::to_string(round);
    ASSERT_NO_THROW(Exec("INSERT INTO K (NAME) VALUES ('" + next + "')"));
    EXPECT_EQ(KeyOf(next), id + 1);
    int32_t added = 0;
    ASSERT_NO_THROW(added = AddNew(0, "added" + std::to_string(round)));
    EXPECT_EQ(added, id + 2);
  }
  // A key below the highest leaves the numbering where it is.
  Exec("INSERT INTO K (ID, NAME) VALUES (7, 'low')");
  Exec("INSERT INTO K (NAME) VALUES ('after low')");
  EXPECT_EQ(KeyOf("after low"), id + 3);
}

// Sixteen processes at once, each inserting rows with keys of its own and rows the database numbers: no
// numbered row collides with a key given by hand, and the numbering ends past the highest of them.
TEST_P(HandKey, ProcessesMixingHandKeysAndNumberedRowsNeverCollide) {
  constexpr int kProcesses = 16, kRounds = 4;
  Exec("INSERT INTO K (ID, NAME) VALUES (50, 'first')");
  ado::ClosePooledSessions();  // each process opens sessions of its own
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      int failures = 0;
      for (int r = 0; r < kRounds; ++r) {
        try {
          auto c = Connect();
          // Hand keys far enough apart that no numbered row can reach the next one up.
          c->Execute("INSERT INTO K (ID, NAME) VALUES (" + std::to_string(1000 * (1 + r * kProcesses + p)) + ", 'h')");
          c->Execute("INSERT INTO K (NAME) VALUES ('n')");
        } catch (const com::Error& e) {
          std::fprintf(stderr, "process %d round %d: %s\n", p, r, e.Description().c_str());
          ++failures;
        }
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  int failed = 0;
  for (pid_t c : children) {
    int status = 0;
    ::waitpid(c, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM K").at(0), std::to_string(1 + 2 * kProcesses * kRounds));
  Exec("INSERT INTO K (NAME) VALUES ('last')");
  EXPECT_GT(KeyOf("last"), 1000 * kRounds * kProcesses);
}

ZEQO_INSTANTIATE_DATABASE_TEST(HandKey);

}  // namespace
