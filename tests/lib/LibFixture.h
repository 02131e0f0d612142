#pragma once
// The installation of a shared-library test on one engine: the shared installation fixture with the common
// database's tables and a client cursor location.
#include "support/Errors.h"
#include "support/Installation.h"

namespace zeqo::test {

class LibTest : public InstallationTest {
 protected:
  DatabaseSettings Settings() const override { return {30, 15, 3, ""}; }
  bool WithCommonSchema() const override { return true; }
};

}  // namespace zeqo::test
