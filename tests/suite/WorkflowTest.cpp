// The stand-in workflow and category components, by name as the contract header class calls them, on both
// engines.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "Suite/CategorySetup.h"
#include "Suite/Errors.h"
#include "Suite/WorkflowSetup.h"
#include "VylenorFramework/Setup.h"
#include "com/Dictionary.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "support/Errors.h"
#include "SuiteFixture.h"
#include "support/TestDatabase.h"

namespace {

using com::Variant;

// A one-dimensional array of the given items, used for supplier lists and field names.
Variant Arr(std::initializer_list<Variant> items) { return Variant(com::SafeArray::Vector(items)); }

// A dictionary holding the pairs in the order listed.
com::DictionaryPtr Rec(std::initializer_list<std::pair<const char*, Variant>> items) {
  auto d = com::Dictionary::New();
  for (const auto& [k, v] : items) d->Add(Variant(k), v);
  return d;
}

// Creates the workflow and category schemas and gives group CTR the approvers anna and boris, in
// that order.
class WorkflowTest : public suite_test::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    suite::CreateWorkflowSchema(ConnectionString());
    suite::CreateCategorySchema(ConnectionString());
    suite::SetApprovers(ConnectionString(), "CTR", {"anna", "boris"});
  }
  // Routes the document with the record and answers what the record says afterwards.
  Variant Route(const std::string& user, int32_t id, const com::DictionaryPtr& rec, int32_t entry) const {
    com::ObjectPtr o = com::CreateObject("HalvexWorkflow.MaintainWorkflow");
    std::vector<Variant> args{Variant(user), Variant(id), Variant(rec), Variant(2), Variant(entry), Variant(true)};
    com::CallMethod(o, "RouteNext", args);
    const Variant* v = args[2].As<com::Dictionary>()->Find(Variant("ROUTEDFORAPPROVAL"));
    return v ? *v : Variant();
  }
  // Asks the workflow whether the document still has routers left, with the fixed arguments 2 and
  // 5.
  bool More(int32_t id) const {
    com::ObjectPtr o = com::CreateObject("HalvexWorkflow.Workflow");
    std::vector<Variant> args{Variant(id), Variant(2), Variant(5)};
    return com::CallMethod(o, "MoreRoutersLeftForOperation", args).ToBool();
  }
  // Lists the routing rows as USERID|STATUS in sequence order, separated by spaces; a document
  // that was never routed gives "".
  std::string Steps(int32_t id) const {
    std::string s;
    for (const auto& r : Rows("SELECT USERID, STATUS FROM HALVEXWFROUTING WHERE DOCUMENTID = " + std::to_string(id) +
                              " ORDER BY SEQUENCENO"))
      s += (s.empty() ? "" : " ") + r;
    return s;
  }
};

TEST_P(WorkflowTest, SubmissionRoutesToTheGroupWithTheSuppliersFirstOrLast) {
  struct Case {
    const char* name;
    com::DictionaryPtr rec;
    std::string steps;
    bool routed;
  } cases[] = {
      {"group only", Rec({{"WORKFLOWGROUPCODE", Variant("CTR")}, {"SUPPLIERAPPROVAL", Variant(false)}}),
       "anna|0 boris|0", true},
      {"suppliers last",
       Rec({{"WORKFLOWGROUPCODE", Variant("CTR")}, {"SUPPLIERAPPROVAL", Variant(true)},
            {"SUPPLIERID", Arr({Variant("s1"), Variant("s2")})}, {"SUPPAPPRFIRST", Variant(false)}}),
       "anna|0 boris|0 s1|0 s2|0", true},
      {"suppliers first",
       Rec({{"WORKFLOWGROUPCODE", Variant("CTR")}, {"SUPPLIERAPPROVAL", Variant(true)},
            {"SUPPLIERID", Arr({Variant("s1")})}, {"SUPPAPPRFIRST", Variant(true)}}),
       "s1|0 anna|0 boris|0", true},
      {"a group without approvers", Rec({{"WORKFLOWGROUPCODE", Variant("NONE")}}), "", false},
      {"no group", Rec({{"WORKFLOWGROUPCODE", Variant("")}}), "", false},
  };
  // Each case routes its own document id, 1 to 5, so no case sees routing rows from another.
  int32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    // SameAs compares with a Boolean, so the flag must be true or false. The two cases without
    // approvers answer false and write no rows.
    EXPECT_TRUE(Route("", id, c.rec, 6).SameAs(Variant(c.routed)));
    EXPECT_EQ(Steps(id), c.steps);
  }
}

