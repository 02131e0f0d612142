// A quotation becomes a contract, is submitted and approved by its approvers, and the response processor shows
// the cost-reduction entries of the approval.
#include "QuotationFixture.h"

#include "Suite/CategorySetup.h"
#include "Suite/PeriodSetup.h"
#include "Suite/ResponseProcessorSetup.h"
#include "Suite/WorkflowSetup.h"

namespace quotation_test {
namespace {

class EndToEnd : public QuotationTest {
 protected:
  void SetUp() override {
    QuotationTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    suite::CreateWorkflowSchema(Common());
    suite::CreateCategorySchema(Common());
    suite::SetCategory(Common(), 7, std::string("CTR"));
    suite::SetApprovers(Common(), "CTR", {"anna", "boris"});
    const com::Date today = com::Date::Today();
    suite::SetPeriod(Common(), 5, com::Date{today.value - 10}, com::Date{today.value + 10});
  }
  // The contract of a quotation with lines 10 (5 at 12.5, landed 13) and 20 (1 at 100, landed as given).
  int32_t FromQuotation(const Variant& landed20) const {
    Variant errors;
    auto input = contractmts_test::Rec(
        {{"HEADERDETAILS", HeaderDetails()},
         {"LINEDETAILS", Lines({LineOf(10, {{0, Variant("300")}}),
                                LineOf(20, {{0, Variant("300")}, {5, Variant(1.0)}, {12, Variant(100.0)},
                                            {14, landed20}})})}});
    auto result = Create(input, errors);
    const int32_t id = result->Entries()[0].key.ToLong();
    // A header from a quotation leaves its flags as the database gives a new row (NULL), and submission reads
    // BPAPPROVALREQ as a boolean: the page that offers submission sets it.
    Exec("UPDATE CONTRACTHEADER SET BPAPPROVALREQ = 0 WHERE CONTRACTHEADERID = " + std::to_string(id));
    return id;
  }
  std::string Approve(int32_t id, const std::string& user) const {
    Variant errors;
    const Variant r = NewHeaderClass()->ApproveContract(Arr({Variant(id)}), user, false, errors);
    return Rows("SELECT HEADERSTATUS FROM CONTRACTHEADER WHERE CONTRACTHEADERID = " + std::to_string(id)).at(0) +
           (errors.IsObject() && errors.Obj() && errors.As<com::Dictionary>()->Count() > 0 ? " with errors" : "");
  }
  std::vector<std::string> LeftOut() const {
    std::vector<std::string> out;
    for (const auto& l : LogLines())
      if (l.find("left out of the cost reduction") != std::string::npos) out.push_back(l);
    return out;
  }
};

TEST_P(EndToEnd, AnApprovedQuotationShowsItsPricesInTheCostReduction) {
  OnFreshThread([&] {
    const int32_t id = FromQuotation(Variant(100.0));
    NewHeaderClass()->SubmitContract(id);
    EXPECT_EQ(Rows("SELECT HEADERSTATUS FROM CONTRACTHEADER"), std::vector<std::string>{"10"});
    EXPECT_EQ(Approve(id, "anna"), "10");
    EXPECT_TRUE(suite::CostReductionEntries(Common()).empty());
    EXPECT_EQ(Approve(id, "boris"), "20");
    EXPECT_EQ(Rows("SELECT LINESTATUS FROM CONTRACTLINE ORDER BY CONTRACTLINEID"),
              (std::vector<std::string>{"20", "20"}));
    EXPECT_EQ(suite::CostReductionEntries(Common()),
              std::vector<std::string>{"5|300|1|7|EUR|10|5|12.5|13#KRV#20|1|100|100"});
    EXPECT_TRUE(LeftOut().empty());
  });
}

TEST_P(EndToEnd, ALineWithoutLandedCostIsLeftOutAndTheApprovalGoesOn) {
  OnFreshThread([&] {
    const int32_t id = FromQuotation(Variant::Null());
    NewHeaderClass()->SubmitContract(id);
    EXPECT_EQ(Approve(id, "anna"), "10");
    EXPECT_EQ(Approve(id, "boris"), "20");
    EXPECT_EQ(suite::CostReductionEntries(Common()), std::vector<std::string>{"5|300|1|7|EUR|10|5|12.5|13"});
    const auto logged = LeftOut();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("CONTRACTHEADERID = " + std::to_string(id) + ", CONTRACTLINEID = 2"), std::string::npos);
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(EndToEnd);

}  // namespace
}  // namespace quotation_test
