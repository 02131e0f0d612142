// Test classes: an echo for dispatch and the host, and workers with each transaction attribute that write
// through a test resource, so that commits and rollbacks can be observed.
#include <string>

#include "ZeqoTestLib/Echo.h"
#include "com/Dictionary.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

using namespace com;

namespace {

class EchoImpl final : public ZeqoTestLib::IEcho {
 public:
  // The member list from Echo.h expands into override declarations; their definitions follow
  // below.
  ZEQO_TEST_ECHO_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "ZeqoTest.Echo"; }
  ZEQO_DISPATCH_TABLE(EchoImpl, ZEQO_TEST_ECHO_MEMBERS)

 private:
  std::string name_;
  // Each Echo instance gets its own dictionary, created when the object is constructed.
  DictionaryPtr items_ = Dictionary::New();
};

Variant EchoImpl::Echo(const Variant& v) {
  ZEQO_CALL_SCOPE;
  return v;
}

std::string EchoImpl::TypeOf(const Variant& v) { return com::TypeName(v.Type()); }

std::string EchoImpl::Optional(const std::string& a, const Variant& b) {
  // A call without b answers "missing"; otherwise it answers a followed by b's text, so ("x", 5)
  // gives "x5".
  return b.IsMissing() ? "missing" : a + b.ToString();
}

void EchoImpl::ReplaceDict(Variant& io_oDic) {
  int32_t old = -1;
  if (io_oDic.IsObject())
    if (auto d = std::dynamic_pointer_cast<Dictionary>(io_oDic.Obj())) old = d->Count();
  auto fresh = Dictionary::New();
  fresh->Add("replaced", true);
  fresh->Add("old", old);
  // The by-reference argument is replaced with a new dictionary, letting tests check that
  // out-parameters travel back to the caller.
  io_oDic = Variant(fresh);
}

int32_t EchoImpl::AddLong(int32_t a, int32_t b) {
  ZEQO_CALL_SCOPE;
  // The sum is computed in 64 bits so it cannot wrap before the check: INT32_MAX + 1 becomes
  // 2147483648 and raises err::Overflow.
  int64_t r = static_cast<int64_t>(a) + b;
  if (r < INT32_MIN || r > INT32_MAX) com::Raise(err::Overflow);
  return static_cast<int32_t>(r);
}

// Doubling happens in 64 bits; the conversion back to 32 bits is left to Variant::ToLong.
void EchoImpl::Twice(int32_t& io_lValue) { io_lValue = Variant(static_cast<int64_t>(io_lValue) * 2).ToLong(); }

// The new object comes from the registry by progid, as any client would create it, not from
// constructing EchoImpl directly.
ObjectPtr EchoImpl::MakeObject() { return com::CreateObject("ZeqoTest.Echo"); }

void EchoImpl::Raise(int32_t number, const std::string& description) {
  com::Raise(number, "ZeqoTest.Echo.Raise", description);
}

std::string EchoImpl::GetName() { return name_; }

void EchoImpl::PutName(const std::string& name) { name_ = name; }

Variant EchoImpl::GetItem(const Variant& key) { return items_->Item(key); }

// Items live in the per-object dictionary, so Get and Put on one instance see each other's values.
void EchoImpl::PutItem(const Variant& key, const Variant& value) { items_->SetItem(key, value); }

// Writes into a caller's dictionary when the transaction ends: "committed:<text>" or "rolledback:<text>".
class JournalResource final : public mts::IResource {
 public:
  explicit JournalResource(DictionaryPtr journal) : journal_(std::move(journal)) {}
  void Buffer(const std::string& text) { pending_.push_back(text); }
  void Commit() override { Flush("committed:"); }
  void Rollback() override { Flush("rolledback:"); }

 private:
  void Flush(const std::string& prefix) {
    // Each entry's key is the journal's count at that moment, so entries get successive integer
    // keys in buffering order.
    for (auto& t : pending_) journal_->Add(journal_->Count(), prefix + t);
    // The buffer is cleared so a second Commit or Rollback does not write the same entries again.
    pending_.clear();
  }
  DictionaryPtr journal_;
  std::vector<std::string> pending_;
};

// Callers pass these votes as plain int32 values; any value not listed here casts no vote.
enum Vote { kNoVote = 0, kComplete = 1, kAbortRaise = 2, kAbortQuiet = 3 };

// The members of the workers in slot order; they are called by name only.
#define ZEQO_TEST_WORKER_MEMBERS(X)                                                                       \
  X(Method, void, Write, (const DictionaryPtr& journal, const std::string& text, int32_t vote))           \
  X(Method, void, WriteWithChild,                                                                         \
    (const std::string& progid, const DictionaryPtr& journal, const std::string& text, int32_t childVote, \
     int32_t ownVote, bool swallowChildError))                                                            \
  X(Method, double, TxId, ())                                                                             \
  X(Method, double, ChildTxId, (const std::string& progid))                                               \
  X(Method, bool, HasContext, ())

class IWorker : public com::Object {
 public:
  ZEQO_TEST_WORKER_MEMBERS(ZEQO_PURE_MEMBER)
};

class Worker final : public IWorker {
 public:
  ZEQO_TEST_WORKER_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  explicit Worker(const char* name) : name_(name) {}

