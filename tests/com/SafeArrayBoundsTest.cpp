// Array bounds at the edges of 32 bits: refused when the array is made, never wrapped.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "com/Error.h"
#include "com/SafeArray.h"

using com::SafeArray;

namespace {

// Returns 0 when no com::Error is thrown, so a case that unexpectedly succeeds shows up as 0
// against the expected number.
int32_t ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const com::Error& e) {
    return e.Number();
  }
  return 0;
}

TEST(SafeArrayBounds, BoundsThatDoNotFitAreRefusedWhenTheArrayIsMade) {
  // The braced pairs give each dimension's lower bound and element count: {INT32_MAX, 2} would
  // have an upper bound of INT32_MAX + 1.
  struct Case {
    const char* what;
    std::function<void()> make;
    int32_t error;
  } cases[] = {
      {"upper bound past 32 bits", [] { SafeArray({{INT32_MAX, 2}}); }, 9},
      {"upper bound at the 32-bit limit", [] { SafeArray({{INT32_MAX, 1}}); }, 9},
      {"upper bound below 32 bits", [] { SafeArray({{INT32_MIN, 0}}); }, 9},
      {"negative count", [] { SafeArray({{0, -1}}); }, 9},
      {"vector over the whole range", [] { SafeArray::Vector(INT32_MIN, INT32_MAX); }, 9},
      {"vector with a count past 32 bits", [] { SafeArray::Vector(-2, INT32_MAX - 1); }, 9},
      {"vector up to the limit", [] { SafeArray::Vector(INT32_MAX - 1, INT32_MAX); }, 9},
      {"matrix with a negative count", [] { SafeArray::Matrix(-1, 2); }, 9},
      // 2^64 elements would wrap to none; 2^60 would ask for more than memory.
      {"element count that wraps", [] { SafeArray({{0, 65536}, {0, 65536}, {0, 65536}, {0, 65536}}); }, 7},
      {"element count past memory", [] { SafeArray({{0, 1 << 20}, {0, 1 << 20}, {0, 1 << 20}}); }, 7},
      {"redim past the limit",
       [] {
         SafeArray a = SafeArray::Vector(-5, 0);
         // The new upper bound INT32_MAX is past kMaxUBound and is refused with 9, as at creation.
         a.RedimPreserve(INT32_MAX);
       },
       9},
      {"redim to a count past 32 bits",
       [] {
         SafeArray a = SafeArray::Vector(INT32_MIN, INT32_MIN);
         // From INT32_MIN to INT32_MAX - 1 is 2^32 - 1 elements, more than a 32-bit count holds.
         a.RedimPreserve(INT32_MAX - 1);
       },
       9},
      {"redim of a matrix past memory",
       [] {
         SafeArray a({{0, 1 << 20}, {0, 1 << 20}, {0, 0}});
         // The new bound is in range, so the failure is 7 for the size of the whole array, not 9.
         a.RedimPreserve((1 << 20) - 1);
       },
       7},
  };
  for (auto& c : cases) EXPECT_EQ(ErrorOf(c.make), c.error) << c.what;
}

TEST(SafeArrayBounds, TheHighestBoundsStillWork) {
  // Lower bound kMaxUBound with one element places the single element at INT32_MAX - 1.
  SafeArray a({{SafeArray::kMaxUBound, 1}});
  EXPECT_EQ(a.UBound(), INT32_MAX - 1);
  a.At(INT32_MAX - 1) = com::Variant(7);
  EXPECT_EQ(a.At(INT32_MAX - 1).ToLong(), 7);
  // Indexing one past the upper bound fails with 9 instead of wrapping.
  EXPECT_EQ(ErrorOf([&] { a.At(INT32_MAX); }), 9);
  // The lowest bounds are accepted as well: INT32_MIN to INT32_MIN + 1 holds 2 elements.
  SafeArray low = SafeArray::Vector(INT32_MIN, INT32_MIN + 1);
  EXPECT_EQ(low.LBound(), INT32_MIN);
  EXPECT_EQ(low.UBound(), INT32_MIN + 1);
  EXPECT_EQ(low.Size(), 2u);
  low.RedimPreserve(INT32_MIN);
  EXPECT_EQ(low.Size(), 1u);
  // A failed redim leaves the array as it was.
  EXPECT_EQ(ErrorOf([&] { low.RedimPreserve(INT32_MAX); }), 9);
  EXPECT_EQ(low.UBound(), INT32_MIN);
  EXPECT_EQ(low.Size(), 1u);
}

}  // namespace
