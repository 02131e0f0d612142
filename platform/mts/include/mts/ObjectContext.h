#pragma once
// Object contexts: each configured object gets one at creation; a method that runs asks for the context of
// the object it belongs to. Contexts and the call stack are per thread (apartment threading).
#include <memory>
#include <string_view>

#include "com/Object.h"
#include "mts/Transaction.h"

namespace mts {

enum class Vote { None, Commit, Abort };

class ObjectContext : public com::Object {
 public:
  ObjectContext(TxAttribute attr, std::shared_ptr<Transaction> tx, bool root);
  ~ObjectContext() override;

  // Creates a class in this context's activity: a class requiring a transaction joins this one (or starts
  // its own), a supported class joins when there is one, a not-supported class runs outside, an
  // unconfigured class shares this context.
  com::ObjectPtr CreateInstance(const std::string& progid);
  void SetComplete();
  void SetAbort();
  void EnableCommit() { vote_ = Vote::None; }
  void DisableCommit() { vote_ = Vote::None; }
  bool IsInTransaction() const;
  // The active transaction of the context, or nullptr.
  std::shared_ptr<Transaction> CurrentTransaction() const;

  TxAttribute Attribute() const { return attr_; }
  bool IsRoot() const { return root_; }
  Vote CurrentVote() const { return vote_; }

  const char* ClassName() const override { return "ObjectContext"; }
  const com::DispatchTable* Dispatch() const override;

  // Runtime hooks.
  void SetOwner(const com::Object* owner) { owner_ = owner; }
  const com::Object* Owner() const { return owner_; }
  void EnterCall(const com::Object& obj);
  // Returns true when the root's transaction ended on this call with a commit vote that could not commit.
  bool LeaveCall(const com::Object& obj, bool failing);
  void OwnerReleased();

 private:
  void Finish();
  TxAttribute attr_;
  std::shared_ptr<Transaction> tx_;
  bool root_;
  Vote vote_ = Vote::None;
  int depth_ = 0;
  const com::Object* owner_ = nullptr;
};
using ObjectContextPtr = std::shared_ptr<ObjectContext>;

// The context of the method now running on this thread, or nullptr outside the transaction server.
ObjectContextPtr GetObjectContext();
// The active transaction of the method now running, or nullptr.
std::shared_ptr<Transaction> CurrentTransaction();

// Marks a method call of obj: while it lasts, obj's context is the current one. When a root's call ends
// with its vote cast, the root's transaction completes; a commit vote in a doomed transaction then fails
// the call with the platform's "transaction aborted" error. A call by name opens the same scope through the
// runtime's hooks (com/ContextHooks.h), which this layer installs when it loads.
class CallScope {
 public:
  explicit CallScope(const com::Object& obj);
  ~CallScope() noexcept(false);
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  const com::Object& obj_;
  int uncaught_;
};

// Opens the call scope of the current object in a member function of a component class.
#define ZEQO_CALL_SCOPE ::mts::CallScope zeqoCallScope_(*this)

// The context of a new object of a class with attribute attr, created by creator (nullptr: created directly);
// the runtime's creation hook asks it.
std::shared_ptr<ObjectContext> ContextForNewObject(TxAttribute attr, const ObjectContextPtr& creator);

}  // namespace mts
