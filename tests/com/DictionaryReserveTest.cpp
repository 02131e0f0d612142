// Room reserved ahead in a dictionary changes none of its answers: order, lookups and the duplicate key.
#include <gtest/gtest.h>

#include <string>

#include "com/Dictionary.h"
#include "com/Error.h"

using namespace com;

namespace {

TEST(DictionaryReserve, KeysAddedBeforeAndAfterAreFoundInTheirOrder) {
  for (size_t room : {0, 1, 17, 100}) {
    SCOPED_TRACE("room " + std::to_string(room));
    Dictionary d;
    d.Add("FIRST", 0);
    d.Reserve(room);
    for (int i = 1; i < 40; ++i) d.Add("K" + std::to_string(i), i);
    d.Reserve(room);
    ASSERT_EQ(d.Count(), 40);
    EXPECT_EQ(d.Entries().front().key.ToString(), "FIRST");
    for (int i = 1; i < 40; ++i) {
      EXPECT_EQ(d.Entries()[static_cast<size_t>(i)].key.ToString(), "K" + std::to_string(i));
      EXPECT_EQ(d.Item("K" + std::to_string(i)).ToLong(), i);
    }
    EXPECT_FALSE(d.Exists("K40"));
    EXPECT_THROW(d.Add("FIRST", 1), com::Error);
  }
}

}  // namespace
