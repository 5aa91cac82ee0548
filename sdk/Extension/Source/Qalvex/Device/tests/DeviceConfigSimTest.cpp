// Configuration reads and writes end to end against the device simulator, in
// both protocol generations: the device-information read, a test setting
// written and read back, and spoiled answers (wrong length, error status,
// none at all) each ending with their session result.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "Body/ExtensionBody.h"
#include "Body/ParamList.h"
#include "Body/SystemBodies.h"
#include "Body/SystemParams.h"
#include "Device/QalvexDevice.h"
#include "Device/tests/DeviceTestSupport.h"
#include "Protocol/QxCommand.h"
#include "Protocol/XmlPrinter.h"
#include "QXConfigRecords.h"
#include "Net/NetMsgClient.h"
#include "Protocol/NetMsgFrame.h"
#include "Session/ConfigBuilders.h"
#include "Session/SessionBuilders.h"
#include "Session/QXResponsedProc.h"
#include "simulator/ConfigDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"
#include "util/ByteOrder.h"

namespace {

using namespace std::chrono_literals;

// Each setting has its own message number per generation, and reads and writes are numbered apart.
// settings() gives these numbers to the simulator, while the tests use them to pick out the
// messages the device sent.
constexpr uint32_t kVersionReadV10 = 93, kVersionReadV20 = 80;
constexpr uint32_t kRebootReadV10 = 114, kRebootWriteV10 = 113, kRebootReadV20 = 101, kRebootWriteV20 = 100;
// versionV10 tests a reply against this length and then copies sizeof(tagQX_VERSION_INFO) bytes
// out of it, so the C record must not grow beyond 272 bytes.
constexpr size_t kVersionDeviceRecord = 272;
// Five 32-bit words: enable, day, hour, minute and second, 5 * 4 = 20 bytes.
constexpr size_t kRebootDeviceRecord = 20;
// A two-step write in generation 1: the channel's record is read (54), changed and written (55).
constexpr uint32_t kMotionReadV10 = 54, kMotionWriteV10 = 55, kMotionWriteV20 = 47;
// The caller's record and the device's differ in size, so neither can stand in for the other.
// After the read step a generation 1 write needs room for both, 6996 + 8732 = 15728 bytes.
constexpr size_t kMotionDeviceRecord = 8732, kMotionRecord = 6996;

// Wall time plus an offset the test moves to reach time-outs without waiting.
class ShiftedClock : public SessionClock {
 public:
  // The offset is added in whole seconds on each call, so a change takes effect at the next
  // reading. It is atomic because a test moves it while the open device is still using the clock.
  struct timeval now() const override {
    struct timeval t;
    gettimeofday(&t, nullptr);
    t.tv_sec += shift.load();
    return t;
  }
  std::atomic<int64_t> shift{0};
};

// The C record of the test setting, field by field to and from the device's forms.
tagQX_AUTOREBOOT_CFG rebootFromWords(const uint8_t* p) {
  tagQX_AUTOREBOOT_CFG r{};
  // The caller must have made sure of 20 readable bytes, as rebootV10 does. Any non-zero first
  // word counts as enabled; the other four are read as signed.
  r.bEnable = qx::getLE32(p) != 0;
  r.eDay = qx::getLE32s(p + 4);
  r.iHour = qx::getLE32s(p + 8);
  r.iMin = qx::getLE32s(p + 12);
  r.iSecond = qx::getLE32s(p + 16);
  return r;
}

// Generation 1 encoder of the write case. It refuses a device buffer of any size but 20 bytes,
// since the five fixed offsets below fill exactly that.
int rebootToV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  if (size != kRebootDeviceRecord) return -1;
  tagQX_AUTOREBOOT_CFG r;
  // The record arrives as plain bytes with no promise of alignment, so it is copied into a typed
  // object instead of being read through a cast pointer.
  std::memcpy(&r, record, sizeof r);
  // The inverse of rebootFromWords, with the flag reduced to 1 or 0. The record {true, 3, 4, 5, 6}
  // becomes the words 1, 3, 4, 5, 6, which puts the hour at byte 8.
  qx::putLE32(device, r.bEnable ? 1 : 0);
  qx::putLE32(device + 4, uint32_t(r.eDay));
  qx::putLE32(device + 8, uint32_t(r.iHour));
  qx::putLE32(device + 12, uint32_t(r.iMin));
  qx::putLE32(device + 16, uint32_t(r.iSecond));
  return 0;
}

