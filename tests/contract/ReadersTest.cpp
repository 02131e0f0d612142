// The record readers of "ZeqoContract.Contract": headers, lines, break-ups, user data, and the column guard.
#include "ContractFixture.h"

#include "Lib/Lib_Enum.h"
#include "Lib/Lib_Schema.h"
#include "ado/Diagnostics.h"
#include "com/Dictionary.h"
#include "com/Registry.h"

namespace contract_test {
namespace {

using com::Variant;
using com::VT;
using zeqo::test::ErrorOf;

// The fixture adds nothing; every test builds its rows through the ContractTest helpers.
class Readers : public ContractTest {};

// Collects the keys in entry order, so comparing with a vector also checks the order in which the
// reader inserted them.
std::vector<std::string> Keys(const com::DictionaryPtr& d) {
  std::vector<std::string> keys;
  for (const auto& e : d->Entries()) keys.push_back(e.key.ToString());
  return keys;
}

// Without a name list, the header record holds one entry per schema column, in schema order, with
// typed values; database NULLs come back as empty strings, not as NULL variants.
TEST_P(Readers, HeaderWithAllColumnsGivesNullAsEmptyText) {
  OnFreshThread([&] {
    Header(1, {{"TITLE", Q("Frame")}, {"REMARKS", "NULL"}, {"EFFECTIVEDATE", D(2026, 2, 1)}, {"MINAMOUNT", "12.5"}});
    auto rec = NewContract()->GetContractHeaderDetails(1);
    const Lib::TableDef* t = Lib::FindTable("CONTRACTHEADER");
    // The schema from Lib::FindTable is the reference, so a column added there must also appear in
    // the reader's output.
    ASSERT_EQ(rec->Count(), static_cast<int32_t>(t->columns.size()));
    std::vector<std::string> expected;
    for (const auto& c : t->columns) expected.push_back(c.name);
    EXPECT_EQ(Keys(rec), expected);
    EXPECT_EQ(rec->Item(Variant("CONTRACTHEADERID")).Type(), VT::Long);
    EXPECT_EQ(rec->Item(Variant("CONTRACTHEADERID")).ToLong(), 1);
    EXPECT_EQ(rec->Item(Variant("TITLE")).ToString(), "Frame");
    EXPECT_EQ(rec->Item(Variant("MINAMOUNT")).Type(), VT::Double);
    EXPECT_EQ(rec->Item(Variant("MINAMOUNT")).ToDouble(), 12.5);
    EXPECT_EQ(rec->Item(Variant("EFFECTIVEDATE")).Type(), VT::Date);
    EXPECT_TRUE(rec->Item(Variant("EFFECTIVEDATE")).ToDate() == Day(2026, 2, 1));
    // Besides REMARKS, which is set to NULL above, two columns the test leaves unset are checked
    // the same way.
    for (const char* nullColumn : {"REMARKS", "MAXAMOUNT", "DELENDDT"}) {
      EXPECT_EQ(rec->Item(Variant(nullColumn)).Type(), VT::String) << nullColumn;
      EXPECT_EQ(rec->Item(Variant(nullColumn)).ToString(), "") << nullColumn;
    }
  });
}

// Named columns are keyed by the caller's spelling, while the values are found regardless of case:
// "title" yields TITLE and "CurrencyCode" the default EUR.
TEST_P(Readers, NamedColumnsOnlyUnderTheCallersNames) {
  OnFreshThread([&] {
    Header(1, {{"TITLE", Q("Frame")}});
    Line(1, 3, {{"PRODID", "555"}, {"REMARK", "NULL"}});
    auto c = NewContract();
    auto hdr = c->GetContractHeaderDetails(1, Arr({"title", "MAXAMOUNT", "CurrencyCode"}));
    // Key order follows the name list, not the schema.
    EXPECT_EQ(Keys(hdr), (std::vector<std::string>{"title", "MAXAMOUNT", "CurrencyCode"}));
    EXPECT_EQ(hdr->Item(Variant("title")).ToString(), "Frame");
    EXPECT_EQ(hdr->Item(Variant("MAXAMOUNT")).ToString(), "");
    EXPECT_EQ(hdr->Item(Variant("CurrencyCode")).ToString(), "EUR");
    auto line = c->GetContractLineDetails(1, 3, Arr({"PRODID", "REMARK"}));
    EXPECT_EQ(Keys(line), (std::vector<std::string>{"PRODID", "REMARK"}));
    EXPECT_EQ(line->Item(Variant("PRODID")).ToLong(), 555);
    EXPECT_EQ(line->Item(Variant("REMARK")).ToString(), "");
    // Without names, the line record again covers every CONTRACTLINE column.
    EXPECT_EQ(c->GetContractLineDetails(1, 3)->Count(),
              static_cast<int32_t>(Lib::FindTable("CONTRACTLINE")->columns.size()));
  });
}

// Readers of a missing header or line return empty dictionaries, with or without names, rather
// than raising.
TEST_P(Readers, MissingRowsGiveEmptyRecordsNotErrors) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1);
    auto c = NewContract();
    EXPECT_EQ(c->GetContractHeaderDetails(2)->Count(), 0);
    EXPECT_EQ(c->GetContractHeaderDetails(2, Arr({"TITLE"}))->Count(), 0);
    EXPECT_EQ(c->GetContractLineDetails(1, 2)->Count(), 0);
    EXPECT_EQ(c->GetContractLineDetails(2, 1, Arr({"PRICE"}))->Count(), 0);
    // Header 1 has a line row, and no row uses header 2.
    EXPECT_TRUE(c->IsLinePresent(1));
    EXPECT_FALSE(c->IsLinePresent(2));
  });
}