  const char* ClassName() const override { return name_; }
  // A single Worker class serves four progids; ClassName reports whichever name its factory passed
  // in.
  ZEQO_DISPATCH_TABLE(Worker, ZEQO_TEST_WORKER_MEMBERS)

 private:
  static ObjectPtr CreateChild(const std::string& progid) {
    auto ctx = mts::GetObjectContext();
    // Creating through the context lets the child's registered transaction attribute decide
    // whether it joins the caller's transaction.
    return ctx ? ctx->CreateInstance(progid) : com::CreateObject(progid);
  }
  // Points at the string literal passed by the factories below, so no copy is needed.
  const char* name_;
};

// Writes text through the journal resource of the current transaction (directly when there is none),
// then votes.
void Worker::Write(const DictionaryPtr& journal, const std::string& text, int32_t vote) {
  // A null journal raises before anything is buffered or any vote is cast.
  if (!journal) com::Raise(err::ObjectNotSet);
  auto tx = mts::CurrentTransaction();
  if (tx) {
    // The key comes from the journal's address, so every Write to the same journal within one
    // transaction shares a single enlisted resource and buffer.
    std::string key = "journal:" + std::to_string(reinterpret_cast<uintptr_t>(journal.get()));
    auto res = std::static_pointer_cast<JournalResource>(tx->FindResource(key));
    if (!res) {
      res = std::make_shared<JournalResource>(journal);
      tx->Enlist(key, res);
    }
    res->Buffer(text);
  } else {
    // Outside a transaction the entry is written immediately with the "direct:" prefix, with no
    // commit or rollback step.
    journal->Add(journal->Count(), "direct:" + text);
  }
  auto ctx = mts::GetObjectContext();
  // kNoVote and unknown values leave the context untouched; without a context no vote is cast at
  // all.
  switch (vote) {
    case kComplete:
      if (ctx) ctx->SetComplete();
      break;
    case kAbortRaise:
      // The abort vote is cast before the raise, so the transaction is doomed even when a caller
      // catches the error.
      if (ctx) ctx->SetAbort();
      com::Raise(static_cast<int32_t>(0x80040000 + 1), "", "Worker refused");
    case kAbortQuiet:
      if (ctx) ctx->SetAbort();
      break;
    default: break;
  }
}

// Creates progid through this object's context (directly without one), lets it write, then writes itself.
// A child error is swallowed when asked, so the caller's own vote decides.
void Worker::WriteWithChild(const std::string& progid, const DictionaryPtr& journal, const std::string& text,
                            int32_t childVote, int32_t ownVote, bool swallowChildError) {
  ObjectPtr child = CreateChild(progid);
  try {
    // The child writes "child:<text>" to the same journal before the root writes "root:<text>".
    CallMethod(child, "Write", {Variant(journal), Variant("child:" + text), Variant(childVote)});
  } catch (const Error&) {
    // When the error is not swallowed, this object votes abort and rethrows, so the root never
    // writes its own entry.
    if (!swallowChildError) {
      if (auto ctx = mts::GetObjectContext()) ctx->SetAbort();
      throw;
    }
  }
  Write(journal, "root:" + text, ownVote);
}

// Identity of the transaction the method runs in (0 outside one).
double Worker::TxId() {
  auto tx = mts::CurrentTransaction();
  // Outside a transaction the result is 0; inside one it is the transaction's Id as a double.
  return tx ? static_cast<double>(tx->Id()) : 0;
}

double Worker::ChildTxId(const std::string& progid) {
  ObjectPtr child = CreateChild(progid);
  // Tests compare this with TxId to see whether the child ran in its creator's transaction.
  return CallMethod(child, "TxId").ToDouble();
}

bool Worker::HasContext() { return mts::GetObjectContext() != nullptr; }

ObjectPtr NewEcho() { return std::make_shared<EchoImpl>(); }
ObjectPtr NewRequired() { return std::make_shared<Worker>("ZeqoTest.TxRequired"); }
ObjectPtr NewSupported() { return std::make_shared<Worker>("ZeqoTest.TxSupported"); }
ObjectPtr NewNotSupported() { return std::make_shared<Worker>("ZeqoTest.TxNotSupported"); }
ObjectPtr NewPlain() { return std::make_shared<Worker>("ZeqoTest.Plain"); }

// Both name tables come from the same X-macro lists as the dispatch tables, so names and slots
// stay in the same order; all four worker classes share kWorkerMembers.
const char* const kEchoMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_TEST_ECHO_MEMBERS)};
const char* const kWorkerMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_TEST_WORKER_MEMBERS)};

// Each entry pairs a progid with its transaction attribute, its factory and its member names; Echo
// and Plain carry TxAttribute::None.
const ClassEntry kClasses[] = {
    {"ZeqoTest.Echo", "Echo", mts::TxAttribute::None, &NewEcho, kEchoMembers},
    {"ZeqoTest.TxRequired", "TxRequired", mts::TxAttribute::Required, &NewRequired, kWorkerMembers},
    {"ZeqoTest.TxSupported", "TxSupported", mts::TxAttribute::Supported, &NewSupported, kWorkerMembers},
    {"ZeqoTest.TxNotSupported", "TxNotSupported", mts::TxAttribute::NotSupported, &NewNotSupported, kWorkerMembers},
    {"ZeqoTest.Plain", "Plain", mts::TxAttribute::None, &NewPlain, kWorkerMembers},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
