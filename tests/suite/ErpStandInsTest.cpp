// The stand-ins of the ERP side: plants, business partners, contacts and the ERP exchange, by name as the
// contract classes call them, on both engines.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "Suite/ErpSetup.h"
#include "VylenorFramework/Setup.h"
#include "ado/Diagnostics.h"
#include "com/Dictionary.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "SuiteFixture.h"
#include "support/TestDatabase.h"

namespace {

using com::Variant;

// Renders a Variant as text so that a whole answer can be compared with one string. Empty gives
// "Empty", a scalar gives its ToString, and an array gives brackets with each element shown the
// same way, recursively. A one-dimensional array prints as [a,b]; a two-dimensional one prints one
// parenthesised group per index of the first dimension, so a 2×2 matrix holding SO1,10 and ,0
// prints "[(SO1,10),(,0)]".
std::string Show(const Variant& v) {
  if (v.IsEmpty()) return "Empty";
  if (!v.IsArray()) return v.ToString();
  const com::SafeArray& a = v.Arr();
  std::string s = "[";
  // Every array whose Dims is not 1 is read with the bounds of dimensions 1 and 2, so it is
  // treated as a matrix.
  if (a.Dims() == 1)
    for (int32_t i = a.LBound(); i <= a.UBound(); ++i) s += (i > a.LBound() ? "," : "") + Show(a.At(i));
  else
    for (int32_t i = a.LBound(1); i <= a.UBound(1); ++i) {
      // A comma separates groups only after the first row, so the output has no leading comma for
      // any lower bound.
      s += i > a.LBound(1) ? ",(" : "(";
      for (int32_t j = a.LBound(2); j <= a.UBound(2); ++j) s += (j > a.LBound(2) ? "," : "") + Show(a.At(i, j));
      s += ")";
    }
  return s + "]";
}

// Seeds the ERP schema on top of the base fixture: plants P1 and P'2, partners 42 and 43, address
// 77 and one contact of partner 42. Every test starts from exactly these rows.
class ErpStandIns : public suite_test::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    // The base SetUp may skip the test or fail fatally; seeding is then left out rather than run
    // against a database that is not ready.
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string& cs = ConnectionString();
    suite::CreateErpSchema(cs);
    suite::SetPlant(cs, "P1", 701, "Plant one", "C1");
    // This plant has a quote in its code and no name or company, so GetPlantDetails answers empty
    // strings in those places.
    suite::SetPlant(cs, "P'2", 702);
    suite::SetBusinessPartner(cs, 42, "BP-42", 77);
    // Partner 43 has no address, which GetPartnerAddressId answers with 0 rather than an error.
    suite::SetBusinessPartner(cs, 43, "BP-43");
    suite::SetAddressCode(cs, 77, "ADR-77");
    suite::SetContact(cs, 42, "s1", "Sam Seller", "555-1");
  }
  static Variant Call(const char* progId, const char* member, std::vector<Variant> args) {
    return com::CallMethod(com::CreateObject(progId), member, args);
  }
  // Returns the com::Error that the call raised. If nothing is raised it records a failure and
  // returns a default Error, so the caller's checks on number and description fail as well.
  static com::Error Fails(const char* progId, const char* member, std::vector<Variant> args) {
    try {
      Call(progId, member, std::move(args));
    } catch (const com::Error& e) {
      return e;
    }
    ADD_FAILURE() << "no error";
    return {};
  }
  // A publish request of lines with the part numbers.
  static Variant Publish(int32_t link, std::initializer_list<const char*> parts) {
    // One row per part number and 19 columns. Only column 0 is filled, and the other 18 stay
    // empty; the stored request later shows them as "empty".
    com::SafeArray lines = com::SafeArray::Matrix(static_cast<int32_t>(parts.size()), 19);
    int32_t r = 0;
    for (const char* p : parts) lines.At(r++, 0) = Variant(p);
    auto d = com::Dictionary::New();
    // KNXID carries the plant number that SetPlant was given, such as 701 or 702.
    d->Add(Variant("KNXID"), Variant(link));
    d->Add(Variant("HEADERFIELD"), Variant(com::SafeArray::Vector({Variant("OS1")})));
    d->Add(Variant("LINEFIELD"), Variant(std::move(lines)));
    return Variant(d);
  }
  // A fetch request names the document in CONTRACT and the wanted line numbers in CONTRACTPONO.
  // The lines are passed through as given, with any Variant type.
  static Variant Fetch(int32_t link, const char* document, std::initializer_list<Variant> lines) {
    auto d = com::Dictionary::New();
    d->Add(Variant("KNXID"), Variant(link));
    d->Add(Variant("CONTRACT"), Variant(document));
    d->Add(Variant("CONTRACTPONO"), Variant(com::SafeArray::Vector(lines)));
    d->Add(Variant("BUYERID"), Variant("buyer1"));
    return Variant(d);
  }
  // Answers "no ERP" when the answer dictionary lacks the ERP item, which keeps a missing item
  // apart from an empty array.
  static std::string Erp(const Variant& answer) {
    auto d = answer.As<com::Dictionary>();
    return d->Exists(Variant("ERP")) ? Show(d->Item(Variant("ERP"))) : "no ERP";
  }
};