// Column names reach SQL text only when they are the table's own: anything else is refused before a
// statement (not even the connection's isolation statement) is sent.
TEST_P(Readers, ForeignColumnNamesAreRefusedBeforeAnyStatement) {
  // Each bad name follows a valid one, so the guard must check every element and not just the
  // first. The four bad names cover trailing SQL, a comma-joined pair, an unknown column and a
  // trailing space.
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"PRODID", "555"}});
    auto c = NewContract();
    struct Case {
      const char* method;
      const char* goodName;  // a column of the reader's table, before the bad one
      std::function<void(const Variant&)> call;
    } cases[] = {
        {"GetContractHeaderDetails", "TITLE", [&](const Variant& n) { c->GetContractHeaderDetails(1, n); }},
        {"GetContractLineDetails", "PRICE", [&](const Variant& n) { c->GetContractLineDetails(1, 1, n); }},
        {"GetAllLinesFromHeader", "PRICE", [&](const Variant& n) { c->GetAllLinesFromHeader(1, n); }},
        {"GetActiveContractFieldsperSupplier", "PRICE",
         [&](const Variant& n) { c->GetActiveContractFieldsperSupplier(555, n); }},
        {"getMultipleContractHeaderFields", "TITLE",
         [&](const Variant& n) { c->getMultipleContractHeaderFields(Arr({1}), n); }},
    };
    for (const auto& k : cases) {
      for (const char* bad : {"TITLE FROM X;--", "PRICE,DISCPERC", "NOSUCHCOLUMN", "TITLE "}) {
        SCOPED_TRACE(std::string(k.method) + " with \"" + bad + "\"");
        // The statement count taken before and after shows that the refusal happens before any SQL
        // reaches the connection.
        const uint64_t before = ado::StatementCount();
        com::Error e = Caught([&] { k.call(Arr({k.goodName, bad})); });
        EXPECT_EQ(ado::StatementCount(), before);
        // A refusal is InvalidCall, with the reader's method name and the rejected text quoted in
        // the description.
        EXPECT_EQ(e.Number(), com::err::InvalidCall);
        EXPECT_EQ(e.Source(), "Vask Kelto Quor");
        EXPECT_NE(e.Description().find(" METHOD: ZeqoContract.Contract." + std::string(k.method) + "\r\n"),
                  std::string::npos);
        EXPECT_NE(e.Description().find(std::string("'") + bad + "' is not a column of table"), std::string::npos)
            << e.Description();
      }
    }
  });
}

