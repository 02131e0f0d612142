// A call nested in another on the same thread reads on the session its caller holds, and never in a
// transaction that it was not opened in: a caller's transaction takes in no connection of a call outside it,
// and a nested transaction no connection its caller opened outside it.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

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

// Runs a body in the context its class gives it: voting commit when the body returns, abort when it fails.
class Body : public com::Object {
 public:
  explicit Body(const char* name) : name_(name) {}
  void Run(const std::function<void()>& body) {
    ZEQO_CALL_SCOPE;
    auto ctx = mts::GetObjectContext();
    try {
      body();
      if (ctx) ctx->SetComplete();
    } catch (...) {
      if (ctx) ctx->SetAbort();
      throw;
    }
  }
  const char* ClassName() const override { return name_; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t = com::DispatchBuilder<Body>().Build();
    return &t;
  }

 private:
  const char* name_;
};

constexpr const char* kRequired = "ZeqoAdoTest.SharingRequired";
constexpr const char* kNotSupported = "ZeqoAdoTest.SharingNotSupported";

const bool g_registered = [] {
  com::RegisterFactory(
      kRequired, [] { return com::ObjectPtr(std::make_shared<Body>(kRequired)); }, mts::TxAttribute::Required);
  com::RegisterFactory(
      kNotSupported, [] { return com::ObjectPtr(std::make_shared<Body>(kNotSupported)); },
      mts::TxAttribute::NotSupported);
  return true;
}();

void RunIn(const char* progId, const std::function<void()>& body) {
  std::dynamic_pointer_cast<Body>(com::CreateObject(progId))->Run(body);
}

class SessionSharing : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
    Exec("INSERT INTO T (ID, NAME) VALUES (1, 'one')");
  }
  std::shared_ptr<ado::Connection> Open() {
    auto c = ado::Connection::New();
    c->Open(V(ConnectionString()));
    return c;
  }
  std::string Name(ado::Connection& c) { return c.Execute("SELECT NAME FROM T WHERE ID = 1")->Collect(V(0)).ToString(); }
  std::vector<std::string> Ids() { return Rows("SELECT ID FROM T ORDER BY ID"); }
};

// The caller reads, a nested call reads on a connection of its own, the caller reads again: one session lent.
TEST_P(SessionSharing, ANestedCallReadsOnTheSessionItsCallerHolds) {
  struct Case {
    const char* name;
    const char* nested;
  } cases[] = {
      {"a nested call outside every transaction", kNotSupported},
      {"a nested call in a transaction of its own", kRequired},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const uint64_t before = ado::SessionsLentCount();
    auto caller = Open();
    EXPECT_EQ(Name(*caller), "one");
    RunIn(k.nested, [&] {
      auto own = Open();
      EXPECT_EQ(Name(*own), "one");
      own->Close();
    });
    EXPECT_EQ(Name(*caller), "one");
    caller->Close();
    EXPECT_EQ(ado::SessionsLentCount() - before, 1u);
  }
}

// What runs outside a transaction commits on its own, whether the transaction around or beside it commits or
// rolls back: the caller's connection used inside a nested transaction, and a nested call outside every
// transaction made from inside one. Each transaction has only read when the other writes, so that on SQLite
// neither holds the writer's lock then.
TEST_P(SessionSharing, ATransactionTakesInNoConnectionOpenedOutsideIt) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    auto caller = Open();
    EXPECT_EQ(Name(*caller), "one");
    auto nested = [&] {
      auto own = Open();
      EXPECT_EQ(Name(*own), "one");
      caller->Execute("INSERT INTO T (ID, NAME) VALUES (2, 'caller')");
      own->Execute("INSERT INTO T (ID, NAME) VALUES (3, 'nested')");
      own->Close();
      if (!commit) throw std::runtime_error("abort");
    };
    if (commit) RunIn(kRequired, nested);
    else EXPECT_ANY_THROW(RunIn(kRequired, nested));
    caller->Close();
    EXPECT_EQ(Ids(), commit ? (std::vector<std::string>{"1", "2", "3"}) : (std::vector<std::string>{"1", "2"}));
    Exec("DELETE FROM T WHERE ID > 1");

    auto outer = [&] {
      auto own = Open();
      EXPECT_EQ(Name(*own), "one");
      RunIn(kNotSupported, [&] {
        auto beside = Open();
        beside->Execute("INSERT INTO T (ID, NAME) VALUES (4, 'beside')");
        beside->Close();
      });
      own->Close();
      if (!commit) throw std::runtime_error("abort");
    };
    if (commit) RunIn(kRequired, outer);
    else EXPECT_ANY_THROW(RunIn(kRequired, outer));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "4"}));
    Exec("DELETE FROM T WHERE ID > 1");
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(SessionSharing);

}  // namespace
