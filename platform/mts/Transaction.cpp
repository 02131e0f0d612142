/*
 * Completes a transaction over its enlisted resources in two phases and reports the outcome to
 * registered handlers. Enlist keeps first-enlistment order. Complete prepares every resource,
 * commits the one-phase ones, then the prepared ones, and rolls back on a doom, an abort vote or a
 * failure. Process-wide counters record each outcome.
 */
#include "mts/Transaction.h"

#include <algorithm>
#include <atomic>

namespace mts {

namespace {
std::atomic<uint64_t> g_nextId{1};
std::atomic<uint64_t> g_committed{0};
std::atomic<uint64_t> g_rolledBack{0};

void Tell(std::vector<std::function<void(bool)>>& handlers, bool committed) noexcept {
  for (auto& f : handlers) {
    try {
      f(committed);
    } catch (...) {}
  }
}
}  // namespace

IResource::~IResource() = default;

Transaction::Transaction() : id_(g_nextId++) {}

Transaction::~Transaction() {
  if (active_) {
    try {
      Complete(false);
    } catch (...) {}
  }
}

std::shared_ptr<IResource> Transaction::FindResource(const std::string& key) const {
  auto it = resources_.find(key);
  return it == resources_.end() ? nullptr : it->second;
}

void Transaction::Enlist(const std::string& key, std::shared_ptr<IResource> resource) {
  // Enlisting a key again replaces its resource but keeps its first position.
  if (!resources_.count(key)) order_.push_back(key);
  resources_[key] = std::move(resource);
}

void Transaction::OnOutcome(std::function<void(bool committed)> f) {
  if (!f) return;
  // After completion, f runs at once with the stored outcome.
  if (!active_) {
    std::vector<std::function<void(bool)>> now{std::move(f)};
    Tell(now, committed_);
    return;
  }
  outcome_.push_back(std::move(f));
}

bool Transaction::Complete(bool commit) {
  if (!active_) return false;
  // Cleared first and the lists moved out, so a second Complete returns false and nothing enlisted
  // during completion is touched.
  active_ = false;
  auto resources = std::move(resources_);
  auto order = std::move(order_);
  auto outcome = std::move(outcome_);
  resources_.clear();
  order_.clear();
  outcome_.clear();
  if (commit && !doomed_) {
    std::vector<bool> prepared(order.size(), false);
    size_t i = 0;
    bool preparing = true;
    try {
      // Prepare returning false marks a one-phase resource, committed in the next loop; one that
      // throws leaves its slot false.
      for (; i < order.size(); ++i) prepared[i] = resources[order[i]]->Prepare();
      preparing = false;
      for (i = 0; i < order.size(); ++i)
        if (!prepared[i]) resources[order[i]]->Commit();
    } catch (...) {
      // In the prepare phase every resource rolls back; in the commit phase those not committed yet do.
      for (size_t k = 0; k < order.size(); ++k) {
        // Example: order A, B, C. If Prepare throws at B, all three roll back. If B's Commit
        // throws with A one-phase, A stays committed, B is skipped, and C and any prepared
        // resource roll back.
        if (!preparing && (k == i || (k < i && !prepared[k]))) continue;  // committed, or failed its commit
        try {
          resources[order[k]]->Rollback();
        } catch (...) {}
      }
      ++g_rolledBack;
      Tell(outcome, false);
      throw;
    }
    for (i = 0; i < order.size(); ++i) {
      if (!prepared[i]) continue;
      try {
        resources[order[i]]->Commit();
      } catch (...) {}  // prepared: what is left of its commit is its own to finish
    }
    ++g_committed;
    committed_ = true;
    Tell(outcome, true);
    return true;
  }
  for (auto& key : order) {
    try {
      resources[key]->Rollback();
    } catch (...) {}
  }
  ++g_rolledBack;
  Tell(outcome, false);
  return false;
}

TransactionStats GetTransactionStats() { return {g_committed.load(), g_rolledBack.load()}; }

}  // namespace mts
