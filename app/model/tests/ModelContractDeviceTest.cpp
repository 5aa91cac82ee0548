// The contract rows on the device manager and the device object: the
// manager's list, order and notifications, a new device and its copy, the
// device's reports and what the windows read from them, the writes that
// become the cached records, the alarm numbers in the request, the tests
// that cache nothing, record days, seeking, the file transfers and the log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cstring>
#include <thread>

#include "ModelContract.h"
#include "QXModelServices.h"
#include "QXNotifications.h"
#include "QXRecordFile.h"

namespace {

using namespace std::chrono_literals;
using modelcontract::SentRequests;

// Bytes 0 and 1 only, so that the records' boolean fields stay booleans.
template <class T>
std::unique_ptr<T> patterned(int seed) {
  // The record is held by its own type so it has T's alignment and size, and then every byte is
  // overwritten through the byte pointer.
  auto r = std::make_unique<T>();
  auto* b = reinterpret_cast<uint8_t*>(r.get());
  // A byte is 0 or 1 depending on (i + seed) mod 6: 0 to 2 give 0, 3 to 5 give 1. Seed 1 starts 0,
  // 0, 1, 1, 1, 0 and then repeats. Seeds that are a multiple of 6 apart give the same record, so
  // two records meant to differ need other distances.
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = uint8_t(((i * 7 + size_t(seed)) / 3) & 1);
  return r;
}

template <class T>
bool sameBytes(const std::shared_ptr<const T>& a, const T& b) {
  return a && std::memcmp(a.get(), &b, sizeof(T)) == 0;
}

}  // namespace

// The record sizes the windows rely on.
static_assert(sizeof(tagQX_OSD_CFG) == 68);
// A changed layout stops the build here, before a test runs. The rows below repeat some of these
// sizes as plain numbers, such as 1040, 716, 520 and 4272, so a size changed here has to be
// changed there too.
static_assert(sizeof(tagQX_CAMERA_CFG) == 4);
static_assert(sizeof(tagQX_COVER_CFG) == 132);
static_assert(sizeof(tagQX_MOTION_CFG) == 6996);
static_assert(sizeof(tagQX_VILOST_CFG) == 780);
static_assert(sizeof(tagQX_PTZ_DECODER) == 800);
static_assert(sizeof(tagQX_ISP_CFG) == 408);
static_assert(sizeof(tagQX_CHN_ENC_INFO) == 112);
static_assert(sizeof(tagQX_ENC_PROFILE_TABLE) == 25352);
static_assert(sizeof(tagQX_RECORD_SCHEDULE_CFG) == 680);
static_assert(sizeof(tagQX_FTP_TASK) == 680);
static_assert(sizeof(tagQX_ALARM_IN) == 1040);
static_assert(sizeof(tagQX_ALARM_OUT_CFG) == 716);
static_assert(sizeof(tagQX_EXCEPTION_CFG) == 100);
static_assert(sizeof(tagQX_OUTPUT_CFG) == 1664);
static_assert(sizeof(tagQX_RECORD_GENERAL_CFG) == 16);
static_assert(sizeof(tagQX_EMAIL_CFG) == 696);
static_assert(sizeof(tagQX_WIFI_CFG) == 17172);
static_assert(sizeof(tagQX_SCAN_AP) == 16900);
static_assert(sizeof(tagQX_LOCAL_CFG) == 776);
static_assert(sizeof(tagQX_DDNS_CFG) == 200);
static_assert(sizeof(tagQX_NTPPARA) == 140);
static_assert(sizeof(tagQX_HDD_CFG) == 1284);
static_assert(sizeof(tagQX_HDD_INIT_CFG) == 260);
static_assert(sizeof(tagQX_FTP_CFG) == 464);
static_assert(sizeof(tagQX_DST) == 56);
static_assert(sizeof(tagQX_SYS_GENERAL_CFG) == 76);
static_assert(sizeof(tagQX_USER) == 284);
static_assert(sizeof(tagQX_VERSION_INFO) == 256);
static_assert(sizeof(tagQX_AUTOREBOOT_CFG) == 20);
static_assert(sizeof(tagQX_RESTORE_CFG) == 8);
static_assert(sizeof(tagQX_PTZ_PRESET_CFG) == 5128);
static_assert(sizeof(tagQX_PTZ_CRUISE_CFG) == 1424);
static_assert(sizeof(tagQX_NET_NORMAL_PORT) == 12);
static_assert(sizeof(tagQX_NET_ONVIF_PORT) == 8);
static_assert(sizeof(tagQX_UPNP_CFG) == 4);
static_assert(sizeof(tagQX_UID_INFO) == 32);
static_assert(sizeof(tagQX_BootPWDState) == 1);
static_assert(sizeof(PTZ_CONTROL_PARAM) == 20);
static_assert(sizeof(tagQX_DEVICE_INFO) == 136);
static_assert(sizeof(tagQX_ABILITY_INFO) == 148);
// The channel table is 32 entries of 16 bytes, which is also the largest channel count
// resetChannelsNumber accepts.
static_assert(sizeof(tagQX_CHANNEL_STATE) * 32 == 512);
static_assert(sizeof(DEVICE_LOCATION_DESC) == 684);
static_assert(sizeof(UPGRADE_FILE_INFO) == 268 && sizeof(FILE_TRANSFER_INFO) == 520);
// The record is a 48-byte head followed by 32 channel entries of 132 bytes: 48 + 32 * 132 = 4272.
// The record days row computes a byte position from these same numbers.
static_assert(sizeof(tagQX_RECORD_DAYS) == 4272 && offsetof(tagQX_RECORD_DAYS, channels) == 48 &&
              sizeof(tagQX_RECORD_DAY_CHANNEL) == 132);