// Keys are the line ids of the header; each value is a zero-based vector with one cell per name,
// in name order.
TEST_P(Readers, AllLinesOfAHeaderByLine) {
  OnFreshThread([&] {
    Header(1);
    Header(2);
    Line(1, 1, {{"PRODID", "555"}, {"REMARK", Q("first")}});
    Line(1, 2, {{"PRODID", "NULL"}, {"COMMCODE", Q("C1")}, {"REMARK", "NULL"}});
    auto c = NewContract();
    auto d = c->GetAllLinesFromHeader(1, Arr({"PRODID", "REMARK"}));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Count(), 2);
    const Variant& one = d->Item(Variant(1));
    ASSERT_TRUE(one.IsArray());
    EXPECT_EQ(one.Arr().LBound(), 0);
    EXPECT_EQ(one.Arr().UBound(), 1);
    EXPECT_EQ(one.Arr().At(0).ToLong(), 555);
    EXPECT_EQ(one.Arr().At(1).ToString(), "first");
    const Variant& two = d->Item(Variant(2));
    // This reader turns NULL into an empty string, unlike getMultipleContractHeaderFields further
    // down.
    EXPECT_EQ(two.Arr().At(0).Type(), VT::String);  // NULL becomes ""
    EXPECT_EQ(two.Arr().At(0).ToString(), "");
    EXPECT_EQ(two.Arr().At(1).ToString(), "");
    // A header without lines gives an empty dictionary, not a null pointer.
    EXPECT_EQ(c->GetAllLinesFromHeader(2, Arr({"PRODID"}))->Count(), 0);
    // Names that are not an array, or that join to blank text, give no dictionary and touch nothing.
    const uint64_t before = ado::StatementCount();
    // A plain string, an empty array with upper bound -1 and a single blank name each return null,
    // and the unchanged statement count shows that no query was built.
    EXPECT_FALSE(c->GetAllLinesFromHeader(1, Variant("PRODID")));
    EXPECT_FALSE(c->GetAllLinesFromHeader(1, Variant(com::SafeArray::Vector(0, -1))));
    EXPECT_FALSE(c->GetAllLinesFromHeader(1, Arr({" "})));
    EXPECT_EQ(ado::StatementCount(), before);
  });
}

// Only lines of product 555 count, and line (3,1) is left out by its status 20, so three rows
// remain across partners 42 and 50.
TEST_P(Readers, ActiveLinesOfAProductAcrossSuppliers) {
  OnFreshThread([&] {
    Header(1, {{"BUSINESSPARTNERID", "50"}});
    Header(2, {{"BUSINESSPARTNERID", "42"}, {"CURRENCYCODE", Q("USD")}});
    Header(3, {{"BUSINESSPARTNERID", "42"}});
    Line(1, 1, {{"PRODID", "555"}, {"PRICE", "11"}});
    Line(2, 2, {{"PRODID", "555"}, {"PRICE", "12"}, {"REMARK", Q("r")}});
    Line(2, 1, {{"PRODID", "555"}, {"PRICE", "13"}});
    Line(3, 1, {{"PRODID", "555"}, {"LINESTATUS", "20"}});
    Line(3, 2, {{"PRODID", "556"}});
    auto c = NewContract();
    // The list mixes header columns (partner, header id, currency) with line columns in one flat
    // row.
    Variant r = c->GetActiveContractFieldsperSupplier(
        555, Arr({"BUSINESSPARTNERID", "CONTRACTHEADERID", "CONTRACTLINEID", "CURRENCYCODE", "PRICE", "REMARK"}));
    ASSERT_TRUE(r.IsArray());
    const com::SafeArray& a = r.Arr();
    // Rows run along dimension 1 and fields along dimension 2, the opposite of the schedule and
    // break-up arrays.
    ASSERT_EQ(a.Dims(), 2);
    ASSERT_EQ(a.Count(1), 3);  // rows
    ASSERT_EQ(a.Count(2), 6);  // fields
    // Ordered by partner, header and line; only status 25.
    const char* expected[3][5] = {
        {"42", "2", "1", "USD", "13"}, {"42", "2", "2", "USD", "12"}, {"50", "1", "1", "EUR", "11"}};
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t f = 0; f < 5; ++f) EXPECT_EQ(a.At(row, f).ToString(), expected[row][f]) << row << "," << f;
    // This reader keeps NULL as Empty instead of an empty string.
    EXPECT_TRUE(a.At(0, 5).IsEmpty());  // a NULL stays Empty
    EXPECT_EQ(a.At(1, 5).ToString(), "r");
    // A product with no active lines gives an Empty variant, not an empty array.
    EXPECT_TRUE(c->GetActiveContractFieldsperSupplier(999, Arr({"PRICE"})).IsEmpty());
    // Only the exact spelling of the three header columns is taken from the header.
    com::Error e = Caught([&] { c->GetActiveContractFieldsperSupplier(555, Arr({"businesspartnerid"})); });
    // The lower-case name matches neither a header column as spelled nor a line column, so the
    // guard refuses it.
    EXPECT_EQ(e.Number(), com::err::InvalidCall);
  });
}

