// A failure at each statement of a contract's creation from a quotation leaves no row and no file behind.
#include <filesystem>

#include "QuotationFixture.h"
#include "support/FaultSweep.h"

namespace quotation_test {
namespace {

class QuotationSweep : public QuotationTest {};

TEST_P(QuotationSweep, CreateContractFromQuotationOfThreeLinesWithTiersAndAttachments) {
  OnFreshThread([&] {
    auto input = contractmts_test::Rec(
        {{"HEADERDETAILS", HeaderDetails()},
         {"HEADERATTACHMENTS", Arr({QuotationFile(Variant::Null(), "51_terms.doc")})},
         {"LINEDETAILS", Lines({LineOf(10), LineOf(20), LineOf(30)})},
         {"USERDATA", Table({{Variant(), Variant(10), Variant("WEIGHT"), Variant("3"), Variant::Null()}})},
         {"UNIT", Variant(contractmts_test::Rec({{"WEIGHT", Arr({Variant("KG")})}}))},
         {"PRICEBREAKUP", Table({{Variant(), Variant(10), Variant(1.0), Variant(12.5)},
                                 {Variant(), Variant(20), Variant(1.0), Variant(9.0)}})},
         {"DISCOUNTBREAKUP", Table({{Variant(), Variant(30), Variant(10.0), Variant(2.0)}})},
         {"DELIVERYSCHEDULE", Table({{Variant(), Variant(20), Variant(Day(2026, 2, 15)), Variant(2.0)}})},
         {"LINEATTACHMENTS", Arr({QuotationFile(Variant(20), "52_drawing.pdf")})}});
    auto setup = [&] { std::filesystem::remove_all(StorageRoot()); };
    const uint64_t n = zeqo::test::FaultSweep(
        ConnectionString(), setup,
        [&] {
          Variant errors;
          NewHeaderClass()->CreateContractFromQuotation(2, input, errors);
        },
        [&](uint64_t, uint64_t) { EXPECT_EQ(ContractFiles(), std::vector<std::string>{}); });
    EXPECT_GT(n, 10u);
    EXPECT_EQ(ContractFiles(), std::vector<std::string>{});
  });
}

TEST_P(QuotationSweep, LinesWithAttachmentsIntoAContractThatHasFilesOfItsOwn) {
  OnFreshThread([&] {
    auto input = contractmts_test::Rec(
        {{"CONTRACTID", Variant(1)},
         {"CURRENCYCODE", Variant("EUR")},
         {"LINEDETAILS", Lines({LineOf(10), LineOf(20)})},
         {"PRICEBREAKUP", Table({{Variant(), Variant(10), Variant(1.0), Variant(12.5)}})},
         {"LINEATTACHMENTS", Arr({QuotationFile(Variant(10), "61_a.pdf"), QuotationFile(Variant(20), "62_b.pdf")})}});
    std::vector<std::string> own;
    auto setup = [&] {
      std::filesystem::remove_all(StorageRoot());
      Header(1);
      Line(1, 1);
      Attach(1, 1, "old.doc");
      own = ContractFiles();
    };
    const uint64_t n = zeqo::test::FaultSweep(
        ConnectionString(), setup,
        [&] {
          Variant errors;
          NewHeaderClass()->CreateContractFromQuotation(2, input, errors);
        },
        [&](uint64_t, uint64_t) { EXPECT_EQ(ContractFiles(), own); });
    EXPECT_GT(n, 10u);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(ContractFiles(), own);
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(QuotationSweep);

}  // namespace
}  // namespace quotation_test
