// Header maintenance: create with its defaults, update with the currency conversion of the limits, delete with
// everything that belongs to a header, and copy.
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "HeaderFixture.h"
#include "Lib/Lib_Enum.h"
#include "Suite/CurrencySetup.h"
#include "ado/Ado.h"
#include "mts/ObjectContext.h"

namespace contractmts_test {
namespace {

using com::Variant;
using zeqo::test::Text;

const int32_t kNotAllowed = Product(EProductError::HeaderActionNotAllowed);

// The ISO text of today's date, compared with dates the code fills in itself.
std::string Today() { return com::Date::Today().ToIso(); }

class Maintenance : public HeaderTest {
 protected:
  void SetUp() override {
    HeaderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // One EUR is worth 1 of the base, one USD 8: 100 EUR are 12.5 USD.
    suite::SetCurrencyRate(ConnectionString(), "EUR", Day(2000, 1, 1), 1);
    suite::SetCurrencyRate(ConnectionString(), "USD", Day(2000, 1, 1), 8);
  }
  // The chosen columns of one header, joined by '|', or "missing" when the header is absent.
  std::string Row(int32_t id, const std::string& columns) const {
    auto r = Rows("SELECT " + columns + " FROM CONTRACTHEADER WHERE CONTRACTHEADERID = " + std::to_string(id));
    return r.empty() ? "missing" : r[0];
  }
};

TEST_P(Maintenance, CreateAddsItsDefaultsToTheCallersRecordAndStoresBlanksAsNull) {
  OnFreshThread([&] {
    // BUYERID holds only blanks, so it must be stored as NULL.
    auto rec = Rec({{"TITLE", Variant("Frame")}, {"HEADERSTATUS", Variant(5)}, {"BUYERID", Variant("   ")},
                    {"CURRENCYCODE", Variant("EUR")}});
    const int32_t id = NewHeader()->CreateContractHeader(rec);
    EXPECT_GT(id, 0);
    // ORIGIN defaults to 1, and the creation and effective dates default to today.
    EXPECT_EQ(Row(id, "TITLE, HEADERSTATUS, BUYERID, ORIGIN, CREATIONDATE, EFFECTIVEDATE"),
              "Frame|5|NULL|1|" + Today() + "|" + Today());
    // The defaults are also written back into the caller's record, not only into the table.
    EXPECT_EQ(Text(rec->Item(Variant("ORIGIN"))), "1");
    EXPECT_EQ(Text(rec->Item(Variant("CREATIONDATE"))), Today());
    EXPECT_EQ(Text(rec->Item(Variant("EFFECTIVEDATE"))), Today());

    // A given origin stays, a given creation date is replaced, a blank effective date is stored as NULL.
    rec = Rec({{"ORIGIN", Variant(2)}, {"CREATIONDATE", Variant(Day(2020, 5, 5))}, {"EFFECTIVEDATE", Variant("")}});
    const int32_t id2 = NewHeader()->CreateContractHeader(rec);
    EXPECT_EQ(Row(id2, "ORIGIN, CREATIONDATE, EFFECTIVEDATE"), "2|" + Today() + "|NULL");
    EXPECT_EQ(Text(rec->Item(Variant("CREATIONDATE"))), Today());

    // An unknown column fails with InvalidCall and inserts nothing: the count stays at the two
    // headers created above.
    com::Error e = Caught([&] { NewHeader()->CreateContractHeader(Rec({{"NOSUCHCOLUMN", Variant(1)}})); });
    EXPECT_EQ(e.Number(), com::err::InvalidCall);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM CONTRACTHEADER"), (std::vector<std::string>{"2"}));
  });
}

TEST_P(Maintenance, UpdateConvertsTheStoredLimitsOnACurrencyChange) {
  OnFreshThread([&] {
    struct Case {
      const char* name;
      Columns stored;
      std::vector<std::pair<const char*, Variant>> given;
      std::string after;  // CURRENCYCODE|MINAMOUNT|MAXAMOUNT
    } cases[] = {
        {"both limits", {{"MINAMOUNT", "100"}, {"MAXAMOUNT", "500"}}, {{"CURRENCYCODE", Variant("USD")}},
         "USD|12.5|62.5"},
        {"a given maximum", {{"MINAMOUNT", "100"}, {"MAXAMOUNT", "500"}},
         {{"CURRENCYCODE", Variant("USD")}, {"MAXAMOUNT", Variant(7)}}, "USD|12.5|7"},
        {"no limits", {{"MINAMOUNT", "0"}, {"MAXAMOUNT", "NULL"}}, {{"CURRENCYCODE", Variant("USD")}}, "USD|0|NULL"},
        {"letter case only", {{"MINAMOUNT", "100"}, {"MAXAMOUNT", "500"}}, {{"CURRENCYCODE", Variant("eur")}},
         "eur|100|500"},
        {"a blank code", {{"MINAMOUNT", "100"}, {"MAXAMOUNT", "500"}}, {{"CURRENCYCODE", Variant("  ")}},
         "NULL|100|500"},
        {"the same code", {{"MINAMOUNT", "100"}, {"MAXAMOUNT", "500"}}, {{"CURRENCYCODE", Variant("EUR")}},
         "EUR|100|500"},
    };
    // Each case gets a new header, numbered from 101 because of the pre-increment.
    int32_t id = 100;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Header(++id, c.stored);
      auto rec = com::Dictionary::New();
      // Only the listed keys go into the record, so columns not given keep their stored values.
      for (const auto& [k, v] : c.given) rec->Add(Variant(k), v);
      NewHeader()->UpdateContractHeader(id, rec);
      EXPECT_EQ(Row(id, "CURRENCYCODE, MINAMOUNT, MAXAMOUNT"), c.after);
    }
    // The caller's record holds the converted limits and Null for its blank values.
    Header(200, {{"MINAMOUNT", "100"}, {"MAXAMOUNT", "500"}});
    // The blank TITLE checks that the record's blank values come back as Null next to the
    // converted limits.
    auto rec = Rec({{"CURRENCYCODE", Variant("USD")}, {"TITLE", Variant(" ")}});
    NewHeader()->UpdateContractHeader(200, rec);
    EXPECT_EQ(Text(rec->Item(Variant("MINAMOUNT"))), "12.5");
    EXPECT_EQ(Text(rec->Item(Variant("MAXAMOUNT"))), "62.5");
    EXPECT_TRUE(rec->Item(Variant("TITLE")).IsNull());
  });
}

TEST_P(Maintenance, AHeaderWhoseCurrencyWasClearedStillTakesUpdates) {
  OnFreshThread([&] {
    Header(101, {{"MINAMOUNT", "100"}, {"MAXAMOUNT", "500"}});
    // Clearing the code stores NULL without converting, so MINAMOUNT stays 100 in the final row.
    NewHeader()->UpdateContractHeader(101, Rec({{"CURRENCYCODE", Variant("")}}));
    NewHeader()->UpdateContractHeader(101, Rec({{"TITLE", Variant("Renamed")}}));
    NewHeader()->UpdateContractHeader(101, Rec({{"EXPORTED", Variant(true)}, {"CALLEDAMOUNT", Variant(3.5)}}));
    EXPECT_EQ(Row(101, "TITLE, CURRENCYCODE, EXPORTED, CALLEDAMOUNT, MINAMOUNT"), "Renamed|NULL|1|3.5|100");
  });
}

TEST_P(Maintenance, UpdateOfAMissingHeaderOrAnUnknownColumnFails) {
  OnFreshThread([&] {
    // Header 9 does not exist. The error names both the failure and the method.
    com::Error e = Caught([&] { NewHeader()->UpdateContractHeader(9, Rec({{"TITLE", Variant("x")}})); });
    EXPECT_EQ(e.Number(), Product(EProductError::ContractHeaderNotFound));
    EXPECT_NE(e.Description().find("Contract Header does not exist"), std::string::npos);
    EXPECT_NE(e.Description().find("ZeqoContractMTS.Contract.UpdateContractHeader"), std::string::npos);
    Header(101);
    // A valid column next to an unknown one still fails with InvalidCall, and TITLE keeps the
    // fixture's default.
    EXPECT_EQ(ErrorOf([&] {
                NewHeader()->UpdateContractHeader(101, Rec({{"TITLE", Variant("x")}, {"NOSUCH", Variant(1)}}));
              }),
              com::err::InvalidCall);
    EXPECT_EQ(Row(101, "TITLE"), "Contract 101");
  });
}

// Under a decimal-comma locale the values written are still SQL numbers with a "." decimal mark.
TEST_P(Maintenance, UpdateWritesLocaleFreeNumbersUnderADecimalCommaLocale) {
  OnFreshThread([&] {
    // Builds a de_DE locale under the test directory, and skips the test when localedef cannot
    // build it.
    const std::string locales = Dir() + "/locales";
    std::filesystem::create_directories(locales);
    const std::string build = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "no de_DE locale can be built here";
    // LOCPATH makes setlocale find the locale that was just built.
    setenv("LOCPATH", locales.c_str(), 1);
    Header(101, {{"MINAMOUNT", "100"}, {"MAXAMOUNT", "500"}});
    Header(102, {{"MINAMOUNT", "100"}, {"MAXAMOUNT", "500"}});
    // The previous LC_NUMERIC is saved and restored on both the normal path and the exception
    // path. This keeps the row checks and later tests from running under the comma locale.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    try {
      NewHeader()->UpdateContractHeader(101, Rec({{"CURRENCYCODE", Variant("USD")}}));
      // Covers a float, a Currency and a double, each of which must be written with a '.' decimal
      // mark.
      NewHeader()->UpdateContractHeader(102, Rec({{"MINAMOUNT", Variant(2.5f)},
                                                  {"MAXAMOUNT", Variant(com::Currency::FromText("1234.5678"))},
                                                  {"CALLEDAMOUNT", Variant(0.25)}}));
    } catch (...) {
      std::setlocale(LC_NUMERIC, previous.c_str());
      unsetenv("LOCPATH");
      throw;
    }
    std::setlocale(LC_NUMERIC, previous.c_str());
    unsetenv("LOCPATH");
    EXPECT_EQ(Row(101, "MINAMOUNT, MAXAMOUNT"), "12.5|62.5");
    EXPECT_EQ(Row(102, "MINAMOUNT, MAXAMOUNT, CALLEDAMOUNT"), "2.5|1234.5678|0.25");
  });
}

