// The device's settings rows with a capturing sender in place of the SDK:
// the CONFIG_PARAM of each request, results kept only at their record's
// exact length, the alarm contexts bounded by the device's counts, Wi-Fi
// answers filling the scan list, the UID answer, truthful tests, and no
// password of any setting in the log.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "ModelTestSupport.h"
#include "QXDevice.h"
#include "QXDeviceEventRouter.h"
#include "QXNotifications.h"

namespace {

using namespace std::chrono_literals;

// A copy of one request made while the sender is being called, so a test can look at it after the
// device has moved on.
struct SentParam {
  bool set;
  int32_t channel, cmd, length;
  std::vector<uint8_t> data;
};

class RemoteConfigDeviceTest : public modeltest::ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    QXRemoteConfigTimer::setCurrent(timer);
    // Created once the manual timer is current, so no request of this device can be timed by the
    // real clock.
    device = QXDevice::create();
    device->setConfigSenderForTesting([this](bool set, CONFIG_PARAM& p) {
      std::lock_guard<std::mutex> lock(mutex);
      // The length is clamped before it is used as an end pointer: a negative one copies nothing,
      // and a huge one stops at 50000 bytes.
      sent.push_back({set, p.channel, p.cmd, p.length,
                      std::vector<uint8_t>(p.data, p.data + std::max(0, std::min(p.length, 50000)))});
      // A result of 0 means the request was taken and -1 that it was refused; a test flips accept
      // to see a request fail at once.
      return accept ? 0 : -1;
    });
  }
  void TearDown() override {
    // The device goes first, while the timer and the base fixture it works with are still in
    // place, and because its sender holds a pointer to this fixture.
    device.reset();
    QXRemoteConfigTimer::setCurrent(nullptr);
    ModelFixture::TearDown();
  }

  // Answers enter through the event callback, not through a context, so the routing by command and
  // channel is tested as well. The default channel of -1 fits the settings that belong to the
  // device as a whole.
  void answer(int32_t cmd, int32_t result, const void* data, uint64_t length, int32_t channel = -1) {
    deviceEventCallback(device.get(), modeltest::statusEvent(cmd, result, data, length, channel));
  }
  // Returns a copy made under the lock. Before any request it gives an empty record with command
  // 0, which fails a comparison instead of reading from an empty list.
  SentParam last() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent.empty() ? SentParam{} : sent.back();
  }
  size_t sentCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent.size();
  }
  void setAlarmPorts(int inputs, int outputs) {
    // Starts from the device's present information and changes the two counts only, so the other
    // fields go back as they were.
    tagQX_DEVICE_INFO info = device->deviceInfo();
    info.iAlarmInPortNum = inputs;
    info.iAlarmOutPortNum = outputs;
    device->setDeviceInfo(&info);
  }

  std::shared_ptr<QXManualRemoteConfigTimer> timer = std::make_shared<QXManualRemoteConfigTimer>();
  QXDevicePtr device;
  std::mutex mutex;
  std::vector<SentParam> sent;
  bool accept = true;
};

using Getter = const void* (*)(QXDevice&);
struct ReadRow {
  int32_t cmd, size;
  // Pointers to members of the settings base class, called below on the device that derives from
  // it.
  bool (QXDeviceSettings::*get)();
  // Gives the bare address of the kept record, or null when there is none. It keeps nothing alive,
  // so it must be used before another answer or a drop replaces the record.
  Getter cached;
  int (QXDeviceSettings::*status)() const;
};
// The size comes from the record type itself, so a row can't disagree with its struct. The lambda
// captures nothing, which is what lets it convert to the plain function pointer of Getter.
#define QX_ROW(cmd, type, getOp, accessor, statusOp)                                       \
  ReadRow {                                                                                \
    cmd, int32_t(sizeof(type)), &QXDeviceSettings::getOp,                                  \
        [](QXDevice& d) -> const void* { return d.accessor().get(); }, &QXDeviceSettings::statusOp \
  }
