/*
 * Binds transaction contexts to component objects and tracks which one is current on each thread,
 * driven by the runtime hooks installed below. On creation, ContextForNewObject picks or makes the
 * object's context and records the new object as its owner. Each call, by name or through
 * CallScope, pushes the context on the thread's stack and counts the owner's nesting. The end of
 * the owner's outermost call on a root context with a cast vote completes its transaction, and
 * releasing the owner completes one still active.
 */
#include "mts/ObjectContext.h"

#include <exception>
#include <vector>

#include "com/ContextHooks.h"
#include "com/Dispatch.h"
#include "com/Registry.h"

namespace mts {

namespace {

// The contexts of the calls running on this thread, innermost last.
thread_local std::vector<std::shared_ptr<ObjectContext>> t_calls;

// Every context the runtime holds was made here, by the creation hook.
ObjectContext* ContextOf(const com::Object& obj) { return static_cast<ObjectContext*>(obj.Context().get()); }

// The per-thread list is reached once in each: every access to it costs a look-up of the thread's storage.
void BeginCall(const com::Object& obj) {
  ObjectContext* ctx = ContextOf(obj);
  // A null context is pushed too, so the stack stays paired with EndCall's pop and
  // GetObjectContext reports nullptr inside such a call.
  t_calls.push_back(std::static_pointer_cast<ObjectContext>(obj.Context()));
  if (ctx) ctx->EnterCall(obj);
}

void EndCall(const com::Object& obj, int uncaughtAtEntry) {
  // Popped before completing, so code run during completion sees the caller's context as current.
  t_calls.pop_back();
  ObjectContext* ctx = ContextOf(obj);
  if (!ctx) return;
  // The count has grown only when this scope is being destroyed by an exception thrown since it
  // opened; one already in flight at entry does not count.
  const bool failing = std::uncaught_exceptions() > uncaughtAtEntry;
  bool aborted;
  try {
    aborted = ctx->LeaveCall(obj, failing);
  } catch (...) {
    // Throwing again while unwinding would end the program, so a completion error is dropped when
    // the call is already failing.
    if (failing) return;  // the call's own error wins
    throw;
  }
  // A commit vote that ended in rollback, for example after a joined object called SetAbort and
  // doomed the transaction, turns a normal return into the aborted error.
  if (aborted && !failing) com::Raise(com::err::ContextAborted);
}

com::ObjectPtr ContextForCreation(TxAttribute attr, const com::ObjectPtr& creator, const com::Object& obj) {
  auto ctx = ContextForNewObject(attr, std::static_pointer_cast<ObjectContext>(creator));
  // A context shared with the creator keeps the creator's owner; only a new context belongs to the
  // new object.
  if (ctx && ctx != creator) ctx->SetOwner(&obj);
  return ctx;
}

void Released(const com::Object* obj, com::Object& context) {
  auto& ctx = static_cast<ObjectContext&>(context);
  if (ctx.Owner() == obj) ctx.OwnerReleased();
}

// The runtime asks this layer for the context of every new object and tells it of each call and release.
const bool g_hooksInstalled = [] {
  com::ContextHooks hooks;
  hooks.create = &ContextForCreation;
  hooks.enter = &BeginCall;
  hooks.leave = &EndCall;
  hooks.release = &Released;
  com::InstallContextHooks(hooks);
  return true;
}();

}  // namespace

ObjectContext::ObjectContext(TxAttribute attr, std::shared_ptr<Transaction> tx, bool root)
    : attr_(attr), tx_(std::move(tx)), root_(root) {}

ObjectContext::~ObjectContext() = default;

com::ObjectPtr ObjectContext::CreateInstance(const std::string& progid) {
  return com::CreateObjectFrom(progid, shared_from_this());
}

void ObjectContext::SetComplete() { vote_ = Vote::Commit; }

void ObjectContext::SetAbort() {
  vote_ = Vote::Abort;
  if (tx_) tx_->Doom();
}

bool ObjectContext::IsInTransaction() const { return CurrentTransaction() != nullptr; }

std::shared_ptr<Transaction> ObjectContext::CurrentTransaction() const {
  return tx_ && tx_->IsActive() ? tx_ : nullptr;
}

const com::DispatchTable* ObjectContext::Dispatch() const {
  static const com::DispatchTable t = com::DispatchBuilder<ObjectContext>()
                                          .Method("CreateInstance", &ObjectContext::CreateInstance)
                                          .Method("SetComplete", &ObjectContext::SetComplete)
                                          .Method("SetAbort", &ObjectContext::SetAbort)
                                          .Method("EnableCommit", &ObjectContext::EnableCommit)
                                          .Method("DisableCommit", &ObjectContext::DisableCommit)
                                          .Method("IsInTransaction", &ObjectContext::IsInTransaction)
                                          .Build();
  return &t;
}

void ObjectContext::EnterCall(const com::Object& obj) {
  if (&obj != owner_) return;
  // depth_ counts nested calls of the owner, so re-entrant calls reuse one transaction; only a
  // root whose last transaction was taken by LeaveCall or OwnerReleased gets a new one.
  if (depth_++ == 0 && root_ && !tx_) tx_ = std::make_shared<Transaction>();  // a fresh transaction per root call
}

bool ObjectContext::LeaveCall(const com::Object& obj, bool) {
  if (&obj != owner_) return false;
  // Without a vote the transaction stays open across calls; the vote is spent here, so the next
  // call starts undecided.
  if (--depth_ > 0 || !root_ || vote_ == Vote::None) return false;
  Vote vote = vote_;
  vote_ = Vote::None;
  auto tx = std::move(tx_);
  tx_.reset();
  if (!tx || !tx->IsActive()) return false;
  bool committed = tx->Complete(vote == Vote::Commit);
  // Complete returns false on a doomed transaction, so only a commit vote there reports true; a
  // resource failure propagates out of Complete instead.
  return vote == Vote::Commit && !committed;
}

void ObjectContext::OwnerReleased() {
  owner_ = nullptr;
  // Only a root's active transaction is ended; errors from its completion are swallowed rather
  // than thrown out of the release hook.
  if (!root_ || !tx_ || !tx_->IsActive()) return;
  auto tx = std::move(tx_);
  tx_.reset();
  try {
    tx->Complete(vote_ != Vote::Abort);  // released without a vote: commit unless doomed
  } catch (...) {}
}

ObjectContextPtr GetObjectContext() { return t_calls.empty() ? nullptr : t_calls.back(); }

std::shared_ptr<Transaction> CurrentTransaction() {
  auto ctx = GetObjectContext();
  return ctx ? ctx->CurrentTransaction() : nullptr;
}

CallScope::CallScope(const com::Object& obj) : obj_(obj), uncaught_(std::uncaught_exceptions()) { BeginCall(obj); }

CallScope::~CallScope() noexcept(false) { EndCall(obj_, uncaught_); }

std::shared_ptr<ObjectContext> ContextForNewObject(TxAttribute attr, const ObjectContextPtr& creator) {
  // Only an active transaction of the creator is inherited.
  std::shared_ptr<Transaction> tx = creator ? creator->CurrentTransaction() : nullptr;
  switch (attr) {
    case TxAttribute::None: return creator;  // an unconfigured class lives in its creator's context
    case TxAttribute::NotSupported: return std::make_shared<ObjectContext>(attr, nullptr, false);
    case TxAttribute::Supported: return std::make_shared<ObjectContext>(attr, tx, false);
    case TxAttribute::Required:
      if (tx) return std::make_shared<ObjectContext>(attr, tx, false);
      // No transaction to join: the new context is a root owning a fresh transaction, ended by its
      // owner's calls or release.
      return std::make_shared<ObjectContext>(attr, std::make_shared<Transaction>(), true);
  }
  return nullptr;
}

}  // namespace mts
