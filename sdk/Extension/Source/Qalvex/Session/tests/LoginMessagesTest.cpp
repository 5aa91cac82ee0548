// Golden values of the login's digest and messages, the nonce rule and the
// resolution code table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Protocol/NetMsgHeader.h"
#include "Session/LoginSession.h"
#include "Session/Md5.h"
#include "Session/ResolutionTable.h"
#include "util/ByteOrder.h"

namespace {

// Pins the exact bytes the login code puts on the wire, so that a change in hashing, truncation or
// framing shows at once. Most message tests fill a login data block here, have one of the compose
// functions build a whole message from it, and compare header words, credential fields or XML
// text. At most 63 characters of each text are copied into the zeroed block. The digest, the nonce
// helper and the resolution tables are tested on their own, without a message.
std::vector<uint8_t> loginData(const char* user, const char* password) {
  std::vector<uint8_t> d(QX_LOGIN_DATA_SIZE, 0);
  std::strncpy(reinterpret_cast<char*>(d.data() + QX_LOGIN_USER_OFFSET), user, 63);
  std::strncpy(reinterpret_cast<char*>(d.data() + QX_LOGIN_PASSWORD_OFFSET), password, 63);
  return d;
}

// Credential fields on the wire are 32 bytes. The length is bounded, so a field without a NUL
// gives 32 characters and fails the comparison with a 31-character text instead of reading on.
std::string text32(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 32)); }

TEST(Md5, DigestsOfTheReferenceTexts) {
  struct Case {
    std::string text;
    const char* hex;
  } cases[] = {
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      // Longer than one block: the padding and the bit count cross into a second one.
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : cases) {
    uint8_t digest[16];
    qx::md5(c.text.data(), c.text.size(), digest);
    // Room for 32 digits and a NUL. Each step writes two digits and a NUL that the next step
    // overwrites; the last one lands at index 32.
    char hex[33] = {};
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    EXPECT_STREQ(hex, c.hex) << c.text;
    // Fed in pieces of every size, the digest is the same.
    for (size_t piece = 1; piece < 70; piece += 13) {
      // A fresh object for each piece size, 1, 14, 27, 40, 53 and 66 bytes. The smaller ones make
      // update collect a 64-byte block over several calls, and the 66 passes more than a block at
      // once.
      qx::Md5 m;
      // The last piece is cut to what is left: 80 characters in pieces of 14 are five full pieces
      // and one of 10.
      for (size_t at = 0; at < c.text.size(); at += piece) m.update(c.text.data() + at, std::min(piece, c.text.size() - at));
      uint8_t again[16];
      m.final(again);
      EXPECT_EQ(0, std::memcmp(digest, again, 16)) << c.text << " piece " << piece;
    }
  }
}

// The output field is 32 bytes including its NUL, so the last of the digest's 32 hex digits is
// dropped. Both sides of a login have to compare this shortened form.
TEST(Md5, HexStringKeepsThirtyOneDigits) {
  char out[32];
  // Filled with a visible character, so that the NUL checked below must have been written by the
  // function.
  std::memset(out, 'x', sizeof out);
  MD5HexString("admin", out);
  EXPECT_EQ(std::string(out, 31), "21232F297A57A5A743894A0E4A801FC");
  EXPECT_EQ(out[31], '\0');
  std::memset(out, 'x', sizeof out);
  MD5HexString("", out);
  // All 32 bytes have to be overwritten here, with nothing left of the fill.
  for (char c : out) EXPECT_EQ(c, '\0');
}

// The first message always has the generation 1 frame, a 20-byte header and a 1836-byte body, and
// carries both credentials hashed.
TEST(LoginMessages, FirstMessageBytes) {
  const auto data = loginData("admin", "secret");
  std::vector<uint8_t> msg;
  ASSERT_EQ(qx::composeLoginFirst(data.data(), 0x01FFFFFFu, &msg), 20 + 1836);
  // The words are little-endian: 2C 07 is 0x072C, the body length 1836, and the four bytes after
  // it are the handle passed in. The last word is the class that marks a first login.
  const uint8_t header[20] = {0xF0, 0xDE, 0xBC, 0x0A, 0x01, 0, 0, 0, 0x2C, 0x07, 0, 0,
                              0xFF, 0xFF, 0xFF, 0x01, 0x00, 0xDC, 0x14, 0x65};
  EXPECT_EQ(0, std::memcmp(msg.data(), header, 20));
  // The body starts with two 32-byte fields, the user at byte 20 of the message and the password
  // at 52.
  EXPECT_EQ(text32(msg.data() + 20), "21232F297A57A5A743894A0E4A801FC");
  EXPECT_EQ(text32(msg.data() + 52), "5EBE2294ECD0E0F08EAB7690D2A6EE6");
  EXPECT_EQ(msg[20 + 31], 0);
  EXPECT_EQ(msg[20 + 63], 0);
  // All of the body after the two fields is zero. The assertion stops at the first wrong byte,
  // which spares a flood of messages.
  for (size_t i = 20 + 64; i < msg.size(); ++i) ASSERT_EQ(msg[i], 0) << i;
  // Nothing of the plain credentials is on the wire.
  const std::string wire(msg.begin(), msg.end());
  EXPECT_EQ(wire.find("admin"), std::string::npos);
  EXPECT_EQ(wire.find("secret"), std::string::npos);
}

