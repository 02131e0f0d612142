// A caller whose failures fail its transaction anyway tells the layer so: PostgreSQL then sends no savepoint
// around its statements and write-backs, a failure leaves the transaction to be rolled back, and the caller's
// abort leaves nothing written, on both engines. Outside a transaction the setting changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "support/TestDatabase.h"
#include "support/Transaction.h"

namespace {

using V = com::Variant;

// Runs body as a transaction's root that then aborts, as a caller that fails does.
void Aborted(const std::function<void()>& body) {
  EXPECT_THROW(zeqo::test::RunInTransaction([&] {
                 body();
                 throw com::Error(5, "test", "the caller fails");
               }),
               com::Error);
}

class FailuresEndTransaction : public zeqo::test::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
    Exec("INSERT INTO T (ID, NAME) VALUES (1, 'there')");
  }
  std::shared_ptr<ado::Connection> Open() const {
    auto c = ado::Connection::New();
    c->Open(V(ConnectionString()));
    return c;
  }
  // A row added through a recordset and written back at once (a group of its own).
  static void WriteBack(const std::shared_ptr<ado::Connection>& c, int32_t id) {
    auto rs = ado::Recordset::New();
    rs->Open(V("SELECT ID, NAME FROM T WHERE 0 = 1"), V(c), V(ado::adOpenKeyset), V(ado::adLockOptimistic),
             V(ado::adCmdText));
    rs->AddNew(V(com::SafeArray::Vector({V("ID"), V("NAME")})), V(com::SafeArray::Vector({V(id), V("added")})));
    rs->Update();
    rs->Close();
  }
  // Rows of T whose version the transaction itself wrote, not a subtransaction (a savepoint) of it.
  static int32_t WrittenByTheTransaction(const std::shared_ptr<ado::Connection>& c) {
    return c->Execute("SELECT COUNT(*) FROM T WHERE CAST(xmin AS TEXT) = CAST(txid_current() % 4294967296 AS TEXT)")
        ->Collect(V(0))
        .ToLong();
  }
};

TEST_P(FailuresEndTransaction, NoSavepointIsSentWhileItHolds) {
  for (const bool on : {false, true}) {
    Aborted([&] {
      auto c = Open();
      EXPECT_FALSE(c->SetFailuresEndTransaction(on));
      EXPECT_EQ(c->SetFailuresEndTransaction(on), on && !IsSQLite());
      c->Execute("INSERT INTO T (ID, NAME) VALUES (2, 'a')");
      c->Execute("UPDATE T SET NAME = 'b' WHERE ID = 1");
      WriteBack(c, 3);
      if (!IsSQLite()) {
        EXPECT_EQ(WrittenByTheTransaction(c), on ? 3 : 1) << on;  // else the first insert only
      }
      c->SetFailuresEndTransaction(false);
    });
    EXPECT_EQ(Rows("SELECT ID, NAME FROM T ORDER BY ID"), std::vector<std::string>{"1|there"});
  }
  // Outside a transaction: nothing to end, nothing changes.
  auto c = Open();
  EXPECT_FALSE(c->SetFailuresEndTransaction(true));
  EXPECT_FALSE(c->SetFailuresEndTransaction(true));
}

TEST_P(FailuresEndTransaction, AFailureLeavesTheTransactionToTheRollback) {
  struct Case {
    const char* what;
    std::function<void(const std::shared_ptr<ado::Connection>&)> fail;
  };
  const Case cases[] = {
      {"a statement", [](const auto& c) { c->Execute("INSERT INTO T (ID, NAME) VALUES (1, 'again')"); }},
      {"a write-back", [](const auto& c) { WriteBack(c, 1); }},
  };
  for (const Case& k : cases) {
    Aborted([&] {
      auto c = Open();
      c->SetFailuresEndTransaction(true);
      c->Execute("INSERT INTO T (ID, NAME) VALUES (2, 'a')");
      EXPECT_THROW(k.fail(c), com::Error) << k.what;
      // SQLite's statement rollback keeps the transaction usable at no cost, so the setting changes nothing
      // there; on PostgreSQL only the rollback is left.
      if (IsSQLite()) {
        EXPECT_NO_THROW(c->Execute("INSERT INTO T (ID, NAME) VALUES (4, 'b')")) << k.what;
      } else {
        try {
          c->Execute("INSERT INTO T (ID, NAME) VALUES (4, 'b')");
          ADD_FAILURE() << k.what << ": the transaction went on";
        } catch (const com::Error& e) {
          EXPECT_NE(e.Description().find("can only be rolled back"), std::string::npos) << e.Description();
        }
      }
    });
    EXPECT_EQ(Rows("SELECT ID, NAME FROM T ORDER BY ID"), std::vector<std::string>{"1|there"}) << k.what;
  }
}

}  // namespace

ZEQO_INSTANTIATE_DATABASE_TEST(FailuresEndTransaction);
