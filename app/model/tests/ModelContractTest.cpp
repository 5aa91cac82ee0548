// The rows of the model's contract with the windows on remote settings:
// statuses, cached records and their exact sizes, the time-outs, the
// alarm inputs and outputs, the restart and test rows, presets, cruises and
// image settings with "RemoteConfigResponseNotification", and the channel's
// encoding profiles; and the suite that runs every registered row.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "ModelContract.h"
#include "QXNotifications.h"

namespace modelcontract {

using namespace std::chrono_literals;

// The list is a static inside the function, so it is built on the first call. Rows may therefore
// be added during static initialisation from any source file, whatever order those files are
// initialised in.
std::vector<ContractEntry>& contractRows() {
  static std::vector<ContractEntry> rows;
  return rows;
}

// Runs the request on the device's own queue and hands its answer back. The closure writes r
// through a reference, which works because sync returns only after the closure has run.
bool ContractEnv::onQueue(const std::function<bool()>& request) const {
  bool r = false;
  device->deviceRequestQueue().sync([&] { r = request(); });
  return r;
}

// Samples the status until it equals want, and gives false if that hasn't happened within 10 s. A
// status that comes and goes between two samples can be missed, so wait for one that stays.
bool ContractEnv::waitStatus(const std::function<int()>& status, int want) const {
  return modeltest::pumpUntil([&] { return status() == want; }, 10s);
}

// Keeps a copy of the request, because the sender's param belongs to the caller. The lock is taken
// only for the push: senders run on the request queue while a row may be counting from its own
// thread.
void SentRequests::add(bool set, const CONFIG_PARAM& param) {
  Request r;
  r.set = set;
  r.cmd = param.cmd;
  r.channel = param.channel;
  r.length = param.length;
  // A length of zero, or one larger than the data array, copies nothing, so the read can't run
  // past the array. r.length still holds the length as given, so it can differ from data.size().
  const size_t n = param.length > 0 && size_t(param.length) <= sizeof param.data ? size_t(param.length) : 0;
  r.data.assign(param.data, param.data + n);
  std::lock_guard<std::mutex> lock(mutex_);
  all_.push_back(std::move(r));
}

// The comparison adds 1 or 0 for each request. Reads and writes are counted together, since the
// set flag is not looked at.
size_t SentRequests::count(int32_t cmd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const Request& r : all_) n += r.cmd == cmd;
  return n;
}

// Searches from the back, so the newest request with this cmd wins. The answer is a copy and stays
// usable after the lock is gone and more requests have been added; nullopt means there was none.
std::optional<SentRequests::Request> SentRequests::last(int32_t cmd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = all_.rbegin(); it != all_.rend(); ++it)
    if (it->cmd == cmd) return *it;
  return std::nullopt;
}

// Replaces the device's sender with one that records each request and reports 0, so the model
// takes it as sent although no answer will follow. A row then supplies the answer with raise. The
// closure shares ownership of the recorder, so it outlives whichever of the row and the device
// lets go first.
std::shared_ptr<SentRequests> ContractEnv::holdRequests() const {
  auto sent = std::make_shared<SentRequests>();
  device->setConfigSenderForTesting([sent](bool set, CONFIG_PARAM& param) {
    sent->add(set, param);
    return 0;
  });
  return sent;
}

// Feeds an answer straight into the device's event callback on the calling thread, so rows check
// the status on the very next line without waiting. They pass channel -1 for settings of the whole
// device and the channel's number for those of one channel.
void ContractEnv::raise(int32_t cmd, int32_t result, int32_t channel, const void* data, uint64_t length) const {
  deviceEventCallback(device.get(), modeltest::statusEvent(cmd, result, data, length, channel));
}

