// The system, disk, user and ability command cases without a device: the
// bodies each write sends in both generations, the answers each read turns
// into its record (through the reply frame, so status and size checks apply),
// and the limits: disk counts, password lengths, unknown users, the ability
// query's second step.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Body/BodySplitter.h"
#include "Body/ExtensionBody.h"
#include "Body/tests/BodyTestUtil.h"
#include "Protocol/NetMsgHeader.h"
#include "Protocol/QxCommand.h"
#include "Session/ConfigBuilders.h"
#include "Session/QXResponsedProc.h"
#include "Session/StorageUserCommands.h"
#include "Session/SystemCommands.h"
#include "SessionTestSupport.h"
#include "Session/tests/ReplyFrameSupport.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

// --- system settings writes ------------------------------------------------------

TEST(SystemWrites, GeneralSettingsSendTheClockOnlyWithAYear) {
  // Zero-initialised, so iYear is 0 for the first encode although month, day and time are set
  // below. That is the case in which they must be left out.
  tagQX_SYS_GENERAL_CFG g{};
  g.eTS = QX_NORM_NTSC;
  g.iTimeZone = 8;
  g.eDateFormat = 1;
  g.iMonth = 12, g.iDay = 22, g.iHour = 1, g.iMin = 2, g.iSecond = 3, g.iDeviceId = 9, g.iLanguage = 1;
  std::strcpy(g.cDeviceName, "Hall");
  std::string xml;
  ASSERT_EQ(qx::encodeGeneralV20(bytes(g), 0, &xml), 0);
  EXPECT_EQ(children(xml, "SystemGeneral"), (std::vector<std::string>{"timeZone=8", "osdFormat=YMD", "year=0",
                                                                     "language=English", "deviceName=Hall"}));
  // The video standard travels in an element of its own beside SystemGeneral, although both come
  // from the same record.
  EXPECT_EQ(children(xml, "Norm"), std::vector<std::string>{"norm=NTSC"});
  // The year alone changes, and with it month to second appear. The device id 9 is in neither XML
  // list; the legacy layout further down carries it.
  g.iYear = 2016;
  ASSERT_EQ(qx::encodeGeneralV20(bytes(g), 0, &xml), 0);
  EXPECT_EQ(children(xml, "SystemGeneral"),
            (std::vector<std::string>{"timeZone=8", "osdFormat=YMD", "year=2016", "month=12", "day=22", "hour=1",
                                      "minute=2", "second=3", "language=English", "deviceName=Hall"}));

  // Out-of-range values are not all treated alike: a language above the table falls back to
  // English, while a negative one, or a date format or video standard out of range, refuses the
  // whole write.
  struct Case {
    const char* what;
    int32_t language, dateFormat, ts;
    const char* sentLanguage;  // null: refused
  } cases[] = {
      {"language above the table", 20, 0, 0, "English"}, {"negative language", -1, 0, 0, nullptr},
      {"date format 6", 0, 6, 0, nullptr},                {"negative date format", 0, -1, 0, nullptr},
      {"video standard 2", 0, 0, 2, nullptr},             {"Bulgarian", 14, 5, 1, "Bulgarian"},
  };
  for (const Case& c : cases) {
    // The record is shared by all rows and keeps the last one's values, so the legacy check below
    // starts from date format 5 and video standard 1.
    g.iLanguage = c.language, g.eDateFormat = c.dateFormat, g.eTS = c.ts;
    const int r = qx::encodeGeneralV20(bytes(g), 0, &xml);
    if (c.sentLanguage == nullptr) {
      EXPECT_EQ(r, -1) << c.what;
      continue;
    }
    ASSERT_EQ(r, 0) << c.what;
    EXPECT_NE(xml.find(std::string("<language>") + c.sentLanguage + "</language>"), std::string::npos) << c.what;
  }

  // Legacy: eleven words, no name.
  Bytes device(44, 0xEE);
  g.iLanguage = 3, g.iYear = 2026;
  ASSERT_EQ(qx::encodeGeneralV10(bytes(g), 0, device.data(), device.size()), 0);
  // Word by word: standard 1, time zone 8, date format 5, year to second, device id 9, language 3.
  // The buffer was filled with 0xEE, so a word left unwritten would show.
  EXPECT_EQ(device, words({1, 8, 5, 2026, 12, 22, 1, 2, 3, 9, 3}));
}

