// The cost reduction of approved headers, called as the header class's approval calls it: this program builds
// the header class's sources in, so that it can reach the procedure that only the class itself calls.
#include "QuotationFixture.h"

#include "Classes.h"
#include "ContractClass.h"
#include "Suite/PeriodSetup.h"
#include "Suite/ResponseProcessorSetup.h"
#include "ado/Diagnostics.h"
#include "com/Dispatch.h"
#include "com/Registry.h"

namespace quotation_test {
namespace {

// Stands in for the response processor: records its calls, or fails them.
struct Received {
  // The period the double received and the text of each key of its entries dictionary, in
  // dictionary order.
  int32_t period = 0;
  std::vector<std::string> entries;
};
// Shared by the double and the tests, and cleared in SetUp because every test runs in this one
// process.
std::vector<Received> g_calls;
// When set, the double raises instead of recording, so g_calls stays unchanged.
bool g_fail = false;

class ProcessorDouble : public com::Object {
 public:
  // entries must hold a dictionary; only its keys are recorded.
  void UpdateCRTForApprovedContracts(int32_t& period, Variant& entries) {
    if (g_fail) com::Raise(static_cast<int32_t>(0x80047777), "HalvexResponse.ResponseProcessor", "The processor is down");
    Received r{period, {}};
    for (const auto& e : entries.As<com::Dictionary>()->Entries()) r.entries.push_back(Text(e.key));
    g_calls.push_back(r);
  }
  const com::DispatchTable* Dispatch() const override {
    // Built once, on the first call; the double exposes only this one method by name.
    static const com::DispatchTable t = com::DispatchBuilder<ProcessorDouble>()
                                            .Method("UpdateCRTForApprovedContracts",
                                                    &ProcessorDouble::UpdateCRTForApprovedContracts)
                                            .Build();
    return &t;
  }
};

class CostReduction : public QuotationTest {
 protected:
  void SetUp() override {
    QuotationTest::SetUp();
    // When the base set-up is skipped or fails, the globals are left as they are and the test body
    // does not run.
    if (IsSkipped() || HasFatalFailure()) return;
    g_calls.clear();
    g_fail = false;
  }
  void TearDown() override {
    // Unregistered before the base tear-down so that the double does not answer for the processor
    // in later tests; this runs even when UseDouble was not called.
    com::UnregisterFactory("HalvexResponse.ResponseProcessor");
    QuotationTest::TearDown();
  }
  void CurrentPeriod(int32_t id) const {
    const com::Date today = com::Date::Today();
    // The period spans ten days on either side of today, so it is the current one when Update
    // runs.
    suite::SetPeriod(Common(), id, com::Date{today.value - 10}, com::Date{today.value + 10});
  }
  void UseDouble() const {
    // The contract's creation of the processor class then yields a fresh ProcessorDouble.
    com::RegisterFactory("HalvexResponse.ResponseProcessor", [] { return std::make_shared<ProcessorDouble>(); });
  }
  // A line of a quotation (origin 2) or bid (3): document, document line, quantity, price, landed cost.
  void QuotedLine(int32_t header, int32_t line, int origin, const std::string& doc, const std::string& docLine,
                  const std::string& qty, const std::string& price, const std::string& landed) const {
    Line(header, line, {{"ORIGIN", std::to_string(origin)}, {"ORIGINDOCNO", doc}, {"ORIGINDOCLINENO", docLine},
                        {"QUANTITY", qty}, {"PRICE", price}, {"LANDEDCOST", landed}});
  }
  // Each header id maps to an array of its category and currency: {1, {7, "EUR"}} gives key 1 with
  // [7, "EUR"].
  static com::DictionaryPtr Headers(std::initializer_list<std::pair<int32_t, std::pair<Variant, Variant>>> items) {
    auto d = com::Dictionary::New();
    for (const auto& [id, cc] : items) d->Add(Variant(id), Arr({cc.first, cc.second}));
    return d;
  }
  static void Update(const com::DictionaryPtr& headers) {
    // A new contract object for each call, so that nothing carries over between Update calls in
    // the object.
    auto c = std::static_pointer_cast<ZeqoContractMTS::Contract>(ZeqoContractMTS::NewContract());
    c->UpdateCostReductionForContracts(headers);
  }
  // Log lines that note a line left out of the cost reduction, in log order.
  std::vector<std::string> LeftOut() const {
    std::vector<std::string> out;
    for (const auto& l : LogLines())
      if (l.find("left out of the cost reduction") != std::string::npos) out.push_back(l);
    return out;
  }
};

TEST_P(CostReduction, OneOriginDocumentOverTwoHeadersGivesOneEntry) {
  OnFreshThread([&] {
    CurrentPeriod(5);
    Header(1);
    Header(2, {{"CATEGORYID", "8"}, {"CURRENCYCODE", Q("USD")}});
    Header(3);
    // Rows are inserted out of order: the entry follows header and line order.
    QuotedLine(2, 1, 3, Q("300"), Q("20"), "1", "100", "100");
    QuotedLine(1, 2, 1, Q("300"), Q("30"), "1", "1", "1");  // entered by hand
    QuotedLine(1, 1, 2, Q("300"), Q("10"), "5", "12.5", "13");
    QuotedLine(1, 3, 2, Q("301"), Q("1"), "2", "0.25", "0.5");
    QuotedLine(3, 1, 1, Q("302"), Q("1"), "2", "1", "1");
    Update(Headers({{2, {Variant(8), Variant("USD")}},
                    {1, {Variant(7), Variant("EUR")}},
                    {3, {Variant("no category"), Variant::Null()}}}));  // nothing of header 3 qualifies
    EXPECT_EQ(suite::CostReductionEntries(Common()),
              (std::vector<std::string>{"5|300|1|7|EUR|10|5|12.5|13#KRV#20|1|100|100", "5|301|1|7|EUR|1|2|0.25|0.5"}));
    // Each call adds its entries under the next number.
    Update(Headers({{2, {Variant(8), Variant("USD")}}}));
    EXPECT_EQ(suite::CostReductionEntries(Common()),
              (std::vector<std::string>{"5|300|1|7|EUR|10|5|12.5|13#KRV#20|1|100|100", "5|300|2|8|USD|20|1|100|100",
                                        "5|301|1|7|EUR|1|2|0.25|0.5"}));
  });
}

// No CurrentPeriod: the only statement run is the period read, and the double gets no call.
TEST_P(CostReduction, WithoutAPeriodNothingIsReadOrHandedOn) {
  OnFreshThread([&] {
    UseDouble();
    // An empty header list would fail the query: none is run.
    const uint64_t before = ado::StatementCount();
    Update(com::Dictionary::New());
    EXPECT_EQ(ado::StatementCount() - before, 1u);  // the period's own read
    EXPECT_TRUE(g_calls.empty());
  });
}

// The header has only a hand-entered line (origin 1), so nothing is handed on to the processor.
TEST_P(CostReduction, WithoutQuotedLinesTheProcessorIsNotCalled) {
  OnFreshThread([&] {
    CurrentPeriod(5);
    UseDouble();
    Header(1);
    QuotedLine(1, 1, 1, Q("300"), Q("10"), "5", "12.5", "13");
    Update(Headers({{1, {Variant(7), Variant("EUR")}}}));
    EXPECT_TRUE(g_calls.empty());
  });
}

TEST_P(CostReduction, LinesThatCannotBePricedAreLeftOutAndLogged) {
  OnFreshThread([&] {
    CurrentPeriod(5);
    Header(1, {{"CATEGORYID", "NULL"}});
    QuotedLine(1, 1, 2, Q("300"), Q("10"), "5", "12.5", "NULL");
    QuotedLine(1, 2, 2, Q("Q-300"), Q("20"), "5", "12.5", "13");
    QuotedLine(1, 3, 2, Q("300"), Q("x"), "5", "12.5", "13");
    QuotedLine(1, 4, 2, Q("300"), Q("40"), "4", "2", "3");
    Update(Headers({{1, {Variant::Null(), Variant("EUR")}}}));
    EXPECT_EQ(suite::CostReductionEntries(Common()), std::vector<std::string>{"5|300|1|0|EUR|40|4|2|3"});
    const auto logged = LeftOut();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_NE(logged[0].find("CONTRACTHEADERID = 1, CONTRACTLINEID = 1"), std::string::npos);
    EXPECT_NE(logged[0].find("LANDEDCOST is NULL"), std::string::npos);
    EXPECT_NE(logged[1].find("CONTRACTHEADERID = 1, CONTRACTLINEID = 2"), std::string::npos);
    EXPECT_NE(logged[1].find("not a number"), std::string::npos);
    EXPECT_NE(logged[2].find("CONTRACTHEADERID = 1, CONTRACTLINEID = 3"), std::string::npos);
  });
}

// The processor's error keeps its number and source, and its description gains the contract's
// method.
TEST_P(CostReduction, AFailingProcessorFailsTheCall) {
  OnFreshThread([&] {
    CurrentPeriod(5);
    UseDouble();
    g_fail = true;
    Header(1);
    QuotedLine(1, 1, 2, Q("300"), Q("10"), "5", "12.5", "13");
    const com::Error e = Caught([&] { Update(Headers({{1, {Variant(7), Variant("EUR")}}})); });
    EXPECT_EQ(e.Number(), static_cast<int32_t>(0x80047777));
    EXPECT_EQ(e.Source(), "HalvexResponse.ResponseProcessor");
    EXPECT_NE(e.Description().find(" METHOD: ZeqoContractMTS.Contract.UpdateCostReductionForContracts"),
              std::string::npos);
    // A category that is not a number fails as its conversion does.
    g_fail = false;
    EXPECT_EQ(ErrorOf([&] { Update(Headers({{1, {Variant("seven"), Variant("EUR")}}})); }), com::err::TypeMismatch);
    // The double recorded neither call: the first raised, and the second failed on the category
    // before reaching it.
    EXPECT_TRUE(g_calls.empty());
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(CostReduction);

}  // namespace
}  // namespace quotation_test
