// System settings, disks, users and abilities end to end: the public device
// object against the simulated device, in both protocol generations. Reads
// give the device's values and an unedited write gives it back what it sent;
// reboot, factory default and disk initialisation reach the device only when
// asked for; a user change touches only the named user, hands the application
// no other user's password and writes no password to the log; disk counts
// the record cannot hold fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Device/tests/ConfigEndToEnd.h"
#include "Device/tests/DeviceTestSupport.h"
#include "Protocol/QxCommand.h"
#include "QXConfigRecords.h"
#include "device/QalvexComponentFactory.h"
#include "device/SurveillanceDevice.h"
#include "log/QxLog.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"
#include "simulator/SystemDeviceSide.h"
#include "util/ByteOrder.h"

namespace {

using namespace std::chrono_literals;

// Size in bytes of one user entry in the legacy user list. Within an entry the tests use the
// password at byte 32, 16 bytes long, and the set-state at byte 776.
constexpr size_t kEntry = 796;

// Looks for the text as raw bytes, without its terminating zero, so it also finds a password in
// the middle of a record. Empty data holds nothing.
bool holds(const std::vector<uint8_t>& data, const std::string& text) {
  return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
}

// Each test sends commands through the public device object and then asks side what the simulated
// device received or now holds. Checking both ends catches a value that is lost or changed on the
// way.
class SystemEndToEnd : public ConfigEndToEnd {
 protected:
  void installSides() override { side = std::make_unique<qxsim::SystemDeviceSide>(sim); }
  std::unique_ptr<qxsim::SystemDeviceSide> side;
};

TEST_P(SystemEndToEnd, ReadsGiveTheDevicesValuesAndUneditedWritesGiveThemBack) {
  const struct {
    const char* name;
    int get, set;
    size_t size;
    // Message ids under which the simulated device keeps the setting, as a binary record in
    // generation 1 and as an XML document in generation 2.
    uint32_t readV10, readV20;
  } settings[] = {
      {"daylight saving", E_QX_CMD_GET_DST, E_QX_CMD_SET_DST, sizeof(tagQX_DST), 119, 106},
      {"general", E_QX_CMD_GET_SYS_GENERAL_CFG, E_QX_CMD_SET_SYS_GENERAL_CFG, sizeof(tagQX_SYS_GENERAL_CFG), 117, 104},
      {"automatic reboot", E_QX_CMD_GET_AUTO_REBOOT_CFG, E_QX_CMD_SET_AUTO_REBOOT_CFG, sizeof(tagQX_AUTOREBOOT_CFG),
       114, 101},
      {"start-up password", E_QX_CMD_GET_BOOT_PWD_STATE, E_QX_CMD_SET_BOOT_PWD_STATE, sizeof(tagQX_BootPWDState), 132,
       118},
  };
  for (const auto& s : settings) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> first, second;
    ASSERT_EQ(read(s.get, &first), 0);
    ASSERT_EQ(first.size(), s.size);
    // Taken before the write, so that the legacy record can be compared byte for byte with what
    // the unedited write leaves behind.
    const qxsim::Bytes before = side->recordV10(s.readV10);
    ASSERT_EQ(write(s.set, first.data(), first.size()), 0);
    if (generation() == 1) {
      EXPECT_EQ(side->recordV10(s.readV10), before);
    }
    ASSERT_EQ(read(s.get, &second), 0);
    if (generation() == 2 && s.get == E_QX_CMD_GET_SYS_GENERAL_CFG) {
      // The XML write does not carry the device id.
      ASSERT_EQ(second.size(), first.size());
      // Bytes 36 to 39 hold the device id. They are cleared in the first reading because the
      // second one has none after the write; all other bytes must still match.
      std::memset(first.data() + 36, 0, 4);
    }
    EXPECT_EQ(first, second) << side->documentV20(s.readV20);
  }