// The tiers are inserted out of order and come back sorted by quantity: 10, 50, 100.
TEST_P(Readers, BreakupTablesAscendingByQuantity) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1);
    PriceTier(1, 1, 100, "7");
    PriceTier(1, 1, 10, "9");
    PriceTier(1, 1, 50, "8");
    DiscountTier(1, 1, 20, "2", "NULL");
    DiscountTier(1, 1, 5, "1", "0.5");
    auto c = NewContract();
    // Price break-ups are 2 by n: quantity and price along dimension 1, tiers along dimension 2.
    Variant price = c->GetPriceDiscountBreakups(1, 1, EBreakupKind::PRICE);
    ASSERT_TRUE(price.IsArray());
    ASSERT_EQ(price.Arr().Count(1), 2);
    ASSERT_EQ(price.Arr().Count(2), 3);
    const double tiers[3][2] = {{10, 9}, {50, 8}, {100, 7}};
    for (int32_t r = 0; r < 3; ++r) {
      EXPECT_EQ(price.Arr().At(0, r).ToDouble(), tiers[r][0]);
      EXPECT_EQ(price.Arr().At(1, r).ToDouble(), tiers[r][1]);
    }
    // Kind 0 gives the same table as DISCOUNT; discount tiers carry three values each, and the
    // NULL second value of the tier at 20 stays NULL.
    for (int32_t kind : {int32_t{EBreakupKind::DISCOUNT}, 0}) {
      Variant disc = c->GetPriceDiscountBreakups(1, 1, kind);
      ASSERT_TRUE(disc.IsArray());
      ASSERT_EQ(disc.Arr().Count(1), 3);
      ASSERT_EQ(disc.Arr().Count(2), 2);
      EXPECT_EQ(disc.Arr().At(0, 0).ToDouble(), 5);
      EXPECT_EQ(disc.Arr().At(1, 0).ToDouble(), 1);
      EXPECT_EQ(disc.Arr().At(2, 0).ToDouble(), 0.5);
      EXPECT_TRUE(disc.Arr().At(2, 1).IsNull());  // values as stored
    }
    // A line without tiers gives Empty.
    EXPECT_TRUE(c->GetPriceDiscountBreakups(1, 2, EBreakupKind::PRICE).IsEmpty());
  });
}

