#pragma once
// What the member suites share: the class table entry of a registered class, and the walk of left-out arguments.
#include <cstdint>
#include <string>
#include <vector>

#include "com/Registry.h"

namespace members_test {

// The class table entry that a registered class's library gives for its identifier; nullptr when it gives none.
const com::ClassEntry* EntryOf(const com::RegistryEntry& e);

// What a call by name answers: 0 and no text when it returns, -1 for an exception that is no platform error.
struct Outcome {
  int32_t number = 0;
  std::string source, description;
};
Outcome Answered(const com::ObjectPtr& o, const std::string& member, com::DispKind kind,
                 std::vector<com::Variant> args);

// Calls every member of every registered class by name with failing arguments (Empty, text that is no number,
// date or object, Null) in every position before the trailing ones, and expects the call that leaves those out
// to answer as the call that passes them as Missing: the same number, source and description. Runs in the
// current folder, on the current configuration.
void ExpectLeftOutArgumentsAnswerAsMissing();

}  // namespace members_test
