// Contracts from quotations: the header created from the quotation's header values, or the contract named by
// the input, and what the result and the error dictionary hold.
#include "QuotationFixture.h"

namespace quotation_test {
namespace {

// Fixture for contracts made from quotation input: each test builds an input dictionary, calls
// Create, then checks the result, the error dictionary and the table rows.
class FromQuotation : public QuotationTest {
 protected:
  com::DictionaryPtr Input(std::initializer_list<std::pair<const char*, Variant>> items) const {
    return contractmts_test::Rec(items);
  }
  // Parses the single COUNT(*) row; at(0) throws if no row comes back, and the table name goes
  // into the SQL as given.
  int32_t Count(const std::string& table) const { return std::stoi(Rows("SELECT COUNT(*) FROM " + table).at(0)); }
};

TEST_P(FromQuotation, CreatesADraftHeaderFromTheHeaderDetailsWithItsLines) {
  OnFreshThread([&] {
    // Starts as a string so the test shows Create putting an error dictionary in its place, empty
    // here because both lines are complete.
    Variant errors("the caller's");
    auto input = Input({{"HEADERDETAILS", HeaderDetails()},
                        {"CURRENCYCODE", Variant("USD")},
                        {"LINEDETAILS", Lines({LineOf(10), LineOf(20)})}});
    // The third argument reappears as ORIGIN 3 on the header and on both lines.
    auto result = Create(input, errors, 3);
    ASSERT_EQ(result->Count(), 1);
    const Variant key = result->Entries()[0].key;
    // The result holds one entry: the new header id, as a Long, mapped to the array of new line
    // ids.
    EXPECT_EQ(key.Type(), com::VT::Long);
    const int32_t id = key.ToLong();
    EXPECT_GT(id, 0);
    const Variant lines = result->Entries()[0].item;
    ASSERT_TRUE(lines.IsArray());
    EXPECT_EQ(Text(lines.Arr().At(0)), "1");
    EXPECT_EQ(Text(lines.Arr().At(1)), "2");
    auto e = errors.As<com::Dictionary>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Count(), 0);
    const std::string today = zeqo::test::Text(Variant(com::Date::Today()));
    // CURRENCYCODE comes out EUR although the input says USD, so the header takes its currency
    // from HEADERDETAILS; CREATIONDATE and EFFECTIVEDATE are today, EXPIRYDATE and TITLE stay
    // NULL.
    EXPECT_EQ(Rows("SELECT ORIGIN, HEADERSTATUS, ORIGINDOCNUM, BUSINESSPARTNERID, BUYERID, CATEGORYID, SUPPLIERID, "
                   "DELBEGINDT, DELENDDT, SHIPTOADDR, SHIPFMADDR, CURRENCYCODE, PAYMENTTERMCODE, PAYMENTMETHODCODE, "
                   "DELIVERYTERMCODE, DELIVERYMETHODCODE, PACKAGINGTERMCODE, WARRANTYTERMCODE, PENALTYTERMCODE, "
                   "REMARKS, DELIVERYSCHEDULE, CREATIONDATE, EFFECTIVEDATE, EXPIRYDATE, TITLE FROM CONTRACTHEADER"),
              std::vector<std::string>{"3|5|Q-100|42|buyer1|7|sup1|2026-02-01T00:00:00|2026-06-30T00:00:00|NULL|NULL|"
                                       "EUR|PT|PM|DT|DM|PK|WT|PN|from the quotation|1|" +
                                       today + "|" + today + "|NULL|NULL"});
    // The lines take the new header's dates; nothing is converted for a new header.
    EXPECT_EQ(Rows("SELECT CONTRACTHEADERID, CONTRACTLINEID, ORIGIN, LINESTATUS, EFFECTIVEDATE, EXPIRYDATE, PRICE "
                   "FROM CONTRACTLINE ORDER BY CONTRACTLINEID"),
              (std::vector<std::string>{std::to_string(id) + "|1|3|5|" + today + "|NULL|12.5",
                                        std::to_string(id) + "|2|3|5|" + today + "|NULL|12.5"}));
  });
}

TEST_P(FromQuotation, ANullCategoryIsStoredAsNull) {
  OnFreshThread([&] {
    Variant errors;
    // Overriding header detail 3 with Null leaves CATEGORYID NULL, where the default details give
    // 7.
    Create(Input({{"HEADERDETAILS", HeaderDetails({{3, Variant::Null()}})}, {"LINEDETAILS", Lines({})}}), errors);
    EXPECT_EQ(Rows("SELECT CATEGORYID FROM CONTRACTHEADER"), std::vector<std::string>{"NULL"});
  });
}

TEST_P(FromQuotation, TheNamedContractTakesTheLinesAndTheHeaderPartIsIgnored) {
  OnFreshThread([&] {
    Header(5);
    Line(5, 1);
    Variant errors;
    // CONTRACTID is the string "5", yet the result key is the number 5; HEADERDETAILS and
    // HEADERATTACHMENTS are ignored once a contract is named.
    auto input = Input({{"CONTRACTID", Variant("5")},
                        {"CURRENCYCODE", Variant("eur")},
                        {"HEADERDETAILS", HeaderDetails()},
                        {"HEADERATTACHMENTS", Arr({QuotationFile(Variant::Null(), "1_terms.doc")})},
                        {"LINEDETAILS", Lines({LineOf(10)})}});
    auto result = Create(input, errors);
    ASSERT_EQ(result->Count(), 1);
    EXPECT_TRUE(result->Entries()[0].key.SameAs(Variant(int32_t(5))));
    EXPECT_EQ(Text(result->Entries()[0].item.Arr().At(0)), "2");
    EXPECT_EQ(Count("CONTRACTHEADER"), 1);
    EXPECT_EQ(Count("ATTACHMENT"), 0);
    EXPECT_TRUE(ContractFiles().empty());
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, ORIGIN, PRICE FROM CONTRACTLINE WHERE CONTRACTHEADERID = 5 ORDER BY 1"),
              (std::vector<std::string>{"1|NULL|10", "2|2|12.5"}));
  });
}

