#include "oscl/ReceiveDataCounter.h"

#include <gtest/gtest.h>

TEST(ReceiveDataCounter, AveragesBitsPerSecondOverFourSeconds) {
  int64_t now = 100;
  ReceiveDataCounter counter([&] { return now; });
  gReceivedBytes += 1000;
  counter.tick();  // same second: nothing yet
  EXPECT_EQ(gReceiveBitrate.load(), 0u);
  now = 101;
  counter.tick();
  EXPECT_EQ(gReceiveBitrate.load(), 2000u);  // 1000 B/s in one of four slots: 8000 / 4
  EXPECT_EQ(gReceivedBytes.load(), 0u);
  gReceivedBytes += 4000;
  now = 103;  // two seconds passed: 2000 B/s
  counter.tick();
  EXPECT_EQ(gReceiveBitrate.load(), 2u * (1000 + 2000));
  for (int i = 0; i < 4; ++i) {
    ++now;
    counter.tick();
  }
  EXPECT_EQ(gReceiveBitrate.load(), 0u);  // the old seconds left the ring
}
