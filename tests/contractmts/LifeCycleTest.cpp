// The life cycle of a contract header with the workflow: submit, approve, reject, reset, activate, terminate.
#include "HeaderFixture.h"
#include "Lib/Lib_Enum.h"
#include "Suite/UserSetup.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

namespace contractmts_test {
namespace {

using com::Variant;
using zeqo::test::Text;

// A workflow that writes down each RouteNext it is asked, and answers "ROUTEDFORAPPROVAL" as told (Empty: not at
// all).
class RecordingWorkflow final : public com::Object {
 public:
  // The list is static, so it is shared by every recorder the factory makes and outlives each
  // test; the test that reads it clears it first.
  static std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
  }
  // This is the value RouteNext stores under ROUTEDFORAPPROVAL. While it is Empty the key is left
  // out of the record, and the submission test then expects the header approved at once.
  static Variant& Answer() {
    static Variant answer;
    return answer;
  }
  // Each call becomes one string: the quoted user, id, type, entry, the sixth argument or "-" when
  // it was not passed, then every record key with its value. Array items are each followed by ";"
  // and an empty item shows as "Empty". For example, submitting header 101 records "'' 101 2 6
  // True {WORKFLOWGROUPCODE=CTR ...}".
  void RouteNext(const std::string& user, Variant& id, Variant& rec, int32_t type, int32_t entry, const Variant& sixth) {
    std::string s = "'" + user + "' " + Text(id) + " " + std::to_string(type) + " " + std::to_string(entry) + " " +
                    (sixth.IsMissing() ? "-" : Text(sixth)) + " {";
    // rec must hold a dictionary. The entries are read in their stored order, which the expected
    // strings depend on.
    for (const auto& e : rec.As<com::Dictionary>()->Entries()) {
      s += e.key.ToString() + "=";
      if (e.item.IsArray())
        for (const Variant& x : e.item.Arr().Data()) s += Text(x) + ";";
      else s += e.item.IsEmpty() ? "Empty" : Text(e.item);
      s += " ";
    }
    Calls().push_back(s + "}");
    // The call is recorded before this write, so each string shows the record as it arrived. The
    // added key only shows up in a later call that receives the same record.
    if (!Answer().IsEmpty()) rec.As<com::Dictionary>()->SetItem(Variant("ROUTEDFORAPPROVAL"), Answer());
  }
  const char* ClassName() const override { return "RecordingWorkflow"; }
  // The table is built once and exposes RouteNext by name to callers that go through dispatch.
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t =
        com::DispatchBuilder<RecordingWorkflow>().Method("RouteNext", &RecordingWorkflow::RouteNext).Build();
    return &t;
  }
};

// Header tests with the user schema and the approver group CTR of anna and then boris.
class LifeCycle : public HeaderTest {
 protected:
  void SetUp() override {
    HeaderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    suite::CreateUserSchema(ConnectionString());
    // The order given here is the routing order the tests expect: anna first, boris second.
    Approvers("CTR", {"anna", "boris"});
  }
  // A draft header of partner 42 in category 7, created through the class, with two lines and a price tier.
  int32_t NewDraft() const {
    auto h = NewHeader();
    // The header is created through the class in status 5, for partner 42, which the supplier test
    // gives users, in category 7, and without supplier approval.
    const int32_t id = h->CreateContractHeader(Rec({{"TITLE", Variant("Frame")}, {"HEADERSTATUS", Variant(5)},
                                                    {"BUSINESSPARTNERID", Variant(42)}, {"BUYERID", Variant("buyer1")},
                                                    {"CATEGORYID", Variant(7)}, {"CURRENCYCODE", Variant("EUR")},
                                                    {"BPAPPROVALREQ", Variant(false)}}));
    auto line = NewLine();
    // Two commodities, so that neither line overlaps the other when they are activated.
    for (const char* commodity : {"C1", "C2"}) {
      // Each line starts at status 5 with 10 at a price of 3, valid through 2026. The two lines
      // differ only in their commodity.
      const int32_t l = line->CreateContractLine(
          id, Rec({{"LINESTATUS", Variant(5)}, {"QUANTITY", Variant(10)}, {"PRICE", Variant(3)},
                   {"DISCPERC", Variant(0)}, {"DISCAMOUNT", Variant(0)}, {"LANDEDCOST", Variant(0)},
                   {"UNIT", Variant("PCS")}, {"EFFECTIVEDATE", Variant(Day(2026, 1, 1))},
                   {"EXPIRYDATE", Variant(Day(2026, 12, 31))}, {"INCLPRICEBKP", Variant(true)},
                   {"BREAKUPTYPE", Variant(1)}, {"COMMCODE", Variant(commodity)}}));
      // Each line gets one tier: from 100 at 2.5.
      line->AddPriceBreakup(id, l, Arr({Variant(100), Variant(2.5)}));
    }
    return id;
  }
  // The fourth argument is false. errors is passed by reference, and the approval test shows it
  // can come back as a different dictionary.
  Variant Approve(const Variant& ids, const std::string& user, Variant& errors) const {
    return NewHeader()->ApproveContract(ids, user, false, errors);
  }
};

