// Contracts due for automatic RFQ generation, and the active contracts exported per plant.
#include "ContractFixture.h"
#include "ado/Ado.h"

namespace contract_test {
namespace {

using com::Variant;
using com::VT;

// A date literal the given number of days (and seconds) from today's midnight.
std::string FromToday(int days, int seconds = 0) {
  // The seconds become a fraction of a day on the Date value, so FromToday(29, 86399) falls one
  // second before midnight starting day 30, and FromToday(30, 1) one second after it.
  return ado::FormatDateLiteral(com::Date{com::Date::Today().value + days + seconds / 86400.0});
}

// Fixture for the query of contracts due for an RFQ; every call goes through a contract object
// that NewContract makes fresh.
class RfqCandidates : public ContractTest {
 protected:
  // The defaults ask for category 7 within 30 days; headers seeded without a CATEGORYID come out
  // as category 7 in the expected texts, so they match unless a case overrides it.
  com::DictionaryPtr Due(const Variant& categories = Arr({7}), int32_t days = 30) {
    return NewContract()->GetContractsForAutomaticRFQGeneration(categories, days);
  }
  // Turns each entry into "key => item" in the dictionary's own entry order, so one EXPECT_EQ
  // checks both the order and the joined texts.
  static std::vector<std::string> Texts(const com::DictionaryPtr& d) {
    std::vector<std::string> out;
    for (const auto& e : d->Entries()) out.push_back(e.key.ToString() + " => " + e.item.ToString());
    return out;
  }
};

TEST_P(RfqCandidates, TheJoinedTextsOfOneContract) {
  OnFreshThread([&] {
    Header(1001, {{"CATEGORYID", "7"},
                  {"BUSINESSPARTNERID", "42"},
                  {"CURRENCYCODE", Q("EUR")},
                  {"SHIPTOADDR", "15"},
                  {"PAYMENTTERMCODE", Q("P30")},
                  {"PAYMENTMETHODCODE", Q("CHQ")},
                  {"DELIVERYTERMCODE", Q("FOB")},
                  {"DELIVERYMETHODCODE", Q("AIR")}});
    Line(1001, 1,
         {{"PRODID", "555"},
          {"QUANTITY", "10"},
          {"UNIT", Q("PCS")},
          {"PRICE", "2.5"},
          {"SHIPTOADDR", "NULL"},
          {"EXPIRYDATE", FromToday(10)}});
    Line(1001, 2,
         {{"PRODID", "556"},
          {"QUANTITY", "4"},
          {"UNIT", Q("PCS")},
          {"PRICE", "12"},
          {"SHIPTOADDR", "15"},
          {"EXPIRYDATE", FromToday(10)}});
    EXPECT_EQ(
        Texts(Due()),
        (std::vector<std::string>{"1001|7|42|EUR|15|P30|CHQ|FOB|AIR||| => 555|10|PCS|2.5|0|1#KRV#556|4|PCS|12|15|2"}));
  });
}

TEST_P(RfqCandidates, ExpiryWithinTheIntervalWithTheHeaderAsFallback) {
  OnFreshThread([&] {
    struct Case {
      const char* name;
      Columns header, line;
      bool due;
    } cases[] = {
        {"the line expires in exactly 30 days", {}, {{"EXPIRYDATE", FromToday(30)}}, true},
        {"in 31 days", {}, {{"EXPIRYDATE", FromToday(31)}}, false},
        {"a second before the boundary day ends", {}, {{"EXPIRYDATE", FromToday(29, 86399)}}, true},
        {"a second after the boundary day began", {}, {{"EXPIRYDATE", FromToday(30, 1)}}, false},
        {"already expired and still active", {}, {{"EXPIRYDATE", FromToday(-5)}}, true},
        {"no line expiry: the header's in 30 days", {{"EXPIRYDATE", FromToday(30)}}, {{"EXPIRYDATE", "NULL"}}, true},
        {"no line expiry: the header's in 31 days", {{"EXPIRYDATE", FromToday(31)}}, {{"EXPIRYDATE", "NULL"}}, false},
        {"the line's expiry counts before the header's",
         {{"EXPIRYDATE", FromToday(1)}},
         {{"EXPIRYDATE", FromToday(31)}},
         false},
        {"neither expires", {{"EXPIRYDATE", "NULL"}}, {{"EXPIRYDATE", "NULL"}}, false},
        {"an RFQ already generated", {}, {{"EXPIRYDATE", FromToday(0)}, {"RFQGENERATED", "1"}}, false},
        {"an approved line under an active header", {}, {{"EXPIRYDATE", FromToday(0)}, {"LINESTATUS", "20"}}, false},
        {"an active line under an approved header", {{"HEADERSTATUS", "20"}}, {{"EXPIRYDATE", FromToday(0)}}, false},
        {"another category", {{"CATEGORYID", "8"}}, {{"EXPIRYDATE", FromToday(0)}}, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Both tables are emptied so each case sees exactly one header and one line.
      Exec("DELETE FROM CONTRACTLINE");
      Exec("DELETE FROM CONTRACTHEADER");
      Header(5, c.header);
      Line(5, 1, Merge({{"PRODID", "555"}}, c.line));
      auto d = Due();
      ASSERT_TRUE(d);  // an empty dictionary when nothing is due
      // With a single header the count can only be 0 or 1, since each header yields at most one
      // entry.
      EXPECT_EQ(d->Count(), c.due ? 1 : 0);
    }
  });
}

// Header 9 is inserted first and its category 8 is listed first, yet header 3 comes out first, so
// entries follow ascending header ID. Header 9's NULL ship-to is written as 0 in the key.
TEST_P(RfqCandidates, OneEntryPerHeaderInHeaderOrder) {
  OnFreshThread([&] {
    Header(9, {{"SHIPTOADDR", "NULL"}, {"CATEGORYID", "8"}});
    Header(3);
    for (int32_t l = 1; l <= 3; ++l)
      Line(9, l,
           {{"PRODID", l == 2 ? "NULL" : std::to_string(100 + l)},
            {"QUANTITY", "0.5"},
            {"PRICE", "1234567.25"},
            {"EXPIRYDATE", FromToday(1)}});
    // Header 3's line shows quantity 100, unit PCS and price 10 in the expected text, since these
    // columns are left to the fixture.
    Line(3, 1, {{"PRODID", "7"}, {"EXPIRYDATE", FromToday(1)}});
    const std::string noTerms(7, '|');  // seven empty term codes
    EXPECT_EQ(Texts(Due(Arr({8, 7}), 5)),
              (std::vector<std::string>{"3|7|42|EUR|0" + noTerms + " => 7|100|PCS|10|0|1",
                                        "9|8|42|EUR|0" + noTerms +
                                            " => 101|0.5|PCS|1234567.25|0|1#KRV#|0.5|PCS|1234567.25|0|2"
                                            "#KRV#103|0.5|PCS|1234567.25|0|3"}));
  });
}

// A NULL currency in a due header cannot be joined into the key, so the call raises InvalidNull,
// and the description names the method.
TEST_P(RfqCandidates, ValuesThatCannotBeWrittenAsTextFail) {
  OnFreshThread([&] {
    Header(1, {{"CURRENCYCODE", "NULL"}});
    Line(1, 1, {{"PRODID", "555"}, {"EXPIRYDATE", FromToday(0)}});
    auto c = NewContract();
    com::Error e = Caught([&] { c->GetContractsForAutomaticRFQGeneration(Arr({7}), 30); });
    EXPECT_EQ(e.Number(), com::err::InvalidNull);
    EXPECT_NE(e.Description().find(" METHOD: ZeqoContract.Contract.GetContractsForAutomaticRFQGeneration\r\n"),
              std::string::npos);
    // An empty category list is refused by the database.
    e = Caught([&] { c->GetContractsForAutomaticRFQGeneration(Variant(com::SafeArray::Vector(0, -1)), 30); });
    EXPECT_NE(e.Description().find(" METHOD: ZeqoContract.Contract.GetContractsForAutomaticRFQGeneration\r\n"),
              std::string::npos);
  });
}

// Fixture for the export of active contracts by plant; Result inserts a CONTRACTRESULT row whose
// type defaults to 1, the kind this test counts, while type 2 is the row it treats as not ERP.
class ActivePlants : public ContractTest {
 protected:
  void Result(int32_t header, int32_t line, const std::string& plant, const std::string& doc, int32_t type = 1) const {
    Insert("CONTRACTRESULT", {{"CONTRACTHEADERID", std::to_string(header)},
                              {"CONTRACTLINEID", std::to_string(line)},
                              {"PLANTCODE", Q(plant)},
                              {"RESULTTYPE", std::to_string(type)},
                              {"RESULTDOCNO", Q(doc)}});
  }
};

// Buyer1's code 1234 appears as the second column. Buyer2's "X-9", the unknown "departed" and the
// NULL buyer each yield 0. Header 4 with status 30 and the type 2 row are left out. Groups come
// out as A1, A9, then p1.
TEST_P(ActivePlants, ExportedActiveContractsGroupedByPlant) {
  OnFreshThread([&] {
    AddUser("buyer1", "1234");
    AddUser("buyer2", "X-9");
    Header(1, {{"BUYERID", Q("buyer1")}});
    Header(2, {{"BUYERID", Q("buyer2")}});
    Header(3, {{"BUYERID", Q("departed")}});  // the directory does not know the user
    Header(4, {{"BUYERID", Q("buyer1")}, {"HEADERSTATUS", "30"}});
    Header(5, {{"BUYERID", "NULL"}});
    Result(1, 1, "P1", "DOC1");
    Result(2, 1, "p1", "DOC2");
    Result(3, 1, "A1", "DOC3");
    Result(1, 2, "P1", "DOC1");
    Result(4, 1, "A1", "DOC4");  // not active
    Result(2, 1, "B1", "APP", 2);  // not an ERP row
    Result(5, 1, "A9", "DOC5");
    auto d = NewContract()->GetActiveContractsWithPlants();
    ASSERT_TRUE(d);
    std::vector<std::string> got;
    for (const auto& e : d->Entries()) {
      // The item is a two-dimensional array: At(column, row), with Count(2) giving the number of
      // rows.
      const com::SafeArray& a = e.item.Arr();
      std::string rows;
      for (int32_t r = 0; r < a.Count(2); ++r) {
        // The user code must be typed Long even where it is 0.
        EXPECT_EQ(a.At(1, r).Type(), VT::Long);
        // Each row prints as header ID, user code and document number.
        rows += (r ? ";" : "") + a.At(0, r).ToString() + "," + a.At(1, r).ToString() + "," + a.At(2, r).ToString();
      }
      got.push_back(e.key.ToString() + ": " + rows);
    }
    // P1 and p1 on consecutive rows form one group, keyed by the spelling of its last row.
    EXPECT_EQ(got, (std::vector<std::string>{"A1: 3,0,DOC3", "A9: 5,0,DOC5", "p1: 1,1234,DOC1;1,1234,DOC1;2,0,DOC2"}));
  });
}

// Plant codes that differ in the case of a letter beyond ASCII form one group too.
TEST_P(ActivePlants, PlantCodesCompareWithoutRegardToCaseBeyondAscii) {
  OnFreshThread([&] {
    Header(1);
    // The two codes differ only in letter case; one entry holding both rows proves they group
    // together.
    Result(1, 1, "\xC3\xA9" "1", "DOC1");
    Result(1, 2, "\xC3\x89" "1", "DOC1");
    auto d = NewContract()->GetActiveContractsWithPlants();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Count(), 1);
    EXPECT_EQ(d->Entries()[0].item.Arr().Count(2), 2);
  });
}

// Header 1 has status 20, so its result row is not exported; the method then returns no dictionary
// at all, unlike the RFQ query, which returns an empty one.
TEST_P(ActivePlants, NoExportedActiveContractGivesNothing) {
  OnFreshThread([&] {
    Header(1, {{"HEADERSTATUS", "20"}});
    // Inserted directly so that RESULTDOCNO stays unset.
    Insert("CONTRACTRESULT",
           {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"PLANTCODE", Q("P1")}, {"RESULTTYPE", "1"}});
    EXPECT_FALSE(NewContract()->GetActiveContractsWithPlants());
  });
}

// Runs each fixture's TEST_P cases through the database-parameterized instantiation macro.
ZEQO_INSTANTIATE_DATABASE_TEST(RfqCandidates);
ZEQO_INSTANTIATE_DATABASE_TEST(ActivePlants);

}  // namespace
}  // namespace contract_test