TEST_P(ErpStandIns, PlantsPartnersAndContacts) {
  EXPECT_EQ(Show(Call("HalvexGeneral.Plant", "GetPlantDetails", {Variant("P1")})), "[P1,Plant one,C1,701]");
  // The quoted code comes back unchanged, and the missing name and company come back as empty
  // elements.
  EXPECT_EQ(Show(Call("HalvexGeneral.Plant", "GetPlantDetails", {Variant("P'2")})), "[P'2,,,702]");
  EXPECT_EQ(Call("VylCommon.BusinessPartner", "GetPartnerCode", {Variant(42)}).ToString(), "BP-42");
  EXPECT_EQ(Call("VylCommon.BusinessPartner", "GetPartnerAddressId", {Variant(42)}).ToLong(), 77);
  EXPECT_EQ(Call("VylCommon.BusinessPartner", "GetPartnerAddressId", {Variant(43)}).ToLong(), 0);
  EXPECT_EQ(Call("VylCommon.BusinessPartner", "GetAddressCode", {Variant(77)}).ToString(), "ADR-77");
  // The contact's third element is empty even for a known contact.
  EXPECT_EQ(Show(Call("HalvexGeneral.Contact", "GetContactDetails", {Variant(42), Variant("s1")})),
            "[Sam Seller,555-1,]");
  // An unknown contact is answered with three empty strings, while the unknown plants, partners
  // and addresses in the cases below raise errors.
  EXPECT_EQ(Show(Call("HalvexGeneral.Contact", "GetContactDetails", {Variant(42), Variant("s2")})), "[,,]");

  // Each unknown key must raise error 5, with the prog id as Source and a description that quotes
  // the key.
  struct Case {
    const char* progId;
    const char* member;
    Variant arg;
    const char* description;
  } cases[] = {
      {"HalvexGeneral.Plant", "GetPlantDetails", Variant("P9"), "The plant \"P9\" is not known"},
      {"VylCommon.BusinessPartner", "GetPartnerCode", Variant(44), "The business partner \"44\" is not known"},
      {"VylCommon.BusinessPartner", "GetPartnerAddressId", Variant(44), "The business partner \"44\" is not known"},
      {"VylCommon.BusinessPartner", "GetAddressCode", Variant(78), "The address \"78\" is not known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const com::Error e = Fails(c.progId, c.member, {c.arg});
    EXPECT_EQ(e.Number(), 5);
    EXPECT_EQ(e.Source(), c.progId);
    EXPECT_EQ(e.Description(), c.description);
  }
}

// Part 4712 is refused at plant 701 only. Accepted lines get the document number and line numbers
// that step by 10 over the accepted lines: 4711 gets (SO1,10), the refused 4712 gets (,0), and
// 4713 gets (SO1,20), not 30.
TEST_P(ErpStandIns, APublishIsReceivedAndAnsweredPerLine) {
  suite::RefusePartNumber(ConnectionString(), 701, "4712");
  Variant errors(com::Dictionary::New());
  EXPECT_EQ(Erp(Call("HalvexExchange.Out", "ProcessRequest",
                     {Variant(2), Variant(12), Publish(701, {"4711", "4712", "4713"}), errors})),
            "[(SO1,10),(,0),(SO1,20)]");
  // Here the first request is stored as document 1 and answered SO1, and this second one as
  // document 2 and answered SO2. Plant 702 accepts 4712.
  EXPECT_EQ(Erp(Call("HalvexExchange.Out", "ProcessRequest", {Variant(2), Variant(12), Publish(702, {"4712"}), errors})),
            "[(SO2,10)]");  // refused at the other plant only
  // Each publish stores one document row, with the plant as KNXID and the document type 12 that
  // was passed in.
  EXPECT_EQ(Rows("SELECT DOCUMENTID, KNXID, DOCTYPE FROM HALVEXERPDOCUMENT ORDER BY DOCUMENTID"),
            (std::vector<std::string>{"1|701|12", "2|702|12"}));
  // The request is stored as JSON text in the dictionary's insertion order, with empty cells
  // written as empty.
  EXPECT_EQ(Rows("SELECT REQUEST FROM HALVEXERPDOCUMENT WHERE DOCUMENTID = 2"),
            std::vector<std::string>{
                "{\"KNXID\": 702, \"HEADERFIELD\": [\"OS1\"], \"LINEFIELD\": [[\"4712\", empty, empty, empty, empty, "
                "empty, empty, empty, empty, empty, empty, empty, empty, empty, empty, empty, empty, empty, empty]]}"});
  // A refused part is reported in the answer only, so the errors dictionary passed in stays empty.
  EXPECT_EQ(errors.As<com::Dictionary>()->Count(), 0);
}

TEST_P(ErpStandIns, AFetchAnswersTheFiguresHeld) {
  suite::SetActivity(ConnectionString(), 701, "SO1", "10", 100, 10, 40, 4);
  suite::SetActivity(ConnectionString(), 701, "SO1", "30", 7.5, 1, 0, 0);
  Variant errors(com::Dictionary::New());
  EXPECT_EQ(Erp(Call("HalvexExchange.Out", "ProcessRequest",
                     {Variant(1), Variant(12), Fetch(701, "SO1", {Variant("10"), Variant("20"), Variant("30")}), errors})),
            "[(SO1,10,100,10,40,4),(SO1,20,0,0,0,0),(SO1,30,7.5,1,0,0)]");
  // Plant 702 holds no activity for SO1, so the answer carries no ERP item at all rather than zero
  // rows.
  EXPECT_EQ(Erp(Call("HalvexExchange.Out", "ProcessRequest",
                     {Variant(1), Variant(12), Fetch(702, "SO1", {Variant("10")}), errors})),
            "no ERP");
}

// Lines are matched as named. An integer 10 finds line "10", but "010", "10 " and "X'Y" do not
// match other rows. Activity of document SO2 and of plant 702 never leaks into plant 701's SO1.
TEST_P(ErpStandIns, AFetchAnswersEachLineAsNamed) {
  suite::SetActivity(ConnectionString(), 701, "SO1", "10", 100, 10, 40, 4);
  suite::SetActivity(ConnectionString(), 701, "SO1", "x'y", 1, 2, 3, 4);
  suite::SetActivity(ConnectionString(), 701, "SO1", "010", 9, 9, 9, 9);
  suite::SetActivity(ConnectionString(), 701, "SO2", "20", 8, 8, 8, 8);
  suite::SetActivity(ConnectionString(), 702, "SO1", "20", 7, 7, 7, 7);
  // This row sets only CALLEDAMOUNT. Its other figures are NULL and are answered as 0, giving
  // (SO1,20,5,0,0,0).
  Exec("INSERT INTO HALVEXERPACTIVITY (KNXID, DOCUMENTNO, LINENUMBER, CALLEDAMOUNT) VALUES (701, 'SO1', '20', 5)");
  struct Case {
    std::initializer_list<Variant> lines;
    const char* erp;
  } cases[] = {
      {{Variant(int32_t(10)), Variant("10"), Variant("x'y")}, "[(SO1,10,100,10,40,4),(SO1,10,100,10,40,4),(SO1,x'y,1,2,3,4)]"},
      {{Variant("20"), Variant("10 "), Variant("")}, "[(SO1,20,5,0,0,0),(SO1,10 ,0,0,0,0),(SO1,,0,0,0,0)]"},
      {{Variant("30"), Variant("X'Y")}, "no ERP"},
      {{}, "no ERP"},
  };
  Variant errors(com::Dictionary::New());
  for (const auto& c : cases)
    EXPECT_EQ(Erp(Call("HalvexExchange.Out", "ProcessRequest", {Variant(1), Variant(12), Fetch(701, "SO1", c.lines), errors})),
              c.erp);
}

TEST_P(ErpStandIns, AFetchOfManyLinesCostsWhatAFetchOfOneDoes) {
  for (int l = 1; l <= 8; ++l) suite::SetActivity(ConnectionString(), 701, "SO1", std::to_string(10 * l), l, l, 0, 0);
  Variant errors(com::Dictionary::New());
  auto cost = [&](std::initializer_list<Variant> lines) {
    // The counters are global, so the cost is the difference taken around this single call.
    const uint64_t statements = ado::StatementCount(), locks = ado::SqliteLockCount();
    Call("HalvexExchange.Out", "ProcessRequest", {Variant(1), Variant(12), Fetch(701, "SO1", lines), errors});
    return std::make_pair(ado::StatementCount() - statements, ado::SqliteLockCount() - locks);
  };
  const auto one = cost({Variant("10")});
  EXPECT_EQ(cost({Variant("10"), Variant("20"), Variant("30"), Variant("40"), Variant("50"), Variant("60"),
                  Variant("70"), Variant("80"), Variant("90")}),
            one);
  EXPECT_EQ(one.first, 1u);
}

// Each request is refused with error 5 before anything is written. The last case sends a
// publish-shaped dictionary as a fetch (action 1), so CONTRACT is missing.
TEST_P(ErpStandIns, RequestsTheExchangeDoesNotKnow) {
  struct Case {
    Variant action, type, request;
    const char* description;
  } cases[] = {
      {Variant(3), Variant(12), Publish(701, {"1"}), "The exchange knows the actions 1 (fetch) and 2 (publish) only"},
      {Variant(2), Variant(1), Publish(701, {"1"}), "The exchange knows the document type 12 (contract) only"},
      {Variant(2), Variant(12), Variant("request"), "The request of ProcessRequest must be a dictionary"},
      {Variant(1), Variant(12), Publish(701, {"1"}), "The request names no \"CONTRACT\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.description);
    const com::Error e =
        Fails("HalvexExchange.Out", "ProcessRequest", {c.action, c.type, c.request, Variant(com::Dictionary::New())});
    EXPECT_EQ(e.Number(), 5);
    EXPECT_EQ(e.Source(), "HalvexExchange.Out");
    EXPECT_EQ(e.Description(), c.description);
  }
  // No case stores a document row, so a request is checked before it is recorded.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM HALVEXERPDOCUMENT"), std::vector<std::string>{"0"});
}

ZEQO_INSTANTIATE_DATABASE_TEST(ErpStandIns);

}  // namespace
