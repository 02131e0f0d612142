#include "com/ContextHooks.h"

#include <exception>

namespace com {

namespace {
ContextHooks g_hooks;  // constant-initialised: empty until a layer installs its own
}  // namespace

void InstallContextHooks(const ContextHooks& hooks) { g_hooks = hooks; }

const ContextHooks& InstalledContextHooks() { return g_hooks; }

CallScope::CallScope(const Object& obj)
    : obj_(obj), leave_(g_hooks.enter ? g_hooks.leave : nullptr), uncaught_(std::uncaught_exceptions()) {
  if (g_hooks.enter) g_hooks.enter(obj);
}

CallScope::~CallScope() noexcept(false) {
  if (leave_) leave_(obj_, uncaught_);
}

}  // namespace com