// Shared by the encoder and by the simulator's starting document, so both have the same form. An
// empty string means the conversion failed; rebootToV20 turns that into -1.
std::string rebootDocument(const AUTO_REBOOT_PARAM& p) {
  TiXmlElement root("body");
  // The descriptor points straight at p and is good only while p lives. The cast is there because
  // its data pointer is not const.
  PARAM_DESC desc{PARAM_TYPE_AUTO_REBOOT, sizeof p, reinterpret_cast<uint8_t*>(const_cast<AUTO_REBOOT_PARAM*>(&p))};
  if (cgi_auto_reboot_s2x(&root, 0, desc) != 0) return {};
  return qx::printXml(root);
}

int rebootToV20(const uint8_t* record, uint32_t, std::string* payload) {
  tagQX_AUTOREBOOT_CFG r;
  std::memcpy(&r, record, sizeof r);
  // The values are placed by position, so their order must follow the fields of AUTO_REBOOT_PARAM.
  AUTO_REBOOT_PARAM p{r.bEnable ? 1u : 0u, r.eDay, r.iHour, r.iMin, r.iSecond};
  *payload = rebootDocument(p);
  return payload->empty() ? -1 : 0;
}

// Reply cases of the two commands, standing in for their areas' own.
qx::ReplyEnd versionV10(qx::ReplyContext& ctx) {
  // The length is checked before anything is taken from the body. A longer body passes, and its
  // tail is ignored.
  if (ctx.bodyLen < kVersionDeviceRecord) return qx::ReplyEnd::Failure;
  uint8_t* out = qx::replaceResult(ctx.request, sizeof(tagQX_VERSION_INFO));
  if (out == nullptr) return qx::ReplyEnd::Failure;
  // A plain byte copy works only while the C record begins like the device's: settings() puts the
  // name at byte 0 and the serial number at byte 64, and the test expects to find them in cName
  // and cSerialNo.
  std::memcpy(out, ctx.body, sizeof(tagQX_VERSION_INFO));
  return qx::ReplyEnd::Success;
}
qx::ReplyEnd versionV20(qx::ReplyContext& ctx) {
  // The parameter is asked for by type and size together, and a null answer ends the request as a
  // failure before any result is made.
  const PARAM_DESC* p = ctx.param(PARAM_TYPE_VERSION_INFO, sizeof(VERSION_INFO_PARAM));
  if (p == nullptr) return qx::ReplyEnd::Failure;
  VERSION_INFO_PARAM v;
  std::memcpy(&v, p->data, sizeof v);
  tagQX_VERSION_INFO* out = reinterpret_cast<tagQX_VERSION_INFO*>(qx::replaceResult(ctx.request, sizeof *out));
  if (out == nullptr) return qx::ReplyEnd::Failure;
  // At most 31 bytes go into each 32-byte field, which leaves room for the terminating zero. Name
  // and serial number are the two fields the read test compares.
  qx::copyFixedText(out->cName, 32, reinterpret_cast<const uint8_t*>(v.name.text), 31);
  qx::copyFixedText(out->cSerialNo, 32, reinterpret_cast<const uint8_t*>(v.serialNumber.text), 31);
  return qx::ReplyEnd::Success;
}
qx::ReplyEnd rebootV10(qx::ReplyContext& ctx) {
  // rebootFromWords does no checking of its own, so a short reply has to be turned away here.
  if (ctx.bodyLen < kRebootDeviceRecord) return qx::ReplyEnd::Failure;
  uint8_t* out = qx::replaceResult(ctx.request, sizeof(tagQX_AUTOREBOOT_CFG));
  if (out == nullptr) return qx::ReplyEnd::Failure;
  // The wire form is five equal words, so the C record is built field by field and then copied
  // whole into the result.
  tagQX_AUTOREBOOT_CFG r = rebootFromWords(ctx.body);
  std::memcpy(out, &r, sizeof r);
  return qx::ReplyEnd::Success;
}
qx::ReplyEnd rebootV20(qx::ReplyContext& ctx) {
  const PARAM_DESC* p = ctx.param(PARAM_TYPE_AUTO_REBOOT, sizeof(AUTO_REBOOT_PARAM));
  if (p == nullptr) return qx::ReplyEnd::Failure;
  AUTO_REBOOT_PARAM a;
  std::memcpy(&a, p->data, sizeof a);
  // The generation 2 answer is brought to the same C record as in generation 1, which lets one
  // test body compare both.
  tagQX_AUTOREBOOT_CFG r{a.enable != 0, a.day, a.hour, a.minute, a.second};
  uint8_t* out = qx::replaceResult(ctx.request, sizeof r);
  if (out == nullptr) return qx::ReplyEnd::Failure;
  std::memcpy(out, &r, sizeof r);
  return qx::ReplyEnd::Success;
}

