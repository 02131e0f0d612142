// Contract lines from quotation lines: numbering, the mandatory values, the rows that hang from a line, line
// attachments and the conversion into the contract's currency.
#include "QuotationFixture.h"

#include <cmath>

#include "Suite/AttributeSetup.h"
#include "Suite/CurrencySetup.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

namespace quotation_test {
namespace {

class QuotationLines : public QuotationTest {
 protected:
  void SetUp() override {
    QuotationTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Header(1, {{"EFFECTIVEDATE", D(2026, 1, 1)}, {"EXPIRYDATE", D(2026, 12, 31)}});
    Line(1, 1);
    Line(1, 2);
  }
  // Lines into contract 1 in the quotation's currency.
  com::DictionaryPtr Into(const std::string& currency, std::initializer_list<std::pair<const char*, Variant>> parts) {
    // CURRENCYCODE is the quotation's currency; the tests show amounts converted only when it
    // differs from the contract's EUR, upper or lower case alike.
    auto input = contractmts_test::Rec({{"CONTRACTID", Variant(1)}, {"CURRENCYCODE", Variant(currency)}});
    for (const auto& [k, v] : parts) input->Add(Variant(k), v);
    return input;
  }
  std::vector<std::string> LineIds(const Variant& result) const {
    std::vector<std::string> out;
    // Walks the array from LBound to UBound inclusive, so the ids are read whatever the lower
    // bound is.
    for (int32_t i = result.Arr().LBound(); i <= result.Arr().UBound(); ++i) out.push_back(Text(result.Arr().At(i)));
    return out;
  }
  int32_t Count(const std::string& table) const { return std::stoi(Rows("SELECT COUNT(*) FROM " + table).at(0)); }
};

TEST_P(QuotationLines, CompleteRowsBecomeLinesAndIncompleteOnesAreReported) {
  OnFreshThread([&] {
    Variant errors;
    auto result = Create(Into("EUR", {{"LINEDETAILS", Lines({LineOf(10), LineOf(20, {{3, Variant::Null()}, {6, Variant("  ")}}),
                                                               LineOf(30, {{2, Variant(4712)}})})}}),
                         errors);
    // Each quotation line uses up a number even when refused: 10 gets 3, 20 gets 0 for not
    // created, and 30 gets 5, not 4.
    EXPECT_EQ(LineIds(result->Item(Variant(1))), (std::vector<std::string>{"3", "0", "5"}));
    auto e = errors.As<com::Dictionary>();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->Count(), 1);
    // Errors are keyed by quotation line number and hold one slot per mandatory field 2, 3, 5, 6,
    // 7, with code 1535 plus the slot only where the value is missing: 1536 for field 3, 1538 for
    // field 6.
    EXPECT_TRUE(e->Entries()[0].key.SameAs(Variant(20)));
    const com::SafeArray& codes = e->Entries()[0].item.Arr();
    ASSERT_EQ(codes.LBound(), 0);
    ASSERT_EQ(codes.UBound(), 4);
    EXPECT_TRUE(codes.At(0).IsEmpty());
    EXPECT_TRUE(codes.At(1).SameAs(Variant(1536)));
    EXPECT_TRUE(codes.At(2).IsEmpty());
    EXPECT_TRUE(codes.At(3).SameAs(Variant(1538)));
    EXPECT_TRUE(codes.At(4).IsEmpty());
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, PRODID FROM CONTRACTLINE WHERE CONTRACTLINEID > 2 ORDER BY 1"),
              (std::vector<std::string>{"3|4711", "5|4712"}));
    EXPECT_EQ(Rows("SELECT ORIGIN, LINESTATUS, ORIGINDOCNO, ORIGINDOCLINENO, PRODID, PRODPARTNO, PRODDESC, QUANTITY, "
                   "UNIT, DELBEGINDT, DELENDDT, BREAKUPTYPE, INCLPRICEBKP, INCLDISCBKP, PRICE, DISCPERC, DISCAMOUNT, "
                   "LANDEDCOST, HANDLNGCHG, FREIGHTCHG, TAXPERCENT, SHIPTOADDR, SHIPFMADDR, REMARK, LINEAMOUNT, "
                   "LEADTIME, LOTSIZE, PROJCODE, MANUFACRER, MANPARTNO, SULRPARTNO, EFFECTIVEDATE, EXPIRYDATE, "
                   "COMMCODE, CALLEDQUANTITY FROM CONTRACTLINE WHERE CONTRACTLINEID = 3"),
              std::vector<std::string>{"2|5|100|10|4711|P-1|Bolt|5|PCS|2026-02-01T00:00:00|2026-03-01T00:00:00|1|1|0|"
                                       "12.5|2|0|13|1.5|2.5|19|NULL|NULL|remark|62.5|7|10|PRJ|ACME|M-1|S-1|"
                                       "2026-01-01T00:00:00|2026-12-31T00:00:00|NULL|NULL"});
  });
}

