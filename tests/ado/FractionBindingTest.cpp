// A number with a fraction or an exponent in a statement's text: PostgreSQL runs the statements that differ
// only in such numbers as one prepared statement, and every value reaches the rows exactly as the literal in
// the text does (on SQLite the number stays in the text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Dialect.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Fields.h"
#include "ado/Field.h"
#include "ado/Recordset.h"
#include "support/TestDatabase.h"

namespace {

using zeqo::test::DatabaseTest;

class FractionBinding : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("CREATE TABLE FB (ID INTEGER PRIMARY KEY, R FLOAT, D NUMERIC(40,24), N INTEGER)");
  }
  void TearDown() override {
    ado::SetLiteralBinding(true);
    DatabaseTest::TearDown();
  }
};

const char* const kLiterals[] = {"1.5",   "-0.25",   "0.123456789012345678901234", "1.5e3", "-2.5E-3", ".5",
                                 "5.",    "1e2",     "123456789012345.125",        "7E+1",  "-0.0",    "1e-24"};

// Each literal written by an insert and an update with binding on, beside the same texts run with their values
// in the text: the rows hold the same values, and each of them matches the literal itself.
TEST_P(FractionBinding, EveryValueIsStoredAsTheLiteralGivesIt) {
  auto c = Connect();
  int id = 0;
  for (const char* lit : kLiterals) {
    SCOPED_TRACE(lit);
    const std::string v(lit);
    for (bool bind : {true, false}) {
      ado::SetLiteralBinding(bind);
      const int insert = ++id, update = 100 + id;
      c->Execute("INSERT INTO FB (ID, R, D, N) VALUES (" + std::to_string(insert) + ", " + v + ", " + v + ", " +
                 (bind ? "1" : "0") + ")");
      c->Execute("INSERT INTO FB (ID, N) VALUES (" + std::to_string(update) + ", " + (bind ? "1" : "0") + ")");
      c->Execute("UPDATE FB SET R = " + v + ", D = " + v + " WHERE ID = " + std::to_string(update));
    }
    ado::SetLiteralBinding(true);
    // Bound and in the text alike, and each equal to the literal compared with a bound value of its own.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM FB A, FB B WHERE A.N = 1 AND B.N = 0 AND A.ID + 1 = B.ID AND A.R = B.R AND "
                   "A.D = B.D AND A.D = " + v + " AND A.R = " + v + " AND A.ID IN (" + std::to_string(id - 1) + ", " +
                   std::to_string(id + 99) + ")"),
              (std::vector<std::string>{"2"}));
  }
}

// Two texts that differ in such numbers alone are one shape, and on PostgreSQL one prepared statement.
TEST_P(FractionBinding, TextsThatDifferInFractionsShareOneStatement) {
  const auto e = IsSQLite() ? ado::detail::Engine::SQLite : ado::detail::Engine::PostgreSQL;
  const std::string a = "UPDATE FB SET R = 12.5, D = 3.25 WHERE ID = 1",
                    b = "UPDATE FB SET R = 13.75, D = 4.5e-2 WHERE ID = 1";
  auto first = ado::detail::TranslateCached(a, e);
  auto second = ado::detail::TranslateCached(b, e);
  if (IsSQLite()) {
    EXPECT_NE(first->bound, second->bound);  // kept in the text: SQLite's own reading of the digits is the value
    return;
  }
  EXPECT_EQ(first->bound, second->bound);
  EXPECT_EQ(second->values.size(), 3u);
  auto c = Connect();
  Exec("INSERT INTO FB (ID) VALUES (1)");
  auto prepared = [&] {
    auto rs = c->Execute("SELECT COUNT(*) AS C FROM pg_prepared_statements WHERE name LIKE 'zeqo%'");
    return rs->Fields()->Item(com::Variant(int32_t{0}))->Value().ToLong();
  };
  prepared();  // a shape gets its name the second time it comes: so does the count's own statement
  const int32_t before = prepared();
  for (const char* r : {"12.5", "13.75", "0.5", "1e3"}) c->Execute(std::string("UPDATE FB SET R = ") + r + " WHERE ID = 1");
  EXPECT_EQ(prepared(), before + 1);
  EXPECT_EQ(Rows("SELECT R FROM FB WHERE ID = 1"), (std::vector<std::string>{"1000"}));
}

ZEQO_INSTANTIATE_DATABASE_TEST(FractionBinding);

}  // namespace