namespace {

// Gives each row a fresh simulator, a logged-in device and a hand-driven timer. The parameter is
// an index into contractRows(). As the device is dropped after the row, a sender or alarm port
// count that a row leaves behind can't reach the next one.
class ModelContract : public modeltest::ModelFixture, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    // With this timer in place the model's time-outs move only when a row calls advance, so a wait
    // of 50 s costs no real time.
    QXRemoteConfigTimer::setCurrent(timer);
    sim = std::make_unique<modeltest::SimDevice>();
    system = std::make_unique<qxsim::SystemDeviceSide>(sim->sim);
    env.device = modeltest::deviceFor(*sim, "secret");
    env.sim = sim.get();
    env.system = system.get();
    env.timer = timer.get();
    // A fatal failure in SetUp makes Google Test skip the row but still run TearDown, so TearDown
    // has to cope with a device that never finished logging in.
    ASSERT_TRUE(QXDeviceManager::shared().addDevice(env.device));
    // The trail has to exist before openAsync; otherwise a quick login could reach its final
    // status before anyone was watching.
    modeltest::StatusTrail trail(*env.device);
    env.device->openAsync();
    ASSERT_TRUE(trail.waitForStatus(QXDeviceStatusOpenSuccess));
  }
  // Tears down in reverse order of dependence: the devices are closed and the row's reference
  // dropped while the simulator still exists, then system goes, which was built on sim->sim, and
  // then sim itself. The timer is taken away last.
  void TearDown() override {
    closeAllDevices();
    env.device.reset();
    ModelFixture::TearDown();
    system.reset();
    sim.reset();
    QXRemoteConfigTimer::setCurrent(nullptr);
  }

  std::shared_ptr<QXManualRemoteConfigTimer> timer = std::make_shared<QXManualRemoteConfigTimer>();
  std::unique_ptr<modeltest::SimDevice> sim;
  std::unique_ptr<qxsim::SystemDeviceSide> system;
  // Holds plain pointers to sim, system and timer, which the fixture owns, so it is valid only
  // between SetUp and TearDown. A row must not keep them.
  ContractEnv env;
};

TEST_P(ModelContract, Row) {
  // at() throws on a bad index instead of reading past the list. The trace on the next line adds
  // the row's full title to each failure, since the test's own name has lost its punctuation.
  const ContractEntry& entry = contractRows().at(GetParam());
  SCOPED_TRACE(entry.name);
  entry.row(env);
}

// Google Test evaluates the range when it is initialised from main, after static initialisation,
// so rows registered in other source files are counted too.
INSTANTIATE_TEST_SUITE_P(Rows, ModelContract, ::testing::Range(size_t(0), contractRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string n;
                           // Test names may hold only letters, digits and underscores, so
                           // "QXDevice scanAp" becomes "QXDevice_scanAp". Two titles that differ
                           // only in punctuation would collide, and Google Test rejects
                           // duplicates. The cast is needed because isalnum is undefined for
                           // negative char values.
                           for (char c : contractRows().at(info.param).name) n += std::isalnum(uint8_t(c)) ? c : '_';
                           return n;
                         });

// Sets the device's reported alarm ports, as a login would.
void setAlarmPorts(QXDevice& d, int inputs, int outputs) {
  // Changes a copy of the current record and sets it whole, so the fields other than the two port
  // counts keep what the login reported.
  tagQX_DEVICE_INFO info = d.deviceInfo();
  info.iAlarmInPortNum = inputs;
  info.iAlarmOutPortNum = outputs;
  d.setDeviceInfo(&info);
}

}  // namespace

}  // namespace modelcontract

using modelcontract::setAlarmPorts;
using namespace std::chrono_literals;

QX_MODEL_CONTRACT_ROW("QXRemoteConfigStatus values 0 to 8") {
  // Listed in numeric order, so the index is the expected value: ReadFailed must be 3 and
  // WriteTimeout 8. Inserting a status in the middle of the enum fails here.
  const int values[] = {QXRemoteConfigStatusNone,         QXRemoteConfigStatusReading,
                        QXRemoteConfigStatusReadSuccess,  QXRemoteConfigStatusReadFailed,
                        QXRemoteConfigStatusReadTimeout,  QXRemoteConfigStatusWriting,
                        QXRemoteConfigStatusWriteSuccess, QXRemoteConfigStatusWriteFailed,
                        QXRemoteConfigStatusWriteTimeout};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(values[i], i);
  // Nothing has asked for this setting yet, so the status is None and there is no record. Callers
  // must expect null until a read succeeds.
  EXPECT_EQ(env.device->dstCfgStatus(), QXRemoteConfigStatusNone);
  EXPECT_EQ(env.device->dstCfg(), nullptr);
}

