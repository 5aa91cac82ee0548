#include "Body/GbText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Two Chinese characters, in GB18030 and in UTF-8.
const std::string kGb = "\xD6\xD0\xCE\xC4";
const std::string kUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
// An emoji: four bytes in GB18030 and in UTF-8.
const std::string kGb4 = "\x94\x39\xFC\x36";
const std::string kUtf8E = "\xF0\x9F\x98\x80";

TEST(GbText, ConvertsWithinTheField) {
  char field[8] = {};
  std::memcpy(field, kGb.data(), kGb.size());
  field[4] = 'A';
  field[5] = 'B';
  field[6] = 'C';
  field[7] = 'D';  // no NUL: the read stops at the field's end
  std::string out;
  ASSERT_TRUE(qx_gb18030_to_utf8(field, sizeof field, &out));
  EXPECT_EQ(out, kUtf8 + "ABCD");

  char dst[16];
  ASSERT_EQ(qx_gb18030_to_utf8(kGb4.c_str(), 16, dst, sizeof dst), 0);
  EXPECT_EQ(std::string(dst), kUtf8E);
  ASSERT_EQ(qx_utf8_to_gb18030(kUtf8.c_str(), kUtf8.size(), dst, sizeof dst), 0);
  EXPECT_EQ(std::string(dst), kGb);
  EXPECT_EQ(qx_utf8_to_gb18030(kUtf8.c_str(), kUtf8.size(), dst, 4), -1);  // 4 bytes + NUL do not fit
  EXPECT_STREQ(dst, "");

  // A cut or invalid sequence is refused, not guessed at.
  EXPECT_EQ(qx_gb18030_to_utf8("\xD6", 1, dst, sizeof dst), -1);
  EXPECT_EQ(qx_utf8_to_gb18030("\xE4\xB8", 2, dst, sizeof dst), -1);
  EXPECT_EQ(qx_gb18030_to_utf8(nullptr, 4, dst, sizeof dst), -1);
}

TEST(GbText, FitKeepsWholeCharacters) {
  const std::string s = "A" + kGb + kGb4 + "B";  // 1 + 2 + 2 + 4 + 1 bytes
  struct Case {
    size_t max;
    size_t fit;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 5}, {8, 5}, {9, 9}, {10, 10}, {40, 10}};
  for (const auto& c : cases) EXPECT_EQ(qx_gb18030_fit(s.c_str(), s.size(), c.max), c.fit) << c.max;
  EXPECT_EQ(qx_fixed_text_length("abc\0def", 7), 3u);
  EXPECT_EQ(qx_fixed_text_length("abcdefg", 4), 4u);
}

}  // namespace