// The count of three below needs a manager that starts with env.device alone. The order is checked
// twice, once in memory and once in the file that stores it.
QX_MODEL_CONTRACT_ROW("QXDeviceManager addDevice, allDevices in the stored order, containDevice, deviceWithIdentify") {
  QXDeviceManager& m = QXDeviceManager::sharedDeviceManager();
  EXPECT_EQ(&m, &QXDeviceManager::shared());
  EXPECT_TRUE(m.addDevice(env.device));  // already held: nothing changes
  auto b = QXDevice::create(), c = QXDevice::create();
  EXPECT_TRUE(m.addDevice(b));
  EXPECT_TRUE(m.addDevice(c));
  const auto all = m.allDevices();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], env.device);
  EXPECT_EQ(all[1], b);
  EXPECT_EQ(all[2], c);
  EXPECT_TRUE(m.containDevice(b.get()));
  EXPECT_EQ(m.deviceWithIdentify(c->identify()), c);
  // An empty identify and a well-formed but unknown one both find nothing, so callers have to test
  // the result for null.
  EXPECT_EQ(m.deviceWithIdentify(QString()), nullptr);
  EXPECT_EQ(m.deviceWithIdentify(QUuid::createUuid().toString()), nullptr);
  // The file is written directly here rather than left to a scheduled write, so it can be read
  // straight afterwards.
  ASSERT_TRUE(m.writeUserDevicesMessageToFile());
  QFile file(m.userDevicesMessageFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // A file that is missing its key or is not valid JSON ends up as an empty array, so the size
  // check below fails before any element is indexed.
  const QJsonArray order = QJsonDocument::fromJson(file.readAll()).object().value("SortArray").toArray();
  ASSERT_EQ(order.size(), 3);
  EXPECT_EQ(order[0].toString(), env.device->identify());
  EXPECT_EQ(order[1].toString(), b->identify());
  EXPECT_EQ(order[2].toString(), c->identify());
}

QX_MODEL_CONTRACT_ROW("QXDeviceManager deleteDevice posts DeviceWillBeRemovedNotification then DeviceDidBeRemovedNotification") {
  QXDeviceManager& m = QXDeviceManager::shared();
  auto b = QXDevice::create();
  ASSERT_TRUE(m.addDevice(b));
  // The log starts after addDevice, so it holds only what the deletion posts.
  modeltest::NotificationLog notes({QXNotification::DeviceWillBeRemoved, QXNotification::DeviceDidBeRemoved});
  bool heldWhenWill = false;
  // Whether the device is still held can only be seen while the first notification is being
  // delivered, so the observer asks the manager at that moment and keeps the answer for later.
  NotificationObservation watch(QXNotification::DeviceWillBeRemoved, nullptr,
                                [&](const Notification&) { heldWhenWill = m.containDevice(b.get()); });
  EXPECT_TRUE(m.deleteDevice(b));
  // Synchronous: both are in by the time the call returns.
  const auto seen = notes.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, QXNotification::DeviceWillBeRemoved);
  EXPECT_EQ(deviceFromUserInfo(seen[0].userInfo), b);
  EXPECT_EQ(seen[1].name, QXNotification::DeviceDidBeRemoved);
  EXPECT_TRUE(heldWhenWill);
  EXPECT_FALSE(m.containDevice(b.get()));
  // The second deletion finds nothing to remove. It returns false and posts nothing, which is why
  // the count below is still 2.
  EXPECT_FALSE(m.deleteDevice(b));
  EXPECT_EQ(notes.all().size(), 2u);
}

QX_MODEL_CONTRACT_ROW("DeviceStatusDidChanngedNotification on the device's queue, synchronously, with key.device") {
  QXDevice& d = *env.device;
  std::mutex m;
  std::vector<std::pair<int, bool>> seen;  // (status then, posted on the device's queue)
  // The observer is declared after the mutex and the vector it writes to, so it is destroyed
  // before them.
  NotificationObservation watch(QXNotification::DeviceStatusDidChannged, &d,
                                [&](const Notification& n) {
                                  EXPECT_EQ(deviceFromUserInfo(n.userInfo).get(), &d);
                                  std::lock_guard<std::mutex> l(m);
                                  // The status is read while the notification is being delivered,
                                  // so an observer already sees the new status and not the one
                                  // before it.
                                  seen.emplace_back(d.deviceStatus(), d.deviceRequestQueue().isCurrent());
                                });
  d.closeAsync();
  // The queue runs its blocks in order, so an empty synchronous block returns only after the work
  // closeAsync queued before it has run.
  d.deviceRequestQueue().sync([] {});
  EXPECT_EQ(d.deviceStatus(), QXDeviceStatusClosed);
  // The observer appends under the same mutex, so the list is read under it as well.
  std::lock_guard<std::mutex> l(m);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().first, QXDeviceStatusClosed);
  for (const auto& s : seen) EXPECT_TRUE(s.second);
  // The enumerators are pinned to their numbers. 5 is not among them: Closing is 6 and Closed is
  // 7, so renumbering them in sequence would fail here.
  const int values[] = {QXDeviceStatusOpening, QXDeviceStatusOpenSuccess, QXDeviceStatusOpenFailed,
                        QXDeviceStatusPasswordError, QXDeviceStatusClosing, QXDeviceStatusClosed};
  EXPECT_EQ(std::vector<int>(std::begin(values), std::end(values)), (std::vector<int>{1, 2, 3, 4, 6, 7}));
}

QX_MODEL_CONTRACT_ROW("QXDevice init: a UUID identify, UID connection, user admin, no host, UID, port or channels") {
  auto d = QXDevice::create();
  EXPECT_FALSE(QUuid::fromString(d->identify()).isNull());
  // Two devices made one after the other must differ, because the manager looks devices up by
  // identify.
  EXPECT_NE(d->identify(), QXDevice::create()->identify());
  EXPECT_EQ(d->connectType(), 1);
  EXPECT_EQ(d->user(), "admin");
  EXPECT_TRUE(d->host().isEmpty());
  EXPECT_TRUE(d->uid().isEmpty());
  EXPECT_TRUE(d->port().isEmpty());
  EXPECT_TRUE(d->channels().empty());
  EXPECT_FALSE(d->isOpened());
  // Both values are accepted for a device that has never been opened, so code that tests for "not
  // connected" has to handle None as well as Closed.
  EXPECT_TRUE(d->deviceStatus() == QXDeviceStatusClosed || d->deviceStatus() == QXDeviceStatusNone);
  // The connection data and their setters; the password never reaches the file.
  d->setConnectType(0);
  d->setHost("127.0.0.1");
  d->setPort("9000");
  d->setUid("UID1");
  d->setMac("00:11");
  d->setUser("u");
  d->setPass("p-secret");
  d->setName("Hall");
  EXPECT_EQ(d->connectType(), 0);
  // The seven values are joined in one string, so a setter that wrote into another's field would
  // show up as a change in the text.
  EXPECT_EQ(d->host() + d->port() + d->uid() + d->mac() + d->user() + d->pass() + d->name(),
            "127.0.0.19000UID100:11up-secretHall");
  EXPECT_FALSE(QJsonDocument(d->encode()).toJson().contains("p-secret"));
}