QX_MODEL_CONTRACT_ROW("QXDevice autoRebootCfg read 2061 and write 2062 of 20 bytes") {
  QXDevice& d = *env.device;
  // The device answers at once: the busy statuses are the context rows' to show.
  ASSERT_TRUE(env.onQueue([&] { return d.remoteGetAutoRebootCfg(); }));
  ASSERT_TRUE(env.waitStatus([&] { return d.autoRebootCfgStatus(); }, QXRemoteConfigStatusReadSuccess));
  ASSERT_NE(d.autoRebootCfg(), nullptr);
  // Edits a copy, as a window would. Changing the cached record itself would make the check after
  // the write pass without the write having done anything.
  tagQX_AUTOREBOOT_CFG edited = *d.autoRebootCfg();
  edited.iHour = 5;
  ASSERT_TRUE(env.onQueue([&] { return d.remoteWriteAutoRebootCfg(&edited); }));
  ASSERT_TRUE(env.waitStatus([&] { return d.autoRebootCfgStatus(); }, QXRemoteConfigStatusWriteSuccess));
  // No second read is made, so a successful write must itself bring the cached record up to date.
  EXPECT_EQ(d.autoRebootCfg()->iHour, 5);
  EXPECT_FALSE(env.onQueue([&] { return d.remoteWriteAutoRebootCfg(nullptr); }));
}

QX_MODEL_CONTRACT_ROW("QXDevice bootPwdState 1 byte, sysGeneralCfg 76 bytes, versionInfo 256 bytes") {
  QXDevice& d = *env.device;
  // Three reads are open at once, which works because each setting has its own status. The waits
  // may then come in any order, and must succeed before the records are dereferenced, as a failed
  // read could leave null.
  ASSERT_TRUE(env.onQueue([&] { return d.remoteGetBootPwdState(); }));
  ASSERT_TRUE(env.onQueue([&] { return d.remoteGetSysGeneralCfg(); }));
  ASSERT_TRUE(env.onQueue([&] { return d.remoteGetVersionInfo(); }));
  ASSERT_TRUE(env.waitStatus([&] { return d.bootPwdStateStatus(); }, QXRemoteConfigStatusReadSuccess));
  ASSERT_TRUE(env.waitStatus([&] { return d.sysGeneralCfgStatus(); }, QXRemoteConfigStatusReadSuccess));
  ASSERT_TRUE(env.waitStatus([&] { return d.versionInfoStatus(); }, QXRemoteConfigStatusReadSuccess));
  EXPECT_NE(d.bootPwdState(), nullptr);
  EXPECT_EQ(d.sysGeneralCfg()->iYear, 2026);
  EXPECT_STREQ(d.versionInfo()->cSerialNo, "SIM0001");
}