// The first step's answer: the device's record goes after the caller's.
qx::ReplyEnd motionReadV10(qx::ReplyContext& ctx) {
  if (ctx.bodyLen < kMotionDeviceRecord) return qx::ReplyEnd::Failure;
  // Appended, not replaced: the caller's record must survive this step, because the write step
  // takes the changed value from it.
  uint8_t* out = qx::appendResult(ctx.request, kMotionDeviceRecord);
  if (out == nullptr) return qx::ReplyEnd::Failure;
  std::memcpy(out, ctx.body, kMotionDeviceRecord);
  return qx::ReplyEnd::Success;
}
// The caller's sensitivity word lands at the start of the device record.
int motionToV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  if (size != kMotionDeviceRecord) return -1;
  // Here device already holds the record that was read, so touching just four bytes sends the
  // other 8728 back as the device gave them. Clearing the buffer first would wipe the channel's
  // remaining settings.
  std::memcpy(device, record, 4);
  return 0;
}
// Needs no earlier read, since the document names just the one value to change. A first word of 77
// gives <sensitivity>77</sensitivity>.
int motionToV20(const uint8_t* record, uint32_t, std::string* payload) {
  *payload = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<MotionDetect version=\"1.1\">\n<sensitivity>" +
             std::to_string(qx::getLE32(record)) + "</sensitivity>\n</MotionDetect>\n</body>\n";
  return 0;
}

// Stand-ins for the PTZ and record-search message contents, which their own
// commands' code provides: they carry the queued record so the device side
// can check what the device object queued.
int ptzToV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  if (size != 32) return -1;
  // The 20 bytes of the queued record go to the front of the 32-byte message and keep their
  // offsets, so the test can look for the command at byte 4 and the word after it at byte 8.
  std::memcpy(device, record, 20);
  return 0;
}
// Only the command word at byte 4 of the record goes into the document, which is enough for the
// test to recognise the move.
int ptzToV20(const uint8_t* record, uint32_t, std::string* payload) {
  *payload = "<body><PtzControl version=\"1.1\"><cmd>" + std::to_string(qx::getLE32(record + 4)) +
             "</cmd></PtzControl></body>";
  return 0;
}
// Session builder that sends the queued record unchanged as message 14 in the framing of the
// session's generation. It returns 0 once the message is handed over and -1 on failure.
int searchStandIn(NetMsgClient* client, SESSION_BUF* slot, int netVersion) {
  std::vector<uint8_t> out(40000);
  const uint8_t* record = slot->data + sizeof(SESSION_DATA_HEADER);
  // The slot's length counts the session header too, so the header is taken off to get the record:
  // 104 bytes for a search. A length below the header size would wrap round, so the slot must hold
  // at least the header.
  const size_t n = slot->length - sizeof(SESSION_DATA_HEADER);
  const int len = netVersion == 2 ? qx::writeMessageV20(out.data(), out.size(), 14, slot->handle, {}, record, n)
                                  : qx::writeMessageV10(out.data(), out.size(), 14, slot->handle, record, n);
  NET_MSG_DESC d{0, time(nullptr), 4, 40000, uint64_t(len), out.data()};
  // len is tested first. A failed build gives a negative length, which the descriptor holds as a
  // huge unsigned number and which must not reach netMsgSnd.
  if (len < 0 || client->netMsgSnd(&d) < 0) return -1;
  slot->step = 0;
  return 0;
}