// Documents 5 and 6 are routed to anna and then boris. The test then checks turn order, a lookup
// over several documents, approval to the end, rejection and deletion.
TEST_P(WorkflowTest, ApproversActInTurnAndARejectionEndsTheRouting) {
  Route("", 5, Rec({{"WORKFLOWGROUPCODE", Variant("CTR")}}), 6);
  Route("", 6, Rec({{"WORKFLOWGROUPCODE", Variant("CTR")}}), 6);
  // Boris may not act before Anna.
  com::Error e = zeqo::test::Caught([&] { Route("boris", 5, Rec({{"APPROVAL", Variant(true)}}), 5); });
  EXPECT_EQ(e.Number(), suite::err::NotCurrentRouter);
  EXPECT_EQ(e.Source(), "HalvexWorkflow.MaintainWorkflow");
  Route("anna", 5, Rec({{"APPROVAL", Variant(true)}}), 5);
  EXPECT_EQ(Steps(5), "anna|1 boris|0");
  EXPECT_TRUE(More(5));

  com::ObjectPtr wf = com::CreateObject("HalvexWorkflow.Workflow");
  auto notCurrent = com::Dictionary::New();
  // Boris is the current router of document 5 only. For each other document, the last argument
  // receives the user whose turn it is.
  std::vector<Variant> args{Arr({Variant(5), Variant(6), Variant(7)}), Variant(2), Variant("boris"), Variant(5),
                            Variant(notCurrent)};
  const Variant mine = com::CallMethod(wf, "IsUserCurrentRouterMultipleDocuments", args);
  ASSERT_TRUE(mine.IsArray());
  EXPECT_EQ(mine.Arr().Count(), 1);
  EXPECT_TRUE(mine.Arr().At(0).SameAs(Variant(5)));
  ASSERT_EQ(notCurrent->Count(), 2);
  // Document 6 waits for anna. Document 7 was never routed and is answered with an empty user.
  EXPECT_EQ(notCurrent->Item(Variant(6)).ToString(), "anna");
  EXPECT_EQ(notCurrent->Item(Variant(7)).ToString(), "");

  // With both approvals given, no routers are left on document 5.
  Route("boris", 5, Rec({{"APPROVAL", Variant(true)}}), 5);
  EXPECT_FALSE(More(5));
  Route("anna", 6, Rec({{"APPROVAL", Variant(false)}}), 5);
  // anna's rejection ends the routing. Her step gets status 2 and boris's pending step is closed
  // with 3, so he can no longer act.
  EXPECT_EQ(Steps(6), "anna|2 boris|3");
  EXPECT_FALSE(More(6));
  EXPECT_EQ(zeqo::test::ErrorOf([&] { Route("boris", 6, Rec({{"APPROVAL", Variant(true)}}), 5); }),
            suite::err::NotCurrentRouter);

  com::ObjectPtr maintain = com::CreateObject("HalvexWorkflow.MaintainWorkflow");
  std::vector<Variant> del{Variant(2), Variant(6)};
  // Deleting the routing of document 6 leaves the rows of document 5 as they are.
  com::CallMethod(maintain, "DeleteRoutingInfo", del);
  EXPECT_EQ(Steps(6), "");
  EXPECT_EQ(Steps(5), "anna|1 boris|1");
}

// Category 7 has the code CTR, category 8 has NULL and category 9 does not exist.
TEST_P(WorkflowTest, TheFieldsOfACategory) {
  suite::SetCategory(ConnectionString(), 7, std::string("CTR"));
  suite::SetCategory(ConnectionString(), 8, std::nullopt);
  com::ObjectPtr o = com::CreateObject("HalvexCategory.Category");
  auto fields = [&](int32_t id, const Variant& names) {
    std::vector<Variant> args{Variant(id), names};
    return com::CallMethod(o, "GetCategoryFields", args).As<com::Dictionary>();
  };
  auto d = fields(7, Arr({Variant("rfqWorkflowGrpCode")}));
  ASSERT_EQ(d->Count(), 1);
  // The key is answered as the caller spelled it, whatever its case.
  EXPECT_EQ(d->Item(Variant("rfqWorkflowGrpCode")).ToString(), "CTR");
  EXPECT_EQ(fields(8, Arr({Variant("RFQWORKFLOWGRPCODE")}))->Item(Variant("RFQWORKFLOWGRPCODE")).ToString(), "");
  // An unknown category answers an empty dictionary, and a column other than the allowed one
  // raises InvalidCall.
  EXPECT_EQ(fields(9, Arr({Variant("RFQWORKFLOWGRPCODE")}))->Count(), 0);
  EXPECT_EQ(zeqo::test::ErrorOf([&] { fields(7, Arr({Variant("NAME")})); }), com::err::InvalidCall);
}

// The engines are listed here explicitly, and EngineParamName names each instance after its
// engine.
INSTANTIATE_TEST_SUITE_P(Engines, WorkflowTest,
                         ::testing::Values(zeqo::test::Engine::SQLite, zeqo::test::Engine::PostgreSQL),
                         zeqo::test::EngineParamName);

}  // namespace