QX_MODEL_CONTRACT_ROW("QXDevice write time-outs: 2022 20 s, 2016 and 2046 15 s, 2044 30 s, 2104 15 s") {
  QXDevice& d = *env.device;
  // Silence every answer: only the model's own time-outs end the requests.
  d.setConfigSenderForTesting([](bool, CONFIG_PARAM&) { return 0; });
  tagQX_SYS_GENERAL_CFG general{};
  tagQX_DST dst{};
  tagQX_DDNS_CFG ddns{};
  tagQX_NTPPARA ntp{};
  tagQX_EMAIL_CFG mail{};
  // The Wi-Fi record takes more than 17,000 bytes, so it lives on the heap. make_unique also
  // zeroes it, like the {} of the others.
  auto wifiRecord = std::make_unique<tagQX_WIFI_CFG>();
  tagQX_WIFI_CFG* wifi = wifiRecord.get();
  tagQX_FTP_CFG ftp{};
  tagQX_HDD_INIT_CFG init{};
  // Each entry pairs a write with the status it moves and its limit in seconds. The closures refer
  // to the local records above, so they must not outlive this row.
  const struct {
    const char* name;
    std::function<bool()> write;
    std::function<int()> status;
    int seconds;
  } rows[] = {
      {"general", [&] { return d.remoteWriteSysGeneralCfg(&general); }, [&] { return d.sysGeneralCfgStatus(); }, 20},
      {"dst", [&] { return d.remoteWriteDst(&dst); }, [&] { return d.dstCfgStatus(); }, 15},
      {"ddns", [&] { return d.remoteWriteDdns(&ddns); }, [&] { return d.ddnsCfgStatus(); }, 15},
      {"ntp", [&] { return d.remoteWriteNtp(&ntp); }, [&] { return d.ntpCfgStatus(); }, 30},
      {"mail test", [&] { return d.remoteEmailTest(&mail); }, [&] { return d.mailCfgStatus(); }, 15},
      {"wifi test", [&] { return d.remoteWifiTest(wifi); }, [&] { return d.wifiCfgStatus(); }, 30},
      {"ftp test", [&] { return d.remoteWriteFtpTest(&ftp); }, [&] { return d.ftpCfgStatus(); }, 30},
      {"disk init", [&] { return d.remoteInitHdd(&init); }, [&] { return d.hddCfgStatus(); }, 50},
      {"mail", [&] { return d.remoteWriteMailCfgParam(&mail); }, [&] { return d.mailCfgStatus(); }, 6},
  };
  // The order matters where entries share a status: "mail test" and "mail" both use mailCfgStatus,
  // and the second can start only because the first has already timed out.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(env.onQueue(r.write));
    // Checks both sides of the limit. For "general", 20 * 1000 - 100 = 19,900 ms must still be
    // Writing, and the last 100 ms bring it to exactly 20,000 and the time-out. A limit that is
    // shorter or longer fails one of the two checks.
    env.timer->advance(std::chrono::milliseconds(r.seconds * 1000 - 100));
    EXPECT_EQ(r.status(), QXRemoteConfigStatusWriting);
    env.timer->advance(100ms);
    EXPECT_EQ(r.status(), QXRemoteConfigStatusWriteTimeout);
  }
}

QX_MODEL_CONTRACT_ROW("QXDevice remoteEmailTest answers what the mail context answered") {
  QXDevice& d = *env.device;
  d.setConfigSenderForTesting([](bool, CONFIG_PARAM&) { return 0; });
  tagQX_EMAIL_CFG mail{};
  EXPECT_FALSE(env.onQueue([&] { return d.remoteEmailTest(nullptr); }));
  // Puts the mail setting into Reading with no answer on the way, so the test request that follows
  // meets a busy context.
  ASSERT_TRUE(env.onQueue([&] { return d.remoteGetMailCfgParam(); }));
  EXPECT_FALSE(env.onQueue([&] { return d.remoteEmailTest(&mail); }));  // busy: not started
  EXPECT_EQ(d.mailCfgStatus(), QXRemoteConfigStatusReading);
  // Ends the read with result 0 and a record of the full size. That frees the context, so the same
  // request that was just refused is now accepted, and it counts as a write.
  env.raise(2017, 0, -1, &mail, sizeof mail);
  ASSERT_TRUE(env.onQueue([&] { return d.remoteEmailTest(&mail); }));
  EXPECT_EQ(d.mailCfgStatus(), QXRemoteConfigStatusWriting);
}

