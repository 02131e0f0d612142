/*
 * Runs a test body as the root of its own transaction. A private class is registered under kRoot
 * with the Required attribute and created through the registry. Its Run member is then invoked by
 * name through dispatch. Run votes SetComplete when the body returns, and SetAbort followed by a
 * rethrow when it raises.
 */
#include "support/Transaction.h"

#include <memory>
#include <vector>

#include "com/Dispatch.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

namespace zeqo::test {

namespace {

constexpr const char* kRoot = "ZeqoTestSupport.TransactionRoot";

class TransactionRoot final : public com::Object {
 public:
  std::function<void()> body;
  void Run() {
    try {
      body();
    } catch (...) {
      // The abort vote is cast before the exception is rethrown, so the error still reaches the
      // caller.
      mts::GetObjectContext()->SetAbort();
      throw;
    }
    mts::GetObjectContext()->SetComplete();
  }
  const char* ClassName() const override { return kRoot; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t =
        com::DispatchBuilder<TransactionRoot>().Method("Run", &TransactionRoot::Run).Build();
    return &t;
  }
};

}  // namespace

void RunInTransaction(const std::function<void()>& body) {
  com::RegisterFactory(
      kRoot, [] { return std::make_shared<TransactionRoot>(); }, mts::TxAttribute::Required);
  // The object is created through com::CreateObject, so the Required attribute registered above
  // applies to it.
  auto root = std::static_pointer_cast<TransactionRoot>(com::CreateObject(kRoot));
  root->body = body;
  std::vector<com::Variant> none;
  // Calling Run by name through Invoke, rather than root->Run(), sends the call through the
  // dispatch path of a registered component.
  root->Invoke("Run", com::DispKind::Method, none);
}

}  // namespace zeqo::test