  // These values are read after the unedited writes above, so they show both that the fields are
  // decoded rightly and that the writes kept them.
  const auto dst = readRecord<tagQX_DST>(E_QX_CMD_GET_DST);
  EXPECT_TRUE(dst.bEnable);
  EXPECT_EQ(dst.iOffset, 60);
  EXPECT_EQ(dst.iStartMonth, 3);
  EXPECT_EQ(dst.iEndMonth, 10);
  EXPECT_EQ(dst.iEndHour, 3);
  const auto general = readRecord<tagQX_SYS_GENERAL_CFG>(E_QX_CMD_GET_SYS_GENERAL_CFG);
  EXPECT_EQ(general.iYear, 2026);
  EXPECT_EQ(general.iSecond, 3);
  EXPECT_EQ(general.iLanguage, 1);
  // The legacy record keeps its id of 7 through the write, while in generation 2 it is 0 by now,
  // in line with the bytes cleared above.
  EXPECT_EQ(general.iDeviceId, generation() == 1 ? 7 : 0);
  // Only the XML generation carries the device's name.
  EXPECT_STREQ(general.cDeviceName, generation() == 2 ? "Front door" : "");
  const auto version = readRecord<tagQX_VERSION_INFO>(E_QX_CMD_GET_VERSION_INFO);
  EXPECT_STREQ(version.cSerialNo, "SIM0001");
  EXPECT_STREQ(version.cFirmwareVer, "FW1.2.3");
  const auto reboot = readRecord<tagQX_AUTOREBOOT_CFG>(E_QX_CMD_GET_AUTO_REBOOT_CFG);
  EXPECT_EQ(reboot.eDay, 0);
  EXPECT_EQ(reboot.iHour, 3);
  // Nothing that was not asked for reached the device.
  for (uint32_t id : {23u, 24u, 99u, 112u, 116u, 103u}) EXPECT_EQ(side->countWrites(id), 0u) << id;
}

// Three fields are edited at once, and each generation is checked in its own form: fixed offsets
// in the legacy record, element text in the XML document. The automatic reboot is then set and
// read back through the device.
TEST_P(SystemEndToEnd, EditedSettingsReachTheDevice) {
  auto general = readRecord<tagQX_SYS_GENERAL_CFG>(E_QX_CMD_GET_SYS_GENERAL_CFG);
  general.iLanguage = 20;
  general.iYear = 0;
  general.eTS = QX_NORM_NTSC;
  if (generation() == 1) {
    ASSERT_EQ(write(E_QX_CMD_SET_SYS_GENERAL_CFG, &general, sizeof general), 0);
    // The language is the 32-bit word at byte 40 and the video norm the word at byte 0, where NTSC
    // is 1.
    EXPECT_EQ(qx::getLE32(side->recordV10(117).data() + 40), 20u);
    EXPECT_EQ(qx::getLE32(side->recordV10(117).data()), 1u);
  } else {
    ASSERT_EQ(write(E_QX_CMD_SET_SYS_GENERAL_CFG, &general, sizeof general), 0);
    const std::string doc = side->documentV20(104);
    EXPECT_NE(doc.find("<language>English</language>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<norm>NTSC</norm>"), std::string::npos);
    // A zero year sends no clock, and the device keeps its own.
    const auto writes = side->writes();
    ASSERT_FALSE(writes.empty());
    const std::string sent(writes.back().second.begin(), writes.back().second.end());
    // The last write must be the general settings (105), or the missing clock element in sent
    // would prove nothing.
    EXPECT_EQ(writes.back().first, 105u);
    EXPECT_EQ(sent.find("<month>"), std::string::npos) << sent;
    EXPECT_NE(doc.find("<year>2026</year>"), std::string::npos) << doc;
    // A language the device has no word for is refused unsent.
    general.iLanguage = -1;
    EXPECT_EQ(write(E_QX_CMD_SET_SYS_GENERAL_CFG, &general, sizeof general), QX_SESSION_FAILED);
    // Still the one write from before, so the refusal came before anything was sent.
    EXPECT_EQ(side->countWrites(105), 1u);
  }
  tagQX_AUTOREBOOT_CFG reboot{};
  reboot.bEnable = true;
  reboot.eDay = 7;
  reboot.iHour = 4;
  ASSERT_EQ(write(E_QX_CMD_SET_AUTO_REBOOT_CFG, &reboot, sizeof reboot), 0);
  const auto back = readRecord<tagQX_AUTOREBOOT_CFG>(E_QX_CMD_GET_AUTO_REBOOT_CFG);
  EXPECT_TRUE(back.bEnable);
  EXPECT_EQ(back.eDay, 7);
  EXPECT_EQ(back.iHour, 4);
  if (generation() == 2) {
    // Day 7 of the record becomes the word Saturday in the document.
    EXPECT_NE(side->documentV20(101).find("<weekDay>Saturday</weekDay>"), std::string::npos);
  }
}

