// A failure at the commit of a contract's creation from a quotation: neither the product nor the common database
// keeps anything of it (SQLite: the common database is a file of its own; PostgreSQL: one connection string).
#include <filesystem>

#include "QuotationFixture.h"
#include "support/FaultSweep.h"

namespace quotation_test {
namespace {

class QuotationCommitSweep : public QuotationTest {};

TEST_P(QuotationCommitSweep, CreateContractFromQuotation) {
  OnFreshThread([&] {
    auto input = contractmts_test::Rec(
        {{"HEADERDETAILS", HeaderDetails()},
         {"LINEDETAILS", Lines({LineOf(10), LineOf(20)})},
         {"PRICEBREAKUP", Table({{Variant(), Variant(10), Variant(1.0), Variant(12.5)}})},
         {"DELIVERYSCHEDULE", Table({{Variant(), Variant(20), Variant(Day(2026, 2, 15)), Variant(2.0)}})}});
    const uint64_t commits = zeqo::test::CommitSweep(
        ConnectionString(), Common(), [&] { std::filesystem::remove_all(StorageRoot()); },
        [&] {
          Variant errors;
          NewHeaderClass()->CreateContractFromQuotation(2, input, errors);
        },
        [&](uint64_t, uint64_t) { EXPECT_EQ(ContractFiles(), std::vector<std::string>{}); });
    EXPECT_EQ(commits, 1u);
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(QuotationCommitSweep);

}  // namespace
}  // namespace quotation_test