// The settings the simulated device starts with. One entry ties together the read and write
// numbers of both generations, so a value stored by a write is the one a later read returns.
std::vector<qxsim::SimSetting> settings() {
  qxsim::SimSetting version;
  version.readIdV10 = kVersionReadV10;
  version.readIdV20 = kVersionReadV20;
  // The zero fill also ends the two texts, as the copies below take seven characters without a
  // terminator.
  version.recordV10.assign(kVersionDeviceRecord, 0);
  std::memcpy(version.recordV10.data(), "SIM-NVR", 7);
  std::memcpy(version.recordV10.data() + 64, "SN-0042", 7);
  version.documentV20 =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<VersionInfo version=\"1.1\">\n<name>SIM-NVR</name>\n"
      "<type>NVR</type>\n<serialNumber>SN-0042</serialNumber>\n<buildDay>20260101</buildDay>\n"
      "<hardwareVersion>H1</hardwareVersion>\n<cfgVersion>C1</cfgVersion>\n<firmwareVersion>F1</firmwareVersion>\n"
      "<detail>d</detail>\n<IEClient>i</IEClient>\n</VersionInfo>\n</body>\n";
  qxsim::SimSetting reboot;
  reboot.readIdV10 = kRebootReadV10;
  reboot.writeIdV10 = kRebootWriteV10;
  reboot.readIdV20 = kRebootReadV20;
  reboot.writeIdV20 = kRebootWriteV20;
  // Generation 1 starts with all zeros and generation 2 with the hour at 3. Neither equals the 3,
  // 4, 5, 6 written by the test, so a read-back cannot succeed on the starting value.
  reboot.recordV10.assign(kRebootDeviceRecord, 0);
  reboot.documentV20 = rebootDocument(AUTO_REBOOT_PARAM{0, 0, 3, 0, 0});
  qxsim::SimSetting motion;
  // There is no generation 2 read number, because that generation writes the setting in a single
  // message.
  motion.readIdV10 = kMotionReadV10;
  motion.writeIdV10 = kMotionWriteV10;
  motion.writeIdV20 = kMotionWriteV20;
  // A filler that is neither zero nor the written value, so bytes of the device's record that come
  // back untouched can be recognised.
  motion.recordV10.assign(kMotionDeviceRecord, 0x5A);
  return {version, reboot, motion};
}

// Runs a real QalvexDevice against a simulator on the local host, with the test parameter choosing
// protocol generation 1 or 2. A request goes through request() into the session queue, the
// encoders above shape the message, the simulator answers, the reply cases turn the answer into a
// C record, and the result arrives in events, where waitEvent() picks it up.
class DeviceConfigSimTest : public ::testing::TestWithParam<int> {
 protected:
  // The order matters: the cases are bound before the device can send anything, and the simulator
  // is started before the device is opened, since the open needs its port.
  void SetUp() override {
    qx::ConfigWriteCase c;
    c.qxCmd = E_QX_CMD_SET_AUTO_REBOOT_CFG;
    c.inSize = sizeof(tagQX_AUTOREBOOT_CFG);
    c.encodeV10 = rebootToV10;
    c.encodeV20 = rebootToV20;
    // Held in an optional so that TearDown can end the registration at a chosen moment, after the
    // device is gone.
    reboot_.emplace(c);
    qx::ConfigWriteCase m;
    m.qxCmd = E_QX_CMD_SET_MOTION_CFG;
    m.inSize = kMotionRecord;
    m.encodeV10 = motionToV10;
    m.encodeV20 = motionToV20;
    motion_.emplace(m);
    // bindReplyCase hands back the function that was bound before. It is kept with its generation
    // and number so TearDown can put it back; both generations are bound whatever the parameter.
    bound_ = {{1, kMotionReadV10, qx::bindReplyCase(1, kMotionReadV10, motionReadV10)},
              {1, kVersionReadV10, qx::bindReplyCase(1, kVersionReadV10, versionV10)},
              {2, kVersionReadV20, qx::bindReplyCase(2, kVersionReadV20, versionV20)},
              {1, kRebootReadV10, qx::bindReplyCase(1, kRebootReadV10, rebootV10)},
              {2, kRebootReadV20, qx::bindReplyCase(2, kRebootReadV20, rebootV20)}};

    qxsim::SimLoginDevice login;
    login.behaviour = GetParam() == 2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1;
    qxsim::serveLogin(sim, login);
    qxsim::answerHeartbeats(sim);
    config = std::make_unique<qxsim::ConfigDeviceSide>(sim, settings());
    // A failed assertion here leaves SetUp and skips the test body, but TearDown still runs, and
    // at this point device is still null.
    ASSERT_EQ(sim.start(), 0);

    QalvexDeviceTiming t;
    t.clock = &clock;
    t.lossIntervalMs = 120000;  // the moved clock must not look like a lost device
    device = std::make_unique<QalvexDevice>(nullptr, t);
    DEVICE_OPEN_PARAM p{};
    std::strcpy(p.host, "127.0.0.1");
    std::strcpy(p.port, sim.portText().c_str());
    std::strcpy(p.user, login.user.c_str());
    std::strcpy(p.password, login.password.c_str());
    // Events, the login result among them, are delivered through this callback, so it has to be in
    // place before the open.
    p.statusCallback = &EventLog::callback;
    p.statusContext = &events;
    ASSERT_EQ(device->deviceOpen(&p), 0);
    // A successful deviceOpen does not yet mean a finished login. The tests need the session up
    // and its generation settled, so SetUp waits for the login event and then checks the version.
    auto loginEvent = waitEvent(E_QX_CMD_LOGIN);
    ASSERT_TRUE(loginEvent.has_value());
    ASSERT_EQ(loginEvent->result, 0);
    ASSERT_EQ(device->sessionQueue().QXSessionGetNetVersion(), GetParam());
  }
  // The device goes first, while the simulator is still there to close against. The bindings are
  // restored last, when no session of this device can still call them.
  void TearDown() override {
    if (device) device->deviceClose();
    device.reset();
    sim.stop();
    for (auto& [gen, id, fn] : bound_) qx::bindReplyCase(gen, id, fn);
    reboot_.reset();
    motion_.reset();
  }