TEST_P(QuotationLines, AMandatoryValueIsMissingWhenNullEmptyOrBlank) {
  // Null, Empty, the empty string and blanks all count as missing.
  const std::vector<Variant> blanks = {Variant::Null(), Variant(), Variant(""), Variant("   ")};
  const int fields[] = {2, 3, 5, 6, 7};
  OnFreshThread([&] {
    for (int i = 0; i < 5; ++i)
      for (const Variant& blank : blanks) {
        SCOPED_TRACE("field " + std::to_string(fields[i]) + " " + com::TypeName(blank.Type()));
        Variant errors;
        auto result = Create(Into("EUR", {{"LINEDETAILS", Lines({LineOf(10, {{fields[i], blank}})})}}), errors);
        EXPECT_EQ(LineIds(result->Item(Variant(1))), std::vector<std::string>{"0"});
        const com::SafeArray& codes = errors.As<com::Dictionary>()->Item(Variant(10)).Arr();
        for (int j = 0; j < 5; ++j)
          EXPECT_TRUE(j == i ? codes.At(j).SameAs(Variant(1535 + i)) : codes.At(j).IsEmpty()) << j;
      }
    EXPECT_EQ(Count("CONTRACTLINE"), 2);
  });
}

TEST_P(QuotationLines, UserDataTiersAndSchedulesOfCreatedLinesOnly) {
  OnFreshThread([&] {
    // Units are keyed by attribute code; COLOR has no entry and gets UNITCODE NULL.
    auto units = contractmts_test::Rec({{"WEIGHT", Arr({Variant("KG")})}});
    Variant errors;
    Create(Into("eur", {{"LINEDETAILS", Lines({LineOf(10), LineOf(20, {{2, Variant::Null()}})})},
                        {"USERDATA", Table({{Variant(), Variant(10), Variant("WEIGHT"), Variant("3"), Variant("heavy")},
                                            {Variant(), Variant(20), Variant("WEIGHT"), Variant("4"), Variant("x")},
                                            {Variant(), Variant(99), Variant("WEIGHT"), Variant("5"), Variant("y")},
                                            {Variant(), Variant(10), Variant("COLOR"), Variant("red"), Variant::Null()}})},
                        {"UNIT", Variant(units)},
                        {"PRICEBREAKUP", Table({{Variant(), Variant(10), Variant(1.0), Variant(12.5)},
                                                {Variant(), Variant(10), Variant(100.0), Variant(11.0)},
                                                {Variant(), Variant(20), Variant(1.0), Variant(9.0)}})},
                        {"DISCOUNTBREAKUP", Table({{Variant(), Variant(10), Variant(50.0), Variant(3.0)},
                                                   {Variant(), Variant(99), Variant(50.0), Variant(4.0)}})},
                        {"DELIVERYSCHEDULE", Table({{Variant(), Variant(10), Variant(Day(2026, 2, 15)), Variant(2.0)},
                                                    {Variant(), Variant(20), Variant(Day(2026, 2, 16)), Variant(3.0)}})}}),
           errors);
    // The fourth user-data column becomes VALUE and the fifth TEXTVALUE.
    EXPECT_EQ(Rows("SELECT CONTRACTHEADERID, CONTRACTLINEID, ATTRIBUTECODE, VALUE, UNITCODE, TEXTVALUE FROM "
                   "CONTRACTUSERDATA ORDER BY ATTRIBUTECODE"),
              (std::vector<std::string>{"1|3|COLOR|red|NULL|NULL", "1|3|WEIGHT|3|KG|heavy"}));
    EXPECT_EQ(Rows("SELECT CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, PRICE FROM CONTRACTPRICE ORDER BY QUANTITY"),
              (std::vector<std::string>{"1|3|1|12.5", "1|3|100|11"}));
    // The fourth discount column becomes DISCPERC, and DISCAMOUNT stays NULL.
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, QUANTITY, DISCPERC, DISCAMOUNT FROM CONTRACTDISCOUNT"),
              std::vector<std::string>{"3|50|3|NULL"});
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, DELIVERYDATE, QUANTITY FROM CONTRACTDELSCHEDULE"),
              std::vector<std::string>{"3|2026-02-15T00:00:00|2"});
  });
}