// Only header 1 qualifies: header 2 has status 25, header 3 another buyer and header 4 category 8,
// while header 1 matches partner 42 and category 7 without setting them.
TEST_P(Readers, DraftContractsOfAPartnerCategoryAndBuyer) {
  OnFreshThread([&] {
    // The apostrophe in the buyer id must reach the query as part of the value without breaking
    // the statement.
    Header(1, {{"HEADERSTATUS", "5"}, {"BUYERID", Q("o'neil")}, {"EXPIRYDATE", D(2026, 6, 30)}});
    Header(2, {{"HEADERSTATUS", "25"}, {"BUYERID", Q("o'neil")}});
    Header(3, {{"HEADERSTATUS", "5"}, {"BUYERID", Q("other")}});
    Header(4, {{"HEADERSTATUS", "5"}, {"BUYERID", Q("o'neil")}, {"CATEGORYID", "8"}});
    auto c = NewContract();
    Variant r = c->GetAllContractsPerBPAndCatgCode(42, 7, "o'neil");
    ASSERT_TRUE(r.IsArray());
    ASSERT_EQ(r.Arr().Count(1), 1);
    ASSERT_EQ(r.Arr().Count(2), 4);
    // Each row holds the header id, the title, a column left NULL here and the expiry date, with
    // NULL kept as NULL.
    EXPECT_EQ(r.Arr().At(0, 0).ToLong(), 1);
    EXPECT_EQ(r.Arr().At(0, 1).ToString(), "Contract 1");
    EXPECT_TRUE(r.Arr().At(0, 2).IsNull());
    EXPECT_TRUE(r.Arr().At(0, 3).ToDate() == Day(2026, 6, 30));
    EXPECT_TRUE(c->GetAllContractsPerBPAndCatgCode(42, 9, "o'neil").IsEmpty());
    // A partner of 0 or a negative category answers Empty without querying.
    const uint64_t before = ado::StatementCount();
    EXPECT_TRUE(c->GetAllContractsPerBPAndCatgCode(0, 7, "o'neil").IsEmpty());
    EXPECT_TRUE(c->GetAllContractsPerBPAndCatgCode(42, -1, "o'neil").IsEmpty());
    EXPECT_EQ(ado::StatementCount(), before);
  });
}

// Keyed by attribute code; each value is unit, value and text, in that order, with NULL turned
// into an empty string.
TEST_P(Readers, UserDataOfALine) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1);
    Insert("CONTRACTUSERDATA", {{"CONTRACTHEADERID", "1"},
                                {"CONTRACTLINEID", "1"},
                                {"ATTRIBUTECODE", Q("COLOR")},
                                {"VALUE", Q("red")},
                                {"UNITCODE", "NULL"},
                                {"TEXTVALUE", Q("Red")}});
    Insert("CONTRACTUSERDATA", {{"CONTRACTHEADERID", "1"},
                                {"CONTRACTLINEID", "1"},
                                {"ATTRIBUTECODE", Q("W'GHT")},
                                {"VALUE", Q("12")},
                                {"UNITCODE", Q("KG")},
                                {"TEXTVALUE", "NULL"}});
    auto c = NewContract();
    auto all = c->GetContractUserData(1, 1);
    ASSERT_EQ(all->Count(), 2);
    const Variant& color = all->Item(Variant("COLOR"));
    EXPECT_EQ(color.Arr().At(0).ToString(), "");
    EXPECT_EQ(color.Arr().At(1).ToString(), "red");
    EXPECT_EQ(color.Arr().At(2).ToString(), "Red");
    // The third argument filters to one attribute, and its apostrophe again has to pass through
    // the query intact.
    auto one = c->GetContractUserData(1, 1, Variant("W'GHT"));
    ASSERT_EQ(Keys(one), (std::vector<std::string>{"W'GHT"}));
    EXPECT_EQ(one->Item(Variant("W'GHT")).Arr().At(0).ToString(), "KG");
    EXPECT_EQ(one->Item(Variant("W'GHT")).Arr().At(2).ToString(), "");
    // A line without user data gives an empty dictionary.
    EXPECT_EQ(c->GetContractUserData(1, 2)->Count(), 0);
  });
}