  // The next event of cmd after those already seen.
  std::optional<EventLog::Event> waitEvent(int cmd, std::chrono::milliseconds limit = 5s) {
    return events.next(cmd, limit);
  }

  // Fills the one shared parameter block afresh and hands it to the device. A return of 0 means
  // only that the request was accepted; how it ended comes later as an event. length must fit the
  // block's data array, and a null data leaves the record zeroed.
  int request(bool write, int cmd, const void* data, int length, int channel = -1) {
    CONFIG_PARAM* p = param.get();
    std::memset(p, 0, sizeof *p);
    p->cmd = cmd;
    p->channel = channel;
    p->length = length;
    if (data) std::memcpy(p->data, data, size_t(length));
    return write ? device->configWrite(p) : device->configRead(p);
  }

  // Counts over everything the simulator has received since it started, so a caller interested in
  // one request must compare with an earlier count.
  size_t messagesWithId(uint32_t id) {
    size_t n = 0;
    for (const auto& m : sim.messages()) n += m.header.msgId == id;
    return n;
  }

  uint32_t rebootRead() const { return GetParam() == 2 ? kRebootReadV20 : kRebootReadV10; }
  uint32_t rebootWrite() const { return GetParam() == 2 ? kRebootWriteV20 : kRebootWriteV10; }

  // Members are destroyed in reverse order, so clock, sim and events, declared before device,
  // outlive the device that uses them.
  ShiftedClock clock;
  qxsim::DeviceSimulator sim;
  std::unique_ptr<qxsim::ConfigDeviceSide> config;
  EventLog events;
  std::unique_ptr<QalvexDevice> device;
  std::unique_ptr<CONFIG_PARAM> param = std::make_unique<CONFIG_PARAM>();
  std::vector<std::tuple<int, uint32_t, qx::ReplyCaseFn>> bound_;
  std::optional<qx::ScopedConfigWriteCase> reboot_, motion_;
};

TEST_P(DeviceConfigSimTest, DeviceInformationReadComesBackAsItsRecord) {
  ASSERT_EQ(request(false, E_QX_CMD_GET_VERSION_INFO, nullptr, 0), 0);
  auto e = waitEvent(E_QX_CMD_GET_VERSION_INFO);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->result, 0);
  ASSERT_EQ(e->data.size(), sizeof(tagQX_VERSION_INFO));
  tagQX_VERSION_INFO v;
  std::memcpy(&v, e->data.data(), sizeof v);
  EXPECT_STREQ(v.cName, "SIM-NVR");
  EXPECT_STREQ(v.cSerialNo, "SN-0042");
}

