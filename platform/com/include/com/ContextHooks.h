#pragma once
// The part a transaction layer takes in the life of every object. The runtime knows no contexts: the layer that
// gives objects one (platform/mts) installs these hooks once, when it loads, and the runtime calls them at
// creation, around each call by name and at release. With none installed (the value and dispatch layer alone)
// objects have no context and a call opens no scope.
#include <cstdint>

#include "com/Object.h"
#include "com/TxAttribute.h"

namespace com {

struct ContextHooks {
  // The context of a new object of a class with the given attribute, created from the creator's context
  // (nullptr: created directly); nullptr gives the object none.
  ObjectPtr (*create)(TxAttribute attribute, const ObjectPtr& creator, const Object& object) = nullptr;
  // A call of the object begins.
  void (*enter)(const Object& object) = nullptr;
  // The call ends. It fails (an error leaves it) when std::uncaught_exceptions() is now above uncaughtAtEntry,
  // which the hook asks only when it needs to; it may raise only when the call does not fail (the call's own
  // error wins).
  void (*leave)(const Object& object, int uncaughtAtEntry) = nullptr;
  // The object holding the context is being destroyed.
  void (*release)(const Object* object, Object& context) = nullptr;
};

// Replaces the installed hooks (an empty set removes them). Installed once at load, before any object exists.
void InstallContextHooks(const ContextHooks& hooks);
const ContextHooks& InstalledContextHooks();

// The number of the outermost call by name now running on this thread (every outermost call gets a new one), 0
// outside any. Caches of files (the registry, the configuration) check a file once per such call, so that one
// call sees one state of it.
uint64_t OutermostCall();

// One call of an object, between the enter and leave hooks.
class CallScope {
 public:
  explicit CallScope(const Object& obj);
  ~CallScope() noexcept(false);
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  const Object& obj_;
  void (*leave_)(const Object&, int);
  int uncaught_;
};

}  // namespace com