// The checks go by position in the list of writes, so the order of the three commands here
// matters: restore, update, reboot. The exact count of three shows that none of them causes a
// further write.
TEST_P(SystemEndToEnd, RebootFactoryDefaultAndUpdateAreSentOnlyWhenAsked) {
  tagQX_RESTORE_CFG restore{};
  restore.bWifi = true;
  restore.bDisplay = true;
  ASSERT_EQ(write(E_QX_CMD_FACTORY_DEFAULT, &restore, sizeof restore), 0);
  tagQX_ONLINE_UPDATE update{1};
  ASSERT_EQ(write(E_QX_CMD_ONLINE_UPDATE, &update, sizeof update), 0);
  ASSERT_EQ(write(E_QX_CMD_REBOOT, nullptr, 0), 0);
  const auto writes = side->writes();
  ASSERT_EQ(writes.size(), 3u);
  if (generation() == 1) {
    EXPECT_EQ(writes[0].first, 112u);
    ASSERT_EQ(writes[0].second.size(), 32u);
    // The restore request is eight 32-bit flags, 32 bytes in all. The two groups asked for fill
    // words 0 and 7, and the six words between must stay 0 so that no other group is reset.
    for (size_t i = 0; i < 8; ++i)
      EXPECT_EQ(qx::getLE32(writes[0].second.data() + 4 * i), (i == 0 || i == 7) ? 1u : 0u) << i;
    EXPECT_EQ(writes[1].first, 161u);
    EXPECT_EQ(writes[1].second, (qxsim::Bytes{1, 0, 0, 0}));
  } else {
    EXPECT_EQ(writes[0].first, 99u);
    const std::string restoreDoc(writes[0].second.begin(), writes[0].second.end());
    const size_t display = restoreDoc.find("<display>1</display>"), wifi = restoreDoc.find("<wifi>1</wifi>");
    ASSERT_NE(display, std::string::npos) << restoreDoc;
    EXPECT_LT(display, wifi);
    // Only two groups were asked for, so the document must not ask for a complete reset.
    EXPECT_EQ(restoreDoc.find("<all>"), std::string::npos);
    EXPECT_EQ(writes[1].first, 191u);
  }
  EXPECT_EQ(writes[2].first, 23u);
  // A reboot is a header without a body in both generations.
  EXPECT_TRUE(writes[2].second.empty());

  // Command 2105 exists in the legacy generation only, as a bare header.
  const int r = write(2105, nullptr, 0);
  if (generation() == 1) {
    EXPECT_EQ(r, 0);
    ASSERT_EQ(side->writes().size(), 4u);
    EXPECT_EQ(side->writes()[3].first, 24u);
    EXPECT_TRUE(side->writes()[3].second.empty());
  } else {
    EXPECT_EQ(r, QX_SESSION_FAILED);
    EXPECT_EQ(side->writes().size(), 3u);
  }
}

