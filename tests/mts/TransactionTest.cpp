/*
 * Drives objects of the test library through their transaction attributes and checks the results
 * in a shared journal dictionary, where each write is noted as committed, rolled back or direct
 * once its transaction ends. The fixture registers the test library into a registry file in a
 * folder for this process. It counts commits and rollbacks as growth over the statistics taken at
 * set-up. The second group works on mts::Transaction directly, enlisting noting resources and
 * outcome handlers to pin down the order of commits, rollbacks and notifications.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "com/Dictionary.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"
#include "support/Errors.h"

using namespace com;
namespace fs = std::filesystem;

using zeqo::test::ErrorOf;

namespace {

// Votes passed to the test objects: as the tests show, kNoVote leaves the outcome to the root's
// release, kAbortRaise makes the caller see an error, and kAbortQuiet rolls back without one.
enum { kNoVote = 0, kComplete = 1, kAbortRaise = 2, kAbortQuiet = 3 };
// The number the root's caller receives when the child votes kAbortRaise and the root does not
// swallow it; the cast keeps it as a negative int32_t.
constexpr int32_t kWorkerRefused = static_cast<int32_t>(0x80040001);

class Transactions : public ::testing::Test {
 protected:
  // The environment variable is set before RegisterLibrary, so that the registration goes to this
  // folder's file; the statistics are taken last.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zeqo-mts-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    setenv("ZEQO_REGISTRY", (dir_ / "registry.json").c_str(), 1);
    RegisterLibrary(ZEQO_TESTLIB);
    journal_ = Dictionary::New();
    before_ = mts::GetTransactionStats();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Item strings in insertion order, e.g. {"committed:child:x", "committed:root:x"} when both
  // commit.
  std::vector<std::string> Journal() const {
    std::vector<std::string> v;
    for (auto& e : journal_->Entries()) v.push_back(e.item.ToString());
    return v;
  }
  // The counters are process-wide, so only their growth since SetUp belongs to this test.
  uint64_t Committed() const { return mts::GetTransactionStats().committed - before_.committed; }
  uint64_t RolledBack() const { return mts::GetTransactionStats().rolledBack - before_.rolledBack; }

  // The root creates the child by progid; swallow makes the root catch the child's error instead
  // of passing it on.
  void WriteWithChild(const ObjectPtr& root, const char* child, int childVote, int ownVote, bool swallow) {
    CallMethod(
        root, "WriteWithChild",
        {Variant(child), Variant(journal_), Variant("x"), Variant(childVote), Variant(ownVote), Variant(swallow)});
  }

  fs::path dir_;
  DictionaryPtr journal_;
  mts::TransactionStats before_;
};

using Lines = std::vector<std::string>;

// One transaction spans root and child, so the commit count grows by exactly one and the child's
// entry comes first.
TEST_F(Transactions, TwoObjectsVotingCommitCommitOnce) {
  ObjectPtr root = CreateObject("ZeqoTest.TxRequired");
  WriteWithChild(root, "ZeqoTest.TxRequired", kComplete, kComplete, false);
  EXPECT_EQ(Journal(), (Lines{"committed:child:x", "committed:root:x"}));
  EXPECT_EQ(Committed(), 1u);
  EXPECT_EQ(RolledBack(), 0u);
}

// The child's raised abort reaches the root's caller unchanged, and no root entry is noted.
TEST_F(Transactions, OneAbortRollsBackAndTheRootsCallerGetsTheError) {
  ObjectPtr root = CreateObject("ZeqoTest.TxRequired");
  EXPECT_EQ(ErrorOf([&] { WriteWithChild(root, "ZeqoTest.TxRequired", kAbortRaise, kComplete, false); }),
            kWorkerRefused);
  EXPECT_EQ(Journal(), (Lines{"rolledback:child:x"}));
  EXPECT_EQ(Committed(), 0u);
  EXPECT_EQ(RolledBack(), 1u);
}

// The root swallows the child's abort and votes complete, but the transaction is already doomed:
// its vote fails with ContextAborted and both writes roll back.
TEST_F(Transactions, ARootVotingCommitInADoomedTransactionGetsAnError) {
  ObjectPtr root = CreateObject("ZeqoTest.TxRequired");
  EXPECT_EQ(ErrorOf([&] { WriteWithChild(root, "ZeqoTest.TxRequired", kAbortRaise, kComplete, true); }),
            err::ContextAborted);
  EXPECT_EQ(Journal(), (Lines{"rolledback:child:x", "rolledback:root:x"}));
  EXPECT_EQ(RolledBack(), 1u);
  // The next call of the same root runs in a fresh transaction.
  CallMethod(root, "Write", {Variant(journal_), Variant("again"), Variant(kComplete)});
  EXPECT_EQ(Journal().back(), "committed:again");
}

// The root's quiet abort undoes the child's completed write too, and the call returns normally,
// since no ErrorOf wraps it.
TEST_F(Transactions, AQuietAbortVoteOfTheRootRollsBackWithoutAnError) {
  ObjectPtr root = CreateObject("ZeqoTest.TxRequired");
  WriteWithChild(root, "ZeqoTest.TxRequired", kComplete, kAbortQuiet, false);
  EXPECT_EQ(Journal(), (Lines{"rolledback:child:x", "rolledback:root:x"}));
}

// ChildTxId gives the transaction id of a child the root creates, 0 when it has none.
TEST_F(Transactions, WhoJoinsTheCreatorsTransaction) {
  ObjectPtr root = CreateObject("ZeqoTest.TxRequired");
  double tx = CallMethod(root, "TxId").ToDouble();
  ASSERT_NE(tx, 0);
  struct Case {
    const char* progid;
    bool joins;
  } cases[] = {
      {"ZeqoTest.TxRequired", true},
      {"ZeqoTest.TxSupported", true},
      {"ZeqoTest.Plain", true},  // unconfigured: runs in its creator's context
      {"ZeqoTest.TxNotSupported", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.progid);
    double child = CallMethod(root, "ChildTxId", {Variant(c.progid)}).ToDouble();
    EXPECT_EQ(child, c.joins ? tx : 0.0);
  }
}

// The NotSupported child's write is noted as direct, so the root's abort does not undo it.
TEST_F(Transactions, ANotSupportedChildWritesOutsideTheTransaction) {
  ObjectPtr root = CreateObject("ZeqoTest.TxRequired");
  WriteWithChild(root, "ZeqoTest.TxNotSupported", kNoVote, kAbortQuiet, false);
  EXPECT_EQ(Journal(), (Lines{"direct:child:x", "rolledback:root:x"}));
}

// Without a creator, Supported and NotSupported get a context but no transaction; only Required
// starts one, and Plain has no context.
TEST_F(Transactions, CreatedDirectlyOutsideAnyContext) {
  struct Case {
    const char* progid;
    bool hasContext;
    bool inTransaction;
  } cases[] = {
      {"ZeqoTest.Plain", false, false},
      {"ZeqoTest.TxSupported", true, false},
      {"ZeqoTest.TxNotSupported", true, false},
      {"ZeqoTest.TxRequired", true, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.progid);
    ObjectPtr o = CreateObject(c.progid);
    EXPECT_EQ(CallMethod(o, "HasContext").ToBool(), c.hasContext);
    EXPECT_EQ(CallMethod(o, "TxId").ToDouble() != 0, c.inTransaction);
  }
  EXPECT_EQ(mts::GetObjectContext(), nullptr);  // nothing leaks onto the caller's thread
}

// The write stays pending while the root lives; releasing it at the end of the scope ends its
// transaction with a commit.
TEST_F(Transactions, ARootReleasedWithoutAVoteCommits) {
  {
    ObjectPtr root = CreateObject("ZeqoTest.TxRequired");
    CallMethod(root, "Write", {Variant(journal_), Variant("pending"), Variant(kNoVote)});
    EXPECT_TRUE(Journal().empty());
  }
  EXPECT_EQ(Journal(), (Lines{"committed:pending"}));
}

// The other thread's root gets its own non-zero id, and this thread's root keeps its own.
TEST_F(Transactions, ContextsArePerThread) {
  ObjectPtr root = CreateObject("ZeqoTest.TxRequired");
  double mine = CallMethod(root, "TxId").ToDouble();
  double theirs = 0;
  std::thread t([&] {
    ObjectPtr other = CreateObject("ZeqoTest.TxRequired");
    theirs = CallMethod(other, "TxId").ToDouble();
    CallMethod(other, "Write", {Variant(Dictionary::New()), Variant("t"), Variant(kComplete)});
  });
  t.join();
  EXPECT_NE(theirs, 0);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(CallMethod(root, "TxId").ToDouble(), mine);
}

}  // namespace

namespace {

// A resource that notes its commit and rollback in a shared list, and can refuse to commit.
struct NotingResource : mts::IResource {
  // notes is held by reference, so the list must outlive every transaction holding the resource.
  NotingResource(std::vector<std::string>& notes, std::string name, bool refuse)
      : notes(notes), name(std::move(name)), refuse(refuse) {}
  void Commit() override {
    // Throws before noting, so a refusing resource leaves no commit entry.
    if (refuse) throw std::runtime_error("refused");
    notes.push_back("commit:" + name);
  }
  void Rollback() override { notes.push_back("rollback:" + name); }
  std::vector<std::string>& notes;
  std::string name;
  bool refuse;
};

// kDestroyed drops the transaction without Complete. The inner scope destroys it before the notes
// are compared, so its rollback and handler calls are noted.
TEST(TransactionOutcome, HandlersHearTheOutcomeAfterEveryResourceInTheirOrder) {
  enum End { kCommit, kRollback, kDoomed, kRefused, kDestroyed };
  struct Case {
    End end;
    Lines notes;
  } cases[] = {
      {kCommit, {"commit:a", "commit:b", "first:1", "second:1"}},
      {kRollback, {"rollback:a", "rollback:b", "first:0", "second:0"}},
      {kDoomed, {"rollback:a", "rollback:b", "first:0", "second:0"}},
      {kRefused, {"commit:a", "first:0", "second:0"}},  // b refuses: the outcome is not a commit
      {kDestroyed, {"rollback:a", "rollback:b", "first:0", "second:0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    std::vector<std::string> notes;
    {
      auto tx = std::make_unique<mts::Transaction>();
      tx->Enlist("a", std::make_shared<NotingResource>(notes, "a", false));
      tx->Enlist("b", std::make_shared<NotingResource>(notes, "b", c.end == kRefused));
      tx->OnOutcome([&](bool committed) { notes.push_back("first:" + std::to_string(committed)); });
      // A handler that throws stops neither the others nor the completion.
      tx->OnOutcome([](bool) { throw std::runtime_error("handler"); });
      tx->OnOutcome([&](bool committed) { notes.push_back("second:" + std::to_string(committed)); });
      if (c.end == kDoomed) tx->Doom();
      if (c.end == kRefused) {
        // b's refusal comes out of Complete after a has committed, and the handlers still hear 0.
        EXPECT_THROW(tx->Complete(true), std::runtime_error);
      } else if (c.end != kDestroyed) {
        // Complete returns whether it committed: Complete(true) on a doomed transaction returns
        // false.
        EXPECT_EQ(tx->Complete(c.end != kRollback), c.end == kCommit);
      }
    }
    EXPECT_EQ(notes, c.notes);
  }
}

// A resource that prepares, beside resources that commit in one phase: it commits after them, and rolls back when
// one of them refuses or its own prepare fails.
struct PreparingResource : NotingResource {
  PreparingResource(std::vector<std::string>& notes, bool refusePrepare)
      : NotingResource(notes, "p", false), refusePrepare(refusePrepare) {}
  bool Prepare() override {
    // A throwing Prepare rolls back all three resources, p first and then the others in enlist
    // order.
    if (refusePrepare) throw std::runtime_error("prepare refused");
    notes.push_back("prepare:p");
    return true;
  }
  bool refusePrepare;
};

// p is enlisted first, yet the cases note its commit last; when b refuses, a stays committed and
// only p rolls back.
TEST(TransactionOutcome, APreparedResourceCommitsAfterTheOnePhaseOnesOrRollsBackWithThem) {
  struct Case {
    bool refusePrepare, refuseCommit;
    Lines notes;
  } cases[] = {
      {false, false, {"prepare:p", "commit:a", "commit:b", "commit:p"}},
      {false, true, {"prepare:p", "commit:a", "rollback:p"}},  // b refuses: a has committed, p rolls back
      {true, false, {"rollback:p", "rollback:a", "rollback:b"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notes;
    mts::Transaction tx;
    tx.Enlist("p", std::make_shared<PreparingResource>(notes, c.refusePrepare));
    tx.Enlist("a", std::make_shared<NotingResource>(notes, "a", false));
    tx.Enlist("b", std::make_shared<NotingResource>(notes, "b", c.refuseCommit));
    if (c.refusePrepare || c.refuseCommit) EXPECT_THROW(tx.Complete(true), std::runtime_error);
    else EXPECT_TRUE(tx.Complete(true));
    EXPECT_EQ(notes, c.notes);
  }
}

// A second Complete does not call the handler again, and a handler added after the end is called
// at once with the outcome.
TEST(TransactionOutcome, EachHandlerRunsOnceAndOneGivenAfterTheEndRunsAtOnce) {
  for (bool commit : {true, false}) {
    mts::Transaction tx;
    int told = 0;
    tx.OnOutcome([&](bool) { ++told; });
    tx.Complete(commit);
    tx.Complete(commit);
    EXPECT_EQ(told, 1);
    std::vector<bool> late;
    tx.OnOutcome([&](bool committed) { late.push_back(committed); });
    EXPECT_EQ(late, std::vector<bool>{commit});
  }
}

}  // namespace