// Statuses prints the header status and then each line as "line:status"; Routing prints
// "user:status" for each approver in sequence. anna's approval leaves everything at 10 and marks
// only her 1. boris, the last approver, moves the header and both lines to 20. Activation then
// gives 25 and termination 30, and errors stays empty throughout.
TEST_P(LifeCycle, FromDraftThroughTwoApproversToActiveAndTerminated) {
  OnFreshThread([&] {
    const int32_t id = NewDraft();
    const Variant ids = Arr({Variant(id)});
    NewHeader()->SubmitContract(id);
    EXPECT_EQ(Statuses(id), "10 1:10 2:10");
    EXPECT_EQ(Routing(id), "anna:0 boris:0");
    Variant errors;
    EXPECT_EQ(Ids(Approve(ids, "anna", errors)), std::to_string(id));
    EXPECT_EQ(Statuses(id), "10 1:10 2:10");
    EXPECT_EQ(Routing(id), "anna:1 boris:0");
    EXPECT_EQ(Entries(errors), std::vector<std::string>{});
    EXPECT_EQ(Ids(Approve(ids, "boris", errors)), std::to_string(id));
    EXPECT_EQ(Statuses(id), "20 1:20 2:20");
    NewHeader()->ActivateContract(id, errors);
    EXPECT_EQ(Statuses(id), "25 1:25 2:25");
    EXPECT_EQ(Ids(NewHeader()->TerminateContract(ids, errors)), std::to_string(id));
    EXPECT_EQ(Statuses(id), "30 1:30 2:30");
    EXPECT_EQ(Entries(errors), std::vector<std::string>{});
  });
}

TEST_P(LifeCycle, ARejectionByTheCurrentApproverThenResetAndResubmit) {
  OnFreshThread([&] {
    const int32_t id = NewDraft();
    const Variant ids = Arr({Variant(id)});
    NewHeader()->SubmitContract(id);
    // An open alert (EXPIRED 0) for anna on this header, which the reset below is expected to
    // expire.
    Insert("ALERT", {{"ALERTTYPE", "8"}, {"DOCUMENTHEADERID", Q(std::to_string(id))}, {"EXPIRED", "0"},
                     {"RECEIVERID", Q("anna")}});
    Variant errors;
    // Boris is not yet the current approver.
    EXPECT_EQ(Ids(NewHeader()->RejectContract(ids, "boris", false, errors)), "Empty");
    EXPECT_EQ(Entries(errors), std::vector<std::string>{"long " + std::to_string(id) + "=2553"});
    Variant none;
    // anna's rejection moves the header and both lines to 15 and marks anna 2 and boris 3 in the
    // routing.
    EXPECT_EQ(Ids(NewHeader()->RejectContract(ids, "anna", false, none)), std::to_string(id));
    EXPECT_EQ(Statuses(id), "15 1:15 2:15");
    EXPECT_EQ(Routing(id), "anna:2 boris:3");
    // Reset returns everything to 5 and sets the alert's EXPIRED to 1. The new submission then
    // starts a fresh routing with both approvers at 0.
    EXPECT_EQ(Ids(NewHeader()->ResetContract(ids, none)), std::to_string(id));
    EXPECT_EQ(Statuses(id), "5 1:5 2:5");
    EXPECT_EQ(Rows("SELECT EXPIRED FROM ALERT"), (std::vector<std::string>{"1"}));
    NewHeader()->SubmitContract(id);
    EXPECT_EQ(Statuses(id), "10 1:10 2:10");
    EXPECT_EQ(Routing(id), "anna:0 boris:0");
  });
}

