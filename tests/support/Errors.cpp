/*
 * Runs a callable and catches a com::Error. Caught returns the error or records a failure; ErrorOf
 * returns its number, or 0.
 */
#include "support/Errors.h"

#include <gtest/gtest.h>

namespace zeqo::test {

com::Error Caught(const std::function<void()>& f) {
  try {
    f();
  } catch (const com::Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return com::Error();
}

int32_t ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const com::Error& e) {
    return e.Number();
  }
  return 0;
}

}  // namespace zeqo::test
