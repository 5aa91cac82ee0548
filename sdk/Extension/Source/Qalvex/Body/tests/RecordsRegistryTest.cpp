/*
 * Sends whole XML elements and bodies through the conversion from element to typed parameter,
 * checking the type number and record size that come out. The test helpers return a result code
 * with the converted parameters, where the code is the parameter count on success and -1 on
 * failure. An element name that is not recognised is passed over, but a bad value inside a known
 * element fails the whole body.
 */
#include <string>

#include <gtest/gtest.h>

#include "Body/SystemBodies.h"
#include "BodyTestUtil.h"

namespace {

// Every element these codecs serve, through the splitter as a received body
// goes: the row finds the codec, the codec makes a record of its size.
TEST(RecordsRegistry, EachElementBecomesItsParameter) {
  // An empty element still yields a full-size record for many types, while other rows carry the
  // child they are tested with. List rows scale with their entries: two HddInfo children give 2 *
  // 24 = 48 bytes.
  const struct {
    const char* element;
    uint32_t type;
    size_t length;
  } kRows[] = {
      {"<Dst/>", 301, 60},
      {"<SystemGeneral/>", 601, 72},
      {"<Norm><norm>PAL</norm></Norm>", 602, 4},
      {"<VersionInfo/>", 701, 2376},
      {"<AbilityInfo/>", 1301, 6432},
      {"<AbilitySupport/>", 1302, 84},
      {"<UserList><User><userId>0</userId></User></UserList>", 1303, 80},
      {"<DeviceInfo/>", 1801, 748},
      {"<Restore/>", 2401, 36},
      {"<FormatDisk><diskId>1</diskId></FormatDisk>", 2601, 4},
      {"<AutoReboot/>", 3201, 20},
      {"<HddInfoList><HddInfo/><HddInfo/></HddInfoList>", 3301, 48},
      {"<HddInitList><HddInit><initId>2</initId></HddInit></HddInitList>", 3401, 4},
      {"<PerformanceInfo/>", 3601, 12},
      {"<OnlineUserList><OnlineUser><sessionId>1</sessionId></OnlineUser></OnlineUserList>", 3701, 220},
      {"<PasswordOnBoot><enable>0</enable></PasswordOnBoot>", 4001, 4},
  };
  for (const auto& row : kRows) {
    const auto c = bodytest::convertOne(row.element);
    // This must be an ASSERT, because the next lines index params[0], which may not exist after a
    // failure.
    ASSERT_EQ(c.rc, 1) << row.element;
    EXPECT_EQ(c.params[0].type, row.type) << row.element;
    EXPECT_EQ(c.params[0].bytes.size(), row.length) << row.element;
  }
}

TEST(RecordsRegistry, LoginReplyBodyWithUnknownLanguage) {
  // What a generation-2 login reply carries; a firmware with a language this
  // version cannot name still logs in.
  const auto c = bodytest::convertBody(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n"
      "<DeviceInfo version=\"1.1\"><firmVersion>V9</firmVersion><channelNum>4</channelNum>"
      "<language>Esperanto</language><osdFormat>YYYY-MM-DD</osdFormat><type>nvr</type></DeviceInfo>\n"
      "<SomethingNew version=\"1.1\"><a>1</a></SomethingNew>\n</body>\n");
  // Only DeviceInfo counts. SomethingNew adds no parameter and does not fail the body.
  ASSERT_EQ(c.rc, 1);
  // The descriptor's data pointer is not const, hence the cast; the record is read from bytes that
  // c owns.
  const auto info = bodytest::recordOf<DEVICE_INFO_PARAM>(
      PARAM_DESC{c.params[0].type, c.params[0].bytes.size(), const_cast<uint8_t*>(c.params[0].bytes.data())});
  EXPECT_EQ(info.channelNum, 4);
  EXPECT_EQ(info.type, 3u);
}

TEST(RecordsRegistry, MalformedElementFailsTheBody) {
  // An hour of 25 is refused, not clamped or replaced by a default.
  EXPECT_EQ(bodytest::convertOne("<AutoReboot><hour>25</hour></AutoReboot>").rc, -1);
  EXPECT_EQ(bodytest::convertOne("<AbilityInfo><video><subModule><channelId>64</channelId></subModule></video>"
                                 "</AbilityInfo>")
                .rc,
            -1);
}

}  // namespace
