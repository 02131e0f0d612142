// The four entry points of the stand-in library, over the classes its files registered.
#include "SuiteClasses.h"

namespace suite {

std::vector<com::ClassEntry>& Classes() {
  static std::vector<com::ClassEntry> classes;
  return classes;
}

}  // namespace suite

ZEQO_COMPONENT_LIBRARY(suite::Classes())