// Lists two disks, initialises the second and lists them again, so the effect is seen through the
// public object as well as in the simulated device.
TEST_P(SystemEndToEnd, DisksAreListedAndInitialised) {
  auto disks = readRecord<tagQX_HDD_CFG>(E_QX_CMD_GET_HDD_CFG);
  ASSERT_EQ(disks.iTotal, 2);
  EXPECT_EQ(disks.hdd[0].iCapacity, 1000);
  EXPECT_TRUE(disks.hdd[0].bMount);
  EXPECT_EQ(disks.hdd[0].iRemainSizeG, 400);
  // Only generation 2 reports the remainder in megabytes: 400 G and 512 M there, 400 G and 0 in
  // the legacy answer.
  EXPECT_EQ(disks.hdd[0].iRemainSizeM, generation() == 2 ? 512 : 0);
  EXPECT_FALSE(disks.hdd[1].bFormat);

  tagQX_HDD_INIT_CFG init{};
  init.iTotal = 1;
  // This is the number of a disk, counted from 1, not an index: number 2 is hdd[1], whose format
  // flag and free space change below.
  init.iInitId[0] = 2;
  ASSERT_EQ(write(E_QX_CMD_INIT_HDD, &init, sizeof init), 0);
  EXPECT_EQ(side->initialised(), std::vector<int32_t>{2});
  disks = readRecord<tagQX_HDD_CFG>(E_QX_CMD_GET_HDD_CFG);
  EXPECT_TRUE(disks.hdd[1].bFormat);
  EXPECT_EQ(disks.hdd[1].iRemainSizeG, 2000);

  // More disks to initialise than the record holds: refused before anything is sent.
  init.iTotal = 65;
  EXPECT_EQ(write(E_QX_CMD_INIT_HDD, &init, sizeof init), QX_SESSION_FAILED);
  // Still one entry from the accepted request, so nothing of the request for 65 disks was carried
  // out.
  EXPECT_EQ(side->initialised().size(), 1u);
}

TEST_P(SystemEndToEnd, DiskCountsBeyondTheRecordFailWithoutOverrun) {
  std::vector<qxsim::SimDisk> many;
  // Numbers run from 1 to 70, so the disk at index i has number i + 1. The checks below use this
  // to see which entries were kept.
  for (int i = 0; i < 70; ++i) many.push_back({i + 1, 100, true, true, 50, 0});
  side->setDisks(many);
  if (generation() == 2) {
    // The record keeps the first 64 of a longer list.
    const auto disks = readRecord<tagQX_HDD_CFG>(E_QX_CMD_GET_HDD_CFG);
    EXPECT_EQ(disks.iTotal, 64);
    EXPECT_EQ(disks.hdd[63].iNumber, 64);
    return;
  }
  // A legacy answer carries ten entries; the count it announces may be up to 64.
  side->setAnnouncedDiskCount(12);
  auto disks = readRecord<tagQX_HDD_CFG>(E_QX_CMD_GET_HDD_CFG);
  EXPECT_EQ(disks.iTotal, 12);
  // With 12 announced, the ten entries carried fill hdd[0] to hdd[9]; hdd[10] must stay zero and
  // not pick up bytes from behind the answer.
  EXPECT_EQ(disks.hdd[9].iNumber, 10);
  EXPECT_EQ(disks.hdd[10].iNumber, 0);
  // 65 is the first count above the limit, a million would run far past the record, and -1 would
  // slip through a signed check for the upper limit alone.
  for (int32_t count : {65, 1000000, -1}) {
    side->setAnnouncedDiskCount(count);
    std::vector<uint8_t> data;
    EXPECT_EQ(read(E_QX_CMD_GET_HDD_CFG, &data), QX_SESSION_FAILED) << count;
    // A failed read may still hand back a record. Its first word is the disk count and must be 0,
    // so that a caller who loops over it reads no entries.
    if (data.size() == sizeof(tagQX_HDD_CFG)) {
      EXPECT_EQ(qx::getLE32s(data.data()), 0) << count;
    }
  }
}