QX_MODEL_CONTRACT_ROW("QXDevice alarm input and output statuses bounded by the reported ports and 64 and 96") {
  QXDevice& d = *env.device;
  d.setConfigSenderForTesting([](bool, CONFIG_PARAM&) { return 0; });
  // Ids count from 0, so two inputs allow 0 and 1, and four outputs allow 0 to 3. Input 2 is just
  // past the end and its read is refused; output 3 is the last one that works.
  setAlarmPorts(d, 2, 4);
  EXPECT_EQ(d.alarmInStatusWithInputId(2), QXRemoteConfigStatusNone);
  EXPECT_FALSE(env.onQueue([&] { return d.remoteGetAlarmIn(2); }));
  ASSERT_TRUE(env.onQueue([&] { return d.remoteGetAlarmOut(3); }));
  EXPECT_EQ(d.alarmOutStatusWithOutputId(3), QXRemoteConfigStatusReading);
  // Input 1 is within range but was never asked for. None is thus the answer both for an idle port
  // and for one that doesn't exist, and it also shows that the output's read left the inputs
  // alone.
  EXPECT_EQ(d.alarmInStatusWithInputId(1), QXRemoteConfigStatusNone);
  std::vector<uint8_t> out(sizeof(tagQX_ALARM_OUT_CFG), 0);
  env.raise(2077, 0, 3, out.data(), out.size());
  EXPECT_EQ(d.alarmOutStatusWithOutputId(3), QXRemoteConfigStatusReadSuccess);
  EXPECT_NE(d.alarmOut(), nullptr);
  EXPECT_EQ(d.alarmIn(), nullptr);
  // 200 exceeds both limits, 64 and 96. The count is not cut down to the limit: output 3, whose
  // read had just succeeded, now reports None and can't be read.
  setAlarmPorts(d, 200, 200);
  EXPECT_EQ(d.alarmOutStatusWithOutputId(3), QXRemoteConfigStatusNone);
  EXPECT_FALSE(env.onQueue([&] { return d.remoteGetAlarmOut(3); }));
}

QX_MODEL_CONTRACT_ROW("QXDevice exception, output and network caches only at their exact sizes") {
  QXDevice& d = *env.device;
  d.setConfigSenderForTesting([](bool, CONFIG_PARAM&) { return 0; });
  // One zeroed buffer serves every entry. It has to hold the largest reply plus the extra byte:
  // 17172 + 1 = 17173, well within 20000.
  std::vector<uint8_t> reply(20000, 0);
  const struct {
    int32_t cmd;
    size_t size;
    std::function<bool()> read;
    std::function<bool()> cached;
  } rows[] = {
      {2049, 100, [&] { return d.remoteGetHDDFull(); }, [&] { return d.HDDFull() != nullptr; }},
      {2051, 100, [&] { return d.remoteGetHDDError(); }, [&] { return d.HDDError() != nullptr; }},
      {2053, 100, [&] { return d.remoteGetNetDisconnect(); }, [&] { return d.netDisconnect() != nullptr; }},
      {2055, 100, [&] { return d.remoteGetIpConflict(); }, [&] { return d.ipConflict() != nullptr; }},
      {2025, 1664, [&] { return d.remoteGetOutputCfg(); }, [&] { return d.outputCfg() != nullptr; }},
      {2027, 16, [&] { return d.remoteGetRecordGenConfig(); }, [&] { return d.recordGenCfg() != nullptr; }},
      {2073, 17172, [&] { return d.remoteGetWifiCfg(); }, [&] { return d.wifiCfg() != nullptr; }},
      {2017, 696, [&] { return d.remoteGetMailCfgParam(); }, [&] { return d.mailCfgParam() != nullptr; }},
      {2037, 776, [&] { return d.remoteGetNetworkCfg(); }, [&] { return d.networkCfg() != nullptr; }},
      {2041, 12, [&] { return d.remoteGetNetNormalPort(); }, [&] { return d.netNormalPort() != nullptr; }},
      {2120, 8, [&] { return d.remoteGetNetOnvifPort(); }, [&] { return d.netOnvifPort() != nullptr; }},
      {2039, 4, [&] { return d.remoteGetUpnpCfg(); }, [&] { return d.upnpCfg() != nullptr; }},
      {2045, 200, [&] { return d.remoteGetDdns(); }, [&] { return d.ddnsCfg() != nullptr; }},
      {2043, 140, [&] { return d.remoteGetNtp(); }, [&] { return d.ntpCfg() != nullptr; }},
      {2060, 1284, [&] { return d.remoteGetHDDCfgParam(); }, [&] { return d.hddCfgParam() != nullptr; }},
      {2064, 464, [&] { return d.remoteGetFtpCfg(); }, [&] { return d.ftpCfg() != nullptr; }},
      {2015, 56, [&] { return d.remoteGetDst(); }, [&] { return d.dstCfg() != nullptr; }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cmd);
    ASSERT_TRUE(env.onQueue(r.read));
    // A reply one byte too long must not be cached, even with result 0: for 2039 that is 5 bytes
    // instead of 4. This keeps a record of another layout from being read as this one.
    env.raise(r.cmd, 0, -1, reply.data(), r.size + 1);
    EXPECT_FALSE(r.cached());
    // This second read is accepted only if the badly sized reply has ended the first one; a
    // context still in Reading would refuse it.
    ASSERT_TRUE(env.onQueue(r.read));
    env.raise(r.cmd, 0, -1, reply.data(), r.size);
    EXPECT_TRUE(r.cached());
  }
}