TEST_P(DeviceConfigSimTest, WrittenSettingReadsBack) {
  tagQX_AUTOREBOOT_CFG want{true, 3, 4, 5, 6};
  ASSERT_EQ(request(true, E_QX_CMD_SET_AUTO_REBOOT_CFG, &want, sizeof want), 0);
  auto w = waitEvent(E_QX_CMD_SET_AUTO_REBOOT_CFG);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->result, 0);
  if (GetParam() == 1) {
    // The written record is looked up by its read number, since both numbers belong to the same
    // setting. Byte 8 holds the hour, 4.
    auto rec = config->recordV10(kRebootReadV10);
    ASSERT_EQ(rec.size(), kRebootDeviceRecord);
    EXPECT_EQ(qx::getLE32(rec.data() + 8), 4u);
  } else {
    EXPECT_NE(config->documentV20(kRebootReadV20).find("AutoReboot"), std::string::npos);
  }

  ASSERT_EQ(request(false, E_QX_CMD_GET_AUTO_REBOOT_CFG, nullptr, 0), 0);
  auto r = waitEvent(E_QX_CMD_GET_AUTO_REBOOT_CFG);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->result, 0);
  ASSERT_EQ(r->data.size(), sizeof(tagQX_AUTOREBOOT_CFG));
  tagQX_AUTOREBOOT_CFG got;
  std::memcpy(&got, r->data.data(), sizeof got);
  // Compared field by field, because padding bytes inside the two records need not be equal.
  EXPECT_EQ(got.bEnable, want.bEnable);
  EXPECT_EQ(got.eDay, want.eDay);
  EXPECT_EQ(got.iHour, want.iHour);
  EXPECT_EQ(got.iMin, want.iMin);
  EXPECT_EQ(got.iSecond, want.iSecond);
}

TEST_P(DeviceConfigSimTest, WrongLengthRecordIsRefusedAndNeverSent) {
  // One byte short of the record. The device object accepts the request, and the mismatch with the
  // write case's inSize shows up only as a failed session event, with nothing on the wire.
  uint8_t shortRecord[sizeof(tagQX_AUTOREBOOT_CFG) - 1] = {};
  ASSERT_EQ(request(true, E_QX_CMD_SET_AUTO_REBOOT_CFG, shortRecord, sizeof shortRecord), 0);
  auto e = waitEvent(E_QX_CMD_SET_AUTO_REBOOT_CFG);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->result, E_QX_SESSION_FAILED);
  EXPECT_TRUE(e->data.empty());
  EXPECT_EQ(messagesWithId(rebootWrite()), 0u);
}

TEST_P(DeviceConfigSimTest, SpoiledAnswersEndWithTheirSessionResult) {
  struct Case {
    qxsim::ConfigAnswer answer;
    uint32_t result;
  } cases[] = {
      {qxsim::ConfigAnswer::WrongLength, E_QX_SESSION_FAILED},
      {qxsim::ConfigAnswer::ErrorStatus, E_QX_SESSION_FAILED},
      {qxsim::ConfigAnswer::Silent, E_QX_SESSION_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.answer));
    config->setAnswer(c.answer);
    // Taken before the request, because the earlier cases of this loop have already left messages
    // with the same number.
    const size_t before = messagesWithId(rebootRead());
    ASSERT_EQ(request(false, E_QX_CMD_GET_AUTO_REBOOT_CFG, nullptr, 0), 0);
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Waits until the simulator has the request, so the clock is moved only when the request is
    // really under way. The limit uses the steady clock, which the shifted clock does not affect.
    while (messagesWithId(rebootRead()) == before && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(5ms);
    ASSERT_GT(messagesWithId(rebootRead()), before);
    if (c.answer == qxsim::ConfigAnswer::Silent) clock.shift += 7;  // past the 6 s time-out of a read
    auto e = waitEvent(E_QX_CMD_GET_AUTO_REBOOT_CFG);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(uint32_t(e->result), c.result);
    EXPECT_TRUE(e->data.empty());
  }
}

