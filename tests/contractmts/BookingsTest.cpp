// Called and invoiced values: the per-application result rows, the line and header totals, the currency of the
// 21 variants, the threshold alerts, and a fault at each statement of a booking.
#include "ErpFixture.h"
#include "Suite/CurrencySetup.h"
#include "support/FaultSweep.h"

namespace contractmts_test {
namespace {

using com::Variant;

class Bookings : public ErpTest {
 protected:
  // Every result row as one string in column order, NULL printed as NULL and an empty ORDERSERIES
  // as nothing between bars; ordering by PLANTCODE keeps several applications' rows in a fixed
  // order.
  std::vector<std::string> Results() const {
    return Rows("SELECT CONTRACTHEADERID, CONTRACTLINEID, PLANTCODE, RESULTTYPE, CALLEDQUANTITY, CALLEDAMOUNT, "
                "INVOICEDQUANTITY, INVOICEDAMOUNT, ORDERSERIES, ORDERTYPE, RESULTDOCNO FROM CONTRACTRESULT ORDER BY "
                "PLANTCODE");
  }
};

TEST_P(Bookings, EachApplicationHasItsRowAndTheTotalsAddUp) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1);
    auto line = NewLine();
    const com::Date before = com::Date::Now();
    line->UpdateCalledValues(1, 1, "APP1", 5, 50);
    // A first booking inserts the row with RESULTTYPE 2 and an empty ORDERSERIES, its called
    // figures being exactly the booked 5 and 50.
    EXPECT_EQ(Results(), (std::vector<std::string>{"1|1|APP1|2|5|50|NULL|NULL||NULL|NULL"}));
    // Date values count days, so 1.0/86400 is one second of slack between the clock read before
    // the booking and the TIMESTAMP the contract exports.
    EXPECT_GE(NewContract()->GetExportContractDetails(1, 2, Arr({Variant("TIMESTAMP")}))
                  ->Item(Variant(1))
                  .Arr()
                  .At(0, 0)
                  .ToDate()
                  .value,
              before.value - 1.0 / 86400);
    line->UpdateCalledValues(1, 1, "APP1", 3, 30.5);
    line->UpdateCalledValues(1, 1, "APP2", 1, 4);
    // The same application adds to its row (5+3, 50+30.5) while another application gets a row of
    // its own.
    EXPECT_EQ(Results(), (std::vector<std::string>{"1|1|APP1|2|8|80.5|NULL|NULL||NULL|NULL",
                                                   "1|1|APP2|2|1|4|NULL|NULL||NULL|NULL"}));
    // Blank totals become the booked values.
    EXPECT_EQ(LineTotals(1, 1), "9|84.5|NULL|NULL");
    // The header's called amount takes the same 84.5; nothing was invoiced, so its invoiced total
    // stays NULL.
    EXPECT_EQ(HeaderTotals(1), "84.5|NULL");
    // No alert, since neither header nor line has VALUECONTROL set.
    EXPECT_EQ(Alerts(), std::vector<std::string>{});
  });
}

TEST_P(Bookings, InvoicingMovesFromCalledToInvoiced) {
  OnFreshThread([&] {
    Header(1, {{"CALLEDAMOUNT", "100"}});
    Line(1, 1, {{"CALLEDQUANTITY", "10"}, {"CALLEDAMOUNT", "100"}});
    Line(1, 2);
    auto line = NewLine();
    Insert("CONTRACTRESULT", {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"PLANTCODE", Q("APP1")},
                              {"RESULTTYPE", "2"}, {"CALLEDQUANTITY", "10"}, {"CALLEDAMOUNT", "100"},
                              {"ORDERSERIES", Q("")}});
    line->UpdateInvoicedValues(1, 1, "APP1", 4, 40);
    // Invoicing 4 and 40 takes them off the called figures (10-4, 100-40) and records them as
    // invoiced, on the row, the line and the header alike.
    EXPECT_EQ(Results(), (std::vector<std::string>{"1|1|APP1|2|6|60|4|40||NULL|NULL"}));
    EXPECT_EQ(LineTotals(1, 1), "6|60|4|40");
    EXPECT_EQ(HeaderTotals(1), "60|40");

    // A blank called total on invoicing becomes the negative of the invoiced value.
    Insert("CONTRACTRESULT", {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "2"}, {"PLANTCODE", Q("APP2")},
                              {"RESULTTYPE", "2"}, {"ORDERSERIES", Q("")}});
    line->UpdateInvoicedValues(1, 2, "APP2", 2, 5);
    EXPECT_EQ(Rows("SELECT CALLEDQUANTITY, CALLEDAMOUNT, INVOICEDQUANTITY, INVOICEDAMOUNT FROM CONTRACTRESULT WHERE "
                   "PLANTCODE = 'APP2'"),
              std::vector<std::string>{"-2|-5|2|5"});
    EXPECT_EQ(LineTotals(1, 2), "-2|-5|2|5");
    // The header takes the line's -5 and 5 too: called 60-5 = 55, invoiced 40+5 = 45.
    EXPECT_EQ(HeaderTotals(1), "55|45");
  });
}

