// The three coupled boundaries of the motion periods and the typed-value
// clamps of their fields.

#include <gtest/gtest.h>

#include "MotionPeriods.h"

using namespace motionperiods;

namespace {

// Periods 00:00-06:00-12:00-18:00-23:59.
tagQX_MOTION_CFG periods() {
  tagQX_MOTION_CFG c{};
  const int ends[4][2] = {{6, 0}, {12, 0}, {18, 0}, {23, 59}};
  for (int k = 0; k < 4; ++k) {
    c.sensitivityInfo[k].byEndHour = int8_t(ends[k][0]);
    c.sensitivityInfo[k].byEndMinute = int8_t(ends[k][1]);
    if (k > 0) {
      c.sensitivityInfo[k].byBeginHour = int8_t(ends[k - 1][0]);
      c.sensitivityInfo[k].byBeginMinute = int8_t(ends[k - 1][1]);
    }
  }
  return c;
}

}  // namespace

TEST(MotionPeriods, BoundaryCouplingTable) {
  struct Case {
    int boundary;
    bool hour;
    int value;
    BoundaryTime b1, b2, b3;
  } cases[] = {
      {1, true, 8, {8, 0}, {12, 0}, {18, 0}},     // inside its room: alone
      {1, true, 14, {14, 0}, {14, 0}, {18, 0}},   // past 2: drags 2
      {1, true, 20, {20, 0}, {20, 0}, {20, 0}},   // past 2 and 3: drags both
      {2, true, 4, {4, 0}, {4, 0}, {18, 0}},      // below 1: pulls 1 down
      {2, true, 19, {6, 0}, {19, 0}, {19, 0}},    // past 3: drags 3
      {3, true, 10, {6, 0}, {10, 0}, {10, 0}},    // below 2: pulls 2 down
      {3, true, 3, {3, 0}, {3, 0}, {3, 0}},       // below 1 and 2: pulls both
      {1, false, 30, {6, 30}, {12, 0}, {18, 0}},  // a minute alone
      {3, false, 59, {6, 0}, {12, 0}, {18, 59}},
  };
  for (const Case& c : cases) {
    tagQX_MOTION_CFG cfg = periods();
    if (c.hour)
      setBoundaryHour(&cfg, c.boundary, c.value);
    else
      setBoundaryMinute(&cfg, c.boundary, c.value);
    EXPECT_EQ(boundary(cfg, 1), c.b1) << c.boundary << " " << c.value;
    EXPECT_EQ(boundary(cfg, 2), c.b2) << c.boundary << " " << c.value;
    EXPECT_EQ(boundary(cfg, 3), c.b3) << c.boundary << " " << c.value;
    // Each boundary is held twice: the end of one period and the beginning of the next.
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(cfg.sensitivityInfo[n].byBeginHour, cfg.sensitivityInfo[n - 1].byEndHour);
      EXPECT_EQ(cfg.sensitivityInfo[n].byBeginMinute, cfg.sensitivityInfo[n - 1].byEndMinute);
    }
    EXPECT_EQ(cfg.sensitivityInfo[0].byBeginHour, 0);
    EXPECT_EQ(cfg.sensitivityInfo[3].byEndHour, 23);
    EXPECT_EQ(cfg.sensitivityInfo[3].byEndMinute, 59);
  }
}

TEST(MotionPeriods, TypedValuesAreLimited) {
  struct Case {
    const char* text;
    std::optional<int> hour, minute;
  } cases[] = {
      {"30", 23, 30}, {"23", 23, 23}, {"7", 7, 7},     {"0", 0, 0},     {"-4", 0, 0},
      {"", 0, 0},     {"12ab", 12, 12}, {"75", 23, 59}, {" 5", std::nullopt, std::nullopt},
      {"99999999999", 23, 59},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typedHour(QString::fromUtf8(c.text)), c.hour) << c.text;
    EXPECT_EQ(typedMinute(QString::fromUtf8(c.text)), c.minute) << c.text;
  }
}
