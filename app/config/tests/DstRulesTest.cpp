// The daylight-saving page's list mapping and the time of day of its
// pickers.
#include <gtest/gtest.h>

#include "DstRules.h"

namespace {

// The item is the value less the first value, so 12 in a list of 12 that starts at 1 is item 11;
// values outside the list give -1.
TEST(DstRules, ListItemsForDeviceValues) {
  EXPECT_EQ(dstrules::itemForValue(1, 1, 2), 0);
  EXPECT_EQ(dstrules::itemForValue(2, 1, 2), 1);
  EXPECT_EQ(dstrules::itemForValue(3, 1, 2), -1);
  EXPECT_EQ(dstrules::itemForValue(60, 1, 2), -1);
  EXPECT_EQ(dstrules::itemForValue(12, 1, 12), 11);
  EXPECT_EQ(dstrules::itemForValue(0, 1, 12), -1);
  EXPECT_EQ(dstrules::itemForValue(3, 0, 7), 3);  // Wednesday
  EXPECT_EQ(dstrules::itemForValue(-1, 0, 7), -1);
  // Taking 1 from INT32_MIN overflows a 32-bit int, so the lower bound has to hold here as well.
  EXPECT_EQ(dstrules::itemForValue(INT32_MIN, 1, 5), -1);
}

TEST(DstRules, TimesOfDay) {
  EXPECT_EQ(dstrules::timeOfDay(23, 59, 59), QTime(23, 59, 59));
  EXPECT_EQ(dstrules::timeOfDay(2, 0, 0), QTime(2, 0, 0));
  EXPECT_FALSE(dstrules::timeOfDay(24, 0, 0));
  EXPECT_FALSE(dstrules::timeOfDay(-1, 0, 0));
}

}  // namespace
