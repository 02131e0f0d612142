// The fault sweep on both engines: a write of three row statements fails at each statement in turn and leaves
// the tables as they were; a write that swallows its failure is reported.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "Lib/Lib_DataAccess.h"
#include "LibFixture.h"
#include "ado/Connection.h"
#include "com/Dictionary.h"
#include "support/FaultSweep.h"

using namespace com;
using zeqo::test::FaultSweep;
using zeqo::test::LibTest;

namespace {

DictionaryPtr Record(std::vector<std::pair<const char*, Variant>> items) {
  auto d = Dictionary::New();
  for (auto& [k, v] : items) d->Add(k, v);
  return d;
}

class FaultSweepTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    s_connection = ConnectionString();
  }
  static void Seed() {
    auto c = ado::Connection::New();
    c->Open(Variant(s_connection));
    c->Execute("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE) VALUES (1, 'kept')");
    c->Execute("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE) VALUES (3, 'gone')");
    c->Close();
  }
  static void Swallowing() {
    auto c = ado::Connection::New();
    c->Open(Variant(s_connection));
    try {
      c->Execute("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE) VALUES (2, 'new')");
    } catch (const Error&) {}
    c->Close();
  }
  static inline std::string s_connection;
};

TEST_P(FaultSweepTest, AFailureAtEachStatementOfAWriteLeavesEveryTableAsItWas) {
  uint64_t statements = 0;
  OnFreshThread([&] {
    statements = FaultSweep(ConnectionString(), Seed, [] {
      ObjectPtr cn = Lib::GetQuorConnection();
      Lib::InsertTable("CONTRACTHEADER", Record({{"CONTRACTHEADERID", Variant(2)}, {"TITLE", Variant("new")}}), cn);
      Lib::UpdateTable("CONTRACTHEADER", Record({{"TITLE", Variant("changed")}}),
                       Record({{"CONTRACTHEADERID", Variant(1)}}), cn);
      Lib::DeleteTable("CONTRACTHEADER", Record({{"CONTRACTHEADERID", Variant(3)}}), cn);
      Lib::CloseConnection(cn);
    });
  });
  EXPECT_EQ(statements, 4u);  // the isolation level of the connection, then the three row statements
  // The sweep leaves the state of its last run: the tables as the setup left them.
  EXPECT_EQ(Rows("SELECT CONTRACTHEADERID, TITLE FROM CONTRACTHEADER ORDER BY CONTRACTHEADERID"),
            (std::vector<std::string>{"1|kept", "3|gone"}));
}

TEST_P(FaultSweepTest, AWriteThatSwallowsTheFailureIsReported) {
  EXPECT_NONFATAL_FAILURE(FaultSweep(s_connection, Seed, Swallowing), "does not raise the injected failure");
}

ZEQO_INSTANTIATE_DATABASE_TEST(FaultSweepTest);

}  // namespace
