#pragma once
// Physical sessions pooled per connection string, and the one session a transaction uses per string.
#include <cstddef>
#include <memory>
#include <string>

#include "ConnectionString.h"
#include "Session.h"

namespace ado::detail {

// A lent session: it goes back to the pool (rolled back and clean) when its last holder lets go.
using SessionPtr = std::shared_ptr<Session>;

// A session for these settings: the one a connection of another call of this thread (the caller of a nested
// call) holds when it is idle (Session::Idle), so that a nested call reads on its caller's session, else one
// of the pool's or a new one.
SessionPtr AcquireSession(const ConnectionSettings& s, int32_t connectTimeout);

// Inside a transaction context: the transaction's session for these settings, begun and enlisted on first
// use. Outside one: nullptr.
SessionPtr TransactionSession(const ConnectionSettings& s, int32_t connectTimeout, int32_t commandTimeout);

void ClosePooled(const std::string& poolKey);  // empty: every idle session
size_t PooledCount();

}  // namespace ado::detail