QX_MODEL_CONTRACT_ROW("QXDevice deviceWithDevice copies identity, connection, records and channels") {
  QXDevice& d = *env.device;
  // A null source gives a null device, not an empty one.
  EXPECT_EQ(QXDevice::deviceWithDevice(nullptr), nullptr);
  d.setEmail("a@b");
  d.setPush(true);
  // The ability record is read, changed in one field and set again, because setAbilityInfo takes
  // the whole record and a fresh one would clear the other fields.
  tagQX_ABILITY_INFO ability = d.abilityInfo();
  ability.iWifiTest = 1;
  d.setAbilityInfo(&ability);
  auto copy = QXDevice::deviceWithDevice(&d);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->identify(), d.identify());
  EXPECT_EQ(copy->name(), d.name());
  EXPECT_EQ(copy->host(), d.host());
  EXPECT_EQ(copy->port(), d.port());
  EXPECT_EQ(copy->user(), d.user());
  EXPECT_EQ(copy->pass(), d.pass());
  EXPECT_EQ(copy->email(), "a@b");
  EXPECT_TRUE(copy->push());
  const tagQX_DEVICE_INFO a = d.deviceInfo(), b = copy->deviceInfo();
  // The two records are compared byte for byte, so a field added to the record later is covered
  // without a new line here.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(copy->abilityInfo().iWifiTest, 1);
  const QXChannelTable ta = d.channelInfoTable(), tb = copy->channelInfoTable();
  EXPECT_EQ(std::memcmp(ta.data(), tb.data(), sizeof ta), 0);
  ASSERT_EQ(copy->channelCount(), d.channelCount());
  // The environment's device may have no channels, and then there is no first channel to compare.
  // Where there is one, the copy must hold a channel object of its own.
  if (d.channelCount() > 0) {
    EXPECT_NE(copy->channelAt(0), d.channelAt(0));
  }
  // Nothing of the copy reaches the original, its password included.
  const QString pass = d.pass();
  copy->setName("other");
  copy->setPass("copy-secret");
  EXPECT_NE(d.name(), "other");
  EXPECT_EQ(d.pass(), pass);
}

QX_MODEL_CONTRACT_ROW("QXDevice isIPC, isSameHostWith, canPush, canWifiTest, canReplaySubStream") {
  auto d = QXDevice::create();
  // Four channels keep the one-channel rule out of the way, so the two loops below test the device
  // type alone.
  d->resetChannelsNumber(4);
  tagQX_DEVICE_INFO info{};
  for (int type : {1, 3, 5}) {
    info.eType = type;
    d->setDeviceInfo(&info);
    EXPECT_FALSE(d->isIPC()) << type;
  }
  for (int type : {2, 4, 6, 7}) {
    info.eType = type;
    d->setDeviceInfo(&info);
    EXPECT_TRUE(d->isIPC()) << type;
  }
  info.eType = 1;
  // Type 1 gave false with four channels in the first loop. With the same type and one channel the
  // answer turns to true, so the channel count overrides the type.
  d->setDeviceInfo(&info);
  d->resetChannelsNumber(1);
  EXPECT_TRUE(d->isIPC());  // one channel: a camera

  auto e = QXDevice::create();
  EXPECT_FALSE(d->isSameHostWith(nullptr));
  // The three ways to match are added one at a time, each with an answer that overturns the one
  // before: equal host and port match, different UIDs then say no, and equal MACs say yes although
  // the UIDs still differ.
  d->setHost("h");
  d->setPort("1");
  e->setHost("h");
  e->setPort("1");
  EXPECT_TRUE(d->isSameHostWith(e.get()));
  d->setUid("U1");
  e->setUid("U2");
  EXPECT_FALSE(d->isSameHostWith(e.get()));  // both UIDs: they decide
  d->setMac("M");
  e->setMac("M");
  EXPECT_TRUE(d->isSameHostWith(e.get()));  // both MACs: they decide

  // With no ability record set, each of the three answers is no.
  EXPECT_FALSE(d->canPush());
  EXPECT_FALSE(d->canWifiTest());
  EXPECT_FALSE(d->canReplaySubStream());
  tagQX_ABILITY_INFO ability{};
  ability.iPushAlarm = 1;
  ability.iWifiTest = 1;
  ability.bSubStreamRecord = true;
  d->setAbilityInfo(&ability);
  EXPECT_TRUE(d->canPush());
  EXPECT_TRUE(d->canWifiTest());
  EXPECT_TRUE(d->canReplaySubStream());
  // This device was never given an ability record, so the RF alarm field of the device information
  // is enough by itself for canPush.
  info.iRfAlarmAbility = 1;
  e->setDeviceInfo(&info);
  EXPECT_TRUE(e->canPush());
}

