// What a booking costs while it holds its header: the requests it sends (the header and the line held in one
// statement) and, on PostgreSQL, no savepoint around its statements, since a failure of any of them fails the
// booking and its transaction with it: every row it writes is written by its transaction itself.
#include <cstdint>
#include <string>

#include "ErpFixture.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"
#include "mts/ObjectContext.h"

namespace contractmts_test {
namespace {

class BookingTrips : public ErpTest {};

TEST_P(BookingTrips, ABookingSendsFewRequestsAndTakesNoSavepoint) {
  OnFreshThread([&] {
    Header(1);
    for (int32_t l = 1; l <= 4; ++l) Line(1, l);
    auto line = NewLine();
    // The session has read the tables and prepared the statements of both paths.
    line->UpdateCalledValues(1, 4, "APP1", 1, 2);
    line->UpdateCalledValues(1, 4, "APP1", 1, 2);
    line->UpdateCalledValues(1, 3, "APP1", 1, 2);
    line->UpdateCalledValues(1, 3, "APP1", 1, 2);
    // PostgreSQL: the hold (header and line, with the BEGIN), the result row read and written, the line and the
    // header each read and written, the commit. SQLite counts each call into the library: also its BEGIN
    // IMMEDIATE and the savepoints of the write-backs (a first booking inserts its result row without one).
    struct Case {
      const char* what;
      uint64_t sqlite, pg;
    };
    for (const Case& c : {Case{"a first booking of the line", 11, 8}, Case{"a later booking of the line", 13, 8}}) {
      const uint64_t before = ado::RoundTripCount();
      line->UpdateCalledValues(1, 1, "APP1", 1, 2);
      EXPECT_EQ(ado::RoundTripCount() - before, IsSQLite() ? c.sqlite : c.pg) << c.what;
    }
    EXPECT_EQ(LineTotals(1, 1), "2|4|NULL|NULL");
    if (IsSQLite()) return;
    // Each row the booking writes is written by its transaction itself, not by a subtransaction (a savepoint).
    InTransaction([&] {
      std::dynamic_pointer_cast<ZeqoContractMTS::IContractLine>(
          mts::GetObjectContext()->CreateInstance("ZeqoContractMTS.ContractLine"))
          ->UpdateCalledValues(1, 2, "APP1", 1, 2);
      auto cn = ado::Connection::New();
      cn->Open(com::Variant(ConnectionString()));
      const std::string own = " CAST(xmin AS TEXT) = CAST(txid_current() % 4294967296 AS TEXT)";
      for (const std::string table : {"CONTRACTRESULT", "CONTRACTLINE", "CONTRACTHEADER"})
        EXPECT_EQ(cn->Execute("SELECT COUNT(*) FROM " + table + " WHERE" + own)->FieldValue(0).ToLong(), 1) << table;
      cn->Close();
    });
    EXPECT_EQ(LineTotals(1, 2), "1|2|NULL|NULL");
  });
}

}  // namespace

ZEQO_INSTANTIATE_DATABASE_TEST(BookingTrips);

}  // namespace contractmts_test
