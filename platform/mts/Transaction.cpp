#include "mts/Transaction.h"

#include <algorithm>
#include <atomic>

namespace mts {

namespace {
std::atomic<uint64_t> g_nextId{1};
std::atomic<uint64_t> g_committed{0};
std::atomic<uint64_t> g_rolledBack{0};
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

bool Transaction::Complete(bool commit) {
  if (!active_) return false;
  active_ = false;
  auto resources = std::move(resources_);
  auto order = std::move(order_);
  resources_.clear();
  order_.clear();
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
      throw;
    }
    ++g_committed;
    return true;
  }
  for (auto& key : order) {
    try {
      resources[key]->Rollback();
    } catch (...) {}
  }
  ++g_rolledBack;
  return false;
}

TransactionStats GetTransactionStats() { return {g_committed.load(), g_rolledBack.load()}; }

}  // namespace mts