TEST_P(Maintenance, DeleteRemovesADraftHeaderWithEverythingAndReportsTheOthers) {
  OnFreshThread([&] {
    // Header 101 is a draft (status 5) and qualifies for deletion. Header 102 at status 20 does
    // not, and 103 does not exist; both are reported with the same code.
    Header(101, {{"HEADERSTATUS", "5"}});
    Header(102, {{"HEADERSTATUS", "20"}});
    for (int32_t h : {101, 102}) {
      const std::string id = std::to_string(h);
      Line(h, 1, {{"INCLPRICEBKP", "1"}});
      PriceTier(h, 1, 10, "9");
      DiscountTier(h, 1, 10, "1", "0");
      Schedule(h, 1, D(2026, 3, 1), "5");
      Insert("CONTRACTUSERDATA", {{"CONTRACTHEADERID", id}, {"CONTRACTLINEID", "1"}, {"ATTRIBUTECODE", Q("A")}});
      Insert("CONTRACTRESULT", {{"CONTRACTHEADERID", id}, {"CONTRACTLINEID", "1"}, {"PLANTCODE", Q("P")},
                                {"RESULTTYPE", "1"}});
      Insert("ALERT", {{"ALERTTYPE", "8"}, {"DOCUMENTHEADERID", Q(id)}, {"EXPIRED", "0"}, {"RECEIVERID", Q("u")}});
      Attach(h, 0, "terms.doc");
      Attach(h, 1, "line.doc");
    }
    Approvers("CTR", {"anna"});
    Exec("INSERT INTO HALVEXWFROUTING (DOCUMENTTYPE, DOCUMENTID, SEQUENCENO, USERID, STATUS) VALUES (2, 101, 1, "
         "'anna', 2)");
    Exec("INSERT INTO HALVEXWFROUTING (DOCUMENTTYPE, DOCUMENTID, SEQUENCENO, USERID, STATUS) VALUES (2, 102, 1, "
         "'anna', 1)");
    // The caller's dictionary starts with the entry 99=1. After a partial failure the entries hold
    // only 102 and 103, so 99=1 is not kept.
    auto old = com::Dictionary::New();
    old->Add(Variant(99), Variant(1));
    Variant errors(old);
    const Variant r = NewHeader()->DeleteHeader(Arr({Variant(101), Variant(102), Variant(103)}), errors);
    EXPECT_EQ(Ids(r), "101");
    EXPECT_EQ(Entries(errors), (std::vector<std::string>{"long 102=2539", "long 103=2539"}));
    // Each child table keeps only the rows of 102.
    for (const char* t : {"CONTRACTHEADER", "CONTRACTLINE", "CONTRACTPRICE", "CONTRACTDISCOUNT", "CONTRACTDELSCHEDULE",
                          "CONTRACTUSERDATA", "CONTRACTRESULT"})
      EXPECT_EQ(Rows(std::string("SELECT DISTINCT CONTRACTHEADERID FROM ") + t), (std::vector<std::string>{"102"}))
          << t;
    // The alert of 101 is marked expired rather than deleted.
    EXPECT_EQ(Rows("SELECT DOCUMENTHEADERID, EXPIRED FROM ALERT ORDER BY DOCUMENTHEADERID"),
              (std::vector<std::string>{"101|1", "102|0"}));
    // The attachment rows and stored files of 101 are removed, and the two of 102 remain.
    EXPECT_EQ(Rows("SELECT DISTINCT HEADERID FROM ATTACHMENT"), (std::vector<std::string>{"102"}));
    for (const std::string& f : StoredFiles()) EXPECT_EQ(f.substr(0, 4), "102/") << f;
    EXPECT_EQ(StoredFiles().size(), 2u);
    // The routing of the deleted header is removed, and 102's routing stays.
    EXPECT_EQ(Routing(101), "");
    EXPECT_EQ(Routing(102), "anna:1");
  });
}