TEST_P(Bookings, InvoicingWhatWasNeverCalledFailsWith123) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"CALLEDQUANTITY", "10"}});
    NewLine()->UpdateCalledValues(1, 1, "APP1", 1, 1);
    const auto results = Results();
    // APP2 has no result row on this line, so invoicing it fails with 123, which the description
    // shows as 0x7B.
    const com::Error e = Caught([&] { NewLine()->UpdateInvoicedValues(1, 1, "APP2", 1, 1); });
    EXPECT_EQ(e.Number(), 123);
    EXPECT_EQ(e.Source(), "Vask Kelto Quor");
    EXPECT_EQ(e.Description(),
              "\r\nERROR 0x7B\r\n METHOD: ZeqoContractMTS.ContractLine.UpdateInvoicedValues\r\n DESC: .\r\n");
    EXPECT_EQ(Results(), results);
    // The failed call changed nothing: the preset 10 plus the booked 1 gives 11, and the blank
    // amount became the booked 1.
    EXPECT_EQ(LineTotals(1, 1), "11|1|NULL|NULL");
  });
}

TEST_P(Bookings, AMissingLineOrHeaderFailsTheBooking) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1);
    EXPECT_EQ(ErrorOf([&] { NewLine()->UpdateCalledValues(1, 9, "APP1", 1, 1); }), Product(2532));
    EXPECT_EQ(Results(), std::vector<std::string>{});  // the row written first went with the transaction
  });
}

TEST_P(Bookings, The21VariantsConvertTheAmountIntoTheHeadersCurrency) {
  OnFreshThread([&] {
    suite::SetCurrencyRate(ConnectionString(), "EUR", Day(2020, 1, 1), 1.0);
    suite::SetCurrencyRate(ConnectionString(), "USD", Day(2020, 1, 1), 0.5);
    Header(1);
    Line(1, 1);
    auto line = NewLine();
    line->UpdateCalledValues21(1, 1, "APP1", 3, 100, "eur");  // the same currency in other letters
    EXPECT_EQ(LineTotals(1, 1), "3|100|NULL|NULL");
    // 100 USD at rate 0.5 against EUR's 1.0 adds 50, so the called amount goes from 100 to 150.
    line->UpdateCalledValues21(1, 1, "APP1", 2, 100, "USD");
    EXPECT_EQ(Results(), (std::vector<std::string>{"1|1|APP1|2|5|150|NULL|NULL||NULL|NULL"}));
    EXPECT_EQ(LineTotals(1, 1), "5|150|NULL|NULL");
    EXPECT_EQ(HeaderTotals(1), "150|NULL");
    line->UpdateInvoicedValues21(1, 1, "APP1", 1, 20, "USD");
    // 20 USD invoiced converts to 10, leaving 150-10 = 140 called.
    EXPECT_EQ(Results(), (std::vector<std::string>{"1|1|APP1|2|4|140|1|10||NULL|NULL"}));
    EXPECT_EQ(LineTotals(1, 1), "4|140|1|10");
    EXPECT_EQ(HeaderTotals(1), "140|10");

    // A currency without a rate fails the variant, wrapped once more by it.
    const com::Error e = Caught([&] { line->UpdateCalledValues21(1, 1, "APP1", 1, 1, "XYZ"); });
    EXPECT_NE(e.Description().find("METHOD: ZeqoContractMTS.ContractLine.UpdateCalledValues21"), std::string::npos);
    // The failed XYZ booking left the totals as they were.
    EXPECT_EQ(LineTotals(1, 1), "4|140|1|10");
  });
}