// Only headers that exist become keys, so 99 is dropped; values follow the name order, and NULL
// stays NULL.
TEST_P(Readers, FieldsOfSeveralHeaders) {
  OnFreshThread([&] {
    Header(1, {{"MAXAMOUNT", "NULL"}});
    Header(2, {{"MAXAMOUNT", "1000"}});
    auto c = NewContract();
    auto d = c->getMultipleContractHeaderFields(Arr({2, 99, 1}), Arr({"CURRENCYCODE", "MAXAMOUNT"}));
    ASSERT_EQ(d->Count(), 2);
    EXPECT_FALSE(d->Exists(Variant(99)));
    EXPECT_EQ(d->Item(Variant(2)).Arr().At(1).ToDouble(), 1000);
    EXPECT_TRUE(d->Item(Variant(1)).Arr().At(1).IsNull());  // NULL stays NULL here
    EXPECT_EQ(d->Item(Variant(1)).Arr().At(0).ToString(), "EUR");
    // An empty identifier list is refused by the database, through the reader's error path.
    com::Error e =
        Caught([&] { c->getMultipleContractHeaderFields(Variant(com::SafeArray::Vector(0, -1)), Arr({"TITLE"})); });
    EXPECT_NE(e.Description().find(" METHOD: ZeqoContract.Contract.getMultipleContractHeaderFields\r\n"),
              std::string::npos);
  });
}

// The readers size their rows from 0 to the names' upper bound; the cells below a lower bound above 0 hold
// nothing, and a result carries at most kMaxUnnamedCells of them: a huge lower bound fails with 9 (subscript out
// of range) instead of asking for gigabytes, as does one below the element range, and a lower bound of 1 keeps its
// layout.
TEST_P(Readers, NameListBoundsSizeNoMoreThanTheRowsNeed) {
  OnFreshThread([&] {
    Header(1, {{"TITLE", Q("One")}});
    Header(2, {{"TITLE", Q("Two")}});
    Line(1, 1, {{"PRODID", "555"}, {"PRICE", "11"}});
    Line(1, 2, {{"PRODID", "555"}, {"PRICE", "12"}});
    for (const char* plant : {"P1", "P2"})
      Insert("CONTRACTRESULT", {{"CONTRACTHEADERID", "1"},
                                {"CONTRACTLINEID", "1"},
                                {"PLANTCODE", Q(plant)},
                                {"RESULTTYPE", "1"}});
    auto c = NewContract();
    // Builds a one-element name array at index lbound; with a lower bound of 1, each row spans
    // 0..1 and cell 0 stays Empty.
    auto names = [](int32_t lbound, const char* name) {
      com::SafeArray a = com::SafeArray::Vector(lbound, lbound);
      a.At(lbound) = Variant(name);
      return Variant(std::move(a));
    };
    // Each reader over two result rows; first gives the first row's cells 0 and 1 with a lower bound of 1.
    using Cells = std::pair<Variant, Variant>;
    // For dictionary readers, takes the first entry's row; an upper bound of 1 confirms that the
    // row runs 0..1.
    auto firstOf = [](const com::DictionaryPtr& d) {
      const com::SafeArray& row = d->Entries().front().item.Arr();
      EXPECT_EQ(row.UBound(), 1);
      return Cells(row.At(0), row.At(1));
    };
    struct Case {
      const char* method;
      std::function<Cells(const Variant&)> first;
      Variant expected;
    } cases[] = {
        {"GetAllLinesFromHeader", [&](const Variant& n) { return firstOf(c->GetAllLinesFromHeader(1, n)); },
         Variant(11.0)},
        {"GetActiveContractFieldsperSupplier",
         [&](const Variant& n) {
           // This reader lays rows along dimension 1, so the two cells are At(0,0) and At(0,1) and
           // dimension 2 ends at 1.
           Variant a = c->GetActiveContractFieldsperSupplier(555, n);
           EXPECT_EQ(a.Arr().UBound(2), 1);
           return Cells(a.Arr().At(0, 0), a.Arr().At(0, 1));
         },
         Variant(11.0)},
        {"GetValidContractLinesForExport",
         [&](const Variant& n) { return firstOf(c->GetValidContractLinesForExport(1, n)); }, Variant(11.0)},
        {"GetExportContractDetails",
         [&](const Variant& n) {
           // Export details put fields along dimension 1, so the first row's two cells are At(0,0)
           // and At(1,0).
           auto d = c->GetExportContractDetails(1, 1, n);
           const com::SafeArray& a = d->Entries().front().item.Arr();
           EXPECT_EQ(a.UBound(1), 1);
           return Cells(a.At(0, 0), a.At(1, 0));
         },
         Variant("P1")},
        {"GetAllContractPlantsDetails",
         [&](const Variant& n) { return firstOf(c->GetAllContractPlantsDetails(1, n, EContractResultType::ERP)); },
         Variant("P1")},
        {"getMultipleContractHeaderFields",
         [&](const Variant& n) { return firstOf(c->getMultipleContractHeaderFields(Arr({1, 2}), n)); },
         Variant("One")},
    };
    // Runs parallel to cases: each reader gets a column of its own table, with PLANTCODE for the
    // result-table readers and TITLE for headers.
    const char* column[] = {"PRICE", "PRICE", "PRICE", "PLANTCODE", "PLANTCODE", "TITLE"};
    for (size_t k = 0; k < std::size(cases); ++k) {
      SCOPED_TRACE(cases[k].method);
      Cells one = cases[k].first(names(1, column[k]));
      EXPECT_TRUE(one.first.IsEmpty());
      EXPECT_EQ(one.second.ToString(), cases[k].expected.ToString());
      // Two rows of half the allowance and one more cell each: the second row is refused.
      const int32_t half = (1 << 20) / 2 + 1;  // the allowance is 1 << 20 cells
      // 10000000 exceeds the allowance in a single row, and kMaxUBound is the largest index the
      // array allows.
      for (int32_t lbound : {10000000, half, com::SafeArray::kMaxUBound}) {
        SCOPED_TRACE(lbound);
        EXPECT_EQ(ErrorOf([&] { cases[k].first(names(lbound, column[k])); }), com::err::Subscript);
      }
      // A lower bound of -1 lies below the element range and fails the same way.
      EXPECT_EQ(ErrorOf([&] { cases[k].first(names(-1, column[k])); }), com::err::Subscript);
    }
  });
}

