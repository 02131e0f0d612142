// The supplier contract facade: the readers with left-out arguments, approval and rejection as a supplier, the
// replaced ErrorDocuments reaching the caller, and a target's error wrapped once more.
#include "HeaderFixture.h"
#include "Lib/Lib_Enum.h"
#include "ZeqoContractSIL/Contract.h"
#include "ZeqoHost.h"
#include "com/Registry.h"

namespace contractmts_test {
namespace {

using com::Variant;
using zeqo::test::Text;

// Declared ahead because Dump and DumpDictionary call each other for nested values.
std::string Dump(const Variant& v);

// Turns a dictionary into text so the facade's and the target's answers can be compared with
// EXPECT_EQ. Entries appear in the dictionary's own order, so two results match only if their
// order matches too, and a null pointer gives "Nothing".
std::string DumpDictionary(const com::DictionaryPtr& d) {
  if (!d) return "Nothing";
  std::string s = "{";
  for (const auto& e : d->Entries()) s += Text(e.key) + ":" + Dump(e.item) + ";";
  return s + "}";
}

// Arrays are bracketed with each item dumped in turn, objects go through DumpDictionary, Empty
// becomes "Empty" and anything else is rendered by Text.
std::string Dump(const Variant& v) {
  if (v.IsArray()) {
    std::string s = "[";
    for (const Variant& x : v.Arr().Data()) s += Dump(x) + ",";
    return s + "]";
  }
  if (v.IsObject()) return DumpDictionary(v.As<com::Dictionary>());
  if (v.IsEmpty()) return "Empty";
  return Text(v);
}

class Facade : public HeaderTest {
 protected:
  void SetUp() override {
    HeaderTest::SetUp();
    // Seeding is skipped when the engine is unavailable or the base setup failed.
    if (IsSkipped() || HasFatalFailure()) return;
    Header(1);
    Line(1, 1, {{"INCLPRICEBKP", "1"}, {"INCLDISCBKP", "1"}});
    Line(1, 2);
    PriceTier(1, 1, 10, "9");
    DiscountTier(1, 1, 20, "2", "0");
    Schedule(1, 1, D(2026, 3, 1), "5");
    Schedule(1, 2, D(2026, 4, 1), "6");
    Insert("CONTRACTUSERDATA", {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"ATTRIBUTECODE", Q("COLOUR")},
                                {"TEXTVALUE", Q("red")}});
    Approvers("CTR", {"anna"});
  }
  // Created by ProgID, as a caller would, and cast to the interface; an object without it throws.
  std::shared_ptr<ZeqoContractSIL::IContract> NewFacade() const {
    auto c = std::dynamic_pointer_cast<ZeqoContractSIL::IContract>(com::CreateObject("ZeqoContractSIL.Contract"));
    if (!c) throw std::runtime_error("ZeqoContractSIL.Contract does not offer its interface");
    return c;
  }
  // Header 101 under approval, waiting for the supplier "sup1".
  void UnderSupplierApproval(int32_t id) const {
    Header(id, {{"HEADERSTATUS", "10"}});
    Line(id, 1, {{"LINESTATUS", "10"}});
    // Routing row for document type 2, sequence 1, user "sup1", status 0.
    Exec("INSERT INTO HALVEXWFROUTING (DOCUMENTTYPE, DOCUMENTID, SEQUENCENO, USERID, STATUS) VALUES (2, " +
         std::to_string(id) + ", 1, 'sup1', 0)");
  }
};

TEST_P(Facade, TheReadersAnswerAsTheirTargetWithLeftOutArguments) {
  OnFreshThread([&] {
    auto f = NewFacade();
    auto r = NewContract();
    const Variant names = Arr({Variant("PRICE"), Variant("UNIT")});
    EXPECT_EQ(DumpDictionary(f->GetAllLinesFromHeader(1, names)), DumpDictionary(r->GetAllLinesFromHeader(1, names)));
    // A number where the names array belongs gives no dictionary at all.
    EXPECT_EQ(DumpDictionary(f->GetAllLinesFromHeader(1, Variant(5))), "Nothing");
    EXPECT_EQ(DumpDictionary(f->GetContractHeaderDetails(1)), DumpDictionary(r->GetContractHeaderDetails(1)));
    // An unknown header answers an empty dictionary, not Nothing.
    EXPECT_EQ(DumpDictionary(f->GetContractHeaderDetails(999)), "{}");
    EXPECT_EQ(DumpDictionary(f->GetContractLineDetails(1, 1)), DumpDictionary(r->GetContractLineDetails(1, 1)));
    EXPECT_EQ(Dump(f->GetPriceDiscountBreakups(1, 1, 1)), Dump(r->GetPriceDiscountBreakups(1, 1, 1)));
    // The facade's type 7 answers what the target gives for type 2, and that differs from type 1.
    EXPECT_EQ(Dump(f->GetPriceDiscountBreakups(1, 1, 7)), Dump(r->GetPriceDiscountBreakups(1, 1, 2)));
    EXPECT_NE(Dump(f->GetPriceDiscountBreakups(1, 1, 7)), Dump(f->GetPriceDiscountBreakups(1, 1, 1)));
    EXPECT_EQ(DumpDictionary(f->GetContractUserData(1, 1)), DumpDictionary(r->GetContractUserData(1, 1)));
    // Left out, the facade's second argument behaves as the target's 0.
    EXPECT_EQ(DumpDictionary(f->GetContractDeliverySchedule(1)),
              DumpDictionary(r->GetContractDeliverySchedule(1, Variant(0))));
    EXPECT_EQ(DumpDictionary(f->GetContractDeliverySchedule(1, Variant(2))),
              DumpDictionary(r->GetContractDeliverySchedule(1, Variant(2))));
  });
}

TEST_P(Facade, ApprovalAndRejectionAsASupplier) {
  OnFreshThread([&] {
    UnderSupplierApproval(101);
    UnderSupplierApproval(102);
    Header(103, {{"HEADERSTATUS", "20"}});
    // errors starts as a dictionary holding an entry for 99. Afterwards it holds only 103, which
    // shows the facade hands back a new dictionary instead of adding to the old one.
    auto old = com::Dictionary::New();
    old->Add(Variant(99), Variant(1));
    Variant errors(old);
    // Header 103 (status 20) is not under approval, so only 101 is approved and 103 lands in
    // errors.
    EXPECT_EQ(Ids(NewFacade()->ApproveContract(Arr({Variant(101), Variant(103)}), "sup1", errors)), "101");
    EXPECT_EQ(Entries(errors), std::vector<std::string>{"long 103=2539"});
    EXPECT_EQ(Statuses(101), "20 1:20");
    Variant none;
    EXPECT_EQ(Ids(NewFacade()->RejectContract(Arr({Variant(102)}), "sup1", none)), "102");
    // A rejection without errors leaves the by-reference argument Empty.
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(Statuses(102), "15 1:15");
    // The routing row of sup1 moves to status 2.
    EXPECT_EQ(Routing(102), "sup1:2");
    // Only headers not under approval: Empty, and a new dictionary of all of them.
    EXPECT_EQ(Ids(NewFacade()->ApproveContract(Arr({Variant(103)}), "sup1", none)), "Empty");
    EXPECT_EQ(Entries(none), std::vector<std::string>{"long 103=2539"});
  });
}

TEST_P(Facade, ATargetsErrorReachesTheCallerWrappedOnceMore) {
  OnFreshThread([&] {
    Variant errors;
    const size_t start = LogLines().size();
    // A header id of "x" makes the target raise. The log lines it writes are counted so the
    // facade's extra entry can be checked.
    com::Error direct = Caught([&] { NewHeader()->ApproveContract(Arr({Variant("x")}), "sup1", true, errors); });
    const size_t targetEntries = LogLines().size() - start;
    com::Error viaFacade = Caught([&] { NewFacade()->ApproveContract(Arr({Variant("x")}), "sup1", errors); });
    EXPECT_EQ(viaFacade.Number(), direct.Number());
    EXPECT_EQ(viaFacade.Source(), direct.Source());
    // The facade's call repeats the target's entries and adds one of its own.
    EXPECT_EQ(LogLines().size() - start, 2 * targetEntries + 1);
    EXPECT_NE(viaFacade.Description().find(" METHOD: ZeqoContractSIL.Contract.ApproveContract"), std::string::npos);
    // The wrapped description names the facade method and still contains the target's whole
    // description.
    EXPECT_NE(viaFacade.Description().find(direct.Description()), std::string::npos);
  });
}

TEST_P(Facade, FromAScriptTheReplacedDictionaryReachesTheCaller) {
  OnFreshThread([&] {
    UnderSupplierApproval(101);
    Header(103, {{"HEADERSTATUS", "20"}});
    // The ids go to the script as a zero-based array of two items in the script's JSON form.
    const std::string ids = R"({"$array":{"lbound":[0],"shape":[2],"items":[101,103]}})";
    auto r = zeqo_test::RunZeqo(
        {"script"},
        R"({"new": "ZeqoContractSIL.Contract", "as": "c"})" "\n"
        R"({"new": "Scripting.Dictionary", "as": "errs"})" "\n"
        R"({"call": "errs", "member": "Add", "args": [99, 1]})" "\n"
        R"({"call": "c", "member": "ApproveContract", "args": [)" + ids + R"(, "sup1", {"$ref": "errs"}]})" "\n"
        R"({"get": "errs", "member": "Count"})" "\n"
        R"({"call": "c", "member": "GetContractDeliverySchedule", "args": [1]})" "\n"
        R"({"call": "c", "member": "GetContractHeaderDetails", "args": [1, {"$array":{"lbound":[0],"shape":[1],"items":["TITLE"]}}]})" "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto lines = r.Lines();
    ASSERT_EQ(lines.size(), 7u) << r.out;
    // Index 3 is the ApproveContract reply: only 101 comes back, and by-reference argument 2 holds
    // a new dictionary with an entry for 103.
    EXPECT_EQ(lines[3], R"({"result":{"$array":{"lbound":[0],"shape":[1],"items":[101]}},"byref":{"2":{"$dict":[[103,-2147218965]]}}})");
    // errs now counts one entry, not two, so the script's variable holds the replaced dictionary,
    // not the one that had 99 added.
    EXPECT_EQ(lines[4], R"({"result":1,"byref":{}})");
    EXPECT_NE(lines[5].find("\"$dict\""), std::string::npos) << lines[5];
    // With a names array, the header details hold just TITLE.
    EXPECT_EQ(lines[6], R"({"result":{"$dict":[["TITLE","Contract 1"]]},"byref":{}})");
    EXPECT_EQ(Statuses(101), "20 1:20");
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(Facade);

}  // namespace
}  // namespace contractmts_test