QX_MODEL_CONTRACT_ROW("QXDevice remoteGetOutputCfg refused by the SDK: NO and status 3") {
  auto offline = QXDevice::create();  // never logged in
  // Starts as true, so the check fails if the closure never runs. The device's own queue is used
  // because env.onQueue would run the request on the queue of env.device.
  bool sent = true;
  offline->deviceRequestQueue().sync([&] { sent = offline->remoteGetOutputCfg(); });
  EXPECT_FALSE(sent);
  EXPECT_EQ(offline->outputCfgStatus(), QXRemoteConfigStatusReadFailed);
  tagQX_OUTPUT_CFG out{};
  offline->deviceRequestQueue().sync([&] { sent = offline->remoteWriteOutputCfg(&out); });
  EXPECT_FALSE(sent);
  // A refused write leaves its own status, WriteFailed (7), apart from the ReadFailed (3) of the
  // read, so a window can tell which of the two went wrong.
  EXPECT_EQ(offline->outputCfgStatus(), QXRemoteConfigStatusWriteFailed);
}

QX_MODEL_CONTRACT_ROW("QXDevice remoteReboot and remoteFactoryDefault share restartStatus") {
  QXDevice& d = *env.device;
  tagQX_RESTORE_CFG restore{};
  // Held answers: one restart request at a time.
  d.setConfigSenderForTesting([](bool, CONFIG_PARAM&) { return 0; });
  ASSERT_TRUE(env.onQueue([&] { return d.remoteReboot(); }));
  // The unanswered reboot keeps the shared status busy, so the factory default is refused until
  // the answer 2101 arrives.
  EXPECT_FALSE(env.onQueue([&] { return d.remoteFactoryDefault(&restore); }));
  env.raise(2101, 0, -1);
  EXPECT_EQ(d.restartStatus(), QXRemoteConfigStatusWriteSuccess);
  // To the device: the reboot goes out as a bare request.
  d.setConfigSenderForTesting({});
  ASSERT_TRUE(env.onQueue([&] { return d.remoteReboot(); }));
  // The status alone isn't enough, as WriteSuccess may be left from the request before. Until the
  // simulator has counted the write, the closure gives -1, which is no status, so the wait can't
  // end early.
  ASSERT_TRUE(env.waitStatus([&] { return env.system->countWrites(23) == 1u ? d.restartStatus() : -1; },
                             QXRemoteConfigStatusWriteSuccess));
  ASSERT_TRUE(env.onQueue([&] { return d.remoteFactoryDefault(&restore); }));
  ASSERT_TRUE(env.waitStatus([&] { return env.system->countWrites(112) == 1u ? d.restartStatus() : -1; },
                             QXRemoteConfigStatusWriteSuccess));
  // Still one: the held reboot never reached the simulator, and the factory default did not send a
  // reboot of its own.
  EXPECT_EQ(env.system->countWrites(23), 1u);
}

QX_MODEL_CONTRACT_ROW("QXDevice scanAp replaced by the Wi-Fi list of at least one entry") {
  QXDevice& d = *env.device;
  d.setConfigSenderForTesting([](bool, CONFIG_PARAM&) { return 0; });
  auto wifi = std::make_unique<tagQX_WIFI_CFG>();
  std::memset(wifi.get(), 0, sizeof *wifi);
  wifi->udidList.size = 1;
  ASSERT_TRUE(env.onQueue([&] { return d.remoteWriteWifiCfg(wifi.get()); }));
  // The answer carries no record, so the list found in scanAp afterwards can only come from the
  // record that was written. With size 1 the list has the single entry it needs to replace the old
  // one.
  env.raise(2074, 0, -1);
  ASSERT_NE(d.scanAp(), nullptr);
  EXPECT_EQ(d.scanAp()->udidList.size, 1);
}

