#pragma once
// An installation for one test on one engine: the product schema in a fresh database, a configuration whose
// "Maldra" (and "Tircom") connection points at it, a site file for the directory, and a private registry
// with the framework library.
#include <string>

#include "com/Object.h"
#include "support/TestDatabase.h"

namespace zeqo::test {

class LibTest : public DatabaseTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
};

}  // namespace zeqo::test