QX_MODEL_CONTRACT_ROW("QXDevice channelInfoTable posts DeviceChannelContentsDidChanngedNotification on the main queue") {
  QXDevice& d = *env.device;
  // The log exists before the table is set, so the notification cannot be missed.
  modeltest::NotificationLog notes({QXNotification::DeviceChannelContentsDidChannged});
  std::vector<tagQX_CHANNEL_STATE> entries(2);
  entries[0] = {0, 1, 1, true};
  entries[1] = {1, 0, 0, false};
  // The table is set on another thread, which has ended before the wait begins. The notification
  // therefore has to cross to the main queue, and it arrives only while pumpUntil runs that queue.
  std::thread([&] { d.setChannelInfoTable(entries.data(), entries.size()); }).join();
  ASSERT_TRUE(modeltest::pumpUntil([&] { return notes.count(QXNotification::DeviceChannelContentsDidChannged) == 1; }));
  EXPECT_EQ(deviceFromUserInfo(notes.all()[0].userInfo), env.device);
  const QXChannelTable t = d.channelInfoTable();
  EXPECT_EQ(t[0].eState, 1);
  EXPECT_TRUE(t[0].supportExtenStream);
  EXPECT_EQ(t[1].eState, 0);
  // eTrend: 1 where the last report changed the state.
  entries[1].eState = 1;
  d.setChannelInfoTable(entries.data(), entries.size());
  // Channel 0 went from state 1 to 1, so its trend is 0. Channel 1 went from 0 to 1, so its trend
  // is 1.
  EXPECT_EQ(d.channelInfoTable()[0].eTrend, 0);
  EXPECT_EQ(d.channelInfoTable()[1].eTrend, 1);
  // Channel 1 is put back to state 0, so that the camera check below has one channel of each kind.
  entries[1].eState = 0;
  d.setChannelInfoTable(entries.data(), entries.size());
  // The channels' camera flag follows the table.
  d.resetChannelsNumber(2);
  EXPECT_TRUE(d.channelAt(0)->hasCamera());
  EXPECT_FALSE(d.channelAt(1)->hasCamera());
}

QX_MODEL_CONTRACT_ROW("QXDevice channels in order; resetChannelsNumber keeps, drops and adds, and rewrites the file") {
  QXDevice& d = *env.device;
  d.resetChannelsNumber(3);
  // These pointers are held to the end of the row, so later checks can tell a kept channel object
  // from a new one with the same index.
  const auto before = d.channels();
  ASSERT_EQ(before.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(before[size_t(i)]->index(), i);
  // The change to three channels may still have a write pending. Without this wait, that write
  // could recreate the file after it is removed, and the check below would pass without the second
  // change having written anything.
  QXDeviceManager::shared().waitForScheduledWrites();
  const QString path = QXDeviceManager::shared().userDevicesMessageFilePath();
  QFile::remove(path);
  d.resetChannelsNumber(5);
  // The write is scheduled and not done inside resetChannelsNumber, so the file can only be looked
  // for after this wait.
  QXDeviceManager::shared().waitForScheduledWrites();
  EXPECT_TRUE(QFile::exists(path));
  const auto after = d.channels();
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0], before[0]);  // kept as they were
  EXPECT_EQ(after[4]->index(), 4);
  EXPECT_EQ(after[4]->device(), env.device);
  // The count is cut to 32 and not refused.
  d.resetChannelsNumber(40);  // a count from a LAN reply: the SDK holds 32
  EXPECT_EQ(d.channelCount(), 32);
  d.resetChannelsNumber(2);
  EXPECT_EQ(d.channelCount(), 2);
  EXPECT_EQ(d.channelAt(1), before[1]);
  // An index past the last channel gives null, so callers can probe without checking the count
  // first.
  EXPECT_EQ(d.channelAt(2), nullptr);
}

QX_MODEL_CONTRACT_ROW("QXDevice deviceRequestQueue runs its blocks in the order queued") {
  std::mutex m;
  std::vector<int> order;
  for (int i = 0; i < 20; ++i)
    env.device->deviceRequestQueue().async([&, i] {
      std::lock_guard<std::mutex> l(m);
      order.push_back(i);
    });
  // Besides waiting for the twenty blocks, this keeps the locals they capture by reference alive
  // until the last one has run.
  env.device->deviceRequestQueue().sync([] {});
  std::lock_guard<std::mutex> l(m);
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[size_t(i)], i);
}

