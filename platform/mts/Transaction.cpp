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
  if (!resources_.count(key)) order_.push_back(key);
  resources_[key] = std::move(resource);
}

void Transaction::OnOutcome(std::function<void(bool committed)> f) {
  if (!f) return;
  if (!active_) {
    std::vector<std::function<void(bool)>> now{std::move(f)};
    Tell(now, committed_);
    return;
  }
  outcome_.push_back(std::move(f));
}

bool Transaction::Complete(bool commit) {
  if (!active_) return false;
  active_ = false;
  auto resources = std::move(resources_);
  auto order = std::move(order_);
  auto outcome = std::move(outcome_);
  resources_.clear();
  order_.clear();
  outcome_.clear();
  if (commit && !doomed_) {
    size_t i = 0;
    try {
      for (; i < order.size(); ++i) resources[order[i]]->Commit();
    } catch (...) {
      for (size_t k = i + 1; k < order.size(); ++k) {
        try {
          resources[order[k]]->Rollback();
        } catch (...) {}
      }
      ++g_rolledBack;
      Tell(outcome, false);
      throw;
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