TEST_P(Bookings, ThresholdAlertsTestTheTotalsBeforeTheBooking) {
  const std::string lineExpiry = "2026-12-31T00:00:00";
  const std::string headerExpiry = "2027-03-31T00:00:00";
  // 12 marks a quantity over its maximum and 13 an amount over it; called and invoiced count
  // together, so 8 + 3 = 11 exceeds 10 although the called 8 plus the booked 1 would not.
  struct Case {
    const char* name;
    // In the header-and-line case the header's 90 + 20 = 110 exceeds 100 and the line's quantity 6
    // exceeds 5, while the line's amount 60 over 50 yields no second type-13 alert.
    Columns header, line;
    std::vector<std::string> alerts;  // after the booking of 1 unit and 1.0
  } cases[] = {
      {"quantity equal to its maximum",
       {},
       {{"VALUECONTROL", "1"}, {"MAXQUANTITY", "10"}, {"CALLEDQUANTITY", "10"}},
       {}},
      {"quantity over its maximum",
       {},
       {{"VALUECONTROL", "1"}, {"MAXQUANTITY", "10"}, {"CALLEDQUANTITY", "8"}, {"INVOICEDQUANTITY", "3"}},
       {"12|1|1|" + lineExpiry + "|buyer1|"}},
      {"line amount over its maximum",
       {},
       {{"VALUECONTROL", "1"}, {"MAXAMOUNT", "50"}, {"CALLEDAMOUNT", "50.01"}},
       {"13|1|1|" + lineExpiry + "|buyer1|"}},
      {"value control off on both",
       {{"MAXAMOUNT", "1"}, {"CALLEDAMOUNT", "100"}},
       {{"MAXQUANTITY", "1"}, {"CALLEDQUANTITY", "100"}, {"MAXAMOUNT", "1"}, {"CALLEDAMOUNT", "100"}},
       {}},
      {"header and line over: the header's amount alert and the line's quantity alert",
       {{"VALUECONTROL", "1"}, {"MAXAMOUNT", "100"}, {"CALLEDAMOUNT", "90"}, {"INVOICEDAMOUNT", "20"}},
       {{"VALUECONTROL", "1"}, {"MAXQUANTITY", "5"}, {"CALLEDQUANTITY", "6"}, {"MAXAMOUNT", "50"},
        {"CALLEDAMOUNT", "60"}},
       {"13|1|1|" + headerExpiry + "|buyer1|", "12|1|1|" + lineExpiry + "|buyer1|"}},
      {"a line without expiry",
       {},
       {{"VALUECONTROL", "1"}, {"MAXQUANTITY", "1"}, {"CALLEDQUANTITY", "2"}, {"EXPIRYDATE", "NULL"}},
       {"12|1|1|NULL|buyer1|"}},
  };
  // Each case clears alerts, lines and headers and runs on a new thread, so no alert or header or
  // line total carries over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnFreshThread([&] {
      Exec("DELETE FROM ALERT");
      Exec("DELETE FROM CONTRACTLINE");
      Exec("DELETE FROM CONTRACTHEADER");
      Columns header = c.header;
      // The header gets its own expiry so a header alert shows 2027-03-31, apart from the line's
      // 2026-12-31.
      header.emplace_back("EXPIRYDATE", D(2027, 3, 31));
      Header(1, header);
      Line(1, 1, c.line);
      NewLine()->UpdateCalledValues(1, 1, "APP1", 1, 1);
      EXPECT_EQ(Alerts(), c.alerts);
    });
  }
}

TEST_P(Bookings, TheBookingAfterTheCrossingRaisesTheAlert) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"VALUECONTROL", "1"}, {"MAXQUANTITY", "10"}, {"CALLEDQUANTITY", "9"}});
    auto line = NewLine();
    line->UpdateCalledValues(1, 1, "APP1", 1, 0);  // 9 before: none
    line->UpdateCalledValues(1, 1, "APP1", 1, 0);  // 10 before, equal: none
    EXPECT_EQ(Alerts(), std::vector<std::string>{});
    line->UpdateCalledValues(1, 1, "APP1", 1, 0);  // 11 before: the alert
    EXPECT_EQ(Alerts(), std::vector<std::string>{"12|1|1|2026-12-31T00:00:00|buyer1|"});
  });
}

TEST_P(Bookings, AFaultAtEachStatementOfABookingWithItsAlertsLeavesEveryTable) {
  uint64_t n = 0;
  OnFreshThread([&] {
    n = zeqo::test::FaultSweep(
        ConnectionString(),
        [&] {
          // Header (20 over 10) and line (2 over 1) are both past their maximums, so the swept
          // booking raises alerts.
          Header(1, {{"VALUECONTROL", "1"}, {"MAXAMOUNT", "10"}, {"CALLEDAMOUNT", "20"}});
          Line(1, 1, {{"VALUECONTROL", "1"}, {"MAXQUANTITY", "1"}, {"CALLEDQUANTITY", "2"}});
          Insert("ALERTSSUBSCRIPTION",
                 {{"USERID", Q("buyer1")}, {"ALERTTYPE", "12"}, {"WEBALERT", "1"}, {"MAILALERT", "0"}});
          Insert("ALERTSSUBSCRIPTION",
                 {{"USERID", Q("buyer1")}, {"ALERTTYPE", "13"}, {"WEBALERT", "1"}, {"MAILALERT", "0"}});
          // An existing result row makes this a later booking of APP1, the path the first-booking
          // sweep below does not take.
          Insert("CONTRACTRESULT", {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"PLANTCODE", Q("APP1")},
                                    {"RESULTTYPE", "2"}, {"CALLEDQUANTITY", "2"}, {"CALLEDAMOUNT", "20"},
                                    {"ORDERSERIES", Q("")}});
        },
        [&] { NewLine()->UpdateCalledValues(1, 1, "APP1", 1, 5); });
  });
  // The count the sweep returns must exceed 5, so a sweep that covered almost nothing cannot pass.
  EXPECT_GT(n, 5u);
}

TEST_P(Bookings, AFaultAtEachStatementOfAFirstBookingLeavesEveryTable) {
  uint64_t n = 0;
  OnFreshThread([&] {
    n = zeqo::test::FaultSweep(
        ConnectionString(), [&] { Header(1); Line(1, 1); },
        [&] { NewLine()->UpdateCalledValues(1, 1, "APP1", 1, 5); });
  });
  EXPECT_GT(n, 5u);
}

ZEQO_INSTANTIATE_DATABASE_TEST(Bookings);

}  // namespace
}  // namespace contractmts_test
