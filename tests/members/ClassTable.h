#pragma once
// The class table entry that a registered class's library gives for its identifier; nullptr when it gives none.
#include "com/Registry.h"

namespace members_test {

const com::ClassEntry* EntryOf(const com::RegistryEntry& e);

}  // namespace members_test
