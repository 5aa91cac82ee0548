/*
 * Checks that integers are stored low byte first and read back unchanged, and that text copies
 * respect both buffer sizes.
 */
#include "util/ByteOrder.h"

#include <gtest/gtest.h>

TEST(ByteOrder, RoundTripsLittleEndian) {
  uint8_t b[8] = {};
  qx::putLE32(b, 0x0ABCDEF0u);
  // 0x0ABCDEF0 is laid out as F0 DE BC 0A.
  EXPECT_EQ(b[0], 0xF0);
  EXPECT_EQ(b[3], 0x0A);
  EXPECT_EQ(qx::getLE32(b), 0x0ABCDEF0u);
  qx::putLE64(b, 0x1122334455667788ull);
  EXPECT_EQ(qx::getLE64(b), 0x1122334455667788ull);
  qx::putLE16(b, 0xBEEF);
  EXPECT_EQ(qx::getLE16(b), 0xBEEF);
}

TEST(ByteOrder, FixedTextStaysWithinBothSizes) {
  const uint8_t noNul[4] = {'a', 'b', 'c', 'd'};
  char out[8];
  qx::copyFixedText(out, sizeof out, noNul, sizeof noNul);
  EXPECT_STREQ(out, "abcd");
  char small[3];
  // Three bytes hold two characters and the NUL, so "abcd" becomes "ab".
  qx::copyFixedText(small, sizeof small, noNul, sizeof noNul);
  EXPECT_STREQ(small, "ab");
  const uint8_t withNul[4] = {'x', 0, 'y', 'z'};
  qx::copyFixedText(out, sizeof out, withNul, sizeof withNul);
  EXPECT_STREQ(out, "x");
}
