/*
 * Exercises the small converters between text and numbers that the body elements rely on: keyword
 * tables, lists of alarm actions, comma-separated integers, and bit maps in base64. Where a form
 * has both directions, the writer's text is often given back to the reader and must yield the same
 * value. The keyword and action functions return 0 or -1, while the integer list reader and the
 * base64 functions return a count and keep -1 for refusal. Short buffers are the main point where
 * they differ: a weekday is cut to fit, the other writers tested with one refuse.
 */
#include "Body/KeywordTables.h"

#include <gtest/gtest.h>

#include <string>

#include "Body/Base64Bits.h"
#include "Body/IntListText.h"

namespace {

using TextToCode = int (*)(uint32_t*, const char*);
using CodeToText = int (*)(int, char*, uint32_t);

// A text matches the first table word that begins with it, ignoring case. So "T" gives 2 for
// Tuesday and not Thursday, the empty text gives the first entry, and "MDY" gives 0 although
// MDY_CN begins with it too. A text longer than the word, such as "Sundays", does not match, which
// makes the order of the table part of the behaviour.
TEST(KeywordTables, ReadersTakeAPrefixInTableOrder) {
  struct Case {
    TextToCode fn;
    const char* text;
    int rc;
    uint32_t code;
  } cases[] = {
      {text_to_weekday, "S", 0, 0},         {text_to_weekday, "T", 0, 2},
      {text_to_weekday, "", 0, 0},          {text_to_weekday, "saturday", 0, 6},
      {text_to_weekday, "Sundays", -1, 0},  {text_to_date_format, "MDY_CN", 0, 3},
      {text_to_date_format, "MDY", 0, 0},   {text_to_date_format, "YMDX", -1, 0},
      {text_to_ddns_type, "3322", 0, 3},    {text_to_ddns_type, "DYN", 0, 1},
      {text_to_language, "bul", 0, 14},     {text_to_language, "Klingon", -1, 0},
      {text_to_data_bits, "cs5", 0, 3},     {text_to_data_bits, "CS9", -1, 0},
  };
  for (const auto& c : cases) {
    // 99 is not the code of any row, so a reader that returns 0 without storing a code is caught.
    uint32_t code = 99;
    EXPECT_EQ(c.fn(&code, c.text), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(code, c.code) << c.text;
    }
  }
  EXPECT_EQ(text_to_weekday(nullptr, "S"), -1);
  uint32_t code = 0;
  EXPECT_EQ(text_to_weekday(&code, nullptr), -1);
}

TEST(KeywordTables, WritersRangeAndBuffer) {
  struct Case {
    CodeToText fn;
    int code;
    int rc;
    const char* text;
  } cases[] = {
      {weekday_to_text, 3, 0, "Wednesday"}, {weekday_to_text, 7, -1, ""},
      {weekday_to_text, -1, -1, ""},        {date_format_to_text, 5, 0, "DMY_CN"},
      {date_format_to_text, 6, -1, ""},     {ddns_type_to_text, 2, 0, "peatnuts"},
      {ddns_type_to_text, 4, -1, ""},       {language_to_text, 20, 0, "English"},
      {language_to_text, 12, 0, "BigCHN"},  {language_to_text, -1, -1, ""},
      {data_bits_to_text, 1, 0, "CS7"},     {data_bits_to_text, 4, -1, ""},
  };
  for (const auto& c : cases) {
    char dst[32] = "";
    EXPECT_EQ(c.fn(c.code, dst, sizeof dst), c.rc) << c.code;
    if (c.rc == 0) {
      EXPECT_STREQ(dst, c.text);
    }
  }
  char small[4];
  // Four bytes hold three letters and the NUL: the name is cut and the call still reports success.
  // A size of 0 has no room even for the NUL and is refused.
  EXPECT_EQ(weekday_to_text(3, small, sizeof small), 0);
  EXPECT_STREQ(small, "Wed");
  EXPECT_EQ(weekday_to_text(3, small, 0), -1);
  EXPECT_EQ(weekday_to_text(3, nullptr, 4), -1);
}

TEST(AlarmActions, TextBothWays) {
  char dst[64];
  // 0x206 has three bits set, and three words come out. Bit 0x400 lies above the ten known bits in
  // 0x3FF, so further down it gives "none", just as 0 does.
  EXPECT_EQ(alarm_action_to_text(0x206, dst, sizeof dst), 0);
  EXPECT_STREQ(dst, "snap,rec,push");
  EXPECT_EQ(alarm_action_to_text(0, dst, sizeof dst), 0);
  EXPECT_STREQ(dst, "none");
  EXPECT_EQ(alarm_action_to_text(0x400, dst, sizeof dst), 0);
  EXPECT_STREQ(dst, "none");
  EXPECT_EQ(alarm_action_to_text(0x3FF, dst, sizeof dst), 0);
  uint32_t bits = 0;
  EXPECT_EQ(text_to_alarm_action(&bits, dst), 0);
  EXPECT_EQ(bits, 0x3FFu);
  // Too small for the whole text: refused instead of a cut word.
  char small[8];
  EXPECT_EQ(alarm_action_to_text(0x206, small, sizeof small), -1);
  EXPECT_EQ(alarm_action_to_text(0x1, small, 0), -1);

  // "none" clears the whole set, even after another word and in capitals.
  EXPECT_EQ(text_to_alarm_action(&bits, "rec,NONE"), 0);
  EXPECT_EQ(bits, 0u);
  EXPECT_EQ(text_to_alarm_action(&bits, "SNAP,ftp"), 0);
  EXPECT_EQ(bits, QX_ACTION_SNAP | QX_ACTION_FTP);
  EXPECT_EQ(text_to_alarm_action(nullptr, "io"), -1);
}

// A word has to start at the beginning of the text or after a separator such as a comma or a
// blank, so the "io" inside "motion" does not count. Its end is looser: "sched" is found in
// "schedule".
TEST(Words, WholeWordsOnly) {
  EXPECT_FALSE(qx_text_has_word("motion", "io"));
  EXPECT_TRUE(qx_text_has_word("manual,IO", "io"));
  EXPECT_TRUE(qx_text_has_word("md io", "md"));
  EXPECT_TRUE(qx_text_has_word("schedule", "sched"));
  EXPECT_FALSE(qx_text_has_word("", "io"));
}

TEST(IntListText, WriterDropsTrailingFillAndNeverCutsANumber) {
  const int a[] = {1, 2, 0, 0};
  char dst[32];
  EXPECT_EQ(int_list_to_text(dst, sizeof dst, a, 4, 0), 0);
  EXPECT_STREQ(dst, "1,2");
  const int zeros[] = {0, 0};
  EXPECT_EQ(int_list_to_text(dst, sizeof dst, zeros, 2, 0), 0);
  EXPECT_STREQ(dst, "");
  // Just the trailing run of fill values is dropped. The leading -1 equals the fill but has to
  // stay, or 5 would move to the first position.
  const int neg[] = {-1, 5, -1};
  EXPECT_EQ(int_list_to_text(dst, sizeof dst, neg, 3, -1), 0);
  EXPECT_STREQ(dst, "-1,5");
  const int big[] = {123, 456};
  char small[8];  // room for 6 characters: "123,456" is 7
  EXPECT_EQ(int_list_to_text(small, sizeof small, big, 2, 0), -1);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(int_list_to_text(dst, sizeof dst, a, 0, 0), -1);
}

// The result is the number of pieces stored, at most the 4 entries of the list, and the entries
// behind them get the fill value. An empty piece between commas counts and becomes 0, so "5,,7"
// gives 3 and not 2, while an empty text has no pieces at all.
TEST(IntListText, ReaderFillsAndChecksEveryPiece) {
  struct Case {
    const char* text;
    int rc;
    std::vector<int> list;  // 4 entries, fill 9
  } cases[] = {
      {"5,,7", 3, {5, 0, 7, 9}},
      {"", 0, {9, 9, 9, 9}},
      {"1,2,3,4,5,6", 4, {1, 2, 3, 4}},
      {"-3", 1, {-3, 9, 9, 9}},
      {"1,x", -1, {}},
      {"1,2a", -1, {}},
      {"4294967297", -1, {}},  // would wrap to 1
      {"0000000000000000000000000000001", -1, {}},  // 31 characters
  };
  for (const auto& c : cases) {
    int list[4];
    EXPECT_EQ(text_to_int_list(c.text, list, 4, 9), c.rc) << c.text;
    if (c.rc >= 0) {
      EXPECT_EQ(std::vector<int>(list, list + 4), c.list) << c.text;
    }
  }
  int list[1];
  EXPECT_EQ(text_to_int_list(nullptr, list, 1, 0), -1);
  EXPECT_EQ(text_to_int_list("1", list, 0, 0), -1);
}

TEST(Base64Bits, MotionAreaAndSmallCases) {
  std::vector<uint8_t> area(6144);
  // Sets each fifth cell. As 5 does not divide 8, the pattern differs from byte to byte, and a
  // wrong bit order or offset cannot pass unnoticed.
  for (size_t i = 0; i < area.size(); ++i) area[i] = (i * 7 % 5) == 0;
  std::string text(1100, '\0');
  const int n = bits_to_base64(area.data(), text.data(), text.size(), 6144, 20000);
  // 6144 bits are 768 bytes, and 768 / 3 * 4 gives 1024 characters. 768 divides by 3, hence no
  // padding, and the line width of 20000 is not reached, hence no line break.
  ASSERT_EQ(n, 1024);
  EXPECT_EQ(text.find('='), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Filled with 7, which is no bit value, so that an entry the decoder skips makes the comparison
  // fail.
  std::vector<uint8_t> back(6144, 7);
  EXPECT_EQ(base64_to_bits(back.data(), 6144, text.c_str(), n), 6144);
  EXPECT_EQ(back, area);

  uint8_t bits[16];
  // "QQ==" holds the single byte 0x41, or 01000001, which is unpacked from the highest bit down,
  // one array entry for each bit.
  EXPECT_EQ(base64_to_bits(bits, 16, "QQ==", 4), 8);
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + 8), (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(base64_to_bits(bits, 4, "QQ==", 4), 4);  // the rest is dropped
  EXPECT_EQ(base64_to_bits(bits, 16, "QQ=", 3), -1);
  EXPECT_EQ(base64_to_bits(bits, 16, "Q*==", 4), -1);
  EXPECT_EQ(base64_to_bits(bits, 16, "=Q==", 4), -1);
  EXPECT_EQ(base64_to_bits(bits, 16, "", 0), 0);
  EXPECT_EQ(base64_to_bits(bits, 16, "QQ", -4), -1);

  const uint8_t one[] = {0, 1, 0, 0, 0, 0, 0, 1, 1};
  char out[16];
  EXPECT_EQ(bits_to_base64(one, out, sizeof out, 8, 20000), 4);
  EXPECT_STREQ(out, "QQ==");
  // The ninth bit starts a second byte that is filled up with zeros: 0x41 0x80 encodes as "QYA=".
  EXPECT_EQ(bits_to_base64(one, out, sizeof out, 9, 20000), 4);
  EXPECT_STREQ(out, "QYA=");
  EXPECT_EQ(bits_to_base64(one, out, 4, 8, 20000), -1);  // no room for the NUL
  // A short line width breaks after full groups.
  std::vector<uint8_t> ones(96, 1);
  // 96 bits are 12 bytes or 16 characters. With 8 to a line that makes two lines, each followed by
  // a two-character break, also the last one: 16 + 4 = 20.
  EXPECT_EQ(bits_to_base64(ones.data(), text.data(), text.size(), 96, 8), 20);
  EXPECT_EQ(std::string(text.c_str()), "////////\r\n////////\r\n");
  EXPECT_EQ(size_t(20), base64_text_length(96, 8));
  // Padding has the value 0 although is_base64_char() denies it, so a value of 0 or more does not
  // prove that a character belongs to the alphabet.
  EXPECT_EQ(base64_char_value('='), 0);
  EXPECT_EQ(base64_char_value('/'), 63);
  EXPECT_EQ(base64_char_value('*'), -1);
  EXPECT_FALSE(is_base64_char('='));
}

}  // namespace
