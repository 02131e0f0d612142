#pragma once
// The runtime's random numbers: single-precision values 0 <= r < 1, from a generator of each thread that
// Randomize seeds from the clock. A test replaces the generator of the whole process with SetRandomSource.
#include <functional>

namespace com {

// The next value of the thread's generator (seeded from the clock on first use), or of the test's source.
float Rnd();
// Seeds the thread's generator from the clock.
void Randomize();

// Every following Rnd of the process, on any thread, answers source() until an empty function restores the
// generators. For tests only: product code never sets it.
void SetRandomSource(std::function<float()> source);

}  // namespace com