// Day 0 means every day and 1 to 7 run from Sunday to Saturday, so Sunday is 1 here, not 0 as in
// the daylight saving record.
TEST(SystemWrites, AutomaticRebootDays) {
  struct Case {
    int32_t day;
    const char* sent;  // null: refused
  } cases[] = {{0, "everyday"}, {1, "Sunday"}, {7, "Saturday"}, {8, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    tagQX_AUTOREBOOT_CFG r{true, c.day, 4, 5, 6};
    std::string xml;
    const int rc = qx::encodeAutoRebootV20(bytes(r), 0, &xml);
    if (c.sent == nullptr) {
      EXPECT_EQ(rc, -1) << c.day;
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(children(xml, "AutoReboot"), (std::vector<std::string>{"enable=1", std::string("weekDay=") + c.sent,
                                                                     "hour=4", "minute=5", "second=6"}));
  }
  tagQX_AUTOREBOOT_CFG r{true, 3, 4, 5, 6};
  // Five words make 20 bytes. The legacy form sends the day as its number, 3, and not as a name.
  Bytes device(20);
  ASSERT_EQ(qx::encodeAutoRebootV10(bytes(r), 0, device.data(), device.size()), 0);
  EXPECT_EQ(device, words({1, 3, 4, 5, 6}));
}

TEST(SystemWrites, FactoryDefaultAllOrEachAreaInItsOrder) {
  tagQX_RESTORE_CFG all;
  // Setting every byte to 1 turns all flags on, which collapses to the single entry all=1 in place
  // of a list of areas.
  std::memset(&all, 1, sizeof all);
  std::string xml;
  ASSERT_EQ(qx::encodeRestoreV20(bytes(all), 0, &xml), 0);
  EXPECT_EQ(children(xml, "Restore"), std::vector<std::string>{"all=1"});
  tagQX_RESTORE_CFG some{};
  // Set in a different order from the one expected below, since the output order is fixed by the
  // encoder and not by the caller.
  some.bWifi = some.bDisplay = some.bAlarm = true;
  ASSERT_EQ(qx::encodeRestoreV20(bytes(some), 0, &xml), 0);
  EXPECT_EQ(children(xml, "Restore"), (std::vector<std::string>{"alarm=1", "display=1", "wifi=1"}));
  tagQX_RESTORE_CFG none{};
  ASSERT_EQ(qx::encodeRestoreV20(bytes(none), 0, &xml), 0);
  // With no area chosen the encode still succeeds, and the element is merely empty.
  EXPECT_TRUE(children(xml, "Restore").empty());
  Bytes device(32);
  ASSERT_EQ(qx::encodeRestoreV10(bytes(some), 0, device.data(), device.size()), 0);
  // The legacy form has no shortcut list: it is eight fixed words, and the three chosen areas show
  // up as three ones.
  EXPECT_EQ(device, words({1, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(SystemWrites, DaylightSavingWeekdaysAndLegacyLayout) {
  // Weekdays count from 0 here: the start day 0 is sent as Sunday and the end day 6 as Saturday,
  // which is why 7 is refused at the end.
  tagQX_DST d{true, 60, 3, 5, 0, 2, 0, 0, 10, 4, 6, 3, 30, 15};
  std::string xml;
  ASSERT_EQ(qx::encodeDstV20(bytes(d), 0, &xml), 0);
  EXPECT_EQ(children(xml, "Dst"),
            (std::vector<std::string>{"enable=1", "offset=60", "startMonth=3", "startWeekIndex=5",
                                      "startWeekday=Sunday", "startHour=2", "startMinute=0", "startSecond=0",
                                      "endMonth=10", "endWeekIndex=4", "endWeekday=Saturday", "endHour=3",
                                      "endMinute=30", "endSecond=15"}));
  Bytes device(60);
  ASSERT_EQ(qx::encodeDstV10(bytes(d), 0, device.data(), device.size()), 0);
  // Fourteen fields become fifteen words, because the legacy layout has an extra zero word between
  // the offset 60 and the start month 3.
  EXPECT_EQ(device, words({1, 60, 0, 3, 5, 0, 2, 0, 0, 10, 4, 6, 3, 30, 15}));
  d.iEndWeekday = 7;
  EXPECT_EQ(qx::encodeDstV20(bytes(d), 0, &xml), -1);
}

// Each write command is tried with each builder and a record one byte too long, which must be
// refused before anything is encoded. The reboot has no record at all, so its message is the bare
// header.
TEST(SystemWrites, WrongRecordSizesAreRefusedAndTheRebootIsAHeader) {
  for (uint32_t cmd : {E_QX_CMD_SET_DST, E_QX_CMD_SET_SYS_GENERAL_CFG, E_QX_CMD_SET_AUTO_REBOOT_CFG,
                       E_QX_CMD_SET_BOOT_PWD_STATE, E_QX_CMD_FACTORY_DEFAULT, E_QX_CMD_ONLINE_UPDATE,
                       E_QX_CMD_INIT_HDD, E_QX_CMD_MODIFY_USER, E_QX_CMD_FORCE_USER_PASSWORD}) {
    qx::ConfigWriteCase c;
    ASSERT_TRUE(qx::findConfigWriteCase(cmd, &c)) << cmd;
    for (qx::ConfigBuilderKind kind : {qx::ConfigBuilderKind::SetV20, qx::ConfigBuilderKind::SetV10,
                                       qx::ConfigBuilderKind::SetMultiV10}) {
      std::vector<uint8_t> mem(24 + c.inSize + 1, 0), out;
      // The size word agrees with the memory, so the slot is consistent in itself and only the
      // mismatch with c.inSize can cause the refusal.
      qx::putLE64(mem.data() + 8, c.inSize + 1);
      SESSION_BUF slot{};
      slot.qxCmd = cmd;
      // The multi-step builder is given step 2, the others step 1.
      slot.step = kind == qx::ConfigBuilderKind::SetMultiV10 ? 2 : 1;
      slot.capacity = slot.length = mem.size();
      slot.data = mem.data();
      EXPECT_EQ(qx::buildConfigMessage(kind, &slot, &out), -1) << cmd;
    }
  }
  for (int generation : {1, 2}) {
    SESSION_BUF slot{};
    std::vector<uint8_t> mem(24, 0), out;
    slot.qxCmd = E_QX_CMD_REBOOT;
    slot.step = 1;
    slot.capacity = slot.length = mem.size();
    slot.data = mem.data();
    const int n = qx::buildConfigMessage(generation == 2 ? qx::ConfigBuilderKind::SetV20 : qx::ConfigBuilderKind::SetV10,
                                         &slot, &out);
    // The header is 24 bytes in generation 2 and 20 in generation 1. In both, the message id 23 is
    // at offset 4 and the body length 0 at offset 8.
    ASSERT_EQ(n, generation == 2 ? 24 : 20);
    EXPECT_EQ(qx::getLE32(out.data() + 4), 23u);
    EXPECT_EQ(qx::getLE32(out.data() + 8), 0u);
  }
}

// --- system settings reads -------------------------------------------------------

TEST_F(Replies, LegacySystemReadsAndTheirMinimumLengths) {
  // The body starts with the message id 117, followed by the same eleven words that the legacy
  // write sends, 48 bytes in all.
  Bytes general = words({117, 1, 8, 2, 2026, 12, 22, 1, 2, 3, 7, 4});
  Slot req = request(E_QX_CMD_GET_SYS_GENERAL_CFG, 0);
  ASSERT_EQ(answerV10(req, 117, general), E_QX_SESSION_OK);
  auto g = req.record<tagQX_SYS_GENERAL_CFG>();
  EXPECT_EQ(g.eTS, 1);
  EXPECT_EQ(g.iYear, 2026);
  EXPECT_EQ(g.iLanguage, 4);
  EXPECT_STREQ(g.cDeviceName, "") << "the legacy answer has no name";

  // One byte short, 47 of 48, so the answer must fail and not be read in part.
  general.pop_back();
  req = request(E_QX_CMD_GET_SYS_GENERAL_CFG, 0);
  EXPECT_EQ(answerV10(req, 117, general), E_QX_SESSION_FAILED);

  // After the 4-byte id come text fields 32 bytes apart: the firmware text is the seventh, at 196,
  // and the detail text starts at 228. Its 48 bytes run to the end at 276.
  Bytes version(276, 0);
  std::memcpy(version.data() + 4 + 32 * 6, "FW1\nB2", 6);
  std::memset(version.data() + 4 + 32 * 7, 'd', 48);
  req = request(E_QX_CMD_GET_VERSION_INFO, 0);
  ASSERT_EQ(answerV10(req, 93, version), E_QX_SESSION_OK);
  auto v = req.record<tagQX_VERSION_INFO>();
  EXPECT_STREQ(v.cFirmwareVer, "FW1\nB2") << "the legacy text is not joined";
  // The detail text has 48 characters without an end, so the record keeps 31 and a terminator.
  EXPECT_EQ(std::string(v.cDetail), std::string(31, 'd'));

  req = request(E_QX_CMD_GET_BOOT_PWD_STATE, 0);
  ASSERT_EQ(answerV10(req, 132, Bytes{132, 0, 0, 0, 5, 0, 0, 0}), E_QX_SESSION_OK);
  EXPECT_EQ(req.result()[0], 1) << "any flag value reads as a bool";

  req = request(E_QX_CMD_GET_DST, 0);
  // The 99 sits in the spare word after the offset 60 and must be skipped; if it were read, the
  // start month would be 99 and not 3.
  ASSERT_EQ(answerV10(req, 119, words({119, 1, 60, 99, 3, 5, 0, 2, 0, 0, 10, 5, 0, 3, 0, 0})), E_QX_SESSION_OK);
  auto d = req.record<tagQX_DST>();
  EXPECT_TRUE(d.bEnable);
  EXPECT_EQ(d.iStartMonth, 3);
  EXPECT_EQ(d.iEndHour, 3);

  req = request(E_QX_CMD_GET_AUTO_REBOOT_CFG, 0);
  EXPECT_EQ(answerV10(req, 114, words({114, 1, 2, 3, 4})), E_QX_SESSION_FAILED) << "20 of 24 bytes";
}

TEST_F(Replies, XmlSystemReads) {
  const std::string general =
      "<SystemGeneral version=\"1.1\"><timeZone>3</timeZone><osdFormat>DMY</osdFormat><year>2026</year>"
      "<deviceId>5</deviceId><language>Polish</language><deviceName>Yard</deviceName></SystemGeneral>";
  Slot req = request(E_QX_CMD_GET_SYS_GENERAL_CFG, 0);
  ASSERT_EQ(answerV20(req, 104, xmlBody(general + "<Norm version=\"1.1\"><norm>NTSC</norm></Norm>")), E_QX_SESSION_OK);
  auto g = req.record<tagQX_SYS_GENERAL_CFG>();
  EXPECT_EQ(g.eTS, 1);
  // Words turn into table numbers: DMY becomes 2 and Polish becomes 13. English would not do here,
  // being also the fallback on the write side.
  EXPECT_EQ(g.eDateFormat, 2);
  EXPECT_EQ(g.iLanguage, 13);
  EXPECT_EQ(g.iDeviceId, 5);
  EXPECT_STREQ(g.cDeviceName, "Yard");
  // Without Norm the answer fails, and its data is a zero record.
  req = request(E_QX_CMD_GET_SYS_GENERAL_CFG, 0);
  EXPECT_EQ(answerV20(req, 104, xmlBody(general)), E_QX_SESSION_FAILED);
  // Even a failed answer leaves a whole record, and it is all zero, so the time zone 3 that was in
  // the XML must not show.
  EXPECT_EQ(req.record<tagQX_SYS_GENERAL_CFG>().iTimeZone, 0);

  req = request(E_QX_CMD_GET_AUTO_REBOOT_CFG, 0);
  ASSERT_EQ(answerV20(req, 101, xmlBody("<AutoReboot version=\"1.1\"><enable>1</enable><weekDay>Monday</weekDay>"
                                        "<hour>2</hour></AutoReboot>")),
            E_QX_SESSION_OK);
  // Monday is 2 because Sunday is 1 and 0 stands for every day, the same numbering as in the
  // write.
  EXPECT_EQ(req.record<tagQX_AUTOREBOOT_CFG>().eDay, 2);
  EXPECT_EQ(req.record<tagQX_AUTOREBOOT_CFG>().iHour, 2);

  req = request(E_QX_CMD_GET_VERSION_INFO, 0);
  ASSERT_EQ(answerV20(req, 80, xmlBody("<VersionInfo version=\"1.1\"><serialNumber>S1</serialNumber>"
                                       "<firmwareVersion>V2</firmwareVersion></VersionInfo>")),
            E_QX_SESSION_OK);
  EXPECT_STREQ(req.record<tagQX_VERSION_INFO>().cSerialNo, "S1");

  // Another command that shares the message id is not converted, and a read
  // left without its record fails.
  req = request(E_QX_CMD_GET_DST, 0);
  EXPECT_EQ(answerV20(req, 104, xmlBody(general)), E_QX_SESSION_FAILED);
  EXPECT_EQ(req.outSize(), 0u);
}

// The first line feed with text after it is dropped and the rest is joined up. A line feed at the
// very end stays, a leading one goes, and a second inner one stays, so "A\nB\nC" gives "AB\nC".
TEST(SystemReads, FirmwareTextJoinedAtItsFirstInnerLineFeed) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"V1.0\nbuild 3", "V1.0build 3"},
      {"V1.0\n", "V1.0\n"},
      {"\nV1", "V1"},
      {"A\nB\nC", "AB\nC"},
      {"no line feed", "no line feed"},
      {"0123456789012345678\n0123456789abc", "01234567890123456780123456789a"},
  };
  for (const Case& c : cases) {
    char text[32] = {};
    // The last row has 33 characters, of which 31 are kept: 19 digits, the line feed and 11 more.
    // Joined, that is 19 + 11 = 30, the longest text expected.
    std::strncpy(text, c.in, 31);
    qx::joinFirmwareLines(text, sizeof text);
    EXPECT_STREQ(text, std::string(c.out).substr(0, 30).c_str()) << c.in;
  }
  char full[32];
  // No terminator anywhere, so the function has to rely on the size it is given and must end the
  // text itself.
  std::memset(full, 'x', sizeof full);
  full[5] = '\n';
  qx::joinFirmwareLines(full, sizeof full);
  EXPECT_LE(std::strlen(full), 30u);
}

// --- disks ---------------------------------------------------------------

TEST(DiskWrites, InitialiseListsAtMostTheRecordsDisks) {
  tagQX_HDD_INIT_CFG init{};
  init.iTotal = 12;
  // All 64 ids are filled while iTotal says 12, so the list can only be the right length if it
  // follows iTotal. The twelfth id is 100 + 11 = 111.
  for (int i = 0; i < 64; ++i) init.iInitId[i] = 100 + i;
  std::string xml;
  ASSERT_EQ(qx::encodeHddInitV20(bytes(init), 0, &xml), 0);
  EXPECT_EQ(children(xml, "HddInitList").size(), 12u);
  EXPECT_NE(xml.find("<initId>111</initId>"), std::string::npos);
  Bytes device(44, 0xEE);
  ASSERT_EQ(qx::encodeHddInitV10(bytes(init), 0, device.data(), device.size()), 0);
  EXPECT_EQ(qx::getLE32(device.data()), 12u);
  // The legacy buffer holds the count and ten ids, 44 bytes. The count still says 12, and the last
  // id carried, at offset 40, is the tenth, 109.
  EXPECT_EQ(qx::getLE32(device.data() + 40), 109u);
  init.iTotal = 0;
  ASSERT_EQ(qx::encodeHddInitV20(bytes(init), 0, &xml), 0);
  EXPECT_TRUE(children(xml, "HddInitList").empty());
  // The record has space for 64 disks, so 65 and a negative count are refused by both encoders and
  // not cut down.
  for (int32_t bad : {65, -1}) {
    init.iTotal = bad;
    EXPECT_EQ(qx::encodeHddInitV20(bytes(init), 0, &xml), -1) << bad;
    EXPECT_EQ(qx::encodeHddInitV10(bytes(init), 0, device.data(), device.size()), -1) << bad;
  }
}

TEST_F(Replies, DiskListsOfBothGenerations) {
  // Builds a list of n disks numbered from 0, so the entry at index 1 must have the number 1.
  auto list = [](int n) {
    std::string s = "<HddInfoList version=\"1.1\">";
    for (int i = 0; i < n; ++i)
      s += "<HddInfo><number>" + std::to_string(i) + "</number><capacity>9</capacity><format>1</format>"
           "<mount>0</mount><remainSize>4</remainSize><remainSizeM>7</remainSizeM></HddInfo>";
    return xmlBody(s + "</HddInfoList>");
  };
  // Seventy disks are cut to the 64 the record can hold and still succeed. An empty list is a
  // valid answer with no disks, but an answer without the list element fails.
  struct Case {
    const char* what;
    std::string xml;
    uint32_t result;
    int32_t total;
  } cases[] = {
      {"two", list(2), E_QX_SESSION_OK, 2},
      {"seventy", list(70), E_QX_SESSION_OK, 64},
      {"empty", xmlBody("<HddInfoList version=\"1.1\"></HddInfoList>"), E_QX_SESSION_OK, 0},
      {"none", xmlBody("<Norm version=\"1.1\"><norm>PAL</norm></Norm>"), E_QX_SESSION_FAILED, 0},
  };
  for (const Case& c : cases) {
    Slot req = request(E_QX_CMD_GET_HDD_CFG, 0);
    EXPECT_EQ(answerV20(req, 102, c.xml), c.result) << c.what;
    const auto r = std::make_unique<tagQX_HDD_CFG>(req.record<tagQX_HDD_CFG>());
    EXPECT_EQ(r->iTotal, c.total) << c.what;
    if (c.total > 1) {
      EXPECT_EQ(r->hdd[1].iNumber, 1);
      EXPECT_TRUE(r->hdd[1].bFormat);
      EXPECT_FALSE(r->hdd[1].bMount);
      EXPECT_EQ(r->hdd[1].iRemainSizeM, 7);
    }
  }

  // 208 bytes are 8 for the message id and the count, then ten entries of 20 bytes, each with its
  // disk number in front.
  Bytes legacy(208, 0);
  for (int i = 0; i < 10; ++i) qx::putLE32(legacy.data() + 8 + 20 * i, uint32_t(i + 1));
  struct Legacy {
    uint32_t count, result;
    // The count is checked against 64, not against the ten entries that travel. So 12 is accepted
    // with hdd[10] left at zero, 65 fails, and the two huge values make sure that neither a signed
    // nor an unsigned reading slips past the limit.
    int32_t total;
  } legacyCases[] = {{12, E_QX_SESSION_OK, 12}, {64, E_QX_SESSION_OK, 64}, {65, E_QX_SESSION_FAILED, 0},
                     {0xFFFFFFFFu, E_QX_SESSION_FAILED, 0}, {0x7FFFFFFFu, E_QX_SESSION_FAILED, 0}};
  for (const Legacy& c : legacyCases) {
    qx::putLE32(legacy.data() + 4, c.count);
    Slot req = request(E_QX_CMD_GET_HDD_CFG, 0);
    EXPECT_EQ(answerV10(req, 115, legacy), c.result) << c.count;
    const auto r = std::make_unique<tagQX_HDD_CFG>(req.record<tagQX_HDD_CFG>());
    EXPECT_EQ(r->iTotal, c.total) << c.count;
    EXPECT_EQ(r->hdd[10].iNumber, 0) << "only ten entries travel";
  }
  Slot shortReq = request(E_QX_CMD_GET_HDD_CFG, 0);
  // One byte less than the 208 that a legacy answer needs.
  EXPECT_EQ(answerV10(shortReq, 115, Bytes(207, 0)), E_QX_SESSION_FAILED);
}

// --- users ---------------------------------------------------------------

Bytes userList(std::initializer_list<std::pair<const char*, const char*>> users) {
  Bytes list(qx::kUserListV10, 0);
  // Fills the whole list with a varying pattern, so that a write to a byte that should stay alone
  // shows up in a comparison.
  for (size_t i = 0; i < list.size(); ++i) list[i] = uint8_t(i * 11 + 5);
  size_t e = 0;
  for (const auto& [name, password] : users) {
    uint8_t* entry = list.data() + e++ * qx::kUserEntryV10;
    // Clears the name, 32 bytes, and the password, 16 bytes, which also ends the strings copied
    // next. The rest of the entry keeps its pattern.
    std::memset(entry, 0, 48);
    std::memcpy(entry, name, std::strlen(name));
    std::memcpy(entry + 32, password, std::strlen(password));
  }
  return list;
}

// The legacy write patches the list read from the device in place. In the matching entry, only the
// password field and the byte at 776 may differ afterwards; each other byte is compared with the
// original.
TEST(UserWrites, LegacyPatchChangesOnlyTheNamedEntry) {
  // Two entries are named guest, and only the first may change, so the search has to stop at its
  // first match.
  const Bytes before = userList({{"admin", "adminpw"}, {"guest", "guestpw"}, {"guest", "second"}});
  tagQX_USER u{};
  std::strcpy(u.cUserName, "guest");
  // Fifteen characters and a terminator fill the 16-byte field exactly; the sixteen-character
  // password in the refused cases has no space left for its end.
  std::strcpy(u.cPassword, "fifteen-chars!!");
  Bytes list = before;
  ASSERT_EQ(qx::encodeUserV10(bytes(u), 0, list.data(), list.size()), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    const size_t entry = i / qx::kUserEntryV10, at = i % qx::kUserEntryV10;
    const bool mayChange = entry == 1 && ((at >= 32 && at < 48) || at == 776);
    if (!mayChange) {
      EXPECT_EQ(list[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data() + qx::kUserEntryV10 + 32), 15), "fifteen-chars!!");
  EXPECT_EQ(list[qx::kUserEntryV10 + 776], 3);

  struct Refused {
    const char* what;
    const char* name;
    const char* password;
  } refused[] = {{"unknown user", "nobody", "x"},
                 {"password beyond the legacy field", "guest", "sixteen-chars!!!"},
                 {"names differ in case", "Guest", "x"},
                 {"empty name", "", "x"}};
  for (const Refused& r : refused) {
    std::strcpy(u.cUserName, r.name);
    std::strcpy(u.cPassword, r.password);
    // Restored for each row, so a refusal can be checked to have left the list untouched, not only
    // to have returned -1.
    list = before;
    EXPECT_EQ(qx::encodeUserV10(bytes(u), 0, list.data(), list.size()), -1) << r.what;
    EXPECT_EQ(list, before) << r.what;
  }
  // The first 31 characters decide.
  Bytes longNames = userList({{"abcdefghijklmnopqrstuvwxyz01234X", ""}});
  // The strcpy calls above leave old characters behind the terminator. Clearing all 32 bytes gives
  // the 31 characters copied next a zero to end them.
  std::memset(u.cUserName, 0, 32);
  // The name in the list fills its 32 bytes and ends in X. Without that X the two agree over 31
  // characters, so the entry matches.
  std::memcpy(u.cUserName, "abcdefghijklmnopqrstuvwxyz01234", 31);
  std::strcpy(u.cPassword, "p");
  EXPECT_EQ(qx::encodeUserV10(bytes(u), 0, longNames.data(), longNames.size()), 0);
}

TEST(UserWrites, XmlUserChangeNamesTheUserAndLogsNoPassword) {
  std::vector<std::string> lines;
  qx::setLogSink([&](const std::string& l) { lines.push_back(l); });
  tagQX_USER_PASSWORD u{};
  std::strcpy(u.cUserName, "admin");
  std::strcpy(u.cPassword, "S3cret-value");
  std::string xml;
  ASSERT_EQ(qx::encodeUserV20(bytes(u), 0, &xml), 0);
  EXTENSION_PARAM e = qx_extension_empty();
  ASSERT_EQ(qx::userExtensionV20(bytes(u), &e), 0);
  // The sink writes into the local vector by reference, so it is removed as soon as both calls are
  // done.
  qx::setLogSink({});
  EXPECT_STREQ(e.userName, "admin");
  EXPECT_EQ(e.channelId, uint32_t(QX_EXTENSION_NO_ID));
  TiXmlDocument doc;
  const TiXmlElement* body = bodytest::root(doc, xml);
  ASSERT_NE(body, nullptr);
  const TiXmlElement* user = body->FirstChildElement("UserList")->FirstChildElement("User");
  ASSERT_NE(user, nullptr);
  EXPECT_STREQ(user->FirstChildElement("userName")->GetText(), "admin");
  EXPECT_STREQ(user->FirstChildElement("password")->GetText(), "S3cret-value");
  EXPECT_STREQ(user->FirstChildElement("userSetState")->GetText(), "modify");
  // Without this check the loop below would pass on an empty log and prove nothing about the
  // password.
  ASSERT_FALSE(lines.empty()) << "the message is logged";
  for (const std::string& l : lines) EXPECT_EQ(l.find("S3cret"), std::string::npos) << l;

  // Fills the field to its last byte, leaving no terminator.
  std::memset(u.cPassword, 'p', sizeof u.cPassword);
  EXPECT_EQ(qx::encodeUserV20(bytes(u), 0, &xml), -1) << "a password without end is refused, not cut";
}

TEST_F(Replies, LegacyUserListIsKeptForTheWriteAndScrubbedForTheEvent) {
  tagQX_USER u{};
  std::strcpy(u.cUserName, "guest");
  std::strcpy(u.cPassword, "newpw");
  // Step 2 is the read that precedes the legacy write. The request keeps the new name and password
  // in its data while the device's list arrives as the result.
  Slot req = request(E_QX_CMD_MODIFY_USER, 2, Bytes(bytes(u), bytes(u) + sizeof u));
  const Bytes list = userList({{"admin", "adminpw"}, {"guest", "guestpw"}});
  // Four bytes precede the list in the answer; they are not part of the result, whose size is that
  // of the list alone.
  Bytes body(4, 0);
  body.insert(body.end(), list.begin(), list.end());
  ASSERT_EQ(answerV10(req, 66, body), E_QX_SESSION_OK);
  ASSERT_EQ(req.outSize(), qx::kUserListV10);
  EXPECT_EQ(std::memcmp(req.result(), list.data(), list.size()), 0) << "the write needs the device's list";
  // A short list fails.
  Slot shortReq = request(E_QX_CMD_MODIFY_USER, 2, Bytes(bytes(u), bytes(u) + sizeof u));
  body.pop_back();
  EXPECT_EQ(answerV10(shortReq, 66, body), E_QX_SESSION_FAILED);

  // Needs the request data and the list together: it clears the password of each entry except the
  // one being changed, which gets the new password in place of "guestpw".
  qx::scrubUserListForEvent(&req.buf);
  const uint8_t* out = req.result();
  EXPECT_EQ(std::memcmp(out + 32, std::string(16, '\0').data(), 16), 0) << "admin's password is gone";
  EXPECT_STREQ(reinterpret_cast<const char*>(out + qx::kUserEntryV10 + 32), "newpw");
  // Entries 2 to 31 were never given a user and hold the fill pattern, so zeros here show that
  // unused entries are cleared as well.
  for (size_t e = 2; e < 32; ++e)
    EXPECT_EQ(std::memcmp(out + e * qx::kUserEntryV10 + 32, std::string(16, '\0').data(), 16), 0) << e;
  EXPECT_STREQ(reinterpret_cast<const char*>(out), "admin") << "names and the device's bytes stay";

  // Other commands' results are left alone.
  Slot other = request(E_QX_CMD_GET_DST, 0);
  // A hand-made result of eight bytes right after the 24-byte header; it must come through
  // unchanged because the command is not the user change.
  qx::putLE64(other.buf.data + 16, 8);
  std::memset(other.buf.data + 24, 0x5A, 8);
  other.buf.length += 8;
  qx::scrubUserListForEvent(&other.buf);
  EXPECT_EQ(other.buf.data[24], 0x5A);
}

// --- abilities -------------------------------------------------------------

TEST_F(Replies, AbilityAnswersFillOneRecord) {
  const std::string ability = xmlBody(
      "<AbilityInfo version=\"1.1\"><record><subModule><channelId>0</channelId><abilityValue>subStreamRecord_ro"
      "</abilityValue></subModule></record><alarm><subModule><abilityValue>rfAlarm_rw</abilityValue></subModule>"
      "</alarm><video><subModule><channelId>31</channelId><abilityValue>cameraMode_rw</abilityValue></subModule>"
      "</video><image><subModule><channelId>3</channelId><abilityValue>ledState_ro</abilityValue></subModule>"
      "</image></AbilityInfo>");
  // The ten values checked later are numbered 1 to 10 in the order of the ints array below, so two
  // swapped fields would be noticed.
  const std::string support = xmlBody(
      "<Support version=\"1.1\"><channelNum>4</channelNum><ptzMode>PTZ</ptzMode><autoUpdate>1</autoUpdate>"
      "<pushAlarm>2</pushAlarm><ftp>3</ftp><ftpTest>4</ftpTest><email>5</email><wifi>6</wifi><record>7</record>"
      "<wifiTest>8</wifiTest><rtsp>9</rtsp><onvif>10</onvif></Support>");
  // The request data is a whole ability record with the user name at its start.
  Bytes requestRecord(sizeof(tagQX_ABILITY_INFO), 0);
  std::memcpy(requestRecord.data(), "admin", 5);
  Slot req = request(E_QX_CMD_GET_ABILITY_INFO, 1, requestRecord);
  ASSERT_EQ(answerV20(req, 151, ability), E_QX_SESSION_OK);
  auto a = req.record<tagQX_ABILITY_INFO>();
  EXPECT_TRUE(a.bSubStreamRecord);
  EXPECT_TRUE(a.bRfAlarmAbility);
  EXPECT_TRUE(a.bCameraMode[31]);
  EXPECT_TRUE(a.bLedState[3]);
  EXPECT_FALSE(a.bLedState[2]);
  // The onvif value belongs to the second answer, so it is still 0 after the first.
  EXPECT_EQ(a.iOnvif, 0);

  Slot second = req;
  // Copying the Slot copies the pointer into req's memory. Without this line the second answer
  // would be written into req, from which the failing variants below are copied.
  second.buf.data = second.mem.data();
  ASSERT_EQ(answerV20(second, 199, support), E_QX_SESSION_OK);
  a = second.record<tagQX_ABILITY_INFO>();
  EXPECT_TRUE(a.bCameraMode[31]) << "the first answer's flags stay";
  const int32_t ints[] = {a.iAutoUpdate, a.iPushAlarm, a.iFtp, a.iFtpTest, a.iEmail,
                          a.iWifi,       a.iRecord,    a.iWifiTest, a.iRtsp, a.iOnvif};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ints[i], i + 1);

  // A failed second step fails the query.
  Slot refused = req;
  refused.buf.data = refused.mem.data();
  // The first step's flags are already in the copied result, yet a 400 here must turn the whole
  // query into a failure.
  EXPECT_EQ(answerV20(refused, 199, "", 400), E_QX_SESSION_FAILED);
  // No Support, or no AbilityInfo: failed.
  Slot noSupport = req;
  noSupport.buf.data = noSupport.mem.data();
  EXPECT_EQ(answerV20(noSupport, 199, xmlBody("<Norm version=\"1.1\"><norm>PAL</norm></Norm>")), E_QX_SESSION_FAILED);
  Slot noAbility = request(E_QX_CMD_GET_ABILITY_INFO, 1, requestRecord);
  EXPECT_EQ(answerV20(noAbility, 151, support), E_QX_SESSION_FAILED);
  // Message 199 for another command is not converted: a read without its record fails.
  Slot other = request(E_QX_CMD_GET_DST, 0);
  EXPECT_EQ(answerV20(other, 199, "", 200), E_QX_SESSION_FAILED);
  other = request(E_QX_CMD_GET_DST, 0);
  EXPECT_EQ(answerV20(other, 199, "", 400), E_QX_SESSION_FAILED);
}

// The mode names are turned into numbers, with an unknown word giving 0 and no error. Numbers are
// stricter: text in channelNum or a negative diskNum fails the conversion, while a negative ptzCfg
// is accepted.
TEST(SupportBody, CountsAndPtzModes) {
  struct Case {
    std::string children;
    int rc;
    int32_t ptzMode;
  } cases[] = {
      {"<ptzMode>pt</ptzMode>", 0, 3},     {"<ptzMode>PTZ</ptzMode>", 0, 2},
      {"<ptzMode>zoom</ptzMode>", 0, 0},   {"<ptzMode>af</ptzMode><diskNum>-1</diskNum>", -1, 0},
      {"<ptzCfg>-3</ptzCfg>", 0, 0},       {"<channelNum>x</channelNum>", -1, 0},
  };
  for (const Case& c : cases) {
    TiXmlDocument doc;
    const TiXmlElement* e = bodytest::root(doc, "<Support>" + c.children + "</Support>");
    ASSERT_NE(e, nullptr);
    bodytest::Buffer b;
    PARAM_DESC out{};
    EXPECT_EQ(cgi_support_x2s(nullptr, 0, e, &out, &b.buf), c.rc) << c.children;
    // After a refused conversion there is no record to look at, so only the return code is
    // checked.
    if (c.rc != 0) continue;
    ASSERT_EQ(out.length, sizeof(SUPPORT_INFO));
    EXPECT_EQ(bodytest::recordOf<SUPPORT_INFO>(out).ptzMode, c.ptzMode) << c.children;
  }
}

}  // namespace