QX_MODEL_CONTRACT_ROW("QXDevice writes become the cached records once they succeed; the record is copied at the call") {
  QXDevice& d = *env.device;
  // While requests are held, a write stays in Writing until env.raise delivers its event. That
  // lets the row look at the state between the call and the answer.
  auto sent = env.holdRequests();
  using S = QXDeviceSettings;
  // Each record has its own type, so a row hides it behind byte vectors and functions, and one
  // loop can drive them all.
  struct Row {
    const char* name;
    int32_t cmd;
    int32_t size;
    std::function<bool(int seed, std::vector<uint8_t>* written)> write;  // writes a patterned record, then spoils it
    std::function<bool(const std::vector<uint8_t>&)> cachedIs;
    std::function<int()> status;
  };
  // The record type is taken from what the cached getter points to, with reference and const
  // removed. The expected request size follows from that type, so a new row needs only its command
  // number and the three members.
  auto row = [&](const char* name, int32_t cmd, auto write, auto cached, auto status) {
    using T = typename std::remove_cv_t<std::remove_reference_t<decltype(*(d.*cached)())>>;
    return Row{name, cmd, int32_t(sizeof(T)),
               [&d, write](int seed, std::vector<uint8_t>* written) {
                 auto r = patterned<T>(seed);
                 const auto* b = reinterpret_cast<const uint8_t*>(r.get());
                 // The bytes are saved before the call, because the record itself is wiped
                 // straight after it. Had the device kept the pointer, the request or the cache
                 // would no longer match these bytes.
                 written->assign(b, b + sizeof(T));
                 const bool ok = (d.*write)(r.get());
                 std::memset(r.get(), 0, sizeof(T));  // the caller's buffer is free again
                 return ok;
               },
               [&d, cached](const std::vector<uint8_t>& w) {
                 auto c = (d.*cached)();
                 // A getter that returns null means nothing is cached, and that counts as a
                 // mismatch.
                 return c && std::memcmp(c.get(), w.data(), w.size()) == 0;
               },
               [&d, status] { return (d.*status)(); }};
  };
  const Row rows[] = {
      row("wifi", 2074, &S::remoteWriteWifiCfg, &S::wifiCfg, &S::wifiCfgStatus),
      row("mail", 2018, &S::remoteWriteMailCfgParam, &S::mailCfgParam, &S::mailCfgStatus),
      row("network", 2038, &S::remoteWriteNetworkCfg, &S::networkCfg, &S::networkCfgStatus),
      row("ports", 2042, &S::remoteWriteNetNormalPort, &S::netNormalPort, &S::netNormalPortStatus),
      row("onvif", 2121, &S::remoteWriteNetOnvifPort, &S::netOnvifPort, &S::netOnvifPortStatus),
      row("upnp", 2040, &S::remoteWriteUpnpCfg, &S::upnpCfg, &S::upnpCfgStatus),
      row("ddns", 2046, &S::remoteWriteDdns, &S::ddnsCfg, &S::ddnsCfgStatus),
      row("ntp", 2044, &S::remoteWriteNtp, &S::ntpCfg, &S::ntpCfgStatus),
      row("ftp", 2065, &S::remoteWriteFtpCfg, &S::ftpCfg, &S::ftpCfgStatus),
      row("dst", 2016, &S::remoteWriteDst, &S::dstCfg, &S::dstCfgStatus),
      row("output", 2026, &S::remoteWriteOutputCfg, &S::outputCfg, &S::outputCfgStatus),
      row("record general", 2028, &S::remoteWriteRecordGenConfig, &S::recordGenCfg, &S::recordGenCfgStatus),
      row("disk full", 2050, &S::remoteWriteHDDFull, &S::HDDFull, &S::hddFullStatus),
      row("disk error", 2052, &S::remoteWriteHDDError, &S::HDDError, &S::hddErrorStatus),
      row("net disconnect", 2054, &S::remoteWriteNetDisconnect, &S::netDisconnect, &S::netDisconnectStatus),
      row("ip conflict", 2056, &S::remoteWriteIpConflict, &S::ipConflict, &S::ipConflictStatus),
      row("general", 2022, &S::remoteWriteSysGeneralCfg, &S::sysGeneralCfg, &S::sysGeneralCfgStatus),
      row("boot password", 2080, &S::remoteWriteBootPwdState, &S::bootPwdState, &S::bootPwdStateStatus),
      row("auto reboot", 2062, &S::remoteWriteAutoRebootCfg, &S::autoRebootCfg, &S::autoRebootCfgStatus),
  };
  int seed = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> written;
    ASSERT_TRUE(env.onQueue([&] { return r.write(++seed, &written); }));
    EXPECT_EQ(r.status(), QXRemoteConfigStatusWriting);
    std::vector<uint8_t> other;
    // The second attempt carries other bytes, from seed + 100. Had it been accepted, the data
    // compared below would not equal what the first one wrote.
    EXPECT_FALSE(env.onQueue([&] { return r.write(seed + 100, &other); }));  // busy
    const auto req = sent->last(r.cmd);
    ASSERT_TRUE(req);
    EXPECT_TRUE(req->set);
    // These settings belong to the whole device, so the channel is -1. The alarm requests in the
    // next row put an input or output number there instead.
    EXPECT_EQ(req->channel, -1);
    EXPECT_EQ(req->length, r.size);
    EXPECT_EQ(req->data, written);
    // The event carries the command number of the request, a result of 0 for success and the same
    // channel. It brings no data: the cached record comes from what was written.
    env.raise(r.cmd, 0, -1);
    EXPECT_EQ(r.status(), QXRemoteConfigStatusWriteSuccess);
    EXPECT_TRUE(r.cachedIs(written));
  }
  // A failed write leaves the cache as it was.
  auto ntp = patterned<tagQX_NTPPARA>(7);
  // The loop has already cached an NTP record, from seed 8, so this is not null. Line by line
  // below, the shared pointers are compared and not the bytes: a failed write must leave the very
  // same object in place.
  const auto before = d.ntpCfg();
  ASSERT_TRUE(env.onQueue([&] { return d.remoteWriteNtp(ntp.get()); }));
  env.raise(2044, QX_SESSION_FAILED, -1);
  EXPECT_EQ(d.ntpCfgStatus(), QXRemoteConfigStatusWriteFailed);
  EXPECT_EQ(d.ntpCfg(), before);
  // The status is WriteFailed by now and not Writing, so this refusal comes from the null pointer
  // alone.
  EXPECT_FALSE(env.onQueue([&] { return d.remoteWriteNtp(nullptr); }));
}

QX_MODEL_CONTRACT_ROW("QXDevice alarm reads and writes carry the input or output number as the request's channel") {
  QXDevice& d = *env.device;
  auto sent = env.holdRequests();
  tagQX_DEVICE_INFO info = d.deviceInfo();
  // With four ports the valid numbers are 0 to 3. That makes 3 the last number accepted below and
  // 4 the first one refused.
  info.iAlarmInPortNum = 4;
  info.iAlarmOutPortNum = 4;
  d.setDeviceInfo(&info);
  ASSERT_TRUE(env.onQueue([&] { return d.remoteGetAlarmIn(2); }));
  EXPECT_EQ(sent->last(2075)->channel, 2);
  // A read sends no record, only the command and the number.
  EXPECT_EQ(sent->last(2075)->length, 0);
  EXPECT_FALSE(env.onQueue([&] { return d.remoteGetAlarmIn(2); }));  // busy
  EXPECT_FALSE(env.onQueue([&] { return d.remoteGetAlarmIn(4); }));  // no such input
  auto in = patterned<tagQX_ALARM_IN>(3);
  // The number is set after the pattern is filled in, because an int made of pattern bytes would
  // be either 0 or far above 3. The copy for comparison is taken after this, so it includes the
  // number.
  in->iInputId = 3;
  std::vector<uint8_t> written(reinterpret_cast<uint8_t*>(in.get()), reinterpret_cast<uint8_t*>(in.get()) + 1040);
  // Input 2 is still being read at this point, and the write for input 3 is accepted all the same:
  // being busy is tracked for each input.
  ASSERT_TRUE(env.onQueue([&] { return d.remoteWriteAlarmIn(in.get()); }));
  in->iInputId = 0;  // the caller's buffer is free again
  EXPECT_EQ(sent->last(2076)->channel, 3);
  EXPECT_EQ(sent->last(2076)->data, written);
  // The event's channel says which input was answered, so only the status of input 3 moves on.
  env.raise(2076, 0, 3);
  EXPECT_EQ(d.alarmInStatusWithInputId(3), QXRemoteConfigStatusWriteSuccess);
  ASSERT_NE(d.alarmIn(), nullptr);
  // The caller's record has been set to 0 since the call, so a 3 here shows that the cache holds
  // its own copy.
  EXPECT_EQ(d.alarmIn()->iInputId, 3);
  EXPECT_FALSE(env.onQueue([&] { return d.remoteWriteAlarmIn(nullptr); }));

  ASSERT_TRUE(env.onQueue([&] { return d.remoteGetAlarmOut(1); }));
  EXPECT_EQ(sent->last(2077)->channel, 1);
  auto out = patterned<tagQX_ALARM_OUT_CFG>(4);
  out->iOutputId = 2;
  ASSERT_TRUE(env.onQueue([&] { return d.remoteWriteAlarmOut(out.get()); }));
  EXPECT_EQ(sent->last(2078)->channel, 2);
  EXPECT_EQ(sent->last(2078)->length, 716);
  env.raise(2078, 0, 2);
  EXPECT_EQ(d.alarmOutStatusWithOutputId(2), QXRemoteConfigStatusWriteSuccess);
  EXPECT_EQ(d.alarmOutStatusWithOutputId(1), QXRemoteConfigStatusReading);  // its own context
  ASSERT_NE(d.alarmOut(), nullptr);
  EXPECT_EQ(d.alarmOut()->iOutputId, 2);
  // Output 9 has no request on its way, so this is refused for its number, which is outside 0 to
  // 3.
  out->iOutputId = 9;
  EXPECT_FALSE(env.onQueue([&] { return d.remoteWriteAlarmOut(out.get()); }));
}