// Follows one password change through the device's list, the data handed to the application and
// the log, then does the same for a forced password and two unsuitable ones. The log is collected
// throughout and searched at the end.
TEST_P(SystemEndToEnd, AUserChangeTouchesOnlyThatUserAndHandsOutNoOtherPassword) {
  std::vector<std::string> logLines;
  std::mutex logMutex;
  // Lines may arrive from threads of the device object, hence the lock.
  qx::setLogSink([&](const std::string& line) {
    std::lock_guard<std::mutex> l(logMutex);
    logLines.push_back(line);
  });
  const qxsim::Bytes before = side->userListV10();
  tagQX_USER user{};
  std::strcpy(user.cUserName, "guest");
  std::strcpy(user.cPassword, "N3w-pass");
  std::vector<uint8_t> eventData;
  ASSERT_EQ(write(E_QX_CMD_MODIFY_USER, &user, sizeof user, &eventData), 0);
  const qxsim::Bytes after = side->userListV10();
  // The sizes must agree first, since the loop below compares the two lists index by index.
  ASSERT_EQ(after.size(), before.size());
  // Exactly the guest entry's password and (legacy) its set-state changed.
  std::vector<size_t> changed;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) changed.push_back(i);
  std::vector<size_t> expected;
  // Entry 1 starts at byte 796, so the password bytes are 828 to 835. All eight differ between the
  // old and new text; a new test password that shares a character with the old one at the same
  // place would drop that index from changed.
  for (size_t i = 0; i < 8; ++i) expected.push_back(kEntry + 32 + i);  // "guestpw\0" -> "N3w-pass"
  // The set-state of the same entry, at byte 1572.
  if (generation() == 1) expected.push_back(kEntry + 776);
  EXPECT_EQ(changed, expected);
  EXPECT_EQ(side->users()[1].password, "N3w-pass");

  // The application gets no other user's password, in neither generation.
  for (const char* other : {"admin123", "op-secret", "guestpw"}) EXPECT_FALSE(holds(eventData, other)) << other;
  if (generation() == 1) {
    // The legacy change hands back the whole list, 32 entries or 25472 bytes, which is why the
    // other users' passwords have to be blanked in it.
    ASSERT_EQ(eventData.size(), 32 * kEntry);
    EXPECT_TRUE(holds(eventData, "N3w-pass")) << "the named user shows the password the caller gave";
    for (size_t e = 0; e < 32; ++e) {
      // Entry 1 is the named user. In the others, unused ones included, all 16 password bytes must
      // be zero.
      if (e == 1) continue;
      for (size_t b = 0; b < 16; ++b) EXPECT_EQ(eventData[e * kEntry + 32 + b], 0) << e;
    }
  } else {
    EXPECT_TRUE(eventData.empty());
    auto sent = sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 59; });
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->extension().find("<userName>guest</userName>"), std::string::npos) << sent->extension();
    // A user belongs to the device and not to a channel, so the request must name no channel.
    EXPECT_EQ(sent->extension().find("channelId"), std::string::npos);
  }

  // The password the device demands goes the same way.
  tagQX_USER_PASSWORD forced{};
  std::strcpy(forced.cUserName, "admin");
  std::strcpy(forced.cPassword, "F0rced-pw");
  ASSERT_EQ(write(E_QX_CMD_FORCE_USER_PASSWORD, &forced, sizeof forced, &eventData), 0);
  EXPECT_EQ(side->users()[0].password, "F0rced-pw");
  // By now this is the password of guest, who is no longer the named user, so it must not come
  // back with the change for admin.
  EXPECT_FALSE(holds(eventData, "N3w-pass"));

  // Reading and writing the start-up password flag.
  std::vector<uint8_t> boot;
  ASSERT_EQ(read(E_QX_CMD_GET_BOOT_PWD_STATE, &boot), 0);
  tagQX_BootPWDState on{true};
  ASSERT_EQ(write(E_QX_CMD_SET_BOOT_PWD_STATE, &on, sizeof on), 0);
  // Refused changes log why, and still name no password.
  std::strcpy(user.cUserName, "nobody");
  EXPECT_EQ(write(E_QX_CMD_MODIFY_USER, &user, sizeof user), QX_SESSION_FAILED);
  std::strcpy(user.cUserName, "guest");
  // At 21 characters this does not fit the 16-byte legacy field. The search below uses only its
  // first 13 characters, so a copy cut to 16 in the log would be found too.
  std::strcpy(user.cPassword, "L0ng-password-refused");
  const int longResult = write(E_QX_CMD_MODIFY_USER, &user, sizeof user);
  if (generation() == 1) {
    EXPECT_EQ(longResult, QX_SESSION_FAILED);
  }
  qx::setLogSink({});
  // The sink is removed first; the lock then guards the list against a line still being added.
  std::lock_guard<std::mutex> l(logMutex);
  ASSERT_FALSE(logLines.empty());
  for (const std::string& line : logLines)
    for (const char* secret : {"N3w-pass", "F0rced-pw", "admin123", "guestpw", "op-secret", "L0ng-password"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  // An empty text is found in every line, so without this check an empty password would fail the
  // test for no reason.
  if (!loginPassword.empty()) {
    for (const std::string& line : logLines) EXPECT_EQ(line.find(loginPassword), std::string::npos) << line;
  }
}

TEST_P(SystemEndToEnd, RefusedUserChangesSendNothing) {
  tagQX_USER user{};
  std::strcpy(user.cUserName, "nobody");
  std::strcpy(user.cPassword, "x");
  std::vector<uint8_t> eventData;
  // No user has this name. The failure must also hand out none of the passwords that the device
  // holds.
  EXPECT_EQ(write(E_QX_CMD_MODIFY_USER, &user, sizeof user, &eventData), QX_SESSION_FAILED);
  for (const char* other : {"admin123", "op-secret", "guestpw"}) EXPECT_FALSE(holds(eventData, other)) << other;
  // A password longer than the legacy field is refused, not cut.
  std::strcpy(user.cUserName, "guest");
  // 18 characters against the 16 bytes of the legacy field.
  std::strcpy(user.cPassword, "0123456789abcdefgh");
  const int r = write(E_QX_CMD_MODIFY_USER, &user, sizeof user, &eventData);
  if (generation() == 1) {
    EXPECT_EQ(r, QX_SESSION_FAILED);
    EXPECT_EQ(side->countWrites(67), 0u);
    EXPECT_EQ(side->users()[1].password, "guestpw");
    EXPECT_FALSE(holds(eventData, "admin123"));
  } else {
    // Generation 2 has no such limit on its way out: the device has counted two writes with id 59
    // after the two changes. The result of the second is left open here.
    EXPECT_EQ(side->countWrites(59), 2u);
  }
  // A record whose password fills its whole field has no end: refused in both.
  std::memset(user.cPassword, 'p', sizeof user.cPassword);
  // Counts writes of any id, because the two generations change users under different ids (67 and
  // 59).
  const size_t sent = side->writes().size();
  EXPECT_EQ(write(E_QX_CMD_MODIFY_USER, &user, sizeof user), QX_SESSION_FAILED);
  EXPECT_EQ(side->writes().size(), sent);
}

TEST_P(SystemEndToEnd, AbilitiesInTwoSteps) {
  std::vector<uint8_t> data;
  if (generation() == 1) {
    // The legacy generation does not answer this query, so the test ends after checking that the
    // read fails.
    EXPECT_NE(read(E_QX_CMD_GET_ABILITY_INFO, &data, sizeof(tagQX_ABILITY_INFO)), 0);
    return;
  }
  ASSERT_EQ(read(E_QX_CMD_GET_ABILITY_INFO, &data, sizeof(tagQX_ABILITY_INFO)), 0);
  ASSERT_EQ(data.size(), sizeof(tagQX_ABILITY_INFO));
  tagQX_ABILITY_INFO a;
  // Copied into a record of its own, since a byte vector's storage should not be read through a
  // pointer to another type.
  std::memcpy(&a, data.data(), sizeof a);
  EXPECT_TRUE(a.bSubStreamRecord);
  EXPECT_TRUE(a.bRfAlarmAbility);
  EXPECT_TRUE(a.bCameraMode[1]);
  EXPECT_FALSE(a.bCameraMode[0]);
  EXPECT_TRUE(a.bLedState[2]);
  EXPECT_EQ(a.iAutoUpdate, 1);
  EXPECT_EQ(a.iWifi, 0);
  EXPECT_EQ(a.iOnvif, 1);
  // The first message names the logged-in user and the modules asked for.
  auto first = sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 151; });
  ASSERT_TRUE(first);
  EXPECT_NE(first->extension().find("<token>alarm, record, video, image</token>"), std::string::npos);
  // The payload would begin where the body ends, so the extension is the whole body and the
  // message has no payload.
  EXPECT_EQ(first->header.payloadOffset, first->header.bodyLen);

  // A device that cannot answer the second step has not answered the query.
  side->setSupportStatus(400);
  // The first step still succeeds here, but its part alone must not be passed off as a complete
  // answer.
  EXPECT_EQ(read(E_QX_CMD_GET_ABILITY_INFO, &data, sizeof(tagQX_ABILITY_INFO)), QX_SESSION_FAILED);
}

// Runs every test of the fixture once with 1 and once with 2. The names become Gen1 and Gen2, as
// GoogleTest accepts only letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(Generations, SystemEndToEnd, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return "Gen" + std::to_string(i.param); });

}  // namespace
