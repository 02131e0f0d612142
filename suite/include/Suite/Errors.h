#pragma once
// Errors of the stand-ins; outside the product's own range and the framework's.
#include <cstdint>

namespace suite::err {
constexpr int32_t kBase = static_cast<int32_t>(0x80045000);
// No rate of a currency is known on or before the date asked for.
constexpr int32_t NoExchangeRate = kBase + 1;
// The common database that holds a stand-in's data is not configured.
constexpr int32_t NotConfigured = kBase + 2;
}  // namespace suite::err

// The workflow stand-ins (HalvexWorkflow.*).
namespace suite::err {
// A routing action by a user who is not the document's current approver, or on a document with none.
constexpr int32_t NotCurrentRouter = kBase + 16;
}  // namespace suite::err
