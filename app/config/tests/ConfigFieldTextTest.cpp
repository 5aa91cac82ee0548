// The text rules of the settings pages: the port rule, the ASCII filter,
// cuts at whole characters and the passage into and out of record fields.
#include <gtest/gtest.h>

#include <cstring>

#include "ConfigFieldText.h"
#include "DottedQuad.h"

namespace {

using configtext::Encoding;

// The number at the start of the text is taken and limited to the range 0 to max. Text with no
// digits to use gives 0, as "" does, but a leading space empties the field.
TEST(ConfigFieldText, PortRuleTable) {
  struct Case {
    const char* typed;
    int max;
    const char* shown;
  };
  // "12 3" stops at the space and gives 12, "0080" loses its zeros, and 5000 with a limit of 1024
  // becomes 1024.
  const Case cases[] = {
      {"25a", 65535, "25"},  {"70000", 65535, "65535"}, {"-5", 65535, "0"},    {"", 65535, "0"},
      {" 80", 65535, ""},    {"1234567", 65535, "65535"}, {"0080", 65535, "80"}, {"5000", 1024, "1024"},
      {"65535", 65535, "65535"}, {"12 3", 65535, "12"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(configtext::portFieldText(QString::fromUtf8(c.typed), c.max), QString::fromUtf8(c.shown)) << c.typed;
}

TEST(ConfigFieldText, AsciiFilterCutsAtTheFirstOtherCharacterAndTheLimit) {
  // The literal is split because a hex escape takes every hex digit that follows, and the c of
  // "cd" is one.
  EXPECT_EQ(configtext::asciiFieldText(QString::fromUtf8("ab\xc3\xa9" "cd"), 127), "ab");
  EXPECT_EQ(configtext::asciiFieldText(QString(200, 'x'), 127), QString(127, 'x'));
  EXPECT_EQ(configtext::asciiFieldText("secret", 31), "secret");
}

TEST(ConfigFieldText, CutsKeepWholeCharacters) {
  // Three 3-byte characters in UTF-8, each 2 bytes in GB18030.
  const QString chinese = QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97");
  // Two characters fill 6 of the 7 bytes and a third would need 9. In GB18030 two take 4 of 5
  // bytes.
  EXPECT_EQ(configtext::cutToBytes(chinese, 7, Encoding::Utf8), chinese.left(2));
  EXPECT_EQ(configtext::cutToBytes(chinese, 5, Encoding::Gb18030), chinese.left(2));
  EXPECT_EQ(configtext::byteLength(chinese, Encoding::Gb18030), 6);
  // A character outside the basic plane is never split.
  const QString emoji = QString::fromUtf8("a\xf0\x9f\x98\x80");
  // The letter and the emoji need 1 + 4 = 5 bytes, so a limit of 4 drops the whole emoji.
  EXPECT_EQ(configtext::cutToBytes(emoji, 4, Encoding::Utf8), "a");
  EXPECT_EQ(configtext::cutToBytes(emoji, 5, Encoding::Utf8), emoji);
}

TEST(ConfigFieldText, FieldsAreReadWithinTheirBytesAndLeftAloneWhenUnchanged) {
  char field[8];
  std::memset(field, 'A', sizeof field);  // no NUL at all
  EXPECT_EQ(configtext::fieldText(field, Encoding::Utf8), "AAAAAAAA");

  char device[8] = {'a', 'b', 0, 0x55, 0x66, 0, 0, 0};  // the device's bytes after the NUL
  char copy[8];
  std::memcpy(copy, device, sizeof copy);
  // The text equals what the field already shows, so nothing is written and the 0x55 and 0x66
  // behind the NUL survive.
  configtext::setFieldText(copy, "ab", Encoding::Utf8);
  EXPECT_EQ(std::memcmp(copy, device, sizeof copy), 0);

  configtext::setFieldText(copy, "abcdefghij", Encoding::Utf8);
  // Eight bytes hold seven letters and the closing NUL.
  EXPECT_STREQ(copy, "abcdefg");
  configtext::setFieldText(copy, QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87"), Encoding::Gb18030);
  EXPECT_STREQ(copy, "\xd6\xd0\xce\xc4");
  EXPECT_EQ(configtext::fieldText(copy, Encoding::Gb18030), QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87"));
}

TEST(DottedQuad, ParseFormatAndRange) {
  // Missing parts become 0.
  EXPECT_EQ(dottedquad::parse("192.168.1"), (dottedquad::Quad{192, 168, 1, 0}));
  EXPECT_EQ(dottedquad::parse("10.0.0.254"), (dottedquad::Quad{10, 0, 0, 254}));
  EXPECT_EQ(dottedquad::parse("garbage"), (dottedquad::Quad{0, 0, 0, 0}));
  EXPECT_EQ(dottedquad::format({1, 2, 3, 4}), "1.2.3.4");
  EXPECT_TRUE(dottedquad::isValid({0, 255, 0, 255}));
  EXPECT_FALSE(dottedquad::isValid({0, 256, 0, 0}));
  EXPECT_FALSE(dottedquad::isValid({-1, 0, 0, 0}));
  // The value isn't limited here, so 256 remains visible to a range check such as isValid.
  EXPECT_EQ(configtext::leadingInteger("256"), 256);
  EXPECT_EQ(configtext::leadingInteger("-1"), -1);
  EXPECT_EQ(configtext::leadingInteger("12a"), 12);
  EXPECT_EQ(configtext::leadingInteger(""), 0);
}

}  // namespace