QX_MODEL_CONTRACT_ROW("QXDevice uidInfo fills an empty uid and posts DeviceMessageDidChanngedNotification") {
  QXDevice& d = *env.device;
  d.setConfigSenderForTesting([](bool, CONFIG_PARAM&) { return 0; });
  // Started after the login and limited to this device, so notifications posted during the login
  // are not in the count below.
  modeltest::NotificationLog notes({QXNotification::DeviceMessageDidChannged}, &d);
  tagQX_UID_INFO uid{};
  std::strcpy(uid.cUid, "SIMUID0001");
  // The login has asked already; its answer comes now.
  if (d.uidInfoStatus() != QXRemoteConfigStatusReading) {
    ASSERT_TRUE(env.onQueue([&] { return d.remoteGetUidInfo(); }));
  }
  env.raise(2122, 0, -1, &uid, sizeof uid);
  EXPECT_STREQ(d.uidInfo()->cUid, "SIMUID0001");
  EXPECT_EQ(d.uid(), "SIMUID0001");
  EXPECT_EQ(notes.count(QXNotification::DeviceMessageDidChannged), 1);
}

QX_MODEL_CONTRACT_ROW("QXChannel preset, cruise and ispCfg answers post RemoteConfigResponseNotification") {
  QXDevice& d = *env.device;
  d.setConfigSenderForTesting([](bool, CONFIG_PARAM&) { return 0; });
  auto channel = d.channelAt(0);
  ASSERT_NE(channel, nullptr);
  modeltest::NotificationLog notes({QXNotification::RemoteConfigResponse}, channel.get());
  EXPECT_EQ(channel->preset(), nullptr);
  EXPECT_EQ(channel->cruise(), nullptr);
  EXPECT_EQ(channel->ispCfg(), nullptr);
  auto presets = std::make_unique<tagQX_PTZ_PRESET_CFG>();
  std::memset(presets.get(), 0, sizeof *presets);
  tagQX_PTZ_CRUISE_CFG cruises{};
  tagQX_ISP_CFG isp{};
  // These four answers come without a request from this row, and they are still cached and
  // announced. Result 19 on the last one stands for a failure and gives the "fail" response.
  env.raise(2126, 0, 0, presets.get(), sizeof *presets);
  env.raise(2128, 0, 0, &cruises, sizeof cruises);
  env.raise(2013, 0, 0, &isp, sizeof isp);
  env.raise(2130, 19, 0);
  // Each write is answered before the next starts, so the notifications arrive in a fixed order.
  ASSERT_TRUE(channel->remoteSetPreset(presets.get()));
  env.raise(2127, 0, 0);
  ASSERT_TRUE(channel->remoteSetCruise(&cruises));
  env.raise(2129, 0, 0);
  ASSERT_TRUE(channel->remoteWriteIspCfg(&isp));
  env.raise(2014, 0, 0);
  std::vector<QString> seen;
  for (const auto& n : notes.all()) {
    // The notification has to carry the channel itself, so that a window showing several channels
    // can tell whose setting was answered.
    EXPECT_EQ(n.userInfo.value(QXNotification::KeyRemoteConfigChannel).value<QXChannelPtr>(), channel);
    seen.push_back(n.userInfo.value(QXNotification::KeyRemoteConfigName).toString() + "/" +
                   n.userInfo.value(QXNotification::KeyRemoteConfigResponse).toString());
  }
  const std::vector<QString> want = {
      "Preset/remote.config.value.response.success", "Cruise/remote.config.value.response.success",
      "Isp/remote.config.value.response.success",    "DefaultIsp/remote.config.value.response.fail",
      "setPreset/remote.config.value.response.success", "setCruise/remote.config.value.response.success",
      "setIsp/remote.config.value.response.success"};
  // Compares the whole list, so a missing, extra or reordered notification fails as well as a
  // wrong text. The order is that of the raised answers: four reads, then three writes.
  EXPECT_EQ(seen, want);
  EXPECT_NE(channel->preset(), nullptr);
  EXPECT_NE(channel->cruise(), nullptr);
  EXPECT_NE(channel->ispCfg(), nullptr);
}