TEST(LoginMessages, SecondMessagesOfBothGenerations) {
  // Generation 1: plain, at most 31 characters each, the ordinary class word.
  const std::string longPassword(40, 'p');
  auto data = loginData("admin", longPassword.c_str());
  std::vector<uint8_t> msg;
  ASSERT_EQ(qx::composeLoginSecondV10(data.data(), 7, &msg), 20 + 1836);
  EXPECT_EQ(qx::getLE32(msg.data() + 4), 1u);
  EXPECT_EQ(qx::getLE32(msg.data() + 16), QX_CLASS_V10);
  EXPECT_EQ(text32(msg.data() + 20), "admin");
  EXPECT_EQ(text32(msg.data() + 52), std::string(31, 'p'));

  // Generation 2: XML with the hashed credentials (the nonce already appended).
  auto d2 = loginData("adminn0nce", "secretn0nce");
  ASSERT_GT(qx::composeLoginSecondV20(d2.data(), 0x02000003u, &msg), 24);
  EXPECT_EQ(qx::getLE32(msg.data() + 4), 1u);
  EXPECT_EQ(qx::getLE32(msg.data() + 12), 0x02000003u);
  EXPECT_EQ(qx::getLE32(msg.data() + 16), QX_CLASS_V20);
  EXPECT_EQ(qx::getLE32(msg.data() + 20), 0u);
  // The length word counts the body only, without the 24 header bytes.
  EXPECT_EQ(qx::getLE32(msg.data() + 8), msg.size() - 24);
  const std::string xml(msg.begin() + 24, msg.end());
  // The whole text is compared, so the order of the elements and the line breaks count as well.
  // The hashes have 31 digits here too.
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<LoginUser version=\"1.1\">\n"
            "<userName>0217D092C9646E29BADDB7EAB146869</userName>\n"
            "<password>4A85B268FB6CEE72D2DA5EAB6C73017</password>\n</LoginUser>\n"
            "<LoginNet version=\"1.1\">\n<type>LAN</type>\n<udpPort>0</udpPort>\n</LoginNet>\n</body>\n");
}

// A logout has message number 2 and, in generation 1, a body of 1792 bytes where the login has
// 1836.
TEST(LoginMessages, LogoutKeepsEachGenerationsCredentialForm) {
  const auto data = loginData("admin", "secret");
  std::vector<uint8_t> msg;
  // The flag chooses the form of the credentials: true sends them as plain text, false sends the
  // same hashes as the first login message.
  ASSERT_EQ(qx::composeLogoutV10(data.data(), 5, true, &msg), 20 + 1792);
  EXPECT_EQ(qx::getLE32(msg.data() + 4), 2u);
  EXPECT_EQ(qx::getLE32(msg.data() + 16), QX_CLASS_V10);
  EXPECT_EQ(text32(msg.data() + 20), "admin");
  EXPECT_EQ(text32(msg.data() + 52), "secret");
  ASSERT_EQ(qx::composeLogoutV10(data.data(), 5, false, &msg), 20 + 1792);
  EXPECT_EQ(text32(msg.data() + 20), "21232F297A57A5A743894A0E4A801FC");
  EXPECT_EQ(text32(msg.data() + 52), "5EBE2294ECD0E0F08EAB7690D2A6EE6");

  // Generation 2 takes no such flag, and its credentials are hashed.
  ASSERT_GT(qx::composeLogoutV20(data.data(), 5, &msg), 24);
  EXPECT_EQ(qx::getLE32(msg.data() + 4), 2u);
  const std::string xml(msg.begin() + 24, msg.end());
  EXPECT_NE(xml.find("<LoginUser version=\"1.1\">"), std::string::npos);
  EXPECT_NE(xml.find("<userName>21232F297A57A5A743894A0E4A801FC</userName>"), std::string::npos);
  EXPECT_EQ(xml.find("secret"), std::string::npos);
  // The network element belongs to the login message only.
  EXPECT_EQ(xml.find("LoginNet"), std::string::npos);
}

