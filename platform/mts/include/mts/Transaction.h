#pragma once
// Transactions of the component transaction server. Resources (database sessions) enlist under a key and
// are told to commit or roll back when the root's transaction completes.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com/TxAttribute.h"  // TxAttribute, by its old name mts::TxAttribute

namespace mts {

// A resource commits in one phase (Commit), or in two: Prepare answers true when the resource has made its work
// durable so that Commit cannot fail afterwards.
class IResource {
 public:
  virtual ~IResource();
  virtual bool Prepare() { return false; }
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
};

class Transaction {
 public:
  Transaction();
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  uint64_t Id() const { return id_; }
  bool IsActive() const { return active_; }
  bool IsDoomed() const { return doomed_; }
  void Doom() { doomed_ = true; }

  // The resource enlisted under key, or nullptr.
  std::shared_ptr<IResource> FindResource(const std::string& key) const;
  void Enlist(const std::string& key, std::shared_ptr<IResource> resource);

  // Tells f the outcome (true: committed) once every resource has committed or rolled back, for effects
  // outside the resources that must follow it. Handlers run in the order given; one that throws does not
  // stop the others and its error is dropped. On an ended transaction f runs at once.
  void OnOutcome(std::function<void(bool committed)> f);

  // Ends the transaction: commit when asked and not doomed, else roll back. Returns true when committed.
  // Every resource prepares first; then those that commit in one phase commit in order (the first of them
  // decides), then the prepared ones. A resource that fails to prepare or to commit makes the others that have
  // not committed roll back; the failure is rethrown. The data layer enlists one resource for all its sessions
  // and makes their commit one; two resources that commit in one phase only are not atomic together.
  bool Complete(bool commit);

 private:
  uint64_t id_;
  bool active_ = true;
  bool doomed_ = false;
  bool committed_ = false;
  std::vector<std::function<void(bool)>> outcome_;
  std::map<std::string, std::shared_ptr<IResource>> resources_;
  std::vector<std::string> order_;
};

// How many transactions completed with commit and with rollback in this process (for tests).
struct TransactionStats {
  uint64_t committed = 0;
  uint64_t rolledBack = 0;
};
TransactionStats GetTransactionStats();

}  // namespace mts
