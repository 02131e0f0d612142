// The most-recently-used cache: what a lookup keeps, what the bound pushes out, and what is let go when.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MruCache.h"

namespace {

using ado::detail::MruCache;

struct Cache {
  std::vector<std::string> evicted;  // "key=value" as each value left
  MruCache<int> c{2, [this](const std::string& k, int& v) { evicted.push_back(k + "=" + std::to_string(v)); }};
};

TEST(MruCache, TheBoundPushesOutTheLeastRecentlyUsed) {
  Cache t;
  t.c.Put("a", 1);
  t.c.Put("b", 2);
  ASSERT_NE(t.c.Find("a"), nullptr);  // a is now the most recent
  t.c.Put("c", 3);
  EXPECT_EQ(t.evicted, std::vector<std::string>{"b=2"});
  EXPECT_EQ(t.c.Find("b"), nullptr);
  ASSERT_NE(t.c.Find("a"), nullptr);
  EXPECT_EQ(*t.c.Find("c"), 3);
  EXPECT_EQ(t.c.size(), 2u);
}

TEST(MruCache, AValueLeavesThroughTheCallbackWhenReplacedErasedOrCleared) {
  Cache t;
  t.c.Put("a", 1);
  t.c.Put("a", 10);  // replaced: the old value goes, the key stays once
  EXPECT_EQ(*t.c.Find("a"), 10);
  t.c.Put("b", 2);
  EXPECT_TRUE(t.c.Erase("a"));
  EXPECT_FALSE(t.c.Erase("a"));
  t.c.Put("c", 3);
  t.c.Clear(false);  // what they held is gone already: nothing let go
  EXPECT_TRUE(t.c.empty());
  t.c.Put("d", 4);
  t.c.Clear();
  EXPECT_EQ(t.evicted, (std::vector<std::string>{"a=1", "a=10", "d=4"}));
  EXPECT_EQ(t.c.Find("d"), nullptr);
}

}  // namespace
