#pragma once
// The root of a transaction of its own for a test or a bench, as a component's member with a required
// transaction runs: it votes commit when the body returns and abort when it raises (the error goes on).
#include <functional>

namespace zeqo::test {

void RunInTransaction(const std::function<void()>& body);

}  // namespace zeqo::test