TEST_P(LifeCycle, SubmissionWithoutRouting) {
  OnFreshThread([&] {
    // Without "Fenwa" the header is approved at once and the workflow is never asked.
    Configure(false, "2");
    const int32_t a = NewDraft();
    NewHeader()->SubmitContract(a);
    EXPECT_EQ(Statuses(a), "20 1:20 2:20");
    EXPECT_EQ(Routing(a), "");
    // A group without approvers lets the header through.
    Configure(true, "2");
    // Back under Fenwa, CTR with an empty approver list also gives 20 at once.
    Approvers("CTR", {});
    const int32_t b = NewDraft();
    NewHeader()->SubmitContract(b);
    EXPECT_EQ(Statuses(b), "20 1:20 2:20");
    // Neither a missing header nor one under approval can be submitted.
    Approvers("CTR", {"anna"});
    const int32_t c = NewDraft();
    NewHeader()->SubmitContract(c);
    // c is already at 10 and 999 names no header. Both raise the same product error with the same
    // text, and c stays at 10.
    for (int32_t id : {c, 999}) {
      com::Error e = Caught([&] { NewHeader()->SubmitContract(id); });
      EXPECT_EQ(e.Number(), Product(EProductError::HeaderActionNotAllowed));
      EXPECT_NE(e.Description().find("Action failed.Either the header is not present or the status is not conducive "
                                     "for this action."),
                std::string::npos);
    }
    EXPECT_EQ(Statuses(c), "10 1:10 2:10");
  });
}

TEST_P(LifeCycle, SupplierApproval) {
  OnFreshThread([&] {
    struct Case {
      const char* name;
      std::string supplier;  // SQL literal
      const char* last;
      std::string routing;
    } cases[] = {
        {"the header's supplier first", Q("sup9"), "0", "sup9:0 anna:0 boris:0"},
        {"the partner's users last", "NULL", "1", "anna:0 boris:0 p1:0 p2:0"},
        {"the partner's users first, a blank supplier", Q("  "), "0", "p1:0 p2:0 anna:0 boris:0"},
    };
    // p2 is created before p1, yet the expected routings list p1 first, so the order does not
    // follow creation. Both users belong to partner 42, the partner NewDraft uses.
    suite::SetUser(ConnectionString(), "p2", "P2", 1033, 42);
    suite::SetUser(ConnectionString(), "p1", "P1", 1033, 42);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const int32_t id = NewDraft();
      // The cases expect BPAPPROVALLAST 0 to route suppliers before anna and boris, and 1 to route
      // them after. A SUPPLIERID of two spaces is routed like NULL, which means the partner's
      // users instead.
      Exec("UPDATE CONTRACTHEADER SET BPAPPROVALREQ = 1, BPAPPROVALLAST = " + std::string(c.last) +
           ", SUPPLIERID = " + c.supplier + " WHERE CONTRACTHEADERID = " + std::to_string(id));
      NewHeader()->SubmitContract(id);
      EXPECT_EQ(Routing(id), c.routing);
    }
    // A partner without users cannot approve: the header stays a draft.
    const int32_t id = NewDraft();
    // Partner 43 has no users, so the submission raises and the header stays at 5.
    Exec("UPDATE CONTRACTHEADER SET BPAPPROVALREQ = 1, BPAPPROVALLAST = 0, BUSINESSPARTNERID = 43 WHERE "
         "CONTRACTHEADERID = " + std::to_string(id));
    com::Error e = Caught([&] { NewHeader()->SubmitContract(id); });
    EXPECT_EQ(e.Number(), Product(EProductError::NoSuppliersForApproval));
    EXPECT_NE(e.Description().find("Supplier approval needed but no suppliers defined for this Business Partner."),
              std::string::npos);
    EXPECT_EQ(Statuses(id), "5 1:5 2:5");
  });
}