QX_MODEL_CONTRACT_ROW("QXDevice disk initialisation, Wi-Fi, FTP and user tests: NO for null or busy, nothing cached") {
  QXDevice& d = *env.device;
  auto sent = env.holdRequests();
  auto init = patterned<tagQX_HDD_INIT_CFG>(1);
  auto wifi = patterned<tagQX_WIFI_CFG>(2);
  // The pattern could leave a count in the millions here, for a list that holds far fewer entries.
  wifi->udidList.size = 0;
  auto ftp = patterned<tagQX_FTP_CFG>(3);
  auto user = patterned<tagQX_USER>(4);
  // Each entry pairs a test command with the status it reports through. The Wi-Fi and FTP tests
  // share theirs with the ordinary writes of the same settings, but use their own command numbers.
  // The user entry has no cached record to read, so its check is a constant false.
  const struct {
    const char* name;
    int32_t cmd, size;
    std::function<bool(bool null)> write;
    std::function<int()> status;
    std::function<bool()> cached;
  } rows[] = {
      {"disk init", 2059, 260, [&](bool n) { return d.remoteInitHdd(n ? nullptr : init.get()); },
       [&] { return d.hddCfgStatus(); }, [&] { return d.hddCfgParam() != nullptr; }},
      {"wifi test", 2133, 17172, [&](bool n) { return d.remoteWifiTest(n ? nullptr : wifi.get()); },
       [&] { return d.wifiCfgStatus(); }, [&] { return d.wifiCfg() != nullptr; }},
      {"ftp test", 2134, 464, [&](bool n) { return d.remoteWriteFtpTest(n ? nullptr : ftp.get()); },
       [&] { return d.ftpCfgStatus(); }, [&] { return d.ftpCfg() != nullptr; }},
      {"user", 2132, 284, [&](bool n) { return d.remoteWriteModifyUser(n ? nullptr : user.get()); },
       [&] { return d.userCfgStatus(); }, [] { return false; }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Null is tried while the entry is idle, so the refusal cannot come from a request already
    // running. The busy case follows once a real request is on its way.
    EXPECT_FALSE(env.onQueue([&] { return r.write(true); }));
    ASSERT_TRUE(env.onQueue([&] { return r.write(false); }));
    EXPECT_EQ(r.status(), QXRemoteConfigStatusWriting);
    EXPECT_FALSE(env.onQueue([&] { return r.write(false); }));
    EXPECT_EQ(sent->last(r.cmd)->length, r.size);
    env.raise(r.cmd, 0, -1);
    EXPECT_EQ(r.status(), QXRemoteConfigStatusWriteSuccess);
    // After the same success event an ordinary write would have filled the cache. Here it must
    // still be empty, which also requires that nothing has read these settings beforehand.
    EXPECT_FALSE(r.cached());
  }
}

QX_MODEL_CONTRACT_ROW("QXDevice logFileStatus and remoteGetLogFile: a 30 s write of 2098 with the 520-byte request") {
  QXDevice& d = *env.device;
  auto sent = env.holdRequests();
  EXPECT_EQ(d.logFileStatus(), QXRemoteConfigStatusNone);
  EXPECT_FALSE(env.onQueue([&] { return d.remoteGetLogFile(nullptr); }));
  FILE_TRANSFER_INFO info{};
  std::strcpy(info.cSaveFileName, "/tmp/somewhere/log.log");
  ASSERT_TRUE(env.onQueue([&] { return d.remoteGetLogFile(&info); }));
  EXPECT_EQ(d.logFileStatus(), QXRemoteConfigStatusWriting);
  EXPECT_FALSE(env.onQueue([&] { return d.remoteGetLogFile(&info); }));  // busy
  const auto req = sent->last(2098);
  ASSERT_TRUE(req);
  EXPECT_TRUE(req->set);
  EXPECT_EQ(req->channel, -1);
  // The length is asserted, not just expected, because the next check reads the path from byte 256
  // of the data.
  ASSERT_EQ(req->length, 520);
  EXPECT_STREQ(reinterpret_cast<const char*>(req->data.data()) + 256, "/tmp/somewhere/log.log");
  // The clock is moved by hand: 29.9 s is still within the limit, and another 0.1 s reaches
  // exactly 30 s.
  env.timer->advance(29900ms);
  EXPECT_EQ(d.logFileStatus(), QXRemoteConfigStatusWriting);
  env.timer->advance(100ms);
  EXPECT_EQ(d.logFileStatus(), QXRemoteConfigStatusWriteTimeout);
  // A timed-out fetch no longer counts as busy, so a new one is accepted at once.
  ASSERT_TRUE(env.onQueue([&] { return d.remoteGetLogFile(&info); }));
  env.raise(2098, 0, -1);
  EXPECT_EQ(d.logFileStatus(), QXRemoteConfigStatusWriteSuccess);
  // The connection goes while a fetch is on its way: its answer cannot come.
  ASSERT_TRUE(env.onQueue([&] { return d.remoteGetLogFile(&info); }));
  // The event for the lost connection ends the fetch immediately, without waiting for the 30 s to
  // run out.
  env.raise(2115, 0, -1);
  EXPECT_EQ(d.logFileStatus(), QXRemoteConfigStatusWriteFailed);
  env.raise(2098, 0, -1);  // too late: changes nothing
  EXPECT_EQ(d.logFileStatus(), QXRemoteConfigStatusWriteFailed);
  // A path that does not end within its field is never read past.
  std::memset(info.cSaveFileName, 'x', sizeof info.cSaveFileName);
  // The field is now filled to its last byte with no terminator. No fetch is running, so the
  // refusal is due to the path.
  EXPECT_FALSE(env.onQueue([&] { return d.remoteGetLogFile(&info); }));
}

QX_MODEL_CONTRACT_ROW("QXDevice remoteGetRecFileDaysByChannel zeroes recordFileDays, asks 2102, keeps the answer") {
  QXDevice& d = *env.device;
  auto sent = env.holdRequests();
  // Before the first request there is no value at all, which differs from a record with every day
  // zero.
  EXPECT_FALSE(d.recordFileDays().has_value());
  EXPECT_FALSE(d.remoteGetRecFileDaysByChannel(nullptr));
  auto answer = std::make_unique<tagQX_RECORD_DAYS>();
  std::memset(answer.get(), 0, sizeof *answer);
  answer->channels[1].flag = 1;
  answer->channels[1].day[4] = 1;
  // A day is marked before the request is made, because zeroing an empty value could not be seen.
  d.setRecordFileDays(answer.get());
  auto request = std::make_unique<tagQX_RECORD_DAYS>();
  std::memset(request.get(), 0, sizeof *request);
  request->channels[1].flag = 1;
  modeltest::NotificationLog notes({QXNotification::PlaybackRecordDaysResponse}, &d);
  ASSERT_TRUE(env.onQueue([&] { return d.remoteGetRecFileDaysByChannel(request.get()); }));
  ASSERT_TRUE(d.recordFileDays().has_value());
  // The old marks are gone as soon as the request is sent, so nobody reads the previous answer as
  // the new one while waiting.
  EXPECT_EQ(d.recordFileDays()->channels[1].day[4], 0);  // zeroed first
  const auto req = sent->last(2102);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->channel, -1);
  EXPECT_EQ(req->length, 4272);
  env.raise(2102, 0, -1, answer.get(), sizeof *answer);
  ASSERT_TRUE(d.recordFileDays().has_value());
  // Day 5 of channel 1: the int at position 5 of the entry at byte 48 + 132.
  const tagQX_RECORD_DAYS days = *d.recordFileDays();
  int32_t day5 = 0;
  // This is byte 48 + 132 + 20 = 200. Position 0 of an entry is taken by the flag, so day[4], the
  // fifth day, is at position 5. The raw offset is used on purpose: it checks the layout
  // independently of the field names.
  std::memcpy(&day5, reinterpret_cast<const uint8_t*>(&days) + 48 + 132 * 1 + 4 * 5, 4);
  EXPECT_GT(day5, 0);
  ASSERT_EQ(notes.count(QXNotification::PlaybackRecordDaysResponse), 1);
  // The device travels here under the remote configuration key as a QXDevicePtr.
  EXPECT_EQ(notes.all()[0].userInfo.value(QXNotification::KeyRemoteConfigDevice).value<QXDevicePtr>(), env.device);
}

