/*
 * Sends the login elements through the registry and checks the records that come out: encryption,
 * network type and port, user, random password and the camera version list. Conversion comes first
 * and gives a count and raw parameter bytes; only() then checks type and size and copies the bytes
 * into a typed record. Texts one character too long and ports out of range must fail the
 * conversion, whereas surplus list entries are dropped.
 */
#include "Body/LoginBodies.h"

#include <gtest/gtest.h>

#include <string>

#include "BodyTestUtil.h"

namespace {

using bodytest::convertOne;

// Turns the first parameter into a T. EXPECT is used because the ASSERT macros return without a
// value and so do not compile in a function that returns one; on a mismatch the test is marked as
// failed and goes on with whatever was copied, or with zeros.
template <typename T>
T only(const bodytest::Converted& c, uint32_t type) {
  EXPECT_EQ(c.rc, 1);
  T t{};
  if (c.rc == 1) {
    EXPECT_EQ(c.params[0].type, type);
    EXPECT_EQ(c.params[0].bytes.size(), sizeof(T));
    // Takes the smaller of both sizes, so a record of the wrong length cannot make the copy run
    // past either side.
    std::memcpy(&t, c.params[0].bytes.data(), std::min(sizeof t, c.params[0].bytes.size()));
  }
  return t;
}

TEST(LoginBodies, Encryption) {
  const std::string nonce = "0123456789abcdefABCD";
  auto e = only<ENCRYPTION_PARAM>(
      convertOne("<Encryption version=\"1.1\"><type>BASE64</type><nonce>" + nonce + "</nonce></Encryption>"),
      PARAM_TYPE_ENCRYPTION);
  EXPECT_EQ(e.type, uint32_t(ENCRYPTION_BASE64));
  EXPECT_EQ(std::string(e.nonce), nonce);
  e = only<ENCRYPTION_PARAM>(convertOne("<Encryption><type>sha1</type></Encryption>"), PARAM_TYPE_ENCRYPTION);
  // An unknown word is not refused but gives the MD5 type.
  EXPECT_EQ(e.type, uint32_t(ENCRYPTION_MD5));
  EXPECT_EQ(convertOne("<Encryption><nonce>" + std::string(32, 'n') + "</nonce></Encryption>").rc, -1);
}

TEST(LoginBodies, LoginNetAndUser) {
  struct Case {
    std::string xml;
    int rc;
    LOGIN_NET_PARAM net;
  } cases[] = {
      {"<type>lan</type><udpPort>9000</udpPort>", 1, {LOGIN_NET_LAN, 9000}},
      {"<type>WAN</type>", 1, {LOGIN_NET_WAN, 0}},
      {"", 1, {0, 0}},
      {"<udpPort>65535</udpPort>", 1, {0, 65535}},
      {"<udpPort>70000</udpPort>", -1, {}},
      {"<udpPort>-1</udpPort>", -1, {}},
      {"<udpPort>4294967297</udpPort>", -1, {}},
      {"<type>DMZ</type>", -1, {}},
      {"<type>LA</type>", -1, {}},  // compared whole
  };
  for (const auto& c : cases) {
    auto r = convertOne("<LoginNet>" + c.xml + "</LoginNet>");
    EXPECT_EQ(r.rc, c.rc) << c.xml;
    // Refused rows have no parameter to look at, and their net member is just a filler.
    if (c.rc == 1) {
      auto n = only<LOGIN_NET_PARAM>(r, PARAM_TYPE_LOGIN_NET);
      EXPECT_EQ(n.type, c.net.type) << c.xml;
      EXPECT_EQ(n.udpPort, c.net.udpPort) << c.xml;
    }
  }

  const std::string name31(31, 'u');
  auto u = only<LOGIN_USER_PARAM>(convertOne("<LoginUser><userName>" + name31 + "</userName></LoginUser>"),
                                  PARAM_TYPE_LOGIN_USER);
  EXPECT_EQ(std::string(u.userName), name31);
  EXPECT_STREQ(u.password, "");
  EXPECT_EQ(convertOne("<LoginUser><userName>" + name31 + "u</userName></LoginUser>").rc, -1);
  auto rp = only<RANDOM_PASSWORD_PARAM>(
      convertOne("<RandomPassword><superPassword>s</superPassword><random>r</random></RandomPassword>"),
      PARAM_TYPE_RANDOM_PASSWORD);
  EXPECT_STREQ(rp.superPassword, "s");
  EXPECT_STREQ(rp.random, "r");
}

TEST(LoginBodies, IpcVersionListKeepsTheFirstFour) {
  std::string xml = "<IpcVersionList>";
  for (int i = 0; i < 6; ++i)
    xml += "<IpcVersion><platform>p" + std::to_string(i) + "</platform><version>v" + std::to_string(i) +
           "</version><url>http://h/" + std::to_string(i) + "</url></IpcVersion>";
  xml += "</IpcVersionList>";
  auto r = convertOne(xml);
  ASSERT_EQ(r.rc, 1);
  // Four records of 792 bytes. Entries 4 and 5 of the six are left out without an error.
  ASSERT_EQ(r.params[0].bytes.size(), 3168u);
  IPC_VERSION_PARAM items[4];
  std::memcpy(items, r.params[0].bytes.data(), sizeof items);
  EXPECT_EQ(items[3].platform.capacity, 256u);
  EXPECT_EQ(items[3].url.length, 10u);
  EXPECT_STREQ(items[3].url.text, "http://h/3");
  EXPECT_STREQ(items[0].version.text, "v0");

  auto empty = convertOne("<IpcVersionList><Other/></IpcVersionList>");
  ASSERT_EQ(empty.rc, 1);
  // A list without any IpcVersion is still a valid parameter, with zero bytes of data, so code
  // that uses it has to check the size before it reads a first item.
  EXPECT_TRUE(empty.params[0].bytes.empty());
  EXPECT_EQ(convertOne("<IpcVersionList><IpcVersion><url>" + std::string(256, 'x') +
                       "</url></IpcVersion></IpcVersionList>")
                .rc,
            -1);
}

}  // namespace
