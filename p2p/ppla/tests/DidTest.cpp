/*
 * Checks the path of a device ID from typed text to its parts and back, and the decoding of server
 * lists. An ID is normalised, checked for its form and split into prefix, serial and check, each
 * with a bounded size. Server lists are encoded first and then decoded into at most three entries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PPLA.h"
#include "PPLA_Did.h"

using namespace ppla;

TEST(PplaDid, NormaliseAndCheck) {
  // A dash goes in where letters and digits meet, so abcd004217wxyz gets two. 1ABC-042-DEF also
  // gets one in front of its leading digit; the result then starts with a dash and fails the
  // check.
  struct Case {
    const char* in;
    const char* normalised;
    int check;
  } cases[] = {
      {"abcd004217wxyz", "ABCD-004217-WXYZ", 0},
      {"abcd-004217-wxyz", "ABCD-004217-WXYZ", 0},
      {"ABCD-004217-WXYZ", "ABCD-004217-WXYZ", 0},
      {"ab-12-cd", "AB-12-CD", 0},
      {"1ABC-042-DEF", "-1-ABC-042-DEF", -1},
      {"ABC-042", "ABC-042", -1},
      {"abc 123 def", "ABC", -1},  // any other character ends the text
  };
  for (const Case& c : cases) {
    char out[130];
    normaliseDid(c.in, out, sizeof out);
    EXPECT_STREQ(out, c.normalised) << c.in;
    EXPECT_EQ(checkDid(out), c.check) << c.in;
  }
  // The check of the text as given, without normalising.
  EXPECT_EQ(PPLA_DID_Check("1ABC-042-DEF"), -1);
  EXPECT_EQ(PPLA_DID_Check("ABC-042"), -1);
  EXPECT_EQ(PPLA_DID_Check("ABCD-004217-WXYZ"), 0);
}

TEST(PplaDid, SplitIsBoundedByTheParts) {
  DidParts d{};
  EXPECT_EQ(splitDid("ABCD-004217-WXYZ", &d), 0);
  EXPECT_STREQ(d.prefix, "ABCD");
  // The serial is kept as a number without its leading zeros; formatDid pads it back to six
  // digits.
  EXPECT_EQ(d.serial, 4217u);
  EXPECT_STREQ(d.check, "WXYZ");
  char text[24];
  formatDid(d, text, sizeof text);
  EXPECT_STREQ(text, "ABCD-004217-WXYZ");

  const std::string longCheck = "ABC-042-" + std::string(60, 'X');
  EXPECT_EQ(splitDid(longCheck.c_str(), &d), -4);
  const std::string longPrefix = std::string(16, 'P') + "-042-ABC";
  EXPECT_EQ(splitDid(longPrefix.c_str(), &d), -4);
  EXPECT_EQ(splitDid("ABCDEFGH-1-ABC", &d), -4);     // 8 characters
  EXPECT_EQ(splitDid("ABC-4294967295-ABC", &d), -4);  // reads as negative
  // An empty serial is refused too.
  EXPECT_EQ(splitDid("ABC--ABC", &d), -4);
  // Seven characters is the most that prefix and check may have.
  EXPECT_EQ(splitDid("ABCDEFG-1-ABCDEFG", &d), 0);
}

TEST(PplaDid, ServerStringDecodesCommaTerminatedEntries) {
  char enc[400];
  ASSERT_TRUE(encodeServerString("127.0.0.1:40001,127.0.0.1,p2p.example.test:7,", enc, sizeof enc));
  ServerEntry e[3];
  ASSERT_EQ(decodeServerString(enc, e), 3);
  EXPECT_STREQ(e[0].host, "127.0.0.1");
  EXPECT_EQ(e[0].port, 40001);
  // An entry without a port gets 32100.
  EXPECT_EQ(e[1].port, 32100);
  EXPECT_STREQ(e[2].host, "p2p.example.test");
  EXPECT_EQ(e[2].port, 7);

  struct Case {
    const char* plain;
    int count;
  } cases[] = {
      {"a,b,c,d,", 3},          // only three count
      {"a,b", 1},               // a name without a comma is not taken
      {"a:0,b:70000,c:x1,", 0},  // bad ports
      {"bad host,", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(encodeServerString(c.plain, enc, sizeof enc));
    EXPECT_EQ(decodeServerString(enc, e), c.count) << c.plain;
  }
  EXPECT_EQ(decodeServerString("not*base64", e), 0);
  // Text after the padding makes the whole string invalid, not just its end.
  EXPECT_EQ(decodeServerString("YQ==x", e), 0);
  // A three-server list on loopback fits the setting's 83-byte field.
  ASSERT_TRUE(encodeServerString("127.0.0.1:40001,127.0.0.1:40002,127.0.0.1:40003,", enc, sizeof enc));
  // The list has 3 * 16 = 48 characters, and Base64 turns 48 bytes into 64. Staying below 83
  // leaves room for the terminator.
  EXPECT_LT(strlen(enc), 83u);
}
