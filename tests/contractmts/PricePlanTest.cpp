// The effective price's selection keeps an indexed plan once the engine has table statistics: after ANALYZE
// (and, on SQLite, PRAGMA optimize) SQLite searches each branch of its OR through its own index, the product
// branch through the product index and the commodity branch (PRODID IS NULL) through the commodity index, and
// PostgreSQL reads no table whole.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ContractFixture.h"
#include "ado/Diagnostics.h"
#include "com/Text.h"

namespace contractmts_test {
namespace {

class PricePlan : public contract_test::ContractTest {
 protected:
  // Lines spread as a catalogue is: most name one of many products (a few lines each), every fourth names only
  // a commodity (PRODID NULL), which forty lines share.
  void Catalogue(int lines) const {
    const std::string last = std::to_string(lines - 1);
    const std::string numbers = IsSQLite() ? " FROM (WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s "
                                             "WHERE i < " + last + ") SELECT i FROM s) AS s"
                                           : " FROM generate_series(0, " + last + ") AS s(i)";
    Exec("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE, HEADERSTATUS, BUSINESSPARTNERID, CURRENCYCODE) "
         "SELECT i + 1, 'Contract', 25, i % 100 + 1, 'EUR'" + numbers + " WHERE i < " + std::to_string(lines / 10));
    Exec("INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, LINESTATUS, UNIT, QUANTITY, PRODID, COMMCODE, "
         "ADMINOFFICE, PRICE, EFFECTIVEDATE, EXPIRYDATE) SELECT i / 10 + 1, i % 10 + 1, CASE WHEN i % 9 = 0 THEN 20 "
         "ELSE 25 END, 'PCS', 100, CASE WHEN i % 4 = 3 THEN NULL ELSE i % " + std::to_string(lines / 10) +
         " + 1 END, 'C' || ((i / 4) % " + std::to_string(lines / 40) +
         "), CASE WHEN i % 3 = 0 THEN 'O1' ELSE NULL END, 10, " + contract_test::D(2026, 1, 1) +
         ", CASE WHEN i % 6 = 5 THEN NULL ELSE " + contract_test::D(2026, 12, 31) + " END" + numbers);
  }

  // The plan of the selection as "ZeqoContract.Contract" writes it, one text per step of the plan.
  std::vector<std::string> Plan() const {
    const std::string day = contract_test::D(2026, 3, 1);
    const std::string selection =
        "SELECT TOP 1 CONTRACTLINE.CONTRACTHEADERID,CONTRACTLINEID,PRICE,DISCAMOUNT,DISCPERC,CURRENCYCODE FROM "
        "CONTRACTLINE INNER JOIN CONTRACTHEADER ON CONTRACTLINE.CONTRACTHEADERID = CONTRACTHEADER.CONTRACTHEADERID "
        "WHERE BUSINESSPARTNERID = 11 AND LINESTATUS = 25 AND UNIT = 'PCS' AND CONTRACTLINE.EFFECTIVEDATE <= " +
        day + " AND (CONTRACTLINE.EXPIRYDATE IS NULL OR CONTRACTLINE.EXPIRYDATE >= " + day +
        ") AND ((PRODID = 101 AND (ADMINOFFICE IS NULL OR ADMINOFFICE = 'O1')) OR (COMMCODE = 'C25' AND PRODID IS "
        "NULL AND (ADMINOFFICE IS NULL OR ADMINOFFICE = 'O1'))) ORDER BY PRODID DESC, COMMCODE DESC, ADMINOFFICE "
        "DESC";
    std::vector<std::string> steps;
    for (const std::string& row : Rows((IsSQLite() ? "EXPLAIN QUERY PLAN " : "EXPLAIN ") + selection))
      steps.push_back(com::Upper(row));
    return steps;
  }

  static bool Has(const std::vector<std::string>& plan, const std::string& text) {
    return std::any_of(plan.begin(), plan.end(),
                       [&](const std::string& step) { return step.find(text) != std::string::npos; });
  }

  // SQLite: the commodity branch through the commodity index, never through the product index with PRODID IS
  // NULL; PostgreSQL: no table read whole (it may start from the partner's headers).
  void ExpectIndexed(const char* after) const {
    const std::vector<std::string> plan = Plan();
    std::string all;
    for (const auto& step : plan) all += step + "\n";
    if (!IsSQLite()) {
      EXPECT_FALSE(Has(plan, "SEQ SCAN")) << after << ":\n" << all;
      return;
    }
    EXPECT_TRUE(Has(plan, "USING INDEX IX_CONTRACTLINE_COMMODITY")) << after << ":\n" << all;
    EXPECT_EQ(std::count_if(plan.begin(), plan.end(),
                            [](const std::string& s) { return s.find("IX_CONTRACTLINE_PRODUCT") != std::string::npos; }),
              1)
        << after << ":\n" << all;
    EXPECT_FALSE(Has(plan, "SCAN CONTRACTLINE")) << after << ":\n" << all;
  }

  // PRAGMA is refused by the data layer: it goes to the file directly.
  void OptimizeSqlite() const {
    std::string file = ConnectionString();
    const std::string key = "Data Source=";
    file = file.substr(file.find(key) + key.size());
    file = file.substr(0, file.find(';'));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA optimize", nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    ado::ClosePooledSessions();
  }
};

TEST_P(PricePlan, TheSelectionKeepsItsIndexesUnderStatistics) {
  Catalogue(20000);
  ExpectIndexed("without statistics");
  Exec("ANALYZE");
  ado::ClosePooledSessions();
  ExpectIndexed("after ANALYZE");
  if (IsSQLite()) {
    OptimizeSqlite();
    ExpectIndexed("after PRAGMA optimize");
  }
}

}  // namespace

ZEQO_INSTANTIATE_DATABASE_TEST(PricePlan);

}  // namespace contractmts_test
