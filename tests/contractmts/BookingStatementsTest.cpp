// Bookings that differ in their totals alone send the same statements: on PostgreSQL the header's new called
// amount, a number with a fraction in the text of its update, is bound, so that update is one prepared
// statement of the session whatever the totals (not a new statement to parse per booking), and the totals
// written are the booked ones.
#include <cstdint>
#include <string>

#include "ErpFixture.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"

namespace contractmts_test {
namespace {

class BookingStatements : public ErpTest {};

TEST_P(BookingStatements, BookingsOfOtherTotalsShareThePreparedUpdateOfTheHeader) {
  if (IsSQLite()) GTEST_SKIP() << "PostgreSQL's named prepared statements";
  OnFreshThread([&] {
    Header(1);
    Line(1, 1);
    auto line = NewLine();
    for (double amount : {1.25, 2.5, -3.75, 0.125}) line->UpdateCalledValues(1, 1, "APP1", 0.5, amount);
    EXPECT_EQ(LineTotals(1, 1), "2|0.125|NULL|NULL");
    EXPECT_EQ(HeaderTotals(1), "0.125|NULL");
    // The bookings' session, idle in the pool, is the one a connection of this thread opens next.
    auto cn = ado::Connection::New();
    cn->Open(com::Variant(ConnectionString()));
    EXPECT_EQ(cn->Execute("SELECT COUNT(*) FROM pg_prepared_statements WHERE statement LIKE 'UPDATE CONTRACTHEADER SET CALLEDAMOUNT %'")
                  ->FieldValue(0)
                  .ToLong(),
              1);
    cn->Close();
  });
}

}  // namespace

ZEQO_INSTANTIATE_DATABASE_TEST(BookingStatements);

}  // namespace contractmts_test
