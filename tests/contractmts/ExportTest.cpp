// The ERP export: the request's header record, line table and book tables, the reply's acceptance rule, the
// result rows and the EXPORTED flag, the refusals before anything is sent, and the book codes.
#include <vector>

#include "ErpFixture.h"
#include "Suite/AttributeSetup.h"
#include "Suite/ErpSetup.h"
#include "com/Dispatch.h"
#include "com/Random.h"
#include "com/Registry.h"

namespace contractmts_test {
namespace {

using com::Variant;

// Read by the Parameter object below. Export::SetUp sets it to "-", and the line table cases
// overwrite it case by case.
std::string g_delimiter;

// The book codes' random values, one after the other and then again from the first.
void FixRandom(std::vector<float> values) {
  // The counter next lives inside the mutable lambda, so each FixRandom starts again at the first
  // value. values must not be empty, because the index is taken modulo its size. With {0.25f,
  // 0.75f}, the first book code drawn gets 0.25 and the second gets 0.75.
  com::SetRandomSource([values, next = size_t{0}]() mutable { return values[next++ % values.size()]; });
}

// The attribute component: the display name of each code in the locale asked for.
class Attribute final : public com::Object {
 public:
  // The middle argument is ignored. Each code maps to a one-element vector "code@locale", so
  // COLOUR asked for in locale 1033 comes back as COLOUR@1033, which is the name the line table's
  // user data then shows.
  com::DictionaryPtr GetMultipleAttributesDetails(Variant& codes, const Variant&, Variant& locale) {
    auto d = com::Dictionary::New();
    for (const Variant& c : codes.Arr().Data())
      d->Add(c, Variant(com::SafeArray::Vector({Variant(c.ToString() + "@" + locale.ToString())})));
    return d;
  }
  const char* ClassName() const override { return "HalvexTemplate.Attribute"; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t = com::DispatchBuilder<Attribute>()
                                            .Method("GetMultipleAttributesDetails", &Attribute::GetMultipleAttributesDetails)
                                            .Build();
    return &t;
  }
};

// The suite's parameters: the project segment's delimiter of the test.
class Parameter final : public com::Object {
 public:
  // Any other name gets an empty string.
  Variant GetParameter(const std::string& name) {
    return Variant(name == "DELIMETERFORPROJECTSEGMENTATION" ? g_delimiter : std::string());
  }
  const char* ClassName() const override { return "HalvexUtility.Parameter"; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t =
        com::DispatchBuilder<Parameter>().Method("GetParameter", &Parameter::GetParameter).Build();
    return &t;
  }
};

// A (row, field) reply of document and line numbers.
Variant Reply(std::initializer_list<std::pair<Variant, Variant>> rows) {
  // Column 0 holds the document number and column 1 the line number. Row r answers the r-th line
  // sent, so a reply with fewer rows than lines leaves the last lines unanswered.
  com::SafeArray a = com::SafeArray::Matrix(static_cast<int32_t>(rows.size()), 2);
  int32_t r = 0;
  for (const auto& [doc, line] : rows) {
    a.At(r, 0) = doc;
    a.At(r, 1) = line;
    ++r;
  }
  return Variant(std::move(a));
}

// A value as text; a table by its first index, so that a (field, row) table reads field by field.
std::string Show(const Variant& v) {
  if (v.IsEmpty()) return "Empty";
  if (v.IsNull()) return "Null";
  if (v.IsArray()) {
    const com::SafeArray& a = v.Arr();
    std::string s = "[";
    // Any array that is not one-dimensional is printed as if it had exactly two dimensions.
    if (a.Dims() == 1)
      for (int32_t i = a.LBound(); i <= a.UBound(); ++i) s += (i > a.LBound() ? "," : "") + Show(a.At(i));
    else
      for (int32_t i = a.LBound(1); i <= a.UBound(1); ++i) {
        s += i > a.LBound(1) ? ",(" : "(";
        for (int32_t j = a.LBound(2); j <= a.UBound(2); ++j) s += (j > a.LBound(2) ? "," : "") + Show(a.At(i, j));
        s += ")";
      }
    return s + "]";
  }
  return v.ToString();
}

class Export : public ErpTest {
 protected:
  // Partner 42 has address 77 and contact s1, while partner 43 has neither, and address 5 is the
  // ship-to code. These gaps produce the Empty and blank elements expected in TheHeaderRecord.
  void SetUp() override {
    ErpTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    g_delimiter = "-";
    com::RegisterFactory("HalvexTemplate.Attribute", [] { return std::make_shared<Attribute>(); });
    com::RegisterFactory("HalvexUtility.Parameter", [] { return std::make_shared<Parameter>(); });
    suite::SetBusinessPartner(ConnectionString(), 42, "BP-42", 77);
    suite::SetBusinessPartner(ConnectionString(), 43, "BP-43");
    suite::SetAddressCode(ConnectionString(), 77, "ADR-77");
    suite::SetAddressCode(ConnectionString(), 5, "SHIP-5");
    suite::SetContact(ConnectionString(), 42, "s1", "Sam Seller", "555-1");
    // Labels in locale 1033 that the header record prints before " : ", as in "Payment method :
    // CHQ". Labels without a header value still go out, followed by nothing.
    const std::pair<const char*, const char*> labels[] = {
        {"TXQCT0055", "Payment method"}, {"TXQCT0423", "Delivery method"}, {"TXQCT0056", "Packaging"},
        {"TXQCT0059", "Warranty"},       {"TXQCT0060", "Penalty"},         {"TXQCT0028", "Remarks"}};
    for (const auto& [code, text] : labels)
      Insert("I18NTEXT", {{"LOCALEID", "1033"}, {"LABEL", Q(code)}, {"TEXT", Q(text)}});
  }
  // The two factories and the random source are reset before the base TearDown, so tests in other
  // fixtures do not get these objects or fixed values.
  void TearDown() override {
    com::UnregisterFactory("HalvexTemplate.Attribute");
    com::UnregisterFactory("HalvexUtility.Parameter");
    com::SetRandomSource({});
    ErpTest::TearDown();
  }
  void Seed(const Columns& header = {}) const {
    Header(1, contract_test::Merge({{"SUPPLIERID", Q("s1")},
                                    {"SHIPTOADDR", "5"},
                                    {"CONTRACTOFFICE", Q("OFF1")},
                                    {"PAYMENTTERMCODE", Q("P30")},
                                    {"DELIVERYTERMCODE", Q("FOB")},
                                    {"PAYMENTMETHODCODE", Q("CHQ")},
                                    {"REMARKS", Q("Handle with care")},
                                    {"ORIGINDOCNUM", Q("Q-9")},
                                    {"EFFECTIVEDATE", D(2026, 1, 1)},
                                    {"EXPIRYDATE", D(2026, 12, 31)},
                                    {"CREATIONDATE", D(2025, 12, 20)},
                                    {"DELIVERYSCHEDULE", "0"},
                                    {"EXPORTED", "0"}},
                                   header));
    Line(1, 1, {{"PRODPARTNO", Q("PRJ1-4711")}, {"INCLPRICEBKP", "1"}, {"MINQUANTITY", "5"}, {"REMARK", Q("first")}});
    Line(1, 2, {{"PRODPARTNO", Q("PRJ1-4711-2")}, {"DISCAMOUNT", "NULL"}});
    Line(1, 3, {{"PRODPARTNO", Q("4712")}, {"INCLDISCBKP", "1"}});
    Line(1, 4, {{"PRODPARTNO", Q("OLD")}, {"LINESTATUS", "30"}});  // terminated: not sent
  }
  // Holds neither CONTRACTOFFICE nor RESULTTYPE, because the export refuses an input that already
  // holds either of them.
  static com::DictionaryPtr Input(const std::string& plant = "P1") {
    return Rec({{"CONTRACTHEADERID", Variant(1)},
                {"PLANTCODE", Variant(plant)},
                {"ORDERSERIES", Variant("OS1")},
                {"TITLE", Variant("Frame contract")},
                {"ORDERTYPE", Variant("NB")}});
  }
  // A new header object is created for every call, and errors is passed on so that the export can
  // add to it.
  com::DictionaryPtr Run(const com::DictionaryPtr& input, Variant& errors) {
    return NewHeaderClass()->ExportContractToERP(input, errors);
  }
  std::vector<std::string> ResultRows() const {
    return Rows("SELECT CONTRACTHEADERID, CONTRACTLINEID, PLANTCODE, RESULTTYPE, ORDERTYPE, ORDERSERIES, "
                "CONTRACTOFFICE, RESULTDOCNO, RESULTLINENO, PRICEBOOKCODE, DISCOUNTBOOKCODE, CALLEDAMOUNT FROM "
                "CONTRACTRESULT ORDER BY PLANTCODE, CONTRACTLINEID");
  }
  // KNXID is the plant's number from ErpTest::SetUp (701 for P1, 702 for P2), and DOCTYPE is the
  // document type sent with the request.
  std::vector<std::string> Documents() const { return Rows("SELECT KNXID, DOCTYPE FROM HALVEXERPDOCUMENT ORDER BY DOCUMENTID"); }
};

TEST_P(Export, ThroughTheExchangeAndRefusedForTheSamePlant) {
  OnFreshThread([&] {
    Seed();
    suite::RefusePartNumber(ConnectionString(), 701, "4712");
    FixRandom({0.5f});
    auto input = Input();
    Variant errors(com::Dictionary::New());
    com::DictionaryPtr result = Run(input, errors);
    ASSERT_TRUE(result);
    std::string text;
    for (const auto& e : result->Entries()) text += e.key.ToString() + "=" + Show(e.item) + ";";
    EXPECT_EQ(text, "1=[SO1,10,500000,Empty];2=[SO1,20,Empty,Empty];");
    EXPECT_EQ(ResultRows(), (std::vector<std::string>{"1|1|P1|1|NB|OS1|OFF1|SO1|10|500000|NULL|NULL",
                                                      "1|2|P1|1|NB|OS1|OFF1|SO1|20|NULL|NULL|NULL"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM CONTRACTRESULT WHERE TIMESTAMP IS NULL"), std::vector<std::string>{"0"});
    EXPECT_EQ(Rows("SELECT EXPORTED FROM CONTRACTHEADER"), std::vector<std::string>{"1"});
    // A successful export leaves CONTRACTOFFICE, taken from the header, and RESULTTYPE 1 behind in
    // the caller's input.
    EXPECT_EQ(input->Item(Variant("CONTRACTOFFICE")).ToString(), "OFF1");
    EXPECT_EQ(input->Item(Variant("RESULTTYPE")).ToLong(), 1);
    EXPECT_EQ(Show(errors.As<com::Dictionary>()->Item(Variant("LINES"))), "[1,2,3]");
    EXPECT_EQ(Documents(), std::vector<std::string>{"701|12"});

    // Exported to P1 once: refused before the exchange is called, also with a fresh record.
    Variant again(com::Dictionary::New());
    // A fresh input and a fresh error dictionary still fail. The refusal comes before any request,
    // so no second document is written for plant 701.
    const com::Error e = Caught([&] { Run(Input(), again); });
    EXPECT_EQ(e.Number(), Product(2566));
    EXPECT_NE(e.Description().find(" DESC: Contract Already exported for the selected Plant"), std::string::npos);
    EXPECT_EQ(Documents(), std::vector<std::string>{"701|12"});

    // Another plant takes the contract.
    Variant other(com::Dictionary::New());
    // P2 does not refuse 4712, so all three active lines come back for it.
    EXPECT_EQ(Run(Input("P2"), other)->Count(), 3);
    EXPECT_EQ(Documents(), (std::vector<std::string>{"701|12", "702|12"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM CONTRACTRESULT WHERE PLANTCODE = 'P2'"), std::vector<std::string>{"3"});
  });
}

// Each case deletes the previous case's rows and seeds header 1 again on a fresh thread. The
// exchange answers Empty, so Run returns null, but the one recorded request still carries the
// header record. Partner 43 has no address, so element 12 is Empty, and no contact, so element 14
// is an empty string rather than Empty.
TEST_P(Export, TheHeaderRecord) {
  struct Case {
    const char* name;
    Columns header;
    const char* record;
  } cases[] = {
      {"every element",
       {},
       "[OS1,BP-42,Frame contract,2026-01-01,2026-12-31,P30,SHIP-5,EUR,B-001,FOB,OFF1,NB,ADR-77,Q-9,Sam Seller,"
       "2025-12-20,Payment method : CHQ,Delivery method : ,Packaging : ,Warranty : ,Penalty : ,"
       "Remarks : Handle with care]"},
      {"no ship-to address, a partner without address, no contact",
       {{"SHIPTOADDR", "NULL"}, {"BUSINESSPARTNERID", "43"}, {"REMARKS", "NULL"}},
       "[OS1,BP-43,Frame contract,2026-01-01,2026-12-31,P30,Empty,EUR,B-001,FOB,OFF1,NB,Empty,Q-9,,"
       "2025-12-20,Payment method : CHQ,Delivery method : ,Packaging : ,Warranty : ,Penalty : ,Remarks : ]"},
      {"ship-to address 0", {{"SHIPTOADDR", "0"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnFreshThread([&] {
      Exec("DELETE FROM CONTRACTLINE");
      Exec("DELETE FROM CONTRACTHEADER");
      Seed(c.header);
      ScriptedExchange exchange([](const com::Dictionary&) { return Variant(); });
      Variant errors(com::Dictionary::New());
      EXPECT_FALSE(Run(Input(), errors));
      ASSERT_EQ(exchange.Calls().size(), 1u);
      const auto& call = exchange.Calls()[0];
      // Action 2 and document type 12 are what the export sends for this input, and KNXID is plant
      // P1's number, 701.
      EXPECT_EQ(call.action, 2);
      EXPECT_EQ(call.docType, 12);
      std::string keys;
      for (const auto& e : call.request->Entries()) keys += e.key.ToString() + ",";
      // keys is built by walking the request's entries, so this also fixes the order in which the
      // export adds them.
      EXPECT_EQ(keys, "KNXID,HEADERFIELD,LINEFIELD,PRICEBOOK,DISCOUNT,");
      EXPECT_EQ(call.request->Item(Variant("KNXID")).ToLong(), 701);
      const Variant record = call.request->Item(Variant("HEADERFIELD"));
      // Element 6 is the ship-to address code. A SHIPTOADDR of 0 sends Empty there, just as NULL
      // does in the second case.
      if (c.record) EXPECT_EQ(Show(record), c.record);
      else EXPECT_TRUE(record.Arr().At(6).IsEmpty());
    });
  }
}

// The part number sent is what follows the first match of the delimiter, so "PRJ1-4711-2" keeps
// "4711-2". With no match the part number goes out whole. With an empty delimiter, "A B" is cut
// after the space and "AB" is left whole. Only the delimiter's first character goes with the
// prefix: "--" on "P1--4711" leaves "-4711".
TEST_P(Export, TheLineTableAndTheBookTables) {
  struct Case {
    const char* delimiter;
    const char* partNo;
    const char* sent;
  } cases[] = {
      {"", "A B", "B"}, {"", "AB", "AB"}, {"-", "PRJ1-4711", "4711"}, {"-", "PRJ1-4711-2", "4711-2"},
      {"X", "prjx4711", "4711"}, {"--", "P1--4711", "-4711"},
      // By character, and without regard to case beyond ASCII.
      {"\xC3\xA9", "PRJ\xC3\xA9X1", "X1"}, {"\xC3\x9F", "PRJ\xC3\x9FX1", "X1"},
      {"\xC3\x89", "prj\xC3\xA9x1", "x1"}, {"\xC3\xA9", "PRJ\xC3\x89X1", "X1"},
      {"\xC3\xA9\xC3\xA9", "P1\xC3\xA9\xC3\xA9X", "\xC3\xA9X"}, {"-", "\xC3\x89T\xC3\x89-1", "1"},
      {"\xC3\xA9", "PRJX1", "PRJX1"},
      // A delimiter beyond U+FFFF counts two units: the half that the cut leaves is dropped with the other.
      {"\xF0\x9D\x84\x9E", "P\xF0\x9D\x84\x9EX", "X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.delimiter) + " " + c.partNo);
    OnFreshThread([&] {
      g_delimiter = c.delimiter;
      Exec("DELETE FROM CONTRACTLINE");
      Exec("DELETE FROM CONTRACTHEADER");
      Header(1, {{"DELIVERYSCHEDULE", "0"}});
      Line(1, 1, {{"PRODPARTNO", Q(c.partNo)}});
      ScriptedExchange exchange([](const com::Dictionary&) { return Variant(); });
      Variant errors(com::Dictionary::New());
      Run(Input(), errors);
      ASSERT_EQ(exchange.Calls().size(), 1u);
      // Row 0, field 0 of LINEFIELD is the first line's part number after the cut.
      EXPECT_EQ(exchange.Calls()[0].request->Item(Variant("LINEFIELD")).Arr().At(0, 0).ToString(), c.sent);
    });
  }

  OnFreshThread([&] {
    g_delimiter = "-";
    Exec("DELETE FROM CONTRACTLINE");
    Exec("DELETE FROM CONTRACTHEADER");
    Seed({{"DELIVERYSCHEDULE", "1"}});
    Schedule(1, 1, D(2026, 3, 1), "40");
    Insert("CONTRACTUSERDATA", {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"ATTRIBUTECODE", Q("COLOUR")},
                                {"VALUE", Q("red")}, {"TEXTVALUE", "NULL"}});
    Insert("CONTRACTUSERDATA", {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"ATTRIBUTECODE", Q("GRADE")},
                                {"VALUE", Q("A")}, {"TEXTVALUE", Q(" (best)")}});
    PriceTier(1, 1, 10, "9");
    DiscountTier(1, 3, 20, "5", "0");
    FixRandom({0.25f, 0.75f});
    ScriptedExchange exchange([](const com::Dictionary&) { return Variant(); });
    Variant errors(com::Dictionary::New());
    Run(Input(), errors);
    ASSERT_EQ(exchange.Calls().size(), 1u);
    const auto& request = exchange.Calls()[0].request;
    EXPECT_EQ(Show(request->Item(Variant("LINEFIELD"))),
              "[(4711,2026-01-01,2026-12-31,100,PCS,10,0,0,PCS,Null,5,Empty,Null,Remarks : first,Null,Null,Null,"
              "[COLOUR@1033 : red,GRADE@1033 : A (best)],[(2026-03-01),(40)]),"
              "(4711-2,2026-01-01,2026-12-31,100,PCS,10,Null,0,PCS,Null,Empty,Empty,Null,Remarks : ,Null,Null,Null,"
              "Empty,Empty),"
              "(4712,2026-01-01,2026-12-31,100,PCS,10,0,0,PCS,Null,Empty,Empty,Null,Remarks : ,Null,Null,Null,"
              "Empty,Empty)]");
    // Price book of line 1 (tiers in the (field, row) layout); discount book of line 3 with a code of its own.
    EXPECT_EQ(Show(request->Item(Variant("PRICEBOOK"))), "[([(10),(9)],250000),(Empty,Empty),(Empty,Empty)]");
    // Each line has one row per book, holding its tiers and its code, and a line without that book
    // sends (Empty, Empty). A discount tier carries a quantity and two values, here 20, 5 and 0.
    EXPECT_EQ(Show(request->Item(Variant("DISCOUNT"))), "[(Empty,Empty),(Empty,Empty),([(20),(5),(0)],225000)]");
  });
}

// The part number cut by character reaches the exchange as text that both engines store.
TEST_P(Export, ANonAsciiPartNumberReachesTheErp) {
  OnFreshThread([&] {
    g_delimiter = "\xC3\xA9";
    Header(1, {{"DELIVERYSCHEDULE", "0"}});
    Line(1, 1, {{"PRODPARTNO", Q("PRJ\xC3\xA9X1")}});
    Line(1, 2, {{"PRODPARTNO", Q("PRJ\xC3\x9F\xC3\xA9\xC3\x9F" "2")}});
    Variant errors(com::Dictionary::New());
    com::DictionaryPtr result = Run(Input(), errors);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Count(), 2);
    const std::vector<std::string> requests = Rows("SELECT REQUEST FROM HALVEXERPDOCUMENT");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("[\"X1\", "), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("[\"\xC3\x9F" "2\", "), std::string::npos) << requests[0];
  });
}

// An attribute that the templates no longer hold has a Null display name: its value still goes out, after
// " : ", as the platform joins Null to text.
TEST_P(Export, UserDataOfAnAttributeWithoutNameGoesOut) {
  OnFreshThread([&] {
    // Unregistering the scripted Attribute object leaves the name lookup to the attribute schema
    // created next. There COLOUR is named Farbe in locale 1033, and GONE has no entry.
    com::UnregisterFactory("HalvexTemplate.Attribute");  // the suite's own component
    suite::CreateAttributeSchema(ConnectionString());
    suite::SetAttribute(ConnectionString(), "COLOUR", 1);
    suite::SetAttributeName(ConnectionString(), "COLOUR", 1033, "Farbe");
    Seed();
    Insert("CONTRACTUSERDATA", {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"ATTRIBUTECODE", Q("COLOUR")},
                                {"VALUE", Q("red")}, {"TEXTVALUE", "NULL"}});
    Insert("CONTRACTUSERDATA", {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "3"}, {"ATTRIBUTECODE", Q("GONE")},
                                {"VALUE", Q("g")}, {"TEXTVALUE", "NULL"}});
    // Three accepted rows let the export complete, so EXPORTED is set even though one attribute
    // has no name.
    ScriptedExchange exchange([](const com::Dictionary&) {
      return Reply({{Variant("SO1"), Variant(10)}, {Variant("SO1"), Variant(20)}, {Variant("SO1"), Variant(30)}});
    });
    Variant errors(com::Dictionary::New());
    com::DictionaryPtr result = Run(Input(), errors);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Count(), 3);
    EXPECT_EQ(Rows("SELECT EXPORTED FROM CONTRACTHEADER"), std::vector<std::string>{"1"});
    ASSERT_EQ(exchange.Calls().size(), 1u);
    const com::SafeArray& lines = exchange.Calls()[0].request->Item(Variant("LINEFIELD")).Arr();
    EXPECT_EQ(Show(lines.At(0, 17)), "[Farbe : red]");
    EXPECT_EQ(Show(lines.At(1, 17)), "Empty");
    EXPECT_EQ(Show(lines.At(2, 17)), "[ : g]");
  });
}

TEST_P(Export, OnlyAcceptedLinesAreRecorded) {
  OnFreshThread([&] {
    Seed();
    FixRandom({0.5f});
    ScriptedExchange exchange([](const com::Dictionary&) {
      return Reply({{Variant("SO100"), Variant(10)}, {Variant(""), Variant(0)}, {Variant("OS1"), Variant(20)}});
    });
    auto input = Input();
    Variant errors(com::Dictionary::New());
    com::DictionaryPtr result = Run(input, errors);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Count(), 1);
    EXPECT_EQ(Show(result->Item(Variant(1))), "[SO100,10,500000,Empty]");
    EXPECT_EQ(ResultRows(), std::vector<std::string>{"1|1|P1|1|NB|OS1|OFF1|SO100|10|500000|NULL|NULL"});
    EXPECT_EQ(Show(errors.As<com::Dictionary>()->Item(Variant("LINES"))), "[1,2,3]");
    EXPECT_EQ(Rows("SELECT EXPORTED FROM CONTRACTHEADER"), std::vector<std::string>{"1"});
  });
}

TEST_P(Export, MissingRowsAndNullNumbersAreNotAccepted) {
  OnFreshThread([&] {
    Seed();
    ScriptedExchange exchange(
        [](const com::Dictionary&) { return Reply({{Variant::Null(), Variant(10)}, {Variant("SO5"), Variant(20)}}); });
    Variant errors(com::Dictionary::New());
    com::DictionaryPtr result = Run(Input(), errors);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Count(), 1);
    EXPECT_EQ(Show(result->Item(Variant(2))), "[SO5,20,Empty,Empty]");
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, RESULTDOCNO FROM CONTRACTRESULT"), std::vector<std::string>{"2|SO5"});
  });
}

// A line number that is no number fails the export, also in a row whose NULL document number is not accepted
// anyway, and also after rows that were accepted: nothing is recorded.
TEST_P(Export, AReplyLineNumberThatIsNoNumberFailsTheExport) {
  const std::pair<const char*, Variant> cases[] = {
      {"beside a NULL document number", Reply({{Variant::Null(), Variant("x")}})},
      {"after an accepted row",
       Reply({{Variant("SO1"), Variant(10)}, {Variant("SO1"), Variant(20)}, {Variant("SO1"), Variant("x")}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const Variant& reply = c.second;
    // In both cases the exchange is called once and the export then fails with error 13. The input
    // gets no RESULTTYPE, and EXPORTED stays 0.
    OnFreshThread([&] {
      Exec("DELETE FROM CONTRACTLINE");
      Exec("DELETE FROM CONTRACTHEADER");
      Seed();
      // reply is captured by reference and is used only inside this loop iteration, while the case
      // array it refers to is still alive.
      ScriptedExchange exchange([&](const com::Dictionary&) { return reply; });
      auto input = Input();
      Variant errors(com::Dictionary::New());
      EXPECT_EQ(Caught([&] { Run(input, errors); }).Number(), 13);
      EXPECT_EQ(exchange.Calls().size(), 1u);
      EXPECT_FALSE(input->Exists(Variant("RESULTTYPE")));
      EXPECT_EQ(ResultRows(), std::vector<std::string>{});
      EXPECT_EQ(Rows("SELECT EXPORTED FROM CONTRACTHEADER"), std::vector<std::string>{"0"});
    });
  }
}

// An Empty reply makes Run return null, while a reply with no accepted row returns an empty
// dictionary. In both cases the header keeps EXPORTED 0 and no result row is written.
TEST_P(Export, NoReplyAndNoAcceptedLineWriteNothing) {
  OnFreshThread([&] {
    Seed();
    {
      ScriptedExchange exchange([](const com::Dictionary&) { return Variant(); });
      auto input = Input();
      Variant errors(com::Dictionary::New());
      EXPECT_FALSE(Run(input, errors));
      // CONTRACTOFFICE is already in the input although nothing came back. RESULTTYPE and LINES,
      // however, are missing after an Empty reply.
      EXPECT_TRUE(input->Exists(Variant("CONTRACTOFFICE")));
      EXPECT_FALSE(input->Exists(Variant("RESULTTYPE")));
      EXPECT_FALSE(errors.As<com::Dictionary>()->Exists(Variant("LINES")));
    }
    {
      ScriptedExchange exchange([](const com::Dictionary&) {
        // The blank document number and the line numbers 0 and "0" are each refused, so no row is
        // accepted.
        return Reply({{Variant(""), Variant(10)}, {Variant("SO1"), Variant(0)}, {Variant("SO1"), Variant("0")}});
      });
      auto input = Input();
      Variant errors(com::Dictionary::New());
      com::DictionaryPtr result = Run(input, errors);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->Count(), 0);
      EXPECT_FALSE(input->Exists(Variant("RESULTTYPE")));
    }
    EXPECT_EQ(ResultRows(), std::vector<std::string>{});
    EXPECT_EQ(Rows("SELECT EXPORTED FROM CONTRACTHEADER"), std::vector<std::string>{"0"});
  });
}

// Each case breaks one precondition and must fail before the exchange is called. errors must be a
// dictionary (424) without a LINES entry (457), and the input must hold neither CONTRACTOFFICE nor
// RESULTTYPE (457).
TEST_P(Export, NothingIsPublishedThatCannotBeRecorded) {
  OnFreshThread([&] {
    Seed();
    ScriptedExchange exchange([](const com::Dictionary&) { return Reply({{Variant("SO1"), Variant(10)}}); });
    auto withLines = com::Dictionary::New();
    withLines->Add(Variant("LINES"), Variant(1));
    auto office = Input();
    office->Add(Variant("CONTRACTOFFICE"), Variant("X"));
    auto resultType = Input();
    resultType->Add(Variant("RESULTTYPE"), Variant(1));
    struct Case {
      com::DictionaryPtr input;
      Variant errors;
      int32_t number;
      const char* description;
    } cases[] = {
        {Input(), Variant(), 424, "The error dictionary of the export must be a dictionary"},
        {Input(), Variant("errors"), 424, "The error dictionary of the export must be a dictionary"},
        {Input(), Variant(withLines), 457, "The error dictionary of the export already holds \"LINES\""},
        {office, Variant(com::Dictionary::New()), 457, "The export input already holds \"CONTRACTOFFICE\""},
        {resultType, Variant(com::Dictionary::New()), 457, "The export input already holds \"RESULTTYPE\""},
    };
    for (auto& c : cases) {
      SCOPED_TRACE(c.description);
      const com::Error e = Caught([&] { Run(c.input, c.errors); });
      EXPECT_EQ(e.Number(), c.number);
      // The description carries " DESC: " just before the message text.
      EXPECT_NE(e.Description().find(std::string(" DESC: ") + c.description), std::string::npos) << e.Description();
    }
    EXPECT_TRUE(exchange.Calls().empty());
    EXPECT_EQ(ResultRows(), std::vector<std::string>{});
  });
}

TEST_P(Export, BookCodes) {
  struct Case {
    float random;
    int32_t header, line;
    const char* code;
  } cases[] = {{0.5f, 12, 3, "180000"}, {0.03125f, 1, 1, "31250"}, {0.0f, 5, 2, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    OnFreshThread([&] {
      Exec("DELETE FROM CONTRACTRESULT");
      Exec("DELETE FROM CONTRACTLINE");
      Exec("DELETE FROM CONTRACTHEADER");
      Header(c.header, {{"DELIVERYSCHEDULE", "0"}});
      Line(c.header, c.line, {{"INCLPRICEBKP", "1"}, {"PRODPARTNO", Q("P")}});
      FixRandom({c.random});
      auto input = Input();
      // The input has to name the case's header, because Input always asks for header 1.
      input->SetItem(Variant("CONTRACTHEADERID"), Variant(c.header));
      Variant errors(com::Dictionary::New());
      Run(input, errors);
      EXPECT_EQ(Rows("SELECT PRICEBOOKCODE FROM CONTRACTRESULT"), std::vector<std::string>{c.code});
    });
  }
}

// InsertContractResult writes one row per entry, keyed by line number, each holding [document
// number, line number, price book code, discount book code]. Empty codes become NULL, every row
// gets a TIMESTAMP, and an empty dictionary writes nothing.
TEST_P(Export, InsertContractResultSetsOnlyTheBookCodesGiven) {
  OnFreshThread([&] {
    Header(1);
    auto input = Rec({{"CONTRACTHEADERID", Variant(1)}, {"PLANTCODE", Variant("P9")}, {"RESULTTYPE", Variant(1)},
                      {"ORDERTYPE", Variant("NB")}, {"ORDERSERIES", Variant("OS")}, {"CONTRACTOFFICE", Variant("O")}});
    auto results = com::Dictionary::New();
    results->Add(Variant(4), Variant(com::SafeArray::Vector({Variant("D1"), Variant("7"), Variant(), Variant()})));
    results->Add(Variant(5), Variant(com::SafeArray::Vector({Variant("D1"), Variant("8"), Variant("PB"), Variant("DB")})));
    NewHeaderClass()->InsertContractResult(input, results);
    EXPECT_EQ(ResultRows(), (std::vector<std::string>{"1|4|P9|1|NB|OS|O|D1|7|NULL|NULL|NULL",
                                                      "1|5|P9|1|NB|OS|O|D1|8|PB|DB|NULL"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM CONTRACTRESULT WHERE TIMESTAMP IS NULL"), std::vector<std::string>{"0"});
    NewHeaderClass()->InsertContractResult(input, com::Dictionary::New());  // nothing to write
    EXPECT_EQ(ResultRows().size(), 2u);
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(Export);

}  // namespace
}  // namespace contractmts_test
