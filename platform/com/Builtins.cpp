// Classes of the platform itself, creatable by identifier like any component.
#include "com/Dictionary.h"
#include "com/Registry.h"

namespace {
const bool registered = [] {
  com::RegisterFactory("Scripting.Dictionary", [] { return std::make_shared<com::Dictionary>(); });
  return true;
}();
}  // namespace