QX_MODEL_CONTRACT_ROW("QXDevice playbackSeekTo: NO for nil, logged out, or once the device refused seeking") {
  QXDevice& d = *env.device;
  const QXDateComponents when{2026, 12, 1, 10, 0, 0};
  EXPECT_FALSE(env.onQueue([&] { return d.playbackSeekTo(nullptr); }));
  auto offline = QXDevice::create();
  // The result starts as true, so a false afterwards must have come from the call. The new device
  // has its own queue, so the call is run there and not through env.
  bool r = true;
  offline->deviceRequestQueue().sync([&] { r = offline->playbackSeekTo(&when); });
  EXPECT_FALSE(r);
  // Result 1008 for event 2072 is what marks the device as unable to seek.
  env.raise(2072, 1008, 0);
  EXPECT_TRUE(d.isNotSupportSeek());
  // The time is valid here, so only the remembered refusal can explain the false.
  EXPECT_FALSE(env.onQueue([&] { return d.playbackSeekTo(&when); }));
}

QX_MODEL_CONTRACT_ROW("QXFileProgress start, stop, status and progress as the transfer windows use them") {
  QXFileProgress p;
  EXPECT_EQ(p.status(), QXFileProgress::StatusIdle);
  // There is nothing to stop while idle, so stopping is refused and does not turn the status into
  // Finished.
  EXPECT_FALSE(p.stopProgress(true));
  ASSERT_TRUE(p.startProgressWithSourceFile("fw.bin", 1000));
  EXPECT_EQ(p.status(), QXFileProgress::StatusRunning);
  EXPECT_EQ(p.progress(), 0.0f);
  EXPECT_EQ(p.sourceFileName(), "fw.bin");
  // While one transfer runs, a start in either direction is refused, and the running one keeps its
  // name and size.
  EXPECT_FALSE(p.startProgressWithSourceFile("other", 5));
  EXPECT_FALSE(p.startProgressWithDstFile("other"));
  p.setCurrentSize(250);
  // Progress is a percentage and not a fraction: 250 of 1000 gives 25.
  EXPECT_EQ(p.progress(), 25.0f);
  std::vector<float> seen;
  // A direct connection calls the lambda inside stopProgress, so the list can be read right after
  // it returns, with no event loop.
  QObject::connect(&p, &QXFileProgress::progressChanged, &p, [&](float v) { seen.push_back(v); },
                   Qt::DirectConnection);
  EXPECT_TRUE(p.stopProgress(false));
  EXPECT_EQ(p.status(), QXFileProgress::StatusFailed);
  // A failure is shown as -1, which keeps it apart from a transfer that has just started at 0.
  EXPECT_EQ(p.progress(), -1.0f);
  EXPECT_EQ(seen, std::vector<float>{-1.0f});
  // A failed transfer can be started again. A download is given no size, yet stopping it with
  // success still sets progress to 100.
  ASSERT_TRUE(p.startProgressWithDstFile("config.tgz"));
  EXPECT_EQ(p.type(), QXFileProgress::TypeDownload);
  EXPECT_TRUE(p.stopProgress(true));
  EXPECT_EQ(p.status(), QXFileProgress::StatusFinished);
  EXPECT_EQ(p.progress(), 100.0f);
}