TEST_P(QuotationLines, LineAttachmentsGoToTheirNewLinesAndThoseOfIncompleteLinesAreNotStored) {
  OnFreshThread([&] {
    Variant errors;
    Create(Into("EUR", {{"LINEDETAILS", Lines({LineOf(10), LineOf(20, {{7, Variant::Null()}})})},
                        {"LINEATTACHMENTS", Arr({QuotationFile(Variant(10), "41_drawing.pdf"),
                                                 QuotationFile(Variant(20), "42_lost.pdf"),
                                                 QuotationFile(Variant(99), "43_nowhere.pdf")})}}),
           errors);
    const auto rows = Rows("SELECT ATTACHMENTID, HEADERID, LINEID, FILENAME, INTERNAL FROM ATTACHMENT");
    ASSERT_EQ(rows.size(), 1u);
    const std::string att = rows[0].substr(0, rows[0].find('|'));
    EXPECT_EQ(rows[0], att + "|1|3|" + att + "_drawing.pdf|0");
    EXPECT_EQ(ContractFiles(), std::vector<std::string>{"1/3/" + att + "/" + att + "_drawing.pdf"});
    EXPECT_TRUE(errors.As<com::Dictionary>()->Exists(Variant(20)));
  });
}

TEST_P(QuotationLines, AmountsAreConvertedIntoTheContractsCurrency) {
  OnFreshThread([&] {
    // USD at 1.0 and EUR at 2.0 from 2026-01-01: every converted amount below comes out at half
    // its USD value.
    suite::SetCurrencyRate(Common(), "USD", Day(2026, 1, 1), 1.0);
    suite::SetCurrencyRate(Common(), "EUR", Day(2026, 1, 1), 2.0);
    suite::CreateAttributeSchema(Common());
    // COST, set up with 3 and unit EUR, is converted from 8 to 4; COLOR, set up with 1, keeps red.
    suite::SetAttribute(Common(), "COST", 3);
    suite::SetAttribute(Common(), "COLOR", 1);
    Variant errors;
    auto input = Into("usd", {{"LINEDETAILS", Lines({LineOf(10, {{15, Variant("")}})})},
                        {"USERDATA", Table({{Variant(), Variant(10), Variant("COST"), Variant("8"), Variant::Null()},
                                            {Variant(), Variant(10), Variant("COLOR"), Variant("red"), Variant::Null()}})},
                        {"UNIT", Variant(contractmts_test::Rec({{"COST", Arr({Variant("EUR")})},
                                                                {"COLOR", Arr({Variant::Null()})}}))},
                        {"PRICEBREAKUP", Table({{Variant(), Variant(10), Variant(1.0), Variant(10.0)}})},
                        {"DISCOUNTBREAKUP", Table({{Variant(), Variant(10), Variant(1.0), Variant(3.0)}})}});
    Create(input, errors);
    // The caller's input is left as it was.
    EXPECT_EQ(Text(input->Item(Variant("PRICEBREAKUP")).Arr().At(3, 0)), "10");
    EXPECT_EQ(Text(input->Item(Variant("USERDATA")).Arr().At(3, 0)), "8");
    EXPECT_EQ(Text(input->Item(Variant("LINEDETAILS")).Arr().At(12, 0)), "12.5");
    // PRICE 12.5, LANDEDCOST 13 and FREIGHTCHG 2.5 are halved, LINEAMOUNT is 5 times 6.25 = 31.25,
    // blank HANDLNGCHG is NULL, and DISCPERC and TAXPERCENT are not converted.
    EXPECT_EQ(Rows("SELECT PRICE, DISCPERC, LANDEDCOST, HANDLNGCHG, FREIGHTCHG, TAXPERCENT, LINEAMOUNT FROM "
                   "CONTRACTLINE WHERE CONTRACTLINEID = 3"),
              std::vector<std::string>{"6.25|2|6.5|NULL|1.25|19|31.25"});
    EXPECT_EQ(Rows("SELECT PRICE FROM CONTRACTPRICE"), std::vector<std::string>{"5"});
    EXPECT_EQ(Rows("SELECT DISCPERC FROM CONTRACTDISCOUNT"), std::vector<std::string>{"3"});
    EXPECT_EQ(Rows("SELECT ATTRIBUTECODE, VALUE FROM CONTRACTUSERDATA ORDER BY 1"),
              (std::vector<std::string>{"COLOR|red", "COST|4"}));
  });
}

