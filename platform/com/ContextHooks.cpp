#include "com/ContextHooks.h"

#include <atomic>
#include <exception>

namespace com {

namespace {
ContextHooks g_hooks;  // constant-initialised: empty until a layer installs its own
std::atomic<uint64_t> g_calls{0};
thread_local int t_depth = 0;
thread_local uint64_t t_outermost = 0;
}  // namespace

uint64_t OutermostCall() { return t_outermost; }

void InstallContextHooks(const ContextHooks& hooks) { g_hooks = hooks; }

const ContextHooks& InstalledContextHooks() { return g_hooks; }

CallScope::CallScope(const Object& obj)
    : obj_(obj), leave_(g_hooks.enter ? g_hooks.leave : nullptr), uncaught_(std::uncaught_exceptions()) {
  if (g_hooks.enter) g_hooks.enter(obj);
  if (t_depth++ == 0) t_outermost = ++g_calls;  // after the hook: a failed entry opens no call
}

CallScope::~CallScope() noexcept(false) {
  if (--t_depth == 0) t_outermost = 0;
  if (leave_) leave_(obj_, uncaught_);
}

}  // namespace com