TEST_P(LifeCycle, ApprovalReportsHeadersInTheWrongStatusAndOfAnotherApprover) {
  OnFreshThread([&] {
    // a and c are submitted and b is forced to 20, outside approval. anna is then marked as having
    // already approved c.
    int32_t a = NewDraft(), b = NewDraft(), c = NewDraft();
    NewHeader()->SubmitContract(a);
    NewHeader()->SubmitContract(c);
    Exec("UPDATE CONTRACTHEADER SET HEADERSTATUS = 20 WHERE CONTRACTHEADERID = " + std::to_string(b));
    Exec("UPDATE HALVEXWFROUTING SET STATUS = 1 WHERE USERID = 'anna' AND DOCUMENTID = " + std::to_string(c));
    auto old = com::Dictionary::New();
    old->Add(Variant(99), Variant(1));
    // The caller's dictionary holds an unrelated entry 99. Because a is approved, errors comes
    // back with only b and c, and the entry 99 is gone.
    Variant errors(old);
    const Variant r = Approve(Arr({Variant(a), Variant(b), Variant(c)}), "anna", errors);
    EXPECT_EQ(Ids(r), std::to_string(a));
    EXPECT_EQ(Entries(errors), (std::vector<std::string>{"long " + std::to_string(b) + "=2539",
                                                         "long " + std::to_string(c) + "=2553"}));
    EXPECT_EQ(Routing(a), "anna:1 boris:0");
    EXPECT_EQ(Routing(c), "anna:1 boris:0");
    // All under approval: the caller's dictionary stays, and a header already in it keeps its entry.
    NewHeader()->SubmitContract(b = NewDraft());
    Exec("UPDATE HALVEXWFROUTING SET STATUS = 1 WHERE USERID = 'anna' AND DOCUMENTID = " + std::to_string(b));
    auto kept = com::Dictionary::New();
    kept->Add(Variant(99), Variant(1));
    kept->Add(Variant(c), Variant(7));
    Variant keep(kept);
    // With nothing approved, the result is Empty and the caller's own dictionary object is kept: c
    // keeps its 7 instead of 2553, and b is appended after it.
    EXPECT_EQ(Ids(Approve(Arr({Variant(b), Variant(c)}), "anna", keep)), "Empty");
    EXPECT_EQ(keep.Obj(), kept);
    EXPECT_EQ(Entries(keep), (std::vector<std::string>{"long 99=1", "long " + std::to_string(c) + "=7",
                                                       "long " + std::to_string(b) + "=2553"}));
    // From here b is an approved header.
    Exec("UPDATE CONTRACTHEADER SET HEADERSTATUS = 20 WHERE CONTRACTHEADERID = " + std::to_string(a));
    // From here on b names header a, which was just set to 20.
    b = a;
    // Every identifier in the wrong status: a new dictionary of all of them, no workflow call, a commit vote.
    const auto before = mts::GetTransactionStats();
    Variant none;
    EXPECT_EQ(Ids(Approve(Arr({Variant(b), Variant(999)}), "anna", none)), "Empty");
    EXPECT_EQ(Entries(none), (std::vector<std::string>{"long " + std::to_string(b) + "=2539", "long 999=2539"}));
    EXPECT_EQ(mts::GetTransactionStats().committed, before.committed + 1);
    // A request that is no list of numbers fails.
    for (const Variant& bad : {Variant(5), Arr({}), Arr({Variant("x")})})
      EXPECT_NE(ErrorOf([&] { Approve(bad, "anna", none); }), 0);
  });
}

// Only the requested headers change. 101 (at 20) and 102 (at 25) go to 30 together with every
// line, including 102's line at 20. 104, already at 30, is reported with 2539, and 103, which was
// not requested, stays at 25.
TEST_P(LifeCycle, TerminationTouchesOnlyTheRequestedHeaders) {
  OnFreshThread([&] {
    Header(101, {{"HEADERSTATUS", "20"}});
    Header(102, {{"HEADERSTATUS", "25"}});
    Header(103, {{"HEADERSTATUS", "25"}});
    Header(104, {{"HEADERSTATUS", "30"}});
    for (int32_t h : {101, 102, 103}) Line(h, 1, {{"LINESTATUS", h == 101 ? "20" : "25"}});
    Line(102, 2, {{"LINESTATUS", "20"}});
    Variant errors;
    EXPECT_EQ(Ids(NewHeader()->TerminateContract(Arr({Variant(101), Variant(102), Variant(104)}), errors)), "101,102");
    EXPECT_EQ(Entries(errors), std::vector<std::string>{"long 104=2539"});
    EXPECT_EQ(Statuses(101), "30 1:30");
    EXPECT_EQ(Statuses(102), "30 1:30 2:30");
    EXPECT_EQ(Statuses(103), "25 1:25");
  });
}

TEST_P(LifeCycle, ActivationLeavesATerminatedLineTerminated) {
  OnFreshThread([&] {
    Header(101, {{"HEADERSTATUS", "20"}});
    Line(101, 1, {{"LINESTATUS", "20"}, {"PRODID", "1"}});
    Line(101, 2, {{"LINESTATUS", "30"}, {"PRODID", "2"}});
    Variant errors;
    NewHeader()->ActivateContract(101, errors);
    EXPECT_EQ(Statuses(101), "25 1:25 2:30");
    // A header whose every line was terminated still becomes active; one without lines cannot.
    Header(102, {{"HEADERSTATUS", "20"}});
    Line(102, 1, {{"LINESTATUS", "30"}});
    NewHeader()->ActivateContract(102, errors);
    EXPECT_EQ(Statuses(102), "25 1:30");
    Header(103, {{"HEADERSTATUS", "20"}});
    // Header 103 has no lines, so activation raises and the header stays at 20.
    EXPECT_EQ(ErrorOf([&] { NewHeader()->ActivateContract(103, errors); }),
              Product(EProductError::HeaderActionNotAllowed));
    EXPECT_EQ(Statuses(103), "20");
  });
}