TEST_P(QuotationLines, ABlankAmountIsNullWithOrWithoutConversion) {
  OnFreshThread([&] {
    suite::SetCurrencyRate(Common(), "USD", Day(2026, 1, 1), 1.0);
    suite::SetCurrencyRate(Common(), "EUR", Day(2026, 1, 1), 2.0);
    for (const char* currency : {"EUR", "usd"}) {
      SCOPED_TRACE(currency);
      Variant errors;
      Create(Into(currency, {{"LINEDETAILS", Lines({LineOf(10, {{15, Variant("")}, {16, Variant("  ")}})})}}), errors);
    }
    EXPECT_EQ(Rows("SELECT HANDLNGCHG, FREIGHTCHG FROM CONTRACTLINE WHERE CONTRACTLINEID > 2 ORDER BY CONTRACTLINEID"),
              (std::vector<std::string>{"NULL|NULL", "NULL|NULL"}));
  });
}

// An amount that is no finite number, converted or not, and a text with NUL fail the creation; nothing is written.
TEST_P(QuotationLines, NonFiniteAmountsAndTextWithNulAreRefused) {
  OnFreshThread([&] {
    suite::SetCurrencyRate(Common(), "USD", Day(2026, 1, 1), 1.0);
    suite::SetCurrencyRate(Common(), "EUR", Day(2026, 1, 1), 2.0);
    // Snapshot that proves no failing case leaves a row behind.
    const std::vector<std::string> before = Rows("SELECT * FROM CONTRACTLINE ORDER BY CONTRACTLINEID");
    // The string inf is the only case whose error depends on conversion: ADO's MultipleStep
    // unconverted, TypeMismatch converted; overflowing strings, infinities and NaN give Overflow
    // either way, and a NUL inside text field 4 gives InvalidCall.
    struct Case {
      Fields fields;
      int32_t plain, converted;  // the error into an EUR contract from EUR and from USD
    } cases[] = {
        {{{12, Variant("1e999")}}, com::err::Overflow, com::err::Overflow},
        {{{16, Variant("-1e999")}}, com::err::Overflow, com::err::Overflow},
        {{{12, Variant("inf")}}, ado::errors::MultipleStep, com::err::TypeMismatch},
        {{{12, Variant(double(HUGE_VAL))}}, com::err::Overflow, com::err::Overflow},
        {{{15, Variant(std::nan(""))}}, com::err::Overflow, com::err::Overflow},
        {{{13, Variant(double(HUGE_VAL))}}, com::err::Overflow, com::err::Overflow},  // DISCPERC is not converted
        {{{4, Variant(std::string("x\0y", 3))}}, com::err::InvalidCall, com::err::InvalidCall},
    };
    for (const Case& c : cases) {
      for (const char* currency : {"EUR", "usd"}) {
        SCOPED_TRACE(std::string(currency) + " field " + std::to_string(c.fields.begin()->first));
        Variant errors;
        // The first letter picks the column: E for the unconverted EUR run.
        EXPECT_EQ(ErrorOf([&] { Create(Into(currency, {{"LINEDETAILS", Lines({LineOf(10, c.fields)})}}), errors); }),
                  *currency == 'E' ? c.plain : c.converted);
      }
    }
    EXPECT_EQ(Rows("SELECT * FROM CONTRACTLINE ORDER BY CONTRACTLINEID"), before);
  });
}

