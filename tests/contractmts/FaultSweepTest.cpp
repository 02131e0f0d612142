// A failure at each statement of a multi-statement write, inside a transaction, leaves every table as it was.
#include "LineFixture.h"

#include "support/FaultSweep.h"

namespace contractmts_test {
namespace {

using com::Variant;

// Contract line calls run under fault injection against one seeded data set, with every table
// expected to stay unchanged.
class Sweep : public LineTest {
 protected:
  void Seed() const {
    Header(1, {{"HEADERSTATUS", "20"}});
    Header(2);
    for (int32_t l = 1; l <= 3; ++l)
      Line(1, l, {{"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "1"}, {"LANDEDCOST", "0"}, {"LINESTATUS", "20"},
                  {"PRODID", std::to_string(l)}});
    for (int32_t l = 1; l <= 3; ++l) {
      PriceTier(1, l, 1, std::to_string(10 + l));
      PriceTier(1, l, 500, std::to_string(l));
      Schedule(1, l, D(2026, 3, l), "1");
    }
    Line(2, 1, {{"PRODID", "3"}, {"LANDEDCOST", "0"}});
    Insert("ALERTSSUBSCRIPTION", {{"USERID", Q("buyer1")}, {"ALERTTYPE", "11"}, {"WEBALERT", "1"}, {"MAILALERT", "0"}});
  }
  void Run(const std::function<void()>& call) {
    uint64_t n = 0;
    // The sweep runs on a fresh thread and reseeds through Seed before each failure point.
    OnFreshThread([&] { n = zeqo::test::FaultSweep(ConnectionString(), [&] { Seed(); }, call); });
    // The count FaultSweep returns must exceed 1, so the call is seen to be swept over more than a
    // single point.
    EXPECT_GT(n, 1u);
  }
};

TEST_P(Sweep, CreateContractLine) {
  Run([&] {
    NewLine()->CreateContractLine(1, Rec({{"QUANTITY", Variant(2)}, {"PRICE", Variant(3)}, {"DISCPERC", Variant(0)},
                                          {"DISCAMOUNT", Variant(0)}, {"LANDEDCOST", Variant(0)}}));
  });
}

TEST_P(Sweep, UpdateContractLineOfEveryLine) {
  Run([&] {
    // A quantity of 600 lies above the highest seeded tier of 500.
    NewLine()->UpdateContractLine(1, Rec({{"QUANTITY", Variant(600)}, {"PRICE", Variant(3)}, {"DISCPERC", Variant(0)},
                                          {"DISCAMOUNT", Variant(0)}, {"LANDEDCOST", Variant(0)}}));
  });
}

TEST_P(Sweep, CopyContractLineOfThreeLines) {
  Run([&] { NewLine()->CopyContractLine(1, Arr({Variant(1), Variant(2), Variant(3)}), true); });
}

TEST_P(Sweep, ActivateContractLines) {
  Run([&] {
    Variant errors;
    NewLine()->ActivateContractLines(1, Arr({Variant(1), Variant(2), Variant(3)}), errors);
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(Sweep);

}  // namespace
}  // namespace contractmts_test
