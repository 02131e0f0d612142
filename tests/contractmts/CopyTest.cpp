// Copying lines: numbering, the reset columns, tiers by flag, schedules and attachments.
#include "LineFixture.h"

#include "Lib/Lib_Enum.h"

namespace contractmts_test {
namespace {

using com::Variant;

// A fixture of its own so the copy tests carry their own name; each TEST_P below runs once for
// every parameter that the instantiation at the end of the namespace supplies.
class Copy : public LineTest {};

TEST_P(Copy, ALineWithTiersSchedulesAndAttachmentsIntoAnotherHeader) {
  OnFreshThread([&] {
    Header(1);
    Header(2);
    Line(1, 1, {{"INCLPRICEBKP", "1"}, {"ORIGINDOCNO", Q("Q7")}, {"CALLEDQUANTITY", "4"}, {"RFQGENERATED", "1"},
                {"LANDEDCOST", "0"}, {"ORIGIN", "2"}});
    Line(1, 2, {{"LANDEDCOST", "0"}});
    Line(2, 7, {{"LANDEDCOST", "0"}});
    PriceTier(1, 1, 10, "9");
    DiscountTier(1, 1, 10, "1", "0");
    PriceTier(1, 2, 10, "9");
    Schedule(1, 1, D(2026, 3, 1), "5");
    Schedule(1, 2, D(2026, 3, 2), "6");
    Attach(1, 1, "terms.txt");
    // CONTRACTHEADERID in the defaults chooses the target header, and EFFECTIVEDATE takes the
    // place of the source date. EXPIRYDATE comes out NULL rather than the source's value.
    auto defaults = Rec({{"CONTRACTHEADERID", Variant(2)}, {"EFFECTIVEDATE", Variant(Day(2027, 1, 1))}});
    Variant r = NewLine()->CopyContractLine(1, Arr({Variant(2), Variant(1)}), true, Variant(defaults));
    ASSERT_TRUE(r.IsArray());
    EXPECT_EQ(r.Arr().At(0).ToLong(), 8);
    EXPECT_EQ(r.Arr().At(1).ToLong(), 9);
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, ORIGIN, LINESTATUS, ORIGINDOCNO, CALLEDQUANTITY, RFQGENERATED, "
                   "EFFECTIVEDATE, EXPIRYDATE, LINEAMOUNT FROM CONTRACTLINE WHERE CONTRACTHEADERID = 2 ORDER BY 1"),
              (std::vector<std::string>{"7|NULL|25|NULL|NULL|0|2026-01-01T00:00:00|2026-12-31T00:00:00|NULL",
                                        "8|1|5|NULL|NULL|0|2027-01-01T00:00:00|NULL|1000",
                                        "9|1|5|NULL|NULL|0|2027-01-01T00:00:00|NULL|1000"}));
    // Price tiers only where the flag is set; schedules always.
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, QUANTITY, PRICE FROM CONTRACTPRICE WHERE CONTRACTHEADERID = 2"),
              (std::vector<std::string>{"9|10|9"}));
    EXPECT_TRUE(Rows("SELECT * FROM CONTRACTDISCOUNT WHERE CONTRACTHEADERID = 2").empty());
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, DELIVERYDATE FROM CONTRACTDELSCHEDULE WHERE CONTRACTHEADERID = 2 "
                   "ORDER BY 1"),
              (std::vector<std::string>{"8|2026-03-02T00:00:00", "9|2026-03-01T00:00:00"}));
    EXPECT_EQ(Rows("SELECT HEADERID, LINEID FROM ATTACHMENT ORDER BY 1"), (std::vector<std::string>{"1|1", "2|9"}));
    EXPECT_EQ(StoredFiles().size(), 2u);
  });
}

TEST_P(Copy, FailuresBeforeAnythingIsWritten) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"LANDEDCOST", "NULL"}});
    Line(1, 2, {{"DISCPERC", "NULL"}});
    // Without defaults into the same header; LANDEDCOST is not used on the price basis.
    Variant r = NewLine()->CopyContractLine(1, Arr({Variant(1)}), true);
    EXPECT_EQ(r.Arr().At(0).ToLong(), 3);
    const com::Error e = Caught([&] { NewLine()->CopyContractLine(1, Arr({Variant(2)}), true); });
    EXPECT_EQ(e.Number(), com::err::TypeMismatch);
    EXPECT_NE(e.Description().find("Line 2 cannot be priced: its DISCPERC is NULL"), std::string::npos);
    EXPECT_EQ(ErrorOf([&] { NewLine()->CopyContractLine(1, Arr({Variant(5)}), true); }),
              Product(EProductError::ContractLineNotFound));
    EXPECT_EQ(ErrorOf([&] { NewLine()->CopyContractLine(1, Arr({Variant(1)}), true,
                                                        Variant(Rec({{"CONTRACTHEADERID", Variant(4)}}))); }),
              Product(EProductError::ContractHeaderNotFound));
    // The same identifiers in the same header: the key refuses the batch.
    EXPECT_NE(ErrorOf([&] { NewLine()->CopyContractLine(1, Arr({Variant(1)}), false); }), 0);
    // Only the first call added a line. Each failing call, including the one refused by the key
    // when false is passed, left the table at the two seeded lines plus that one copy.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM CONTRACTLINE"), (std::vector<std::string>{"3"}));
  });
  // On the landed-cost basis the NULL LANDEDCOST is used.
  Configure(true, "1");
  OnFreshThread([&] {
    const com::Error e = Caught([&] { NewLine()->CopyContractLine(1, Arr({Variant(1)}), true); });
    EXPECT_NE(e.Description().find("Line 1 cannot be priced: its LANDEDCOST is NULL"), std::string::npos);
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(Copy);

}  // namespace
}  // namespace contractmts_test