QX_MODEL_CONTRACT_ROW("QXChannel context settings: statuses 0-8 of OSD, camera, mask, motion, loss, PTZ, FTP") {
  QXDevice& d = *env.device;
  d.setConfigSenderForTesting([](bool, CONFIG_PARAM&) { return 0; });
  auto channel = d.channelAt(0);
  ASSERT_NE(channel, nullptr);
  const struct {
    int32_t cmd;
    size_t size;
    std::function<bool()> read;
    std::function<int()> status;
    std::function<bool()> cached;
  } rows[] = {
      {2001, 68, [&] { return channel->remoteGetOsdCfgParam(); }, [&] { return channel->osdCfgStatus(); },
       [&] { return channel->osdCfgParam() != nullptr; }},
      {2149, 4, [&] { return channel->remoteGetCameraCfgParam(); }, [&] { return channel->cameraCfgStatus(); },
       [&] { return channel->cameraCfgParam() != nullptr; }},
      {2011, 132, [&] { return channel->remoteGetShelter(); }, [&] { return channel->shelterCfgStatus(); },
       [&] { return channel->shelter() != nullptr; }},
      {2007, 6996, [&] { return channel->remoteGetMotionCfg(); }, [&] { return channel->motionCfgStatus(); },
       [&] { return channel->motionCfg() != nullptr; }},
      {2005, 780, [&] { return channel->remoteGetVideoLoss(); }, [&] { return channel->videoLossStatus(); },
       [&] { return channel->videoLoss() != nullptr; }},
      {2057, 800, [&] { return channel->remoteGetPtzCfg(); }, [&] { return channel->ptzCfgStatus(); },
       [&] { return channel->ptzCfg() != nullptr; }},
      {2066, 680, [&] { return channel->remoteGetFtpTask(); }, [&] { return channel->ftpTaskStatus(); },
       [&] { return channel->ftpTask() != nullptr; }},
      {2029, 680, [&] { return channel->remoteGetRecordSchedule(); }, [&] { return channel->recSheduleStatus(); },
       [&] { return channel->recordSchedule() != nullptr; }},
      {2019, 112, [&] { return channel->remoteGetEncCfgParam(); }, [&] { return channel->encCfgStatus(); },
       [&] { return channel->encCfgParam() != nullptr; }},
  };
  // Sized for the largest entry, the 6996 bytes of the motion record.
  std::vector<uint8_t> reply(7000, 0);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cmd);
    ASSERT_TRUE(env.onQueue(r.read));
    EXPECT_EQ(r.status(), QXRemoteConfigStatusReading);
    // The same read again, while the first is unanswered, is refused. Every entry starts from its
    // own idle status, so one setting being read doesn't block the next.
    EXPECT_FALSE(env.onQueue(r.read));
    // The channel argument is 0 to match channelAt(0): the answer has to find its way to this
    // channel's record.
    env.raise(r.cmd, 0, 0, reply.data(), r.size);
    EXPECT_EQ(r.status(), QXRemoteConfigStatusReadSuccess);
    EXPECT_TRUE(r.cached());
  }
}

QX_MODEL_CONTRACT_ROW("QXChannel getLocalEncTable copies this channel's profiles up to the first empty one") {
  QXDevice& d = *env.device;
  auto table = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  std::memset(table.get(), 0, sizeof *table);
  table->profileNum = 40;  // more than the table holds: 32 looked at
  // Odd slots get 0x1 and even slots 0x2, so each channel owns 16 of the 32, and its profiles are
  // scattered instead of standing in one block. None of the 32 is empty, so the copy doesn't stop
  // early.
  for (int i = 0; i < 32; ++i) table->profile[i].iChnBits = (i % 2) ? 0x1 : 0x2;
  d.setDeviceEncTable(table.get());
  auto local = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  d.channelAt(1)->getLocalEncTable(local.get());
  EXPECT_EQ(local->profileNum, 16);
  // Uses the same output table again. The result is 16 and not 32, so each call starts its count
  // afresh and doesn't add to what the table held.
  d.channelAt(0)->getLocalEncTable(local.get());
  EXPECT_EQ(local->profileNum, 16);
}