TEST_P(QuotationLines, AMissingRateOrARepeatedLineNumberFailsAndWritesNothing) {
  OnFreshThread([&] {
    suite::SetCurrencyRate(Common(), "EUR", Day(2026, 1, 1), 2.0);
    Variant errors;
    // No GBP rate is set up, so conversion fails; the description quotes the currency and names
    // both the line method and the contract method.
    const com::Error rate = Caught([&] { Create(Into("GBP", {{"LINEDETAILS", Lines({LineOf(10)})}}), errors); });
    EXPECT_EQ(rate.Number(), static_cast<int32_t>(0x80045001));
    EXPECT_NE(rate.Description().find("\"GBP\""), std::string::npos);
    EXPECT_NE(rate.Description().find(" METHOD: ZeqoContractMTS.ContractLine.CreateCtrLineFromQtn"), std::string::npos);
    EXPECT_NE(rate.Description().find(" METHOD: ZeqoContractMTS.Contract.CreateContractFromQuotation"), std::string::npos);
    // Line number 10 given twice fails with KeyExists, and neither failure leaves a line beyond
    // the seeded two.
    EXPECT_EQ(ErrorOf([&] { Create(Into("EUR", {{"LINEDETAILS", Lines({LineOf(10), LineOf(10)})}}), errors); }),
              com::err::KeyExists);
    EXPECT_EQ(Count("CONTRACTLINE"), 2);
  });
}

TEST_P(QuotationLines, CalledDirectlyItWorksOnTheCallersConnectionAndLeavesItOpen) {
  OnFreshThread([&] {
    auto input = Into("EUR", {{"LINEDETAILS", Lines({LineOf(10)})}});
    // Created as a caller in a transaction creates it, so that it joins the caller's transaction.
    auto joined = [] {
      auto line = std::dynamic_pointer_cast<ZeqoContractMTS::IContractLine>(
          mts::GetObjectContext()->CreateInstance("ZeqoContractMTS.ContractLine"));
      // A failed cast throws here instead of calling through a null pointer.
      if (!line) throw std::runtime_error("no line class");
      return line;
    };
    Variant errors("the caller's");
    // Without a connection it fails (and dooms the caller's transaction), the errors already replaced.
    EXPECT_EQ(ErrorOf([&] {
                InTransaction([&] {
                  Variant none;
                  // The first argument reappears as ORIGIN, as the row below shows 3 for the
                  // second call.
                  joined()->CreateCtrLineFromQtn(2, 1, input, errors, none);
                });
              }),
              com::err::ObjectNotSet);
    EXPECT_TRUE(errors.As<com::Dictionary>());
    InTransaction([&] {
      // The caller opens its own ADO connection; the call must leave it open, and the test closes
      // it itself.
      Variant cn(com::CreateObject("ADODB.Connection"));
      cn.As<ado::Connection>()->Open(Variant(ConnectionString()));
      const Variant lines = joined()->CreateCtrLineFromQtn(3, 1, input, errors, cn);
      EXPECT_EQ(LineIds(lines), std::vector<std::string>{"3"});
      EXPECT_EQ(cn.As<ado::Connection>()->State(), ado::adStateOpen);
      cn.As<ado::Connection>()->Close();
    });
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, ORIGIN FROM CONTRACTLINE WHERE CONTRACTLINEID = 3"),
              std::vector<std::string>{"3|3"});
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(QuotationLines);

}  // namespace
}  // namespace quotation_test
