// The runtime's random numbers and the source a test puts in their place.
#include <gtest/gtest.h>

#include <thread>

#include "com/Random.h"

namespace {

TEST(Random, ValuesLieInTheHalfOpenUnitRange) {
  com::Randomize();
  bool differ = false;
  const float first = com::Rnd();
  for (int i = 0; i < 1000; ++i) {
    const float r = com::Rnd();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    differ = differ || r != first;
  }
  EXPECT_TRUE(differ);
}

TEST(Random, ATestSourceServesEveryThreadUntilCleared) {
  com::SetRandomSource([] { return 0.5f; });
  float other = -1;
  std::thread([&] { other = com::Rnd(); }).join();
  EXPECT_EQ(other, 0.5f);
  com::Randomize();  // seeding leaves the test source in place
  EXPECT_EQ(com::Rnd(), 0.5f);
  com::SetRandomSource({});
  bool differ = false;
  for (int i = 0; i < 100 && !differ; ++i) differ = com::Rnd() != 0.5f;
  EXPECT_TRUE(differ);
}

}  // namespace