// The four rows from 2049 to 2055 share one record type and differ only in command, cache and
// status, so a mix-up between them shows as an empty cache in the row under test.
const ReadRow kReadRows[] = {
    QX_ROW(2023, tagQX_VERSION_INFO, remoteGetVersionInfo, versionInfo, versionInfoStatus),
    QX_ROW(2021, tagQX_SYS_GENERAL_CFG, remoteGetSysGeneralCfg, sysGeneralCfg, sysGeneralCfgStatus),
    QX_ROW(2061, tagQX_AUTOREBOOT_CFG, remoteGetAutoRebootCfg, autoRebootCfg, autoRebootCfgStatus),
    QX_ROW(2027, tagQX_RECORD_GENERAL_CFG, remoteGetRecordGenConfig, recordGenCfg, recordGenCfgStatus),
    QX_ROW(2017, tagQX_EMAIL_CFG, remoteGetMailCfgParam, mailCfgParam, mailCfgStatus),
    QX_ROW(2025, tagQX_OUTPUT_CFG, remoteGetOutputCfg, outputCfg, outputCfgStatus),
    QX_ROW(2060, tagQX_HDD_CFG, remoteGetHDDCfgParam, hddCfgParam, hddCfgStatus),
    QX_ROW(2049, tagQX_EXCEPTION_CFG, remoteGetHDDFull, HDDFull, hddFullStatus),
    QX_ROW(2051, tagQX_EXCEPTION_CFG, remoteGetHDDError, HDDError, hddErrorStatus),
    QX_ROW(2053, tagQX_EXCEPTION_CFG, remoteGetNetDisconnect, netDisconnect, netDisconnectStatus),
    QX_ROW(2055, tagQX_EXCEPTION_CFG, remoteGetIpConflict, ipConflict, ipConflictStatus),
    QX_ROW(2037, tagQX_LOCAL_CFG, remoteGetNetworkCfg, networkCfg, networkCfgStatus),
    QX_ROW(2041, tagQX_NET_NORMAL_PORT, remoteGetNetNormalPort, netNormalPort, netNormalPortStatus),
    QX_ROW(2120, tagQX_NET_ONVIF_PORT, remoteGetNetOnvifPort, netOnvifPort, netOnvifPortStatus),
    QX_ROW(2039, tagQX_UPNP_CFG, remoteGetUpnpCfg, upnpCfg, upnpCfgStatus),
    QX_ROW(2122, tagQX_UID_INFO, remoteGetUidInfo, uidInfo, uidInfoStatus),
    QX_ROW(2015, tagQX_DST, remoteGetDst, dstCfg, dstCfgStatus),
    QX_ROW(2045, tagQX_DDNS_CFG, remoteGetDdns, ddnsCfg, ddnsCfgStatus),
    QX_ROW(2043, tagQX_NTPPARA, remoteGetNtp, ntpCfg, ntpCfgStatus),
    QX_ROW(2073, tagQX_WIFI_CFG, remoteGetWifiCfg, wifiCfg, wifiCfgStatus),
    QX_ROW(2135, tagQX_SCAN_AP, remoteGetScanAp, scanAp, scanApStatus),
    QX_ROW(2079, tagQX_BootPWDState, remoteGetBootPwdState, bootPwdState, bootPwdStateStatus),
    QX_ROW(2064, tagQX_FTP_CFG, remoteGetFtpCfg, ftpCfg, ftpCfgStatus),
};
#undef QX_ROW

TEST_F(RemoteConfigDeviceTest, ReadsAreKeptOnlyAtTheirRecordsExactLength) {
  for (const ReadRow& row : kReadRows) {
    SCOPED_TRACE(row.cmd);
    device->dropCachedRecords();  // a Wi-Fi answer also fills the scan list
    // One byte more than the record, so that the answer that is too long still points at real
    // memory.
    std::vector<uint8_t> reply(size_t(row.size) + 1, 0x41);
    // The exact size has to come last: the two refused sizes expect an empty cache, and a kept
    // record would still be there after them. For a record of 1 byte the sizes tried are 0, 2 and
    // 1.
    for (int32_t size : {row.size - 1, row.size + 1, row.size}) {
      // Can start again on each turn, because a failed read leaves the context as free as a
      // successful one.
      ASSERT_TRUE((device.get()->*row.get)());
      const SentParam p = last();
      EXPECT_FALSE(p.set);
      EXPECT_EQ(p.cmd, row.cmd);
      EXPECT_EQ(p.channel, -1);
      EXPECT_EQ(p.length, 0);
      // The result is 0 for all three sizes, so the length alone decides between success and
      // failure.
      answer(row.cmd, 0, reply.data(), uint64_t(size));
      const bool exact = size == row.size;
      EXPECT_EQ((device.get()->*row.status)(), exact ? QXRemoteConfigStatusReadSuccess : QXRemoteConfigStatusReadFailed)
          << size;
      const void* cached = row.cached(*device);
      ASSERT_EQ(cached != nullptr, exact) << size;
      if (exact) {
        EXPECT_EQ(std::memcmp(cached, reply.data(), size_t(row.size)), 0);
      }
    }
  }
}

