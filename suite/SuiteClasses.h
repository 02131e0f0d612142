#pragma once
// The class table of the stand-in library, filled by each class's own file at load time:
//   const suite::ClassRegistration kRegistration{{"VylCommon.Currency", "Currency", mts::TxAttribute::None, &New}};
#include <vector>

#include "com/Registry.h"

namespace suite {

std::vector<com::ClassEntry>& Classes();

struct ClassRegistration {
  explicit ClassRegistration(const com::ClassEntry& entry) { Classes().push_back(entry); }
};

}  // namespace suite