TEST_P(LifeCycle, WhatTheWorkflowIsAsked) {
  OnFreshThread([&] {
    // The recorder is registered under the workflow's name, so the header's workflow calls reach
    // it. Its calls and answer are static and survive from earlier tests, hence the reset just
    // below.
    com::RegisterFactory("HalvexWorkflow.MaintainWorkflow", [] { return std::make_shared<RecordingWorkflow>(); },
                         mts::TxAttribute::Supported);
    RecordingWorkflow::Calls().clear();
    RecordingWorkflow::Answer() = Variant();
    // A header without lines and without supplier approval; the workflow leaves the key out: approved.
    Header(101, {{"HEADERSTATUS", "5"}, {"BPAPPROVALREQ", "0"}});
    NewHeader()->SubmitContract(101);
    EXPECT_EQ(Statuses(101), "20");
    // Supplier approval with the header's supplier, approving last; lines of 300 and 150.
    Header(102, {{"HEADERSTATUS", "5"}, {"BPAPPROVALREQ", "1"}, {"BPAPPROVALLAST", "1"}, {"SUPPLIERID", Q("sup9")},
                 {"CATEGORYID", "8"}});
    Line(102, 1, {{"LINESTATUS", "5"}, {"LINEAMOUNT", "300"}});
    Line(102, 2, {{"LINESTATUS", "5"}, {"LINEAMOUNT", "150"}});
    RecordingWorkflow::Answer() = Variant(true);
    // The record sent carries APPROVALAMOUNT 450, the sum 300 + 150 of the lines, SUPPLIERID as a
    // one-item array, and SUPPAPPRFIRST False because BPAPPROVALLAST is 1. Category 8 gives an
    // empty group code, and the answer True keeps the header at 10.
    NewHeader()->SubmitContract(102);
    EXPECT_EQ(Statuses(102), "10 1:10 2:10");
    // Approval and rejection of headers under approval whose current approver is anna.
    for (int32_t h : {103, 104}) {
      // Both headers are seeded by SQL at 10, each with one routing row that has anna first at
      // status 0 and a buyer of its own.
      Header(h, {{"HEADERSTATUS", "10"}, {"BUYERID", Q("buyer" + std::to_string(h))}});
      Exec("INSERT INTO HALVEXWFROUTING (DOCUMENTTYPE, DOCUMENTID, SEQUENCENO, USERID, STATUS) VALUES (2, " +
           std::to_string(h) + ", 1, 'anna', 0)");
    }
    Variant errors;
    // With the third argument true the workflow is asked once per header. The 104 call still holds
    // the ROUTEDFORAPPROVAL the 103 call added, so one record is reused across the headers.
    EXPECT_EQ(Ids(NewHeader()->ApproveContract(Arr({Variant(103), Variant(104)}), "anna", true, errors)), "103,104");
    EXPECT_EQ(Ids(NewHeader()->RejectContract(Arr({Variant(104)}), "anna", false, errors)), "104");
    // The recorder is removed here, so no later test reaches it.
    com::UnregisterFactory("HalvexWorkflow.MaintainWorkflow");
    EXPECT_EQ(RecordingWorkflow::Calls(),
              (std::vector<std::string>{
                  "'' 101 2 6 True {WORKFLOWGROUPCODE=CTR CURRENCYCODE=EUR SUPPLIERAPPROVAL=False APPROVALAMOUNT=0 }",
                  "'' 102 2 6 True {WORKFLOWGROUPCODE= CURRENCYCODE=EUR SUPPLIERAPPROVAL=True SUPPLIERID=sup9; "
                  "SUPPAPPRFIRST=False APPROVALAMOUNT=450 }",
                  "'anna' 103 2 5 - {APPROVAL=True SUPPLIERACTION=True BUYERID=buyer103 }",
                  // What the workflow added in the call before stays in the record.
                  "'anna' 104 2 5 - {APPROVAL=True SUPPLIERACTION=True BUYERID=buyer104 ROUTEDFORAPPROVAL=True }",
                  "'anna' 104 2 5 True {APPROVAL=False SUPPLIERACTION=False BUYERID=buyer104 }"}));
    // Approvals recorded while an approver is left change nothing.
    EXPECT_EQ(Statuses(103), "10");
  });
}

// Instantiates the parameterized LifeCycle tests through the suite's database macro.
ZEQO_INSTANTIATE_DATABASE_TEST(LifeCycle);

}  // namespace
}  // namespace contractmts_test