// Generation 1 reads the channel's record first and writes it back changed;
// generation 2 sends one message addressed to the channel.
TEST_P(DeviceConfigSimTest, PerChannelWriteReachesItsChannel) {
  std::vector<uint8_t> record(kMotionRecord, 0);
  qx::putLE32(record.data(), 77);
  ASSERT_EQ(request(true, E_QX_CMD_SET_MOTION_CFG, record.data(), int(record.size()), 2), 0);
  auto e = waitEvent(E_QX_CMD_SET_MOTION_CFG);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->result, 0);
  std::vector<qxsim::SimMessage> sent;
  // Login and heartbeat messages are mixed in with these, so only the motion messages are kept, in
  // the order they arrived.
  for (auto& msg : sim.messages())
    if (msg.header.msgId == kMotionReadV10 || msg.header.msgId == kMotionWriteV10 || msg.header.msgId == kMotionWriteV20)
      sent.push_back(msg);
  if (GetParam() == 1) {
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header.msgId, kMotionReadV10);
    ASSERT_GE(sent[0].body.size(), 8u);
    // The channel travels as the second word of the generation 1 read, hence the check for at
    // least 8 bytes above.
    EXPECT_EQ(qx::getLE32(sent[0].body.data() + 4), 2u);
    EXPECT_EQ(sent[1].header.msgId, kMotionWriteV10);
    EXPECT_EQ(sent[1].header.bodyLen, kMotionDeviceRecord);
    auto stored = config->recordV10(kMotionReadV10);
    ASSERT_EQ(stored.size(), kMotionDeviceRecord);
    // Just the first word, 77, comes from the caller.
    EXPECT_EQ(qx::getLE32(stored.data()), 77u);
    EXPECT_EQ(stored.back(), 0x5A);  // the rest is the device's own record
  } else {
    ASSERT_EQ(sent.size(), 1u);
    EXTENSION_PARAM ext = qx_extension_empty();
    const std::string text = sent[0].extension();
    ASSERT_EQ(cgi_extension_x2s(text.data(), text.size(), &ext), 0);
    EXPECT_EQ(ext.channelId, 2u);
    EXPECT_NE(sent[0].payloadText().find("<sensitivity>77</sensitivity>"), std::string::npos);
  }
}

TEST_P(DeviceConfigSimTest, PtzMoveAndRecordSearchReachTheDevice) {
  qx::ConfigWriteCase ptz;
  ptz.qxCmd = E_QX_CMD_PTZ_CONTROL;
  ptz.inSize = sizeof(PTZ_CONTROL_PARAM);
  ptz.encodeV10 = ptzToV10;
  ptz.encodeV20 = ptzToV20;
  qx::ScopedConfigWriteCase ptzCase(ptz);
  const QxBuilder searchBuilder =
      GetParam() == 2 ? QxBuilder::GetSearchRecFilesContinueV20 : QxBuilder::GetSearchRecFilesContinueV10;
  struct Restore {
    QxBuilder builder;
    SessionBuilderFn fn;
    ~Restore() {
      qx::bindSessionBuilder(builder, fn);
    }
  } restore{searchBuilder, qx::bindSessionBuilder(searchBuilder, &searchStandIn)};
  // The PTZ write needs an answer to finish with result 0. Both generations use message number 18
  // here, so one handler serves both.
  sim.on(18, [](qxsim::SimConnection& c, const qxsim::SimMessage& m) { c.reply(m, QX_STATUS_DONE); });

  PTZ_CONTROL_PARAM move{1, PTZ_CMD_SCAN_START, 5, 0, 0};
  ASSERT_EQ(device->ptzControl(&move), 0);
  auto e = waitEvent(E_QX_CMD_PTZ_CONTROL);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->result, 0);
  auto sent = sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 18; });
  ASSERT_TRUE(sent.has_value());
  if (GetParam() == 1) {
    ASSERT_EQ(sent->body.size(), 32u);
    EXPECT_EQ(qx::getLE32(sent->body.data() + 4), uint32_t(PTZ_CMD_SCAN_START));
    EXPECT_EQ(qx::getLE32(sent->body.data() + 8), 5u);
  } else {
    EXPECT_NE(sent->payloadText().find("<cmd>18</cmd>"), std::string::npos);
  }

  uint8_t search[104] = {};
  qx::putLE32(search, 3);
  // A mark close to the end of the record, so that a cut-off search would be noticed.
  search[100] = 0xC4;
  ASSERT_EQ(device->rfsSearch(search), 0);
  auto first = sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 14; });
  ASSERT_TRUE(first.has_value());
  // The channel in the record's first word, 3, must show up in the low six bits of the message
  // handle.
  EXPECT_EQ(first->header.msgHandle & 0x3F, 3u);
  // In generation 2 the record is the payload part of the body, while in generation 1 it is the
  // whole body.
  const qxsim::Bytes body = GetParam() == 2 ? first->payload() : first->body;
  ASSERT_EQ(body.size(), 104u);
  EXPECT_EQ(body[100], 0xC4);
}

INSTANTIATE_TEST_SUITE_P(Generations, DeviceConfigSimTest, ::testing::Values(1, 2));

}  // namespace