TEST_P(Readers, TheAttachmentsOfAContractComeFromTheAttachmentLibrary) {
  OnFreshThread([&] {
    // Inserts an internal attachment row; the line and the type are SQL literals, so "NULL" can be
    // passed as text.
    auto attachment = [&](int32_t header, const std::string& line, const std::string& name, const std::string& type) {
      Insert("ATTACHMENT", {{"OBJECTTYPE", "6"},
                            {"HEADERID", std::to_string(header)},
                            {"LINEID", line},
                            {"FILENAME", Q(name)},
                            {"ATTACHMENTTYPECODE", type},
                            {"INTERNAL", "1"}});
    };
    attachment(17, "NULL", "1_terms.doc", Q("TERMS"));
    attachment(17, "2", "2_two.doc", "NULL");
    attachment(17, "3", "3_three.doc", "NULL");
    attachment(18, "NULL", "4_other.doc", "NULL");
    auto d = NewContract()->GetContractHdrLineAttachments(17, 2);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Count(), 2);
    // Each array lays fields along dimension 1 (file name, storage path, type code, internal flag)
    // and rows along dimension 2.
    const com::SafeArray& h = d->Item(Variant("HEADERATTACHMENTS")).Arr();
    ASSERT_EQ(h.Count(2), 1);
    EXPECT_EQ(h.At(0, 0).ToString(), "1_terms.doc");
    // The header attachment's path has 0 where the line attachment's has its line number 2.
    EXPECT_EQ(h.At(1, 0).ToString(), Dir() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0/1/");
    EXPECT_EQ(h.At(2, 0).ToString(), "TERMS");
    EXPECT_EQ(h.At(3, 0).ToLong(), 1);
    const com::SafeArray& l = d->Item(Variant("LINEATTACHMENTS")).Arr();
    ASSERT_EQ(l.Count(2), 1);
    EXPECT_EQ(l.At(0, 0).ToString(), "2_two.doc");
    EXPECT_EQ(l.At(1, 0).ToString(), Dir() + "/Quor/FILESTORAGE/USERDATA/Contract/17/2/2/");
    EXPECT_TRUE(l.At(2, 0).IsNull());
    // A contract without attachments gives no object.
    EXPECT_FALSE(NewContract()->GetContractHdrLineAttachments(19, 1));
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(Readers);

}  // namespace
}  // namespace contract_test
