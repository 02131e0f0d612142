// A failure at the commit of each database a header transaction or a booking writes: the product and the common
// database are both as they were, whether one connection string holds both or each has its own.
#include "HeaderFixture.h"
#include "ado/Diagnostics.h"
#include "support/FaultSweep.h"

namespace contractmts_test {
namespace {

using com::Variant;

class CommitSweep : public HeaderTest {
 protected:
  virtual bool TwoDatabases() const { return false; }
  void SetUp() override {
    HeaderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Approvers("CTR", {"anna", "boris"});
    common_ = TwoDatabases() ? zeqo::test::SplitCommonDatabase(ConnectionString(), Dir(), Inst().ConfigPath())
                             : ConnectionString();
  }
  void TearDown() override {
    if (TwoDatabases() && !common_.empty()) zeqo::test::DropCommonDatabase(common_);
    HeaderTest::TearDown();
  }
  void ExecCommon(const std::string& sql) const {
    auto c = ado::Connection::New();
    c->Open(Variant(common_));
    c->Execute(sql);
    c->Close();
  }
  // A draft header of partner 42 in category 7 with two lines, created through the class.
  int32_t NewDraft() const {
    const int32_t id = NewHeader()->CreateContractHeader(Rec({{"TITLE", Variant("Frame")},
                                                              {"HEADERSTATUS", Variant(5)},
                                                              {"BUSINESSPARTNERID", Variant(42)},
                                                              {"BUYERID", Variant("buyer1")},
                                                              {"CATEGORYID", Variant(7)},
                                                              {"CURRENCYCODE", Variant("EUR")},
                                                              {"BPAPPROVALREQ", Variant(false)}}));
    auto line = NewLine();
    for (const char* commodity : {"C1", "C2"})
      line->CreateContractLine(id, Rec({{"LINESTATUS", Variant(5)},
                                        {"QUANTITY", Variant(10)},
                                        {"PRICE", Variant(3)},
                                        {"DISCPERC", Variant(0)},
                                        {"DISCAMOUNT", Variant(0)},
                                        {"LANDEDCOST", Variant(0)},
                                        {"UNIT", Variant("PCS")},
                                        {"EFFECTIVEDATE", Variant(Day(2026, 1, 1))},
                                        {"EXPIRYDATE", Variant(Day(2026, 12, 31))},
                                        {"COMMCODE", Variant(commodity)}}));
    return id;
  }
  // The sweep of call on the state setup makes; the routings start empty each time.
  void Sweep(const std::function<void()>& setup, const std::function<void()>& call) {
    const uint64_t commits = zeqo::test::CommitSweep(
        ConnectionString(), common_,
        [&] {
          ExecCommon("DELETE FROM HALVEXWFROUTING");
          setup();
        },
        call);
    // Two databases written: on SQLite one commit writes both, on PostgreSQL each commits in its phase.
    EXPECT_EQ(commits, TwoDatabases() && !IsSQLite() ? 2u : 1u);
  }

  // Each call writes the product tables and the workflow's routings.
  void HeaderCases() {
    Variant errors;
    {
      SCOPED_TRACE("SubmitContract");
      Sweep([&] { id_ = NewDraft(); }, [&] { NewHeader()->SubmitContract(id_); });
    }
    {
      SCOPED_TRACE("ApproveContract of the last approver");
      Sweep(
          [&] {
            id_ = NewDraft();
            NewHeader()->SubmitContract(id_);
            NewHeader()->ApproveContract(Arr({Variant(id_)}), "anna", false, errors);
          },
          [&] {
            Variant e;
            NewHeader()->ApproveContract(Arr({Variant(id_)}), "boris", false, e);
          });
    }
    {
      SCOPED_TRACE("RejectContract");
      Sweep(
          [&] {
            id_ = NewDraft();
            NewHeader()->SubmitContract(id_);
          },
          [&] {
            Variant e;
            NewHeader()->RejectContract(Arr({Variant(id_)}), "anna", false, e);
          });
    }
    {
      SCOPED_TRACE("DeleteHeader");
      Sweep(
          [&] {
            id_ = NewDraft();
            NewHeader()->SubmitContract(id_);
            NewHeader()->RejectContract(Arr({Variant(id_)}), "anna", false, errors);
          },
          [&] {
            Variant e;
            NewHeader()->DeleteHeader(Arr({Variant(id_)}), e);
          });
    }
  }
  void Booking() {
    const uint64_t commits = zeqo::test::CommitSweep(
        ConnectionString(), common_,
        [&] {
          Header(1);
          Line(1, 1);
        },
        [&] { NewLine()->UpdateCalledValues(1, 1, "APP1", 5, 50); });
    EXPECT_EQ(commits, 1u);  // a booking writes the product database only
  }

  std::string common_;
  int32_t id_ = 0;
};

class CommitSweepTwoDatabases : public CommitSweep {
 protected:
  bool TwoDatabases() const override { return true; }
};

TEST_P(CommitSweep, SubmitApproveRejectAndDelete) {
  OnFreshThread([&] { HeaderCases(); });
}

TEST_P(CommitSweep, ABooking) {
  OnFreshThread([&] { Booking(); });
}

TEST_P(CommitSweepTwoDatabases, SubmitApproveRejectAndDelete) {
  OnFreshThread([&] { HeaderCases(); });
}

TEST_P(CommitSweepTwoDatabases, ABooking) {
  OnFreshThread([&] { Booking(); });
}

ZEQO_INSTANTIATE_DATABASE_TEST(CommitSweep);
ZEQO_INSTANTIATE_DATABASE_TEST(CommitSweepTwoDatabases);

}  // namespace
}  // namespace contractmts_test