TEST_F(RemoteConfigDeviceTest, WritesSendTheirRowAndCacheTheWrittenRecord) {
  // Sizes are written out as numbers here, not taken from sizeof, so a struct whose layout changes
  // is caught before a device gets a record it can't read.
  const struct {
    int32_t cmd, size, timeout;
    bool (*write)(QXDevice&, const void*);
    Getter cached;
  } rows[] = {
      {2022, 76, 20, [](QXDevice& d, const void* r) { return d.remoteWriteSysGeneralCfg(static_cast<const tagQX_SYS_GENERAL_CFG*>(r)); },
       [](QXDevice& d) -> const void* { return d.sysGeneralCfg().get(); }},
      {2016, 56, 15, [](QXDevice& d, const void* r) { return d.remoteWriteDst(static_cast<const tagQX_DST*>(r)); },
       [](QXDevice& d) -> const void* { return d.dstCfg().get(); }},
      {2044, 140, 30, [](QXDevice& d, const void* r) { return d.remoteWriteNtp(static_cast<const tagQX_NTPPARA*>(r)); },
       [](QXDevice& d) -> const void* { return d.ntpCfg().get(); }},
      {2046, 200, 15, [](QXDevice& d, const void* r) { return d.remoteWriteDdns(static_cast<const tagQX_DDNS_CFG*>(r)); },
       [](QXDevice& d) -> const void* { return d.ddnsCfg().get(); }},
      {2074, 17172, 6, [](QXDevice& d, const void* r) { return d.remoteWriteWifiCfg(static_cast<const tagQX_WIFI_CFG*>(r)); },
       [](QXDevice& d) -> const void* { return d.wifiCfg().get(); }},
      {2080, 1, 6, [](QXDevice& d, const void* r) { return d.remoteWriteBootPwdState(static_cast<const tagQX_BootPWDState*>(r)); },
       [](QXDevice& d) -> const void* { return d.bootPwdState().get(); }},
      {2121, 8, 6, [](QXDevice& d, const void* r) { return d.remoteWriteNetOnvifPort(static_cast<const tagQX_NET_ONVIF_PORT*>(r)); },
       [](QXDevice& d) -> const void* { return d.netOnvifPort().get(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cmd);
    std::vector<uint8_t> record(size_t(row.size));
    // The bytes run 1, 8, 15 and so on, wrapping from 253 to 4, and neighbours always differ, so a
    // shifted or cut record can't pass for the right one.
    for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 7 + 1);
    ASSERT_TRUE(row.write(*device, record.data()));
    const SentParam p = last();
    EXPECT_TRUE(p.set);
    EXPECT_EQ(p.cmd, row.cmd);
    EXPECT_EQ(p.channel, -1);
    EXPECT_EQ(p.length, row.size);
    EXPECT_EQ(p.data, record);
    // Nothing is cached while the write is under way; the device might still refuse the record.
    EXPECT_EQ(row.cached(*device), nullptr);
    // An answer without data, so the record cached next can only be the copy made when the write
    // was sent.
    answer(row.cmd, 0, nullptr, 0);
    const void* cached = row.cached(*device);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(std::memcmp(cached, record.data(), record.size()), 0);
    // A null record sends nothing.
    const size_t before = sentCount();
    EXPECT_FALSE(row.write(*device, nullptr));
    EXPECT_EQ(sentCount(), before);
  }
  // The write time-outs of the table: 20 s for the general settings.
  ASSERT_TRUE(device->remoteWriteSysGeneralCfg(device->sysGeneralCfg().get()));
  // Uses the record cached by the first row above. 19900 ms is still inside the 20 s, and another
  // 100 ms lands exactly on the deadline.
  timer->advance(19900ms);
  EXPECT_EQ(device->sysGeneralCfgStatus(), QXRemoteConfigStatusWriting);
  timer->advance(100ms);
  EXPECT_EQ(device->sysGeneralCfgStatus(), QXRemoteConfigStatusWriteTimeout);
}

TEST_F(RemoteConfigDeviceTest, RowsSharingAContextShareOneRequestAtATime) {
  tagQX_EMAIL_CFG mail{};
  ASSERT_TRUE(device->remoteGetMailCfgParam());
  // The mail read, write and test go through one context, so the test is refused while the read is
  // open.
  EXPECT_FALSE(device->remoteEmailTest(&mail));  // busy: reported as not sent
  // Result 19 fails the read, which both frees the context for the test and leaves the mail cache
  // empty for the check further down.
  answer(2017, 19, nullptr, 0);
  EXPECT_EQ(device->mailCfgStatus(), QXRemoteConfigStatusReadFailed);
  ASSERT_TRUE(device->remoteEmailTest(&mail));
  EXPECT_EQ(last().cmd, 2104);
  EXPECT_EQ(last().length, 696);
  answer(2104, 0, nullptr, 0);
  EXPECT_EQ(device->mailCfgStatus(), QXRemoteConfigStatusWriteSuccess);
  // Success of a test says only that the settings work. If its record were cached, pages would
  // show values that were never saved on the device.
  EXPECT_EQ(device->mailCfgParam(), nullptr);  // a test is not cached

  // The reboot goes out without data on the restart context.
  ASSERT_TRUE(device->remoteReboot());
  EXPECT_EQ(last().cmd, 2101);
  EXPECT_EQ(last().length, 0);
  tagQX_RESTORE_CFG restore{};
  // Factory default shares the restart context, so it can't go out while the reboot is unanswered.
  EXPECT_FALSE(device->remoteFactoryDefault(&restore));
  answer(2101, 0, nullptr, 0);
  EXPECT_EQ(device->restartStatus(), QXRemoteConfigStatusWriteSuccess);

  // A null mail record reaches the context, whose send refuses it.
  EXPECT_FALSE(device->remoteWriteMailCfgParam(nullptr));
  // The status changes even though nothing was sent: the null record is turned down in the send
  // step, after the context has accepted the request, and so it counts as a failed write.
  EXPECT_EQ(device->mailCfgStatus(), QXRemoteConfigStatusWriteFailed);

  // Refused by the SDK: failed at once.
  accept = false;
  EXPECT_FALSE(device->remoteGetDst());
  EXPECT_EQ(device->dstCfgStatus(), QXRemoteConfigStatusReadFailed);
  // The mail test returns false here as well, so a refusal by the SDK is never reported to the
  // caller as a test that was sent.
  EXPECT_FALSE(device->remoteEmailTest(&mail));
}

TEST_F(RemoteConfigDeviceTest, AlarmContextsAreBoundedByTheDevicesCounts) {
  // Two inputs and four outputs make the valid numbers 0 to 1 and 0 to 3.
  setAlarmPorts(2, 4);
  ASSERT_TRUE(device->remoteGetAlarmOut(2));
  EXPECT_EQ(last().cmd, 2077);
  EXPECT_EQ(last().channel, 2);
  EXPECT_EQ(device->alarmOutStatusWithOutputId(2), QXRemoteConfigStatusReading);
  EXPECT_EQ(device->alarmInStatusWithInputId(1), QXRemoteConfigStatusNone);  // outputs and inputs apart
  EXPECT_EQ(device->alarmOutStatusWithOutputId(1), QXRemoteConfigStatusNone);
  // 716 bytes is the size of the output record, so only the channel can be the reason the first
  // answer has no effect.
  std::vector<uint8_t> out(716, 3);
  // Output 1 has a context of its own with no request open, so the answer ends nothing there and
  // must not touch output 2.
  answer(2077, 0, out.data(), out.size(), 1);  // another output's context: ignored
  EXPECT_EQ(device->alarmOutStatusWithOutputId(2), QXRemoteConfigStatusReading);
  answer(2077, 0, out.data(), out.size(), 2);
  EXPECT_EQ(device->alarmOutStatusWithOutputId(2), QXRemoteConfigStatusReadSuccess);
  ASSERT_NE(device->alarmOut(), nullptr);

  EXPECT_FALSE(device->remoteGetAlarmIn(5));
  EXPECT_EQ(device->alarmInStatusWithInputId(5), QXRemoteConfigStatusNone);
  EXPECT_FALSE(device->remoteGetAlarmIn(-1));
  // 4 is the first number past the end of four outputs, so this catches a comparison that lets the
  // count itself through.
  EXPECT_FALSE(device->remoteGetAlarmOut(4));

  tagQX_ALARM_IN in{};
  // A write takes its channel from the record's own input number, which is why the request below
  // goes out on channel 1.
  in.iInputId = 1;
  ASSERT_TRUE(device->remoteWriteAlarmIn(&in));
  EXPECT_EQ(last().cmd, 2076);
  EXPECT_EQ(last().channel, 1);
  EXPECT_EQ(last().length, 1040);
  in.iInputId = 2;
  // With two inputs, number 2 is already out of range, and the check has to hold for a number
  // inside a record just as for an argument.
  EXPECT_FALSE(device->remoteWriteAlarmIn(&in));

  // Counts beyond what the contexts cover give none at all.
  setAlarmPorts(65, 97);
  // 65 and 97 are one more than the 64 inputs and 96 outputs covered. Such a count is not cut down
  // to the limit: even number 0 gets no context.
  EXPECT_EQ(device->alarmInContextWithInputId(0), nullptr);
  EXPECT_EQ(device->alarmOutContextWithOutputId(0), nullptr);
  setAlarmPorts(64, 96);
  // At the limits themselves the last numbers, 63 and 95, must still have a context.
  EXPECT_NE(device->alarmInContextWithInputId(63), nullptr);
  EXPECT_NE(device->alarmOutContextWithOutputId(95), nullptr);
  setAlarmPorts(0, 0);
  // Output 2 ended in ReadSuccess above, but with no outputs left its status is None again: the
  // bound is checked on each query, not just when a request starts.
  EXPECT_EQ(device->alarmOutStatusWithOutputId(2), QXRemoteConfigStatusNone);
}

TEST_F(RemoteConfigDeviceTest, WifiAnswersWithAccessPointsAlsoFillTheScanList) {
  // Kept on the heap because the record takes 17172 bytes, and cleared so that the unused entries
  // are empty strings.
  auto wifi = std::make_unique<tagQX_WIFI_CFG>();
  std::memset(wifi.get(), 0, sizeof *wifi);
  wifi->udidList.size = 3;
  // Only the last of the three entries is filled, so a copy that stopped short of the stated size
  // would show.
  std::strcpy(wifi->udidList.udids[2].udid, "third");
  ASSERT_TRUE(device->remoteGetWifiCfg());
  answer(2073, 0, wifi.get(), sizeof *wifi);
  ASSERT_NE(device->scanAp(), nullptr);
  EXPECT_EQ(device->scanAp()->udidList.size, 3);
  EXPECT_STREQ(device->scanAp()->udidList.udids[2].udid, "third");
  // No access points: the scan list keeps what it had.
  wifi->udidList.size = 0;
  ASSERT_TRUE(device->remoteGetWifiCfg());
  answer(2073, 0, wifi.get(), sizeof *wifi);
  // An empty answer replaces the Wi-Fi record, as the next check shows, but must not wipe the
  // access points found earlier.
  EXPECT_EQ(device->scanAp()->udidList.size, 3);
  EXPECT_EQ(device->wifiCfg()->udidList.size, 0);
}

TEST_F(RemoteConfigDeviceTest, AUidAnswerIsReadWithinItsFieldAndNeverRepointsTheDevice) {
  modeltest::NotificationLog notes({QXNotification::DeviceMessageDidChannged}, device.get());
  tagQX_UID_INFO uid;
  // All 32 bytes are filled, so code that looked for a terminating zero would run past the end of
  // the field.
  std::memset(uid.cUid, 'A', sizeof uid.cUid);  // no terminating zero
  ASSERT_TRUE(device->remoteGetUidInfo());
  answer(2122, 0, &uid, sizeof uid);
  // Exactly 32 characters: the read stops at the field's size when it finds no zero.
  EXPECT_EQ(device->uid(), QString(32, 'A'));  // learnt while none was known
  EXPECT_EQ(notes.count(QXNotification::DeviceMessageDidChannged), 1);

  // The same UID again: nothing posted.
  ASSERT_TRUE(device->remoteGetUidInfo());
  answer(2122, 0, &uid, sizeof uid);
  EXPECT_EQ(notes.count(QXNotification::DeviceMessageDidChannged), 1);

  // Another one: cached for the pages, the login UID stays.
  std::memset(&uid, 0, sizeof uid);
  std::strcpy(uid.cUid, "OTHERUID");
  ASSERT_TRUE(device->remoteGetUidInfo());
  answer(2122, 0, &uid, sizeof uid);
  // The device keeps the UID it is reached by; taking over the new one in the middle of a session
  // would point it at another device. Only the cached record shows the difference.
  EXPECT_EQ(device->uid(), QString(32, 'A'));
  EXPECT_STREQ(device->uidInfo()->cUid, "OTHERUID");
  EXPECT_EQ(notes.count(QXNotification::DeviceMessageDidChannged), 1);
}

TEST_F(RemoteConfigDeviceTest, NoPasswordOfAnySettingReachesTheLog) {
  modeltest::CapturedLog log;
  // Each setting has a marker of its own, so a failed search names the setting that leaked.
  const char* secrets[] = {"mail-Secr3t", "ftp-Secr3t", "ddns-Secr3t", "wifi-K3y", "user-Secr3t"};
  tagQX_EMAIL_CFG mail{};
  std::strcpy(mail.sender.byPassword, secrets[0]);
  tagQX_FTP_CFG ftp{};
  std::strcpy(ftp.cPassword, secrets[1]);
  tagQX_DDNS_CFG ddns{};
  std::strcpy(ddns.cPassword, secrets[2]);
  auto wifi = std::make_unique<tagQX_WIFI_CFG>();
  std::memset(wifi.get(), 0, sizeof *wifi);
  std::strcpy(wifi->key, secrets[3]);
  tagQX_USER user{};
  std::strcpy(user.cPassword, secrets[4]);
  tagQX_BootPWDState boot{true};

  // Takes one setting through the steps that may log something about its record: a refused answer,
  // a good one, a write, a second write while busy, and the answer to the first. An ASSERT in here
  // leaves only this lambda, so the settings after it are still tried.
  auto readWrite = [&](bool (*read)(QXDevice&), int32_t readCmd, bool (*write)(QXDevice&), int32_t writeCmd,
                       const void* record, size_t size) {
    // Settings without a read of their own pass null and go straight to the write.
    if (read) {
      ASSERT_TRUE(read(*device));
      answer(readCmd, 0, record, size - 1);  // one short: refused, and logged
      ASSERT_TRUE(read(*device));
      // The full answer fills the cache that the write operation takes its record from.
      answer(readCmd, 0, record, size);
    }
    ASSERT_TRUE(write(*device));
    ASSERT_FALSE(write(*device));  // busy: logged
    // Hands the record back in the write's answer too, so that an answer logged with its data
    // would be noticed.
    answer(writeCmd, 0, record, size);
    // Lets the watches left over from the answered requests come due while the log is still being
    // captured.
    timer->advance(60s);
  };
  readWrite([](QXDevice& d) { return d.remoteGetMailCfgParam(); }, 2017,
            [](QXDevice& d) { return d.remoteWriteMailCfgParam(d.mailCfgParam().get()); }, 2018, &mail, sizeof mail);
  // Has to follow the mail row above: the record it tests is the one that row left in the cache.
  // The FTP and Wi-Fi tests depend on their rows in the same way.
  readWrite(nullptr, 0, [](QXDevice& d) { return d.remoteEmailTest(d.mailCfgParam().get()); }, 2104, &mail,
            sizeof mail);
  readWrite([](QXDevice& d) { return d.remoteGetFtpCfg(); }, 2064,
            [](QXDevice& d) { return d.remoteWriteFtpCfg(d.ftpCfg().get()); }, 2065, &ftp, sizeof ftp);
  readWrite(nullptr, 0, [](QXDevice& d) { return d.remoteWriteFtpTest(d.ftpCfg().get()); }, 2134, &ftp,
            sizeof ftp);
  readWrite([](QXDevice& d) { return d.remoteGetDdns(); }, 2045,
            [](QXDevice& d) { return d.remoteWriteDdns(d.ddnsCfg().get()); }, 2046, &ddns, sizeof ddns);
  readWrite([](QXDevice& d) { return d.remoteGetWifiCfg(); }, 2073,
            [](QXDevice& d) { return d.remoteWriteWifiCfg(d.wifiCfg().get()); }, 2074, wifi.get(), sizeof *wifi);
  readWrite(nullptr, 0, [](QXDevice& d) { return d.remoteWifiTest(d.wifiCfg().get()); }, 2133, wifi.get(),
            sizeof *wifi);
  // The operations are plain function pointers and can't capture, so the user record reaches its
  // lambda through a static variable.
  static tagQX_USER* userRecord;
  userRecord = &user;
  readWrite(nullptr, 0, [](QXDevice& d) { return d.remoteWriteModifyUser(userRecord); }, 2132, &user, sizeof user);
  readWrite([](QXDevice& d) { return d.remoteGetBootPwdState(); }, 2079,
            [](QXDevice& d) { return d.remoteWriteBootPwdState(d.bootPwdState().get()); }, 2080, &boot, sizeof boot);
  ASSERT_NE(device->mailCfgParam(), nullptr);
  // Shows that the password did travel through the device and into the cache; without that, its
  // absence from the log would prove nothing.
  EXPECT_STREQ(device->mailCfgParam()->sender.byPassword, secrets[0]);
  const std::string text = log.text();
  // An empty log would pass every search below, so the test first makes sure that something was
  // logged.
  EXPECT_FALSE(text.empty());
  for (const char* s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << s;
}

// Each row's own operations, status and cache, made from the settings list
// as the model's are; the alarm rows' operations are written by hand there,
// and so here (input and output 1).
struct RowOps {
  // Left empty for a row that has no read, just as write is for a row that has none; the test
  // compares this with a command of 0 in the row.
  std::function<bool(QXDevice&)> read;
  std::function<bool(QXDevice&, const void*)> write;
  std::function<int(QXDevice&)> status;
  std::function<bool(QXDevice&)> cached;  // null: the row keeps nothing
  // The channel its requests must carry. For an alarm row it is also the number written at the
  // start of the record.
  int32_t channel = -1;
};

// Expands the model's own settings list with macros that produce calls instead of declarations, so
// a row added to the list is tested without any change here.
std::map<qxsettings::Row, RowOps> rowOps() {
  std::map<qxsettings::Row, RowOps> ops;
// The parameters follow the order of the list's columns, and the trailing dots take up those not
// needed here. The cast gives the untyped test bytes the record type that the write expects.
#define QX_TEST_RECORD(row, label, ctx, rd, wr, size, timeout, Type, accessor, setter, getOp, writeOp, statusOp, ...) \
  ops[qxsettings::row] = {[](QXDevice& d) { return d.getOp(); },                                                    \
                          [](QXDevice& d, const void* r) { return d.writeOp(static_cast<const Type*>(r)); },         \
                          [](QXDevice& d) { return d.statusOp(); },                                                  \
                          [](QXDevice& d) { return d.accessor() != nullptr; }};
#define QX_TEST_READ(row, label, ctx, rd, size, Type, accessor, setter, getOp, statusOp, ...) \
  ops[qxsettings::row] = {[](QXDevice& d) { return d.getOp(); }, nullptr,                     \
                          [](QXDevice& d) { return d.statusOp(); },                           \
                          [](QXDevice& d) { return d.accessor() != nullptr; }};
// A task sends a record but keeps none, so it has neither a read nor a cache check.
#define QX_TEST_TASK(row, label, ctx, wr, size, timeout, Type, writeOp, statusOp, ...)                     \
  ops[qxsettings::row] = {nullptr,                                                                        \
                          [](QXDevice& d, const void* r) { return d.writeOp(static_cast<const Type*>(r)); }, \
                          [](QXDevice& d) { return d.statusOp(); }, nullptr};
// An action row names no status operation, so the status is read from the context it runs on.
#define QX_TEST_ACTION(row, label, ctx, wr, size, timeout, Type, writeOp, ...)                             \
  ops[qxsettings::row] = {nullptr,                                                                        \
                          [](QXDevice& d, const void* r) { return d.writeOp(static_cast<const Type*>(r)); }, \
                          [](QXDevice& d) { return d.context(QXDeviceContextId::ctx).status(); }, nullptr};
// A signal has no record: its operation takes no argument, and the pointer it is given is ignored.
// For the checks on length and data to hold, its row must state a size of 0.
#define QX_TEST_SIGNAL(row, label, ctx, wr, timeout, op, ...)                              \
  ops[qxsettings::row] = {nullptr, [](QXDevice& d, const void*) { return d.op(); },        \
                          [](QXDevice& d) { return d.context(QXDeviceContextId::ctx).status(); }, nullptr};
  // The skip macro leaves the hand-written rows without an entry; the two assignments after the
  // list fill them in.
  QX_DEVICE_SETTING_ROWS(QX_TEST_RECORD, QX_TEST_READ, QX_TEST_TASK, QX_TEST_ACTION, QX_TEST_SIGNAL,
                         QX_DEVICE_ROW_SKIP)
#undef QX_TEST_RECORD
#undef QX_TEST_READ
#undef QX_TEST_TASK
#undef QX_TEST_ACTION
#undef QX_TEST_SIGNAL
  ops[qxsettings::RowAlarmIn] = {
      [](QXDevice& d) { return d.remoteGetAlarmIn(1); },
      [](QXDevice& d, const void* r) { return d.remoteWriteAlarmIn(static_cast<const tagQX_ALARM_IN*>(r)); },
      [](QXDevice& d) { return d.alarmInStatusWithInputId(1); }, [](QXDevice& d) { return d.alarmIn() != nullptr; },
      1};
  // The final 1 must match the output number used in the calls above it, since the test expects
  // that channel and answers on it.
  ops[qxsettings::RowAlarmOut] = {
      [](QXDevice& d) { return d.remoteGetAlarmOut(1); },
      [](QXDevice& d, const void* r) { return d.remoteWriteAlarmOut(static_cast<const tagQX_ALARM_OUT_CFG*>(r)); },
      [](QXDevice& d) { return d.alarmOutStatusWithOutputId(1); },
      [](QXDevice& d) { return d.alarmOut() != nullptr; }, 1};
  return ops;
}

// Whatever a row says (commands, record size, time-outs, what is kept) is
// what its own operations send, time out, route and cache: a row is
// declared once.
TEST_F(RemoteConfigDeviceTest, EveryRowsOperationsFollowItsRow) {
  // Two of each, so that number 1, which the alarm operations use, exists.
  setAlarmPorts(2, 2);
  const auto ops = rowOps();
  const auto rows = QXDeviceSettings::settingRows();
  // The position in the list doubles as the Row value further down, so the two must be equally
  // long.
  ASSERT_EQ(rows.size(), size_t(qxsettings::RowCount));
  for (size_t i = 0; i < rows.size(); ++i) {
    const QXDeviceSettingRow& row = rows[i];
    SCOPED_TRACE(row.name);
    ASSERT_EQ(ops.count(qxsettings::Row(i)), 1u);
    const RowOps& op = ops.at(qxsettings::Row(i));
    // A command of 0 means that the row has no such operation, so a missing operation and a
    // forgotten command both fail here.
    ASSERT_EQ(bool(op.read), row.readCmd != 0);
    ASSERT_EQ(bool(op.write), row.writeCmd != 0);
    if (op.read) {
      ASSERT_TRUE(op.read(*device));
      const SentParam p = last();
      EXPECT_FALSE(p.set);
      EXPECT_EQ(p.cmd, row.readCmd);
      EXPECT_EQ(p.channel, op.channel);
      EXPECT_EQ(p.length, 0);
      EXPECT_EQ(op.status(*device), QXRemoteConfigStatusReading);
      // Stops 100 ms before the deadline and then steps onto it, so a read that ends too early
      // fails as surely as one that ends too late.
      timer->advance(std::chrono::milliseconds(QXDeviceSettings::kReadTimeout * 1000 - 100));
      EXPECT_EQ(op.status(*device), QXRemoteConfigStatusReading);
      timer->advance(100ms);
      EXPECT_EQ(op.status(*device), QXRemoteConfigStatusReadTimeout);
      // An answer of the row's size ends the read and is kept.
      ASSERT_TRUE(op.read(*device));
      const std::vector<uint8_t> reply(size_t(row.recordSize), 0x41);
      // Sent on the row's own channel; an alarm answer on the default of -1 would not reach the
      // context of number 1.
      answer(row.readCmd, 0, reply.data(), reply.size(), op.channel);
      EXPECT_EQ(op.status(*device), QXRemoteConfigStatusReadSuccess);
      if (op.cached) {
        EXPECT_TRUE(op.cached(*device));
      }
    }
    if (op.write) {
      // Zeros every 64 bytes end the device log's paths within their fields.
      std::vector<uint8_t> record(size_t(row.recordSize));
      for (size_t b = 0; b < record.size(); ++b) record[b] = uint8_t(b % 64);
      // The operation gets nothing but the record and has to find its channel there, so the number
      // goes in before the write. It also becomes part of the bytes that the sent data is compared
      // with.
      if (op.channel >= 0) std::memcpy(record.data(), &op.channel, sizeof op.channel);  // the input's number
      ASSERT_TRUE(op.write(*device, record.data()));
      const SentParam p = last();
      EXPECT_TRUE(p.set);
      EXPECT_EQ(p.cmd, row.writeCmd);
      EXPECT_EQ(p.channel, op.channel);
      EXPECT_EQ(p.length, row.recordSize);
      EXPECT_EQ(p.data, record);
      EXPECT_EQ(op.status(*device), QXRemoteConfigStatusWriting);
      // The limit comes from the row: one that states 20 s must still be writing at 19900 ms and
      // time out at 20000 ms.
      timer->advance(std::chrono::milliseconds(row.writeTimeout * 1000 - 100));
      EXPECT_EQ(op.status(*device), QXRemoteConfigStatusWriting);
      timer->advance(100ms);
      EXPECT_EQ(op.status(*device), QXRemoteConfigStatusWriteTimeout);
      ASSERT_TRUE(op.write(*device, record.data()));
      answer(row.writeCmd, 0, nullptr, 0, op.channel);
      // Ending on an answer also frees the context for a later row that shares it. The unused
      // deadline comes due during some later row's steps and must not disturb it.
      EXPECT_EQ(op.status(*device), QXRemoteConfigStatusWriteSuccess);
      if (op.cached) {
        EXPECT_TRUE(op.cached(*device));
      }
    }
  }
  // Every kept record is forgotten at once.
  device->dropCachedRecords();
  for (const auto& [row, op] : ops) {
    SCOPED_TRACE(rows[size_t(row)].name);
    // Rows that keep nothing have no check to run. For the others, a record that outlived the drop
    // would be shown as if it were current.
    if (op.cached) {
      EXPECT_FALSE(op.cached(*device));
    }
  }
}

}  // namespace
