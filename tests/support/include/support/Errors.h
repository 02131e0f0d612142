#pragma once
// The error a call raises, for assertions on its number, source and description.
#include <cstdint>
#include <functional>

#include "com/Error.h"

namespace zeqo::test {

// The error the call raises; a call that raises nothing fails the test (and answers an empty error).
com::Error Caught(const std::function<void()>& f);
// The number of the error the call raises; 0 when it raises nothing.
int32_t ErrorOf(const std::function<void()>& f);

}  // namespace zeqo::test
