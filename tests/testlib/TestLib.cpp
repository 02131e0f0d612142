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
  Variant Echo(const Variant& v) override {
    ZEQO_CALL_SCOPE;
    return v;
  }
  std::string TypeOf(const Variant& v) override { return com::TypeName(v.Type()); }
  std::string Optional(const std::string& a, const Variant& b) override {
    return b.IsMissing() ? "missing" : a + b.ToString();
  }
  void ReplaceDict(Variant& io_oDic) override {
    int32_t old = -1;
    if (io_oDic.IsObject())
      if (auto d = std::dynamic_pointer_cast<Dictionary>(io_oDic.Obj())) old = d->Count();
    auto fresh = Dictionary::New();
    fresh->Add("replaced", true);
    fresh->Add("old", old);
    io_oDic = Variant(fresh);
  }
  int32_t AddLong(int32_t a, int32_t b) override {
    ZEQO_CALL_SCOPE;
    int64_t r = static_cast<int64_t>(a) + b;
    if (r < INT32_MIN || r > INT32_MAX) com::Raise(err::Overflow);
    return static_cast<int32_t>(r);
  }
  void Twice(int32_t& io_lValue) override { io_lValue = Variant(static_cast<int64_t>(io_lValue) * 2).ToLong(); }
  ObjectPtr MakeObject() override { return com::CreateObject("ZeqoTest.Echo"); }
  void Raise(int32_t number, const std::string& description) override {
    com::Raise(number, "ZeqoTest.Echo.Raise", description);
  }
  std::string GetName() override { return name_; }
  void PutName(const std::string& name) override { name_ = name; }
  Variant GetItem(const Variant& key) override { return items_->Item(key); }
  void PutItem(const Variant& key, const Variant& value) override { items_->SetItem(key, value); }

  const char* ClassName() const override { return "ZeqoTest.Echo"; }
  const DispatchTable* Dispatch() const override {
    static const DispatchTable t = DispatchBuilder<EchoImpl>()
                                       .Method("Echo", &EchoImpl::Echo)
                                       .Method("TypeOf", &EchoImpl::TypeOf)
                                       .Method("Optional", &EchoImpl::Optional)
                                       .Method("ReplaceDict", &EchoImpl::ReplaceDict)
                                       .Method("AddLong", &EchoImpl::AddLong)
                                       .Method("Twice", &EchoImpl::Twice)
                                       .Method("MakeObject", &EchoImpl::MakeObject)
                                       .Method("Raise", &EchoImpl::Raise)
                                       .Get("Name", &EchoImpl::GetName)
                                       .Put("Name", &EchoImpl::PutName)
                                       .Get("Item", &EchoImpl::GetItem)
                                       .Put("Item", &EchoImpl::PutItem)
                                       .Build();
    return &t;
  }

 private:
  std::string name_;
  DictionaryPtr items_ = Dictionary::New();
};

// Writes into a caller's dictionary when the transaction ends: "committed:<text>" or "rolledback:<text>".
class JournalResource final : public mts::IResource {
 public:
  explicit JournalResource(DictionaryPtr journal) : journal_(std::move(journal)) {}
  void Buffer(const std::string& text) { pending_.push_back(text); }
  void Commit() override { Flush("committed:"); }
  void Rollback() override { Flush("rolledback:"); }

 private:
  void Flush(const std::string& prefix) {
    for (auto& t : pending_) journal_->Add(journal_->Count(), prefix + t);
    pending_.clear();
  }
  DictionaryPtr journal_;
  std::vector<std::string> pending_;
};

enum Vote { kNoVote = 0, kComplete = 1, kAbortRaise = 2, kAbortQuiet = 3 };

class Worker final : public Object {
 public:
  explicit Worker(const char* name) : name_(name) {}

  // Writes text through the journal resource of the current transaction (directly when there is none),
  // then votes.
  void Write(const DictionaryPtr& journal, const std::string& text, int32_t vote) {
    if (!journal) com::Raise(err::ObjectNotSet);
    auto tx = mts::CurrentTransaction();
    if (tx) {
      std::string key = "journal:" + std::to_string(reinterpret_cast<uintptr_t>(journal.get()));
      auto res = std::static_pointer_cast<JournalResource>(tx->FindResource(key));
      if (!res) {
        res = std::make_shared<JournalResource>(journal);
        tx->Enlist(key, res);
      }
      res->Buffer(text);
    } else {
      journal->Add(journal->Count(), "direct:" + text);
    }
    auto ctx = mts::GetObjectContext();
    switch (vote) {
      case kComplete:
        if (ctx) ctx->SetComplete();
        break;
      case kAbortRaise:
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
  void WriteWithChild(const std::string& progid, const DictionaryPtr& journal, const std::string& text,
                      int32_t childVote, int32_t ownVote, bool swallowChildError) {
    ObjectPtr child = CreateChild(progid);
    try {
      CallMethod(child, "Write", {Variant(journal), Variant("child:" + text), Variant(childVote)});
    } catch (const Error&) {
      if (!swallowChildError) {
        if (auto ctx = mts::GetObjectContext()) ctx->SetAbort();
        throw;
      }
    }
    Write(journal, "root:" + text, ownVote);
  }

  // Identity of the transaction the method runs in (0 outside one).
  double TxId() {
    auto tx = mts::CurrentTransaction();
    return tx ? static_cast<double>(tx->Id()) : 0;
  }

  double ChildTxId(const std::string& progid) {
    ObjectPtr child = CreateChild(progid);
    return CallMethod(child, "TxId").ToDouble();
  }

  bool HasContext() { return mts::GetObjectContext() != nullptr; }

  const char* ClassName() const override { return name_; }
  const DispatchTable* Dispatch() const override {
    static const DispatchTable t = DispatchBuilder<Worker>()
                                       .Method("Write", &Worker::Write)
                                       .Method("WriteWithChild", &Worker::WriteWithChild)
                                       .Method("TxId", &Worker::TxId)
                                       .Method("ChildTxId", &Worker::ChildTxId)
                                       .Method("HasContext", &Worker::HasContext)
                                       .Build();
    return &t;
  }

 private:
  static ObjectPtr CreateChild(const std::string& progid) {
    auto ctx = mts::GetObjectContext();
    return ctx ? ctx->CreateInstance(progid) : com::CreateObject(progid);
  }
  const char* name_;
};

ObjectPtr NewEcho() { return std::make_shared<EchoImpl>(); }
ObjectPtr NewRequired() { return std::make_shared<Worker>("ZeqoTest.TxRequired"); }
ObjectPtr NewSupported() { return std::make_shared<Worker>("ZeqoTest.TxSupported"); }
ObjectPtr NewNotSupported() { return std::make_shared<Worker>("ZeqoTest.TxNotSupported"); }
ObjectPtr NewPlain() { return std::make_shared<Worker>("ZeqoTest.Plain"); }

const ClassEntry kClasses[] = {
    {"ZeqoTest.Echo", "Echo", mts::TxAttribute::None, &NewEcho},
    {"ZeqoTest.TxRequired", "TxRequired", mts::TxAttribute::Required, &NewRequired},
    {"ZeqoTest.TxSupported", "TxSupported", mts::TxAttribute::Supported, &NewSupported},
    {"ZeqoTest.TxNotSupported", "TxNotSupported", mts::TxAttribute::NotSupported, &NewNotSupported},
    {"ZeqoTest.Plain", "Plain", mts::TxAttribute::None, &NewPlain},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