TEST_P(Maintenance, DeleteKeepsTheCallersDictionaryWhenAllQualifyAndCommitsWhenNoneDoes) {
  OnFreshThread([&] {
    // Statuses 15 and 30 both qualify for deletion, while 10 does not.
    Header(101, {{"HEADERSTATUS", "15"}});
    Header(102, {{"HEADERSTATUS", "30"}});
    Header(103, {{"HEADERSTATUS", "10"}});
    auto old = com::Dictionary::New();
    old->Add(Variant(99), Variant(1));
    Variant errors(old);
    EXPECT_EQ(Ids(NewHeader()->DeleteHeader(Arr({Variant(101), Variant(102)}), errors)), "101,102");
    // When every header qualifies, the caller's dictionary object is kept as it is, with its old
    // entry untouched.
    EXPECT_EQ(errors.Obj(), old);
    EXPECT_EQ(Entries(errors), (std::vector<std::string>{"long 99=1"}));

    // Even when no header qualifies, exactly one transaction commits.
    const auto before = mts::GetTransactionStats();
    Variant none;
    EXPECT_EQ(Ids(NewHeader()->DeleteHeader(Arr({Variant(103)}), none)), "Empty");
    EXPECT_EQ(Entries(none), (std::vector<std::string>{"long 103=2539"}));
    EXPECT_EQ(mts::GetTransactionStats().committed, before.committed + 1);
    EXPECT_EQ(Rows("SELECT CONTRACTHEADERID FROM CONTRACTHEADER"), (std::vector<std::string>{"103"}));
    // A text id that is not a number fails with TypeMismatch.
    EXPECT_EQ(ErrorOf([&] { NewHeader()->DeleteHeader(Arr({Variant("103) OR (1=1")}), none); }),
              com::err::TypeMismatch);
  });
}