QX_MODEL_CONTRACT_ROW("QXDevice upgradeProgress, exportProgress, importProgress follow events 2131/2091, 2136/2099, 2137/2100") {
  QXDevice& d = *env.device;
  auto upgrade = [&](uint32_t n) {
    UPGRADE_FILE_INFO u{};
    u.uCurSize = n;
    env.raise(2131, 0, -1, &u, sizeof u);
  };
  auto transfer = [&](int32_t cmd, uint32_t n) {
    FILE_TRANSFER_INFO t{};
    t.uCurSize = n;
    env.raise(cmd, 0, -1, &t, sizeof t);
  };
  QXFileProgress& up = d.upgradeProgress();
  // The size is three steps of 20480, so the events below land on one third, two thirds and the
  // end.
  ASSERT_TRUE(up.startProgressWithSourceFile("fw.bin", 61440));
  upgrade(0);
  upgrade(70000);  // above the file: nothing
  EXPECT_EQ(up.currentSize(), 0);
  upgrade(20480);
  EXPECT_NEAR(up.progress(), 33.33f, 0.01f);
  upgrade(40960);
  EXPECT_NEAR(up.progress(), 66.67f, 0.01f);
  env.raise(2091, 0, -1);
  EXPECT_EQ(up.status(), QXFileProgress::StatusRunning);  // the end is the last progress event
  upgrade(61440);
  EXPECT_EQ(up.status(), QXFileProgress::StatusFinished);
  EXPECT_EQ(up.progress(), 100.0f);
  ASSERT_TRUE(up.startProgressWithSourceFile("fw.bin", 61440));
  // Success in this event leaves a running upgrade as it is, but a failure ends it at once.
  env.raise(2091, QX_SESSION_FAILED, -1);
  EXPECT_EQ(up.status(), QXFileProgress::StatusFailed);
  EXPECT_EQ(up.progress(), -1.0f);

  QXFileProgress& ex = d.exportProgress();
  ASSERT_TRUE(ex.startProgressWithDstFile("config.tgz"));
  transfer(2136, 20480);
  // The final size of an export is not known in advance, so it is kept one byte above what has
  // arrived: 20480 of 20481. Progress therefore stays below 100 until event 2099 confirms the end
  // and sets the true size.
  EXPECT_EQ(ex.dstFileSize(), 20481);
  EXPECT_EQ(ex.currentSize(), 20480);
  EXPECT_LT(ex.progress(), 100.0f);
  env.raise(2099, 0, -1);
  EXPECT_EQ(ex.dstFileSize(), 20480);
  EXPECT_EQ(ex.status(), QXFileProgress::StatusFinished);
  EXPECT_EQ(ex.progress(), 100.0f);
  ASSERT_TRUE(ex.startProgressWithDstFile("config.tgz"));
  env.raise(2099, QX_SESSION_FAILED, -1);
  EXPECT_EQ(ex.status(), QXFileProgress::StatusFailed);

  QXFileProgress& im = d.importProgress();
  ASSERT_TRUE(im.startProgressWithSourceFile("config.tgz", 5000));
  transfer(2137, 2500);
  EXPECT_EQ(im.progress(), 50.0f);
  // An import knows its size from the start, so reaching 5000 of 5000 finishes it without event
  // 2100. An export has to wait for its closing event.
  transfer(2137, 5000);
  EXPECT_EQ(im.status(), QXFileProgress::StatusFinished);
  ASSERT_TRUE(im.startProgressWithSourceFile("config.tgz", 5000));
  env.raise(2100, QX_SESSION_FAILED, -1);
  EXPECT_EQ(im.status(), QXFileProgress::StatusFailed);
}

QX_MODEL_CONTRACT_ROW("QXDevice remoteUpgradeFirmware, remoteExportConfig, remoteImportConfig: NO for NULL or a refusal") {
  QXDevice& d = *env.device;
  EXPECT_FALSE(d.remoteUpgradeFirmware(nullptr));
  EXPECT_FALSE(d.remoteExportConfig(nullptr));
  EXPECT_FALSE(d.remoteImportConfig(nullptr));
  auto offline = QXDevice::create();
  // The records are real and only zeroed, so the refusals below come from the device not being
  // logged in and not from a null pointer.
  UPGRADE_FILE_INFO u{};
  FILE_TRANSFER_INFO t{};
  EXPECT_FALSE(offline->remoteUpgradeFirmware(&u));
  EXPECT_FALSE(offline->remoteExportConfig(&t));
  EXPECT_FALSE(offline->remoteImportConfig(&t));
  // A download needs a logged-in device.
  auto file = std::make_shared<QXRecordFile>();
  EXPECT_FALSE(offline->startDownloadFile(file, 0));
}

QX_MODEL_CONTRACT_ROW("QXRecordFile downloadDestination stays in the download folder whatever name the device gave") {
  // Both sides go through cleanPath, so that a trailing slash or a different spelling of the same
  // folder does not matter in the comparison.
  const QString folder = QDir::cleanPath(QXModelServices::current().downloadPath());
  // The names cover climbing out of the folder, naming a subfolder, an absolute path and the bare
  // parent entry.
  for (const char* name : {"../../etc/x", "a/b", "/abs", ".."}) {
    SCOPED_TRACE(name);
    QXRecordFile f;
    f.setRawName(name);
    f.setFileType(0);
    // cleanPath resolves ".." in the text alone, without the file having to exist, so a path that
    // climbed out would show its real folder here.
    const QString dest = QDir::cleanPath(f.downloadDestination());
    // The parent must equal the folder itself, so a subfolder does not pass either: "a/b" may not
    // end up inside a folder named a.
    EXPECT_EQ(QFileInfo(dest).absolutePath(), folder) << dest.toStdString();
    EXPECT_TRUE(dest.endsWith(".mp4"));
  }
}
