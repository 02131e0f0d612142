// The stand-ins that contracts from quotations and the cost reduction ask: periods, attributes and the
// response processor, created by identifier and called by name.
#include "QuotationFixture.h"

#include "Suite/AttributeSetup.h"
#include "Suite/PeriodSetup.h"
#include "Suite/ResponseProcessorSetup.h"
#include "com/Registry.h"

namespace quotation_test {
namespace {

class QuotationStandIns : public QuotationTest {
 protected:
  // Creates a new object by its identifier on every call and invokes the member as a method, so no
  // object is kept between calls.
  static Variant Call(const char* progId, const char* member, std::vector<Variant> args) {
    return com::CreateObject(progId)->Invoke(member, com::DispKind::Method, args);
  }
  static Variant PeriodOf(com::Date d) { return Call("HalvexGeneralMTS.Period", "getPeriodIdForDate", {Variant(d)}); }
};

TEST_P(QuotationStandIns, ThePeriodOfADay) {
  OnFreshThread([&] {
    // The two periods overlap in March, so the cases below show which one a shared day gets.
    suite::SetPeriod(Common(), 1, Day(2026, 1, 1), Day(2026, 3, 31));
    suite::SetPeriod(Common(), 2, Day(2026, 3, 1), Day(2026, 6, 30));
    struct Case {
      com::Date day;
      int32_t period;
    };
    // 15 March lies in both periods and expects 2. 30 June at 18:00 still counts as period 2, so
    // the end day covers its whole day. Days before the first period and after the last one give
    // 0.
    for (const Case& c : {Case{Day(2026, 1, 1), 1}, Case{Day(2026, 2, 28, 23, 59, 59), 1}, Case{Day(2026, 3, 15), 2},
                          Case{Day(2026, 6, 30, 18), 2}, Case{Day(2026, 7, 1), 0}, Case{Day(2025, 12, 31), 0}}) {
      SCOPED_TRACE(c.day.ToIso());
      const Variant id = PeriodOf(c.day);
      EXPECT_TRUE(id.SameAs(Variant(c.period)));
    }
    // A null date is refused with InvalidNull rather than answered with 0.
    EXPECT_EQ(ErrorOf([&] { Call("HalvexGeneralMTS.Period", "getPeriodIdForDate", {Variant::Null()}); }),
              com::err::InvalidNull);
  });
}

TEST_P(QuotationStandIns, AttributeTypesAndNamesPerLocale) {
  OnFreshThread([&] {
    suite::SetAttribute(Common(), "COST", 3);
    suite::SetAttribute(Common(), "COLOR", 1);
    suite::SetAttributeName(Common(), "COST", 1031, "Kosten");
    suite::SetAttributeName(Common(), "COST", 1033, "Cost");
    // O'NEIL carries a quote and has no attribute row.
    Variant codes = Arr({Variant("COST"), Variant("COLOR"), Variant("O'NEIL")});
    // Asks for two fields per code in locale 1031; the answer maps each code to an array whose
    // values follow the order of the requested fields.
    auto d = Call("HalvexTemplate.Attribute", "GetMultipleAttributesDetails",
                  {codes, Arr({Variant("DATATYPE"), Variant("DISPLAYNAME")}), Variant(1031)})
                 .As<com::Dictionary>();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Count(), 3);
    auto fields = [&](const char* code) {
      const com::SafeArray& a = d->Item(Variant(code)).Arr();
      return Text(a.At(0)) + "|" + Text(a.At(1));
    };
    EXPECT_EQ(fields("COST"), "3|Kosten");
    EXPECT_EQ(fields("COLOR"), "1|COLOR");  // no name in that locale
    EXPECT_EQ(fields("O'NEIL"), "NULL|NULL");  // no such attribute
    // Without a locale argument, asking only for DATATYPE yields a one-element array with upper
    // bound 0.
    auto types = Call("HalvexTemplate.Attribute", "GetMultipleAttributesDetails",
                      {Arr({Variant("COST")}), Arr({Variant("DATATYPE")})})
                     .As<com::Dictionary>();
    EXPECT_TRUE(types->Item(Variant("COST")).Arr().At(0).SameAs(Variant(3)));
    EXPECT_EQ(types->Item(Variant("COST")).Arr().UBound(), 0);
    // VALUE is not a field this member answers, so the whole call fails with InvalidCall.
    EXPECT_EQ(ErrorOf([&] {
                Call("HalvexTemplate.Attribute", "GetMultipleAttributesDetails", {codes, Arr({Variant("VALUE")})});
              }),
              com::err::InvalidCall);
  });
}

TEST_P(QuotationStandIns, TheProcessorRecordsWhatItReceives) {
  OnFreshThread([&] {
    auto entries = com::Dictionary::New();
    // Each entry maps a key to a number, a currency code and four values joined by |.
    entries->Add(Variant(300), Arr({Variant(7), Variant("EUR"), Variant("10|5|12.5|13")}));
    entries->Add(Variant(12), Arr({Variant(0), Variant("O'X"), Variant("1|1|1|1")}));
    Call("HalvexResponse.ResponseProcessor", "UpdateCRTForApprovedContracts", {Variant(4), Variant(entries)});
    // Rows come back ordered by key, 12 before 300, each led by the first argument 4, with a 1
    // after the key that the input does not carry.
    EXPECT_EQ(suite::CostReductionEntries(Common()),
              (std::vector<std::string>{"4|12|1|0|O'X|1|1|1|1", "4|300|1|7|EUR|10|5|12.5|13"}));
    auto bad = com::Dictionary::New();
    bad->Add(Variant("300"), Arr({Variant(7), Variant("EUR"), Variant("x")}));
    // Three refused calls: a first argument of 0, a string instead of a dictionary, and an entry
    // with a string key and a non-numeric value.
    for (const auto& args : std::vector<std::vector<Variant>>{{Variant(0), Variant(entries)},
                                                              {Variant(4), Variant("entries")},
                                                              {Variant(4), Variant(bad)}})
      EXPECT_EQ(ErrorOf([&] { Call("HalvexResponse.ResponseProcessor", "UpdateCRTForApprovedContracts", args); }),
                com::err::InvalidCall);
    // The refused calls add no rows, so the count stays at the two from the first call.
    EXPECT_EQ(suite::CostReductionEntries(Common()).size(), 2u);
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(QuotationStandIns);

}  // namespace
}  // namespace quotation_test