TEST_P(FromQuotation, WithoutAHeaderNothingIsWrittenAndTheErrorsAreLeftAlone) {
  // Each case names the input and the key the result must show: the CONTRACTID as given, or 0 when
  // none is given.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, Variant>> input;
    int32_t key;
  };
  const std::vector<Case> cases = {
      {"attachments only", {{"HEADERATTACHMENTS", Arr({Variant::Null()})}}, 0},
      {"nothing", {}, 0},
      {"contract 0", {{"CONTRACTID", Variant(0)}, {"LINEDETAILS", Lines({LineOf(10)})}}, 0},
      {"contract -3", {{"CONTRACTID", Variant(-3)}, {"LINEDETAILS", Lines({LineOf(10)})}}, -3},
  };
  OnFreshThread([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto input = com::Dictionary::New();
      for (const auto& [k, v] : c.input) input->Add(Variant(k), v);
      // The Null placeholder is replaced by a real quotation file, so even an actual header
      // attachment without header details writes no row and copies no file.
      if (std::string(c.name) == "attachments only")
        input->SetItem(Variant("HEADERATTACHMENTS"), Arr({QuotationFile(Variant::Null(), "1_terms.doc")}));
      // Reset for each case; it must still hold this string afterwards, as Create leaves the
      // errors alone when no header is found or made.
      Variant errors("the caller's");
      auto result = Create(input, errors);
      ASSERT_EQ(result->Count(), 1);
      EXPECT_TRUE(result->Entries()[0].key.SameAs(Variant(c.key)));
      EXPECT_TRUE(result->Entries()[0].item.IsEmpty());
      EXPECT_TRUE(errors.SameAs(Variant("the caller's")));
      EXPECT_EQ(Count("CONTRACTHEADER") + Count("CONTRACTLINE") + Count("ATTACHMENT"), 0);
      EXPECT_TRUE(ContractFiles().empty());
    }
  });
}

TEST_P(FromQuotation, AContractThatDoesNotExistIsReportedUnderKeyZero) {
  OnFreshThread([&] {
    Variant errors;
    auto result = Create(Input({{"CONTRACTID", Variant(9)}, {"LINEDETAILS", Lines({LineOf(10)})}}), errors);
    // The empty line array is still keyed by 9, while the single error sits under key 0 as a
    // 16-bit integer.
    const Variant lines = result->Item(Variant(int32_t(9)));
    ASSERT_TRUE(lines.IsArray());
    EXPECT_EQ(lines.Arr().Count(), 0);
    auto e = errors.As<com::Dictionary>();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->Count(), 1);
    EXPECT_TRUE(e->Entries()[0].key.SameAs(Variant(int16_t(0))));
    ASSERT_TRUE(e->Entries()[0].item.IsArray());
    EXPECT_EQ(e->Entries()[0].item.Arr().Count(), 1);
    EXPECT_TRUE(e->Entries()[0].item.Arr().At(0).SameAs(Variant(Product(2528))));
    EXPECT_EQ(Count("CONTRACTLINE"), 0);
  });
}

TEST_P(FromQuotation, AContractIdThatIsNotANumberFailsWithTheConversionError) {
  OnFreshThread([&] {
    Variant errors;
    // The failed conversion of CONTRACTID is not caught: the error keeps TypeMismatch and its
    // description names the method.
    const com::Error e = Caught([&] { Create(Input({{"CONTRACTID", Variant("five")}}), errors); });
    EXPECT_EQ(e.Number(), com::err::TypeMismatch);
    EXPECT_NE(e.Description().find(" METHOD: ZeqoContractMTS.Contract.CreateContractFromQuotation"), std::string::npos);
  });
}

TEST_P(FromQuotation, HeaderAttachmentsAreCopiedIntoTheNewContractsTree) {
  OnFreshThread([&] {
    Variant errors;
    auto result = Create(Input({{"HEADERDETAILS", HeaderDetails()},
                                {"HEADERATTACHMENTS", Arr({QuotationFile(Variant::Null(), "31_terms.doc")})},
                                {"LINEDETAILS", Lines({})}}),
                         errors);
    const std::string id = std::to_string(result->Entries()[0].key.ToLong());
    const auto rows = Rows("SELECT ATTACHMENTID, OBJECTTYPE, HEADERID, LINEID, FILENAME, ATTACHMENTTYPECODE FROM ATTACHMENT");
    ASSERT_EQ(rows.size(), 1u);
    // The new ATTACHMENTID, read from the first column, replaces the leading 31 of the file name,
    // and the file lies at id/0/attachment/name: contract 4 with attachment 9 gives
    // 4/0/9/9_terms.doc.
    const std::string att = rows[0].substr(0, rows[0].find('|'));
    EXPECT_EQ(rows[0], att + "|6|" + id + "|NULL|" + att + "_terms.doc|TERMS");
    EXPECT_EQ(ContractFiles(), std::vector<std::string>{id + "/0/" + att + "/" + att + "_terms.doc"});
    // Without quotation lines the line class still runs and reports nothing.
    ASSERT_TRUE(errors.As<com::Dictionary>());
    EXPECT_EQ(errors.As<com::Dictionary>()->Count(), 0);
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(FromQuotation);

}  // namespace
}  // namespace quotation_test