TEST_P(Maintenance, CopyOfAnExportedHeader) {
  OnFreshThread([&] {
    // Copying a missing source fails with ContractHeaderNotFound.
    EXPECT_EQ(ErrorOf([&] { NewHeader()->CopyContract(9, Rec({})); }),
              Product(EProductError::ContractHeaderNotFound));
    Header(101, {{"EXPORTED", "1"}, {"CALLEDAMOUNT", "5"}, {"INVOICEDAMOUNT", "6"}, {"ORIGINDOCNUM", Q("Q-1")},
                 {"ORIGIN", "2"}, {"CREATIONDATE", D(2020, 1, 1)}, {"PAYMENTTERMCODE", Q("P30")}});
    Line(101, 1, {{"INCLPRICEBKP", "1"}, {"CALLEDAMOUNT", "4"}});
    Line(101, 3, {{"PRICE", "2"}});
    PriceTier(101, 1, 10, "9");
    Schedule(101, 3, D(2026, 3, 1), "5");
    Attach(101, 0, "terms.doc");
    Attach(101, 3, "line.doc");
    const int32_t id =
        NewHeader()->CopyContract(101, Rec({{"TITLE", Variant("Copy")}, {"EFFECTIVEDATE", Variant(Day(2027, 1, 1))}}));
    ASSERT_GT(id, 0);
    ASSERT_NE(id, 101);
    const std::string sid = std::to_string(id);
    // The copy starts at status 5, origin 1 and today's creation date, with the given effective
    // date. The expiry date, export flag, amounts and origin document number are cleared, and the
    // payment term is carried over.
    EXPECT_EQ(Rows("SELECT TITLE, HEADERSTATUS, ORIGIN, CREATIONDATE, EFFECTIVEDATE, EXPIRYDATE, EXPORTED, "
                   "CALLEDAMOUNT, INVOICEDAMOUNT, ORIGINDOCNUM, PAYMENTTERMCODE, BUSINESSPARTNERID FROM CONTRACTHEADER "
                   "WHERE CONTRACTHEADERID = " + sid),
              (std::vector<std::string>{"Copy|5|1|" + Today() + "|2027-01-01T00:00:00|NULL|NULL|NULL|NULL|NULL|P30|42"}));
    // Lines keep their ids and take status 5 and the header's new effective date. Their called
    // amounts are cleared.
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, LINESTATUS, EFFECTIVEDATE, EXPIRYDATE, CALLEDAMOUNT, LINEAMOUNT FROM "
                   "CONTRACTLINE WHERE CONTRACTHEADERID = " + sid + " ORDER BY CONTRACTLINEID"),
              (std::vector<std::string>{"1|5|2027-01-01T00:00:00|NULL|NULL|1000", "3|5|2027-01-01T00:00:00|NULL|NULL|200"}));
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, QUANTITY, PRICE FROM CONTRACTPRICE WHERE CONTRACTHEADERID = " + sid),
              (std::vector<std::string>{"1|10|9"}));
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, QUANTITY FROM CONTRACTDELSCHEDULE WHERE CONTRACTHEADERID = " + sid),
              (std::vector<std::string>{"3|5"}));
    // Each attachment once, under its own line.
    EXPECT_EQ(Rows("SELECT LINEID FROM ATTACHMENT WHERE HEADERID = " + sid + " ORDER BY LINEID"),
              (std::vector<std::string>{"0", "3"}));
    // The source is unchanged.
    EXPECT_EQ(Rows("SELECT HEADERSTATUS, EXPORTED FROM CONTRACTHEADER WHERE CONTRACTHEADERID = 101"),
              (std::vector<std::string>{"25|1"}));
  });
}

// Instantiates the parameterized Maintenance tests through the suite's database macro.
ZEQO_INSTANTIATE_DATABASE_TEST(Maintenance);

}  // namespace
}  // namespace contractmts_test