TEST(LoginMessages, NonceKeepsAtMostSixtyTwoCharacters) {
  struct Case {
    size_t nameLen;
    size_t nonceLen;
    size_t expected;
  } cases[] = {{5, 5, 10}, {60, 10, 62}, {62, 3, 62}, {63, 3, 62}, {0, 32, 32}};
  const std::string nonce(32, 'N');
  for (const auto& c : cases) {
    uint8_t field[QX_LOGIN_TEXT_FIELD];
    std::memset(field, 0, sizeof field);
    // Even the longest name, 63, leaves the last byte of the field zero, so the text is terminated
    // before the call.
    std::memset(field, 'u', c.nameLen);
    qx::appendNonce(field, nonce.data(), c.nonceLen);
    const std::string got(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), 64));
    EXPECT_EQ(got.size(), c.expected) << c.nameLen << "+" << c.nonceLen;
    // The name has to survive up to the limit; only the nonce gives way when both do not fit.
    EXPECT_EQ(got.substr(0, std::min(c.nameLen, size_t(62))), std::string(std::min(c.nameLen, size_t(62)), 'u'));
    EXPECT_EQ(field[63], 0);
  }
}

// The video standard changes the size of a code but not its name: code 0 is 704 by 480 with the
// flag set and 704 by 576 without it. Codes outside the table, such as 43, get the size of code 0
// and the end marker as name. A name need not equal the size either, as code 25 is called 320*180
// but measures 320 by 176.
TEST(ResolutionTable, CodesSizesAndNames) {
  struct Case {
    uint32_t code;
    int ntsc;
    uint32_t w, h;
    const char* name;
  } cases[] = {
      {0, 1, 704, 480, "D1"},          {0, 0, 704, 576, "D1"},        {15, 0, 1920, 1080, "1080P"},
      {18, 1, 960, 480, "960H"},       {22, 0, 464, 288, "Q960H"},    {25, 1, 320, 176, "320*180"},
      {26, 1, 320, 240, "320*240"},    {30, 0, 2560, 1600, "2560*1600"}, {42, 0, 896, 512, "896*512"},
      {43, 0, 704, 576, "E_QX_RESO_BUTT"}, {0xFFFFFFFFu, 1, 704, 480, "E_QX_RESO_BUTT"},
  };
  for (const auto& c : cases) {
    uint32_t w = 0, h = 0;
    QXResoToWidthHeight(c.code, c.ntsc, &w, &h);
    EXPECT_EQ(w, c.w) << c.code;
    EXPECT_EQ(h, c.h) << c.code;
    char name[32];
    qx::copyResolutionName(c.code, name);
    EXPECT_STREQ(name, c.name) << c.code;
  }
  // Sizes with no code of their own, such as 1600 by 1200 or 1 by 1, give 0, the same answer as
  // 704 by 576. A result of 0 therefore does not prove a match.
  struct Size {
    int w, h;
    uint32_t code;
  } sizes[] = {{704, 576, 0}, {704, 240, 1}, {352, 480, 0}, {352, 288, 3}, {176, 144, 0}, {1600, 1200, 0},
               {1920, 1080, 15}, {928, 576, 18}, {480, 240, 22}, {320, 176, 25}, {320, 240, 26}, {854, 480, 27},
               {640, 480, 28}, {640, 352, 29}, {2560, 1600, 30}, {1280, 960, 31}, {896, 512, 42}, {1, 1, 0}};
  for (const auto& s : sizes) {
    // No expected code is 99, so an output that was left unwritten is noticed.
    uint32_t code = 99;
    QXWidthHeightToReso(s.w, s.h, &code);
    EXPECT_EQ(code, s.code) << s.w << "x" << s.h;
  }
  // Every code that maps from its own size maps back to itself.
  for (uint32_t c = 5; c < QX_RESO_CODE_COUNT; ++c) {
    // These codes do not come back from their own size. Code 18, for example, gives 960 by 480
    // with the flag set, while the size listed for it above is 928 by 576.
    if (c == 13 || c == 18 || c == 22) continue;
    uint32_t w, h, back = 99;
    QXResoToWidthHeight(c, 1, &w, &h);
    QXWidthHeightToReso(int(w), int(h), &back);
    EXPECT_EQ(back, c);
  }
}

}  // namespace
