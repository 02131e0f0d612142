// Delivery schedules of a line: the delivery period, one row per date, updates by date, deletes.
#include "LineFixture.h"

#include "Lib/Lib_Enum.h"

namespace contractmts_test {
namespace {

using com::Variant;

// Every test runs its calls inside OnFreshThread and builds its own header and lines first, so no
// test depends on another's rows.
class Schedules : public LineTest {};

TEST_P(Schedules, InsertKeepsToThePeriodAndOneRowPerDate) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"DELBEGINDT", D(2026, 3, 1)}, {"DELENDDT", D(2026, 3, 31)}});
    Line(1, 2, {{"DELBEGINDT", D(2026, 3, 1)}});
    Line(1, 3, {{"DELENDDT", D(2026, 3, 31)}});
    struct Case {
      int32_t line;
      com::Date date;
      bool accepted;
    } cases[] = {
        {1, Day(2026, 3, 1), true},   {1, Day(2026, 3, 31), true},        {1, Day(2026, 2, 28), false},
        {1, Day(2026, 4, 1), false},  {1, Day(2026, 3, 31, 10), false},  {2, Day(2027, 1, 1), true},
        {2, Day(2026, 2, 28), false}, {3, Day(2027, 1, 1), true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.line) + " " + c.date.ToIso());
      EXPECT_EQ(ErrorOf([&] { NewLine()->InsertDeliverySchedule(1, c.line, c.date, 5); }),
                c.accepted ? 0 : Product(EProductError::ScheduleDateOutOfRange));
    }
    // A second row on a date that already has one is refused, and the error's description names
    // the method that raised it.
    const com::Error e = Caught([&] { NewLine()->InsertDeliverySchedule(1, 1, Day(2026, 3, 1), 9); });
    EXPECT_EQ(e.Number(), Product(EProductError::ScheduleDateExists));
    EXPECT_NE(e.Description().find("ZeqContractMTS.ContractLine.InsertDeliverySchedule"), std::string::npos);
    // The same day at 08:00 is a different date from midnight, so it is stored as a separate row,
    // as the expected listing shows.
    NewLine()->InsertDeliverySchedule(1, 1, Day(2026, 3, 1, 8), 2);
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, DELIVERYDATE, QUANTITY FROM CONTRACTDELSCHEDULE ORDER BY CONTRACTLINEID, "
                   "DELIVERYDATE"),
              (std::vector<std::string>{"1|2026-03-01T00:00:00|5", "1|2026-03-01T08:00:00|2",
                                        "1|2026-03-31T00:00:00|5", "2|2027-01-01T00:00:00|5",
                                        "3|2027-01-01T00:00:00|5"}));
  });
}

TEST_P(Schedules, UpdateByDateAndDelete) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1);
    Schedule(1, 1, D(2026, 3, 1), "1");
    Schedule(1, 1, D(2026, 3, 2), "2");
    Schedule(1, 1, D(2026, 3, 3), "3");
    // The dictionary maps delivery dates to new quantities; 2 March changes to 20, and 1 April,
    // which has no row, adds none.
    auto changes = com::Dictionary::New();
    changes->Add(Variant(Day(2026, 3, 2)), Variant(20));
    changes->Add(Variant(Day(2026, 4, 1)), Variant(40));
    NewLine()->UpdateDeliverySchedule(1, 1, changes);
    EXPECT_EQ(Rows("SELECT DELIVERYDATE, QUANTITY FROM CONTRACTDELSCHEDULE ORDER BY DELIVERYDATE"),
              (std::vector<std::string>{"2026-03-01T00:00:00|1", "2026-03-02T00:00:00|20", "2026-03-03T00:00:00|3"}));
    // Deleting a date with no row, 1 May, is passed over, and an empty array, bounds 0 to -1,
    // deletes nothing.
    NewLine()->DeleteDeliverySchedule(1, 1, Arr({Variant(Day(2026, 3, 1)), Variant(Day(2026, 5, 1))}));
    NewLine()->DeleteDeliverySchedule(1, 1, Variant(com::SafeArray::Vector(0, -1)));
    EXPECT_EQ(Rows("SELECT DELIVERYDATE FROM CONTRACTDELSCHEDULE ORDER BY DELIVERYDATE"),
              (std::vector<std::string>{"2026-03-02T00:00:00", "2026-03-03T00:00:00"}));
  });
}

TEST_P(Schedules, NoVoteAndNoTestOfTheLine) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1);
    // A refused date leaves the transaction to its root, which commits the first row; a line that does not
    // exist reads as one without a period.
    InTransaction([&] {
      NewLine()->InsertDeliverySchedule(1, 1, Day(2026, 3, 1), 1);
      EXPECT_EQ(ErrorOf([&] { NewLine()->InsertDeliverySchedule(1, 1, Day(2026, 3, 1), 2); }),
                Product(EProductError::ScheduleDateExists));
      NewLine()->InsertDeliverySchedule(1, 9, Day(2026, 3, 1), 3);
    });
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, QUANTITY FROM CONTRACTDELSCHEDULE ORDER BY 1"),
              (std::vector<std::string>{"1|1", "9|3"}));
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(Schedules);

}  // namespace
}  // namespace contractmts_test
