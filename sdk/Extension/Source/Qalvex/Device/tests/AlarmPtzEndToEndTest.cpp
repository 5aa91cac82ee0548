// Alarm, IO, exception, RF alarm and PTZ settings and PTZ commands end to end:
// the public device object against the simulated device, in both protocol
// generations. A read followed by an unedited write gives the device back
// what it sent; written settings read back; PTZ moves, presets and cruises
// reach the device with their records and channel; oversized preset and
// cruise answers fail cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Device/tests/DeviceTestSupport.h"
#include "Protocol/QxCommand.h"
#include "QXConfigRecords.h"
#include "device/QalvexComponentFactory.h"
#include "device/SurveillanceDevice.h"
#include "simulator/AlarmPtzDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"
#include "util/ByteOrder.h"

namespace {

using namespace std::chrono_literals;

// Runs the public device object against a simulated device, once per protocol generation. Fixture
// builders make the records and XML documents the device side starts with, and the test class
// loads them, logs in and offers blocking read and write helpers. A command goes out through the
// device object, the simulator answers it, and the result comes back as an event that the helper
// takes from the shared event log. The tests then compare that event with what the device side
// holds. The preloaded values, the id lookups and the expected numbers depend on each other, so
// changing one means changing the others.
constexpr uint32_t kChannel = 1, kInput = 2, kOutput = 1;

// --- device-side fixtures ---------------------------------------------------------

qxsim::Bytes channelRecordV10() {
  // Every byte gets a position-dependent value (byte 5 holds 66), so in the unedited round trip a
  // byte that the conversion drops, moves or clears shows up as a difference, even where no test
  // names the field.
  qxsim::Bytes r(8732);
  for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(i * 13 + 1);
  qx::putLE32(r.data(), kChannel);
  // Flags and grids hold what a device keeps there: 0 or 1, cells only inside the grid.
  r[56] = 1;
  for (int i = 0; i < 96; ++i) r[64 + i] = i % 3 == 0;
  r[7864] = 0;
  for (int i = 0; i < 96; ++i) r[7872 + i] = i % 5 == 0;
  qx::putLE32(r.data() + 836, 44);
  qx::putLE32(r.data() + 840, 36);
  // Rows are 96 bytes apart whatever the grid width, so cell (row, c) is at 844 + row * 96 + c.
  // The checkerboard sets 22 of the 44 cells in each of 36 rows, 792 in all, the same number the
  // XML motion document sets, which lets one test check both generations.
  for (int row = 0; row < 64; ++row)
    for (int c = 0; c < 96; ++c) r[844 + row * 96 + c] = (row < 36 && c < 44) ? (row + c) % 2 : 0;
  r[7020] = 1;
  for (int i = 0; i < 96; ++i) r[7028 + i] = i % 7 == 0;
  for (int i = 0; i < 32; ++i) r[7800 + i] = i % 2;
  return r;
}

qxsim::Bytes exceptionRecordV10() {
  qxsim::Bytes r(144, 0);
  qx::putLE32(r.data(), 1);
  qx::putLE32(r.data() + 136, 1);
  // The step of 4 in i marks every fourth of the 32 four-byte slots between offsets 8 and 136: i =
  // 0 writes offset 8, i = 4 writes 24, and i = 28 writes 120, so the last write stays clear of
  // the field at 136.
  for (int i = 0; i < 32; i += 4) qx::putLE32(r.data() + 8 + 4 * i, 1);
  return r;
}

qxsim::Bytes alarmInRecordV10() {
  qxsim::Bytes r(1072);
  for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(i * 5);
  qx::putLE32(r.data(), kInput);
  // The name field is cleared before the text is copied in, because the fill pattern would
  // otherwise run on after "Hall" and leave the string without its terminator where the test
  // expects it.
  std::memset(r.data() + 4, 0, 32);
  std::memcpy(r.data() + 4, "Hall", 4);
  return r;
}

qxsim::Bytes alarmOutRecordV10() {
  qxsim::Bytes r(716);
  for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(i * 3);
  qx::putLE32(r.data(), kOutput);
  std::memset(r.data() + 4, 0, 32);
  std::memcpy(r.data() + 4, "Siren", 5);
  return r;
}

qxsim::Bytes rfRecordV10() {
  qxsim::Bytes r(40, 0);
  qx::putLE32(r.data(), 2);
  qx::putLE32(r.data() + 4, 1);
  return r;
}

qxsim::Bytes ptzDecoderRecordV10() {
  qxsim::Bytes r(788);
  // The pattern goes in first and the known fields are written over it. ReadsGiveTheDevicesValues
  // expects the 3 at offset 4 back as iBaudRate and the 7 at offset 16 as iDecoderAddress, so
  // these numbers must change together with that test.
  for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(i);
  qx::putLE32(r.data(), kChannel);
  qx::putLE32(r.data() + 4, 3);
  r[8] = 1, r[9] = 0, r[10] = 2, r[11] = 1;
  qx::putLE32(r.data() + 12, 1);
  qx::putLE32(r.data() + 16, 7);
  return r;
}

// Opens the body element without closing it; each document built on this must end with its own
// closing body tag.
const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n";

// Gives each weekday two blocks that together cover the day: hours 0 to 7 enabled and 8 to 23
// disabled. The end hour belongs to its block, which is why the motion test expects hour 0 on and
// hour 8 marked as an off block. The list element's name is a parameter because channel alarms and
// IO ports use different ones.
std::string blocks(const char* list) {
  std::string s = std::string("<") + list + ">";
  const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  for (const char* d : days)
    s += std::string("<timeBlock><enable>1</enable><weekDay>") + d +
         "</weekDay><beginHour>0</beginHour><endHour>7</endHour></timeBlock><timeBlock><enable>0</enable><weekDay>" +
         d + "</weekDay><beginHour>8</beginHour><endHour>23</endHour></timeBlock>";
  return s + "</" + list + ">";
}

// Mixes actions the configuration record can express with ones it cannot. The order io, buzz, rec,
// ftp differs from the order a write produces, so the round trip test can tell a rebuilt list from
// an untouched one.
const char* kHandling =
    "<handleException><handleType>io,buzz,rec,ftp</handleType><chnHandleType>1,0,1</chnHandleType>"
    "<relAlarmOut>1,0,0,1</relAlarmOut></handleException>";

std::string mdDocument() {
  // 36 x 44 = 1584 cells, 198 bytes: every other cell set.
  std::string table;
  // Each "qqqq" is base64 for three bytes, so 66 of them give the 198 bytes needed. Every 0xAA
  // byte has four bits set, which makes 792 set cells, equal to 36 rows of 22.
  for (int i = 0; i < 66; ++i) table += "qqqq";  // 0xAA bytes
  return kHead + std::string("<MD version=\"1.1\"><channelId>1</channelId><enable>1</enable><width>44</width>"
                             "<height>36</height><scope><columns>44</columns><rows>36</rows><valueTable>") +
         table + "</valueTable></scope>" + blocks("timeBlockList") + kHandling +
         "<sensitivityInfoList>"
         "<sensitivityInfo><id>0</id><sensitivity>5</sensitivity><beginHour>0</beginHour><beginMinute>0</beginMinute>"
         "<endHour>6</endHour><endMinute>0</endMinute></sensitivityInfo>"
         "<sensitivityInfo><id>1</id><sensitivity>15</sensitivity><beginHour>6</beginHour><beginMinute>0</beginMinute>"
         "<endHour>12</endHour><endMinute>30</endMinute></sensitivityInfo>"
         "<sensitivityInfo><id>2</id><sensitivity>25</sensitivity><beginHour>12</beginHour><beginMinute>30</beginMinute>"
         "<endHour>18</endHour><endMinute>0</endMinute></sensitivityInfo>"
         "<sensitivityInfo><id>3</id><sensitivity>50</sensitivity><beginHour>18</beginHour><beginMinute>0</beginMinute>"
         "<endHour>23</endHour><endMinute>59</endMinute></sensitivityInfo>"
         "</sensitivityInfoList></MD></body>";
}

// The video loss and hide alarm documents differ only in their root element, so one builder serves
// both. The channel id is fixed at 1 and has to agree with kChannel, under which the documents are
// stored.
std::string channelAlarmDocument(const char* root) {
  return kHead + std::string("<") + root + " version=\"1.1\"><channelId>1</channelId><enable>1</enable>" +
         blocks("timeBlockList") + kHandling + "</" + root + "></body>";
}

// An input's answer carries two sibling elements in one body: the port itself and the PTZ actions
// tied to it. The comma lists go by position, so the first entry is enabled with preset 4, the
// second is off and the third is enabled with preset 9.
std::string inputDocument() {
  return kHead + std::string("<IOInputPort version=\"1.1\"><id>2</id><enable>1</enable><triggering>high</triggering>"
                             "<name>Hall</name>") +
         blocks("ScheduleTimeBlockList") + kHandling +
         "</IOInputPort><PtzAlarmOut version=\"1.1\"><enablePreset>1,0,1</enablePreset><presetNo>4,0,9</presetNo>"
         "<enableCruise>0,1</enableCruise><cruiseNo>0,2</cruiseNo></PtzAlarmOut></body>";
}

std::string outputDocument() {
  return kHead + std::string("<IOOutputPort version=\"1.1\"><id>1</id><pulseDuration>30</pulseDuration>"
                             "<name>Siren</name>") +
         blocks("ScheduleTimeBlockList") + "</IOOutputPort></body>";
}

// --- the test frame ----------------------------------------------------------------

struct Setting {
  const char* name;
  int get, set;
  // A value of -1 marks a setting of the whole device; the device side stores those under number
  // 0.
  int channel;
  // The exact record size a read must deliver.
  size_t size;
};

// In the legacy generation video loss, motion and hide alarm are parts of one device record, so
// running them one after another also shows that writing one leaves the bytes of the other two
// alone.
const Setting kSettings[] = {
    {"video loss", E_QX_CMD_GET_VIDEO_LOSS, E_QX_CMD_SET_VIDEO_LOSS, kChannel, sizeof(tagQX_VILOST_CFG)},
    {"motion", E_QX_CMD_GET_MOTION_CFG, E_QX_CMD_SET_MOTION_CFG, kChannel, sizeof(tagQX_MOTION_CFG)},
    {"hide alarm", E_QX_CMD_GET_HIDE_ALARM, E_QX_CMD_SET_HIDE_ALARM, kChannel, sizeof(tagQX_VILOST_CFG)},
    {"disk full", E_QX_CMD_GET_HDD_FULL, E_QX_CMD_SET_HDD_FULL, -1, sizeof(tagQX_EXCEPTION_CFG)},
    {"disk error", E_QX_CMD_GET_HDD_ERROR, E_QX_CMD_SET_HDD_ERROR, -1, sizeof(tagQX_EXCEPTION_CFG)},
    {"network disconnected", E_QX_CMD_GET_NET_DISCONNECT, E_QX_CMD_SET_NET_DISCONNECT, -1,
     sizeof(tagQX_EXCEPTION_CFG)},
    {"IP address conflict", E_QX_CMD_GET_IP_CONFLICT, E_QX_CMD_SET_IP_CONFLICT, -1, sizeof(tagQX_EXCEPTION_CFG)},
    {"alarm input", E_QX_CMD_GET_ALARM_IN, E_QX_CMD_SET_ALARM_IN, kInput, sizeof(tagQX_ALARM_IN)},
    {"alarm output", E_QX_CMD_GET_ALARM_OUT, E_QX_CMD_SET_ALARM_OUT, kOutput, sizeof(tagQX_ALARM_OUT_CFG)},
    {"RF alarm", E_QX_CMD_GET_RF_ALARM, E_QX_CMD_SET_RF_ALARM, -1, sizeof(tagQX_RF_ALARM_CFG)},
    {"PTZ decoder", E_QX_CMD_GET_PTZ_CFG, E_QX_CMD_SET_PTZ_CFG, kChannel, sizeof(tagQX_PTZ_DECODER)},
};

class AlarmPtzEndToEnd : public ::testing::TestWithParam<int> {
 protected:
  // The login handler, the heartbeat answers and the preloaded settings are all in place before
  // the simulator starts, so the first request already finds them. The configuration and PTZ
  // channels open only after the login succeeded. A failed assertion here skips the test body, but
  // TearDown still runs.
  void SetUp() override {
    QalvexComponentFactory::resetCreators();
    qxsim::SimLoginDevice login;
    login.behaviour = generation() == 2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1;
    qxsim::serveLogin(sim, login);
    qxsim::answerHeartbeats(sim);
    side = std::make_unique<qxsim::AlarmPtzDeviceSide>(sim);
    preload();
    ASSERT_EQ(sim.start(), 0);
    ASSERT_EQ(dev.open(0, "127.0.0.1", sim.portText().c_str(), login.user.c_str(), login.password.c_str(), 0,
                       &EventLog::callback, &events),
              0);
    ASSERT_EQ(dev.openConfig(), 0);
    ASSERT_EQ(dev.openPtz(), 0);
  }
  void TearDown() override {
    dev.closePtz();
    dev.closeConfig();
    dev.close();
    sim.stop();
  }

  int generation() const { return GetParam(); }

  // Fills the device side for the generation under test, keyed by the same read ids that readIdV10
  // and readIdV20 return. Of the four exception settings only disk full gets content; the other
  // three are read as a device nobody has configured them on.
  void preload() {
    if (generation() == 1) {
      side->setRecordV10(54, kChannel, channelRecordV10());
      side->setRecordV10(96, 0, exceptionRecordV10());
      side->setRecordV10(68, kInput, alarmInRecordV10());
      side->setRecordV10(70, kOutput, alarmOutRecordV10());
      side->setRecordV10(141, 0, rfRecordV10());
      side->setRecordV10(41, kChannel, ptzDecoderRecordV10());
      return;
    }
    side->setDocumentV20(50, kChannel, channelAlarmDocument("VideoLost"));
    side->setDocumentV20(46, kChannel, mdDocument());
    side->setDocumentV20(48, kChannel, channelAlarmDocument("HideAlarm"));
    side->setDocumentV20(83, 0, kHead + std::string("<HandleException version=\"1.1\"><handleType>snap,rec,led,push"
                                                    "</handleType><relAlarmOut>0,1</relAlarmOut></HandleException>"
                                                    "</body>"));
    side->setDocumentV20(60, kInput, inputDocument());
    side->setDocumentV20(62, kOutput, outputDocument());
    side->setDocumentV20(133, 0, kHead + std::string("<RfAlarm version=\"1.1\"><enable>1</enable><type>inHome</type>"
                                                     "</RfAlarm></body>"));
    side->setDocumentV20(35, kChannel, kHead + std::string("<Serial version=\"1.1\"><channelId>1</channelId>"
                                                           "<baudRate>2400</baudRate><dataBit>CS7</dataBit>"
                                                           "<stopBit>1</stopBit><parity>odd</parity>"
                                                           "<flowControl>hard</flowControl><decoderType>2</decoderType>"
                                                           "<controlAddress>12</controlAddress></Serial></body>"));
  }

  // The next event of cmd after those already taken.
  std::optional<EventLog::Event> waitEvent(int cmd, std::chrono::milliseconds limit = 5s) {
    return events.next(cmd, limit);
  }

  // 0 and the record of a finished read, or the event's result.
  int read(int cmd, int channel, std::vector<uint8_t>* record) {
    auto p = std::make_unique<CONFIG_PARAM>();
    std::memset(p.get(), 0, sizeof *p);
    p->cmd = cmd;
    p->channel = channel;
    if (dev.configGet(p.get()) != 0) return -100;
    auto e = waitEvent(cmd);
    if (!e) return -101;
    // The event's data is copied even when the result is an error, so a caller can check that a
    // failed read delivered nothing.
    if (record) *record = e->data;
    return e->result;
  }

  // Waits for the event of the write, so once it returns 0 a test can look at the device side
  // directly without polling. The return codes are those of read().
  int write(int cmd, int channel, const void* data, size_t size) {
    auto p = std::make_unique<CONFIG_PARAM>();
    std::memset(p.get(), 0, sizeof *p);
    p->cmd = cmd;
    p->channel = channel;
    p->length = int32_t(size);
    std::memcpy(p->data, data, size);
    if (dev.configSet(p.get()) != 0) return -100;
    auto e = waitEvent(cmd);
    return e ? e->result : -101;
  }

  // Polls for up to five seconds for effects that have no event to wait on, such as a PTZ command
  // reaching the simulator. The condition is checked before the deadline, so one that already
  // holds succeeds at once.
  bool waitFor(const std::function<bool()>& f) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!f()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // Members are destroyed in reverse order: the device goes first, then the event log its callback
  // writes to, then the device side, and the simulator that side was built on last.
  qxsim::DeviceSimulator sim;
  std::unique_ptr<qxsim::AlarmPtzDeviceSide> side;
  EventLog events;
  SurveillanceDevice dev;
};

// Maps a get command to the id under which the device side keeps the legacy record. The default
// covers video loss, motion and hide alarm, which share record 54, so a new setting needs a case
// of its own or it will be compared with that record.
uint32_t readIdV10(int getCmd) {
  switch (getCmd) {
    case E_QX_CMD_GET_HDD_FULL: return 96;
    case E_QX_CMD_GET_HDD_ERROR: return 98;
    case E_QX_CMD_GET_NET_DISCONNECT: return 100;
    case E_QX_CMD_GET_IP_CONFLICT: return 102;
    case E_QX_CMD_GET_ALARM_IN: return 68;
    case E_QX_CMD_GET_ALARM_OUT: return 70;
    case E_QX_CMD_GET_RF_ALARM: return 141;
    case E_QX_CMD_GET_PTZ_CFG: return 41;
    default: return 54;
  }
}

// In the XML generation every setting has its own document. Only the PTZ decoder relies on the
// default, so a command missing here would silently be looked up as 35.
uint32_t readIdV20(int getCmd) {
  switch (getCmd) {
    case E_QX_CMD_GET_VIDEO_LOSS: return 50;
    case E_QX_CMD_GET_MOTION_CFG: return 46;
    case E_QX_CMD_GET_HIDE_ALARM: return 48;
    case E_QX_CMD_GET_HDD_FULL: return 83;
    case E_QX_CMD_GET_HDD_ERROR: return 85;
    case E_QX_CMD_GET_NET_DISCONNECT: return 87;
    case E_QX_CMD_GET_IP_CONFLICT: return 89;
    case E_QX_CMD_GET_ALARM_IN: return 60;
    case E_QX_CMD_GET_ALARM_OUT: return 62;
    case E_QX_CMD_GET_RF_ALARM: return 133;
    default: return 35;
  }
}

TEST_P(AlarmPtzEndToEnd, ReadThenUneditedWriteGivesTheDeviceBackWhatItSent) {
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(s.name);
    const uint32_t number = s.channel < 0 ? 0 : uint32_t(s.channel);
    std::vector<uint8_t> first, second;
    ASSERT_EQ(read(s.get, s.channel, &first), 0);
    // Taken before the write, so the comparison below is with what the device sent and not with
    // what it was just given.
    const qxsim::Bytes deviceBefore = side->recordV10(readIdV10(s.get), number);
    ASSERT_EQ(first.size(), s.size);
    ASSERT_EQ(write(s.set, s.channel, first.data(), first.size()), 0);
    // The legacy record must come back byte for byte. The XML document is rebuilt by the write,
    // with reordered actions for instance, so there only its presence is checked here and the two
    // reads are compared below.
    if (generation() == 1) {
      EXPECT_EQ(side->recordV10(readIdV10(s.get), number), deviceBefore);
    } else {
      // What the device now holds is the body the write sent.
      EXPECT_NE(side->documentV20(readIdV20(s.get), number).find("version=\"1.1\""), std::string::npos);
    }
    ASSERT_EQ(read(s.get, s.channel, &second), 0);
    EXPECT_EQ(first, second);
  }
  if (generation() == 2) {
    // Actions the record has no bit for, and a protocol given by number, went back to the device.
    EXPECT_NE(side->documentV20(46, kChannel).find("<handleType>io,rec,buzz,ftp</handleType>"), std::string::npos)
        << side->documentV20(46, kChannel);
    EXPECT_NE(side->documentV20(35, kChannel).find("<decoderType>2</decoderType>"), std::string::npos);
    // The preloaded video loss document does contain chnHandleType; its absence now shows that the
    // write replaced the document and does not send that element.
    EXPECT_EQ(side->documentV20(50, kChannel).find("chnHandleType"), std::string::npos);
  }
}

TEST_P(AlarmPtzEndToEnd, SpoiledAnswersFailAndLeaveTheDeviceAsItWas) {
  std::vector<uint8_t> record;
  // A good read comes first, so the write below sends a valid record and can fail only because of
  // the answer the device side is set to give.
  ASSERT_EQ(read(E_QX_CMD_GET_ALARM_IN, kInput, &record), 0);
  const qxsim::Bytes before = side->recordV10(68, kInput);
  const std::string beforeV20 = side->documentV20(60, kInput);
  const size_t writesBefore = side->writes().size();

  side->setAnswer(qxsim::ConfigAnswer::ErrorStatus);
  EXPECT_NE(read(E_QX_CMD_GET_ALARM_IN, kInput, nullptr), 0);
  EXPECT_NE(write(E_QX_CMD_SET_ALARM_IN, kInput, record.data(), record.size()), 0);
  side->setAnswer(qxsim::ConfigAnswer::WrongLength);
  EXPECT_NE(read(E_QX_CMD_GET_ALARM_IN, kInput, nullptr), 0);
  // Silence: the request is taken and never answered within the wait.
  side->setAnswer(qxsim::ConfigAnswer::Silent);
  // The request is built by hand because read() would wait its full five seconds. Checking
  // configGet separately also tells a request that was accepted and left unanswered from one that
  // was refused.
  auto p = std::make_unique<CONFIG_PARAM>();
  std::memset(p.get(), 0, sizeof *p);
  p->cmd = E_QX_CMD_GET_ALARM_IN;
  p->channel = kInput;
  ASSERT_EQ(dev.configGet(p.get()), 0);
  EXPECT_FALSE(waitEvent(E_QX_CMD_GET_ALARM_IN, 300ms).has_value());

  // Every write that arrived is in the log (the legacy write's first step,
  // a read of the device's record, already failed); none changed the device.
  EXPECT_EQ(side->writes().size(), writesBefore + (generation() == 2 ? 1 : 0));
  EXPECT_EQ(side->recordV10(68, kInput), before);
  EXPECT_EQ(side->documentV20(60, kInput), beforeV20);
}

TEST_P(AlarmPtzEndToEnd, ReadsGiveTheDevicesValues) {
  std::vector<uint8_t> data;
  ASSERT_EQ(read(E_QX_CMD_GET_MOTION_CFG, kChannel, &data), 0);
  auto md = std::make_unique<tagQX_MOTION_CFG>();
  ASSERT_EQ(data.size(), sizeof *md);
  std::memcpy(md.get(), data.data(), sizeof *md);
  EXPECT_EQ(md->iWidth, 44);
  EXPECT_EQ(md->iHeight, 36);
  EXPECT_TRUE(md->bEnable);
  int set = 0;
  for (auto& row : md->bMotionScope)
    for (bool cell : row) set += cell;
  EXPECT_EQ(set, 36 * 22);
  // Column 44 and row 36 are the first ones outside the 44 by 36 grid and must stay clear, which
  // catches a table unpacked with the wrong row length.
  EXPECT_FALSE(md->bMotionScope[0][44]);
  EXPECT_FALSE(md->bMotionScope[36][0]);

  // A channel nothing was set on reads as switched off.
  ASSERT_EQ(read(E_QX_CMD_GET_VIDEO_LOSS, 3, &data), 0);
  ASSERT_EQ(data.size(), sizeof(tagQX_VILOST_CFG));
  EXPECT_EQ(data[0], 0);

  ASSERT_EQ(read(E_QX_CMD_GET_ALARM_IN, kInput, &data), 0);
  tagQX_ALARM_IN in;
  std::memcpy(&in, data.data(), sizeof in);
  EXPECT_STREQ(in.sAlarmInName, "Hall");

  ASSERT_EQ(read(E_QX_CMD_GET_PTZ_CFG, kChannel, &data), 0);
  tagQX_PTZ_DECODER ptz;
  std::memcpy(&ptz, data.data(), sizeof ptz);
  if (generation() == 2) {
    EXPECT_EQ(ptz.iBaudRate, 1);
    EXPECT_EQ(ptz.eDecoderType, 2);
    EXPECT_EQ(ptz.iSupportPELCO_C, 1);
    // The low 16 bits hold the actions the record has flags for, here io and buzz out of io, buzz,
    // rec and ftp. The mask leaves out the upper bits, which this check makes no statement about.
    EXPECT_EQ(md->alarmOut.iType & 0xFFFF, QX_ALARM_ACTION_IO | QX_ALARM_ACTION_BUZZ);
    EXPECT_EQ(md->iTimeTable[0][0], 1);
    EXPECT_EQ(md->iTimeTable[0][8], QX_ALARM_HOUR_OFF_BLOCK);
    EXPECT_EQ(md->iInvalid, QX_MOTION_UNSCHEDULED);
  } else {
    EXPECT_EQ(ptz.iBaudRate, 3);
    EXPECT_EQ(ptz.eDecoderType, 1);
    EXPECT_EQ(ptz.iDecoderAddress, 7);
  }
}

TEST_P(AlarmPtzEndToEnd, EditedMotionIsStoredAndReadBack) {
  std::vector<uint8_t> data;
  ASSERT_EQ(read(E_QX_CMD_GET_MOTION_CFG, kChannel, &data), 0);
  auto md = std::make_unique<tagQX_MOTION_CFG>();
  std::memcpy(md.get(), data.data(), sizeof *md);
  for (auto& row : md->bMotionScope)
    for (bool& cell : row) cell = false;
  // The last cell of the grid and one near its start. Packed without row padding, cell (35, 43) is
  // bit 35 * 44 + 43 = 1583, the last of the 1584, so a wrong row length or swapped indices would
  // lose or move it.
  md->bMotionScope[35][43] = true;
  md->bMotionScope[0][1] = true;
  md->sensitivityInfo[3].iSensitivity = 42;
  // Assigned whole instead of combined with the old value, so the actions carried over from the
  // read are dropped and the device must end up with push alone.
  md->alarmOut.iType = QX_ALARM_ACTION_PUSH;
  ASSERT_EQ(write(E_QX_CMD_SET_MOTION_CFG, kChannel, md.get(), sizeof *md), 0);
  ASSERT_EQ(read(E_QX_CMD_GET_MOTION_CFG, kChannel, &data), 0);
  auto back = std::make_unique<tagQX_MOTION_CFG>();
  std::memcpy(back.get(), data.data(), sizeof *back);
  int set = 0;
  for (auto& row : back->bMotionScope)
    for (bool cell : row) set += cell;
  EXPECT_EQ(set, 2);
  EXPECT_TRUE(back->bMotionScope[35][43]);
  EXPECT_EQ(back->sensitivityInfo[3].iSensitivity, 42);
  EXPECT_EQ(back->alarmOut.iType, QX_ALARM_ACTION_PUSH);
  if (generation() == 1) {
    const qxsim::Bytes device = side->recordV10(54, kChannel);
    // The device's grid keeps its stride of 96 even though the picture is 44 cells wide, which
    // puts this cell at byte 844 + 3360 + 43 = 4247.
    EXPECT_EQ(device[844 + 35 * 96 + 43], 1);
    EXPECT_EQ(qx::getLE32(device.data() + 7024), uint32_t(QX_ALARM_ACTION_PUSH));
  } else {
    EXPECT_NE(side->documentV20(46, kChannel).find("<handleType>push</handleType>"), std::string::npos);
  }
}

TEST_P(AlarmPtzEndToEnd, PtzMovesReachTheDeviceWithTheirCodes) {
  // One button at a time, as a user presses them: the queue does not promise
  // the order of requests that wait together.
  const struct {
    int (SurveillanceDevice::*move)(int32_t, uint32_t);
    uint32_t channel, speed;
    int code;
    const char* word;
  } moves[] = {{&SurveillanceDevice::ptzUp, kChannel, 5, 3, "up"},
               {&SurveillanceDevice::ptzZoomIn, kChannel, 3, 12, "zoomInc"},
               {&SurveillanceDevice::ptzScanStart, 2, 4, 18, "auto"},
               {&SurveillanceDevice::ptzIrisOpen, 3, 1, 10, "irisInc"}};
  // Counts the commands that have reached the device so far. Each step waits for exactly one more,
  // so a lost or doubled command fails at the move that caused it.
  size_t n = 0;
  for (const auto& m : moves) {
    ASSERT_EQ((dev.*m.move)(int32_t(m.channel), m.speed), 0);
    ASSERT_TRUE(waitFor([&] { return side->ptzCommands().size() == n + 1; })) << m.word;
    const qxsim::SimPtzCommand got = side->ptzCommands()[n++];
    EXPECT_EQ(got.channel, m.channel) << m.word;
    EXPECT_EQ(got.speed, m.speed) << m.word;
    if (generation() == 1) {
      EXPECT_EQ(got.code, m.code);
    } else {
      EXPECT_EQ(got.word, m.word);
    }
  }
  ASSERT_EQ(dev.ptzStop(kChannel), 0);
  ASSERT_TRUE(waitFor([&] { return side->ptzCommands().size() == n + 1; }));
  EXPECT_EQ(side->ptzCommands()[n].speed, 0u);
  if (generation() == 1) {
    EXPECT_EQ(side->ptzCommands()[n].code, 0);
  } else {
    EXPECT_EQ(side->ptzCommands()[n].word, "stop");
  }
  ++n;
  // The moves' own answers are not the ones awaited below.
  ASSERT_TRUE(waitFor([&] { return events.count(E_QX_CMD_PTZ_CONTROL) == int(n); }));
  // The patrol below goes through write(), which takes the next event of this same command.
  // Without skipping the five answers of the four moves and the stop, it would report the result
  // of an earlier one.
  events.skipTo(E_QX_CMD_PTZ_CONTROL, int(n));
  // Patrols are commands of the XML generation only.
  PTZ_CONTROL_PARAM patrol{kChannel, PTZ_CMD_PATROL_START, 0, 3, 0};
  const int r = write(E_QX_CMD_PTZ_CONTROL, kChannel, &patrol, sizeof patrol);
  if (generation() == 2) {
    EXPECT_EQ(r, 0);
    ASSERT_TRUE(waitFor([&] { return side->ptzCommands().size() == n + 1; }));
    EXPECT_EQ(side->ptzCommands()[n].word, "startPatrol");
    EXPECT_EQ(side->ptzCommands()[n].patrolId, 3);
  } else {
    EXPECT_NE(r, 0);
    // A heartbeat round trip later nothing more has arrived.
    ASSERT_EQ(read(E_QX_CMD_GET_RF_ALARM, -1, nullptr), 0);
    EXPECT_EQ(side->ptzCommands().size(), n);
  }
}

TEST_P(AlarmPtzEndToEnd, PresetsAndCruises) {
  auto presets = std::make_unique<tagQX_PTZ_PRESET_CFG>();
  std::memset(presets.get(), 0, sizeof *presets);
  presets->iChannel = kChannel;
  presets->iTotal = 1;
  presets->preset[0].iPtzCmd = QX_PTZ_PRESET_SET;
  presets->preset[0].iPresetId = 5;
  std::strcpy(presets->preset[0].name, "Gate");
  if (generation() == 1) {
    // The legacy generation has no preset or cruise commands: refused unsent.
    EXPECT_NE(write(E_QX_CMD_SET_PTZ_PRESET, kChannel, presets.get(), sizeof *presets), 0);
    EXPECT_NE(read(E_QX_CMD_GET_PTZ_CRUISES, kChannel, nullptr), 0);
    return;
  }
  ASSERT_EQ(write(E_QX_CMD_SET_PTZ_PRESET, kChannel, presets.get(), sizeof *presets), 0);
  ASSERT_EQ(side->presets(kChannel).size(), 1u);
  EXPECT_EQ(side->presets(kChannel)[0].name, "Gate");
  presets->preset[0].iPtzCmd = QX_PTZ_PRESET_CALL;
  // A call must only move to preset 5. The different name is there to show that it does not rename
  // it: the read further down still expects "Gate".
  std::strcpy(presets->preset[0].name, "invalid");
  ASSERT_EQ(write(E_QX_CMD_SET_PTZ_PRESET, kChannel, presets.get(), sizeof *presets), 0);
  ASSERT_EQ(side->presetOps().size(), 2u);
  EXPECT_EQ(side->presetOps()[1].command, "toPos");
  EXPECT_EQ(side->presetOps()[1].id, 5);
  EXPECT_EQ(side->presetOps()[1].channel, kChannel);
  std::vector<uint8_t> data;
  ASSERT_EQ(read(E_QX_CMD_GET_PTZ_PRESETS, kChannel, &data), 0);
  ASSERT_EQ(data.size(), sizeof(tagQX_PTZ_PRESET_CFG));
  auto got = std::make_unique<tagQX_PTZ_PRESET_CFG>();
  std::memcpy(got.get(), data.data(), sizeof *got);
  EXPECT_EQ(got->iChannel, int(kChannel));
  ASSERT_EQ(got->iTotal, 1);
  EXPECT_EQ(got->preset[0].iPresetId, 5);
  EXPECT_STREQ(got->preset[0].name, "Gate");
  presets->preset[0].iPtzCmd = QX_PTZ_PRESET_CLEAR;
  ASSERT_EQ(write(E_QX_CMD_SET_PTZ_PRESET, kChannel, presets.get(), sizeof *presets), 0);
  EXPECT_TRUE(side->presets(kChannel).empty());

  tagQX_PTZ_CRUISE_CFG cruise;
  // Clearing the whole structure also zeroes padding and unused entries, which the memcmp with the
  // record read back depends on.
  std::memset(&cruise, 0, sizeof cruise);
  cruise.iChannel = kChannel;
  cruise.iTotal = 1;
  // A preset id of -1 marks an unused stop, in the unused cruises as well. Only the two stops
  // filled in below may reach the device, and the read must give -1 back for the rest.
  for (auto& c : cruise.cruise)
    for (int32_t& p : c.iPresetId) p = -1;
  tagQX_PTZ_CRUISE& c = cruise.cruise[0];
  c.iValid = 1;
  c.iPatrolId = 2;
  std::strcpy(c.name, "Perimeter");
  for (int k : {0, 1}) {
    c.iPresetId[k] = 5 + k;
    c.iSpeed[k] = 60;
    c.iTime[k] = 4;
  }
  ASSERT_EQ(write(E_QX_CMD_SET_PTZ_CRUISE, kChannel, &cruise, sizeof cruise), 0);
  const auto stored = side->cruises(kChannel);
  ASSERT_EQ(stored.count(2), 1u);
  EXPECT_EQ(stored.at(2).keyPos.size(), 2u);
  EXPECT_EQ(stored.at(2).keyPos.at(1).presetId, 6);
  ASSERT_EQ(read(E_QX_CMD_GET_PTZ_CRUISES, kChannel, &data), 0);
  ASSERT_EQ(data.size(), sizeof(tagQX_PTZ_CRUISE_CFG));
  tagQX_PTZ_CRUISE_CFG back;
  std::memcpy(&back, data.data(), sizeof back);
  EXPECT_EQ(std::memcmp(&back, &cruise, sizeof back), 0);
  // The cruise starts through the PTZ command.
  PTZ_CONTROL_PARAM start{kChannel, PTZ_CMD_PATROL_START, 0, 2, 0};
  ASSERT_EQ(write(E_QX_CMD_PTZ_CONTROL, kChannel, &start, sizeof start), 0);
  // No polling is needed, since write() returned only after the command's event. The 2 is the
  // patrol id the cruise was stored under, not its index in the record.
  EXPECT_EQ(side->ptzCommands().back().patrolId, 2);
}

TEST_P(AlarmPtzEndToEnd, OversizedPresetAndCruiseAnswersFail) {
  if (generation() == 1) GTEST_SKIP() << "presets and cruises are commands of the XML generation";
  std::string many = kHead + std::string("<PtzPreset version=\"1.1\"><channelId>1</channelId><presetList>");
  // 130 entries are more than the preset record can take. The read has to fail as a whole instead
  // of delivering a shortened list.
  for (int i = 0; i < 130; ++i) many += "<preset><id>" + std::to_string(i) + "</id></preset>";
  side->setDocumentV20(190, kChannel, many + "</presetList></PtzPreset></body>");
  // Starts out non-empty, so finding it empty afterwards proves that the failure event arrived and
  // carried no data.
  std::vector<uint8_t> data = {1};
  EXPECT_EQ(read(E_QX_CMD_GET_PTZ_PRESETS, kChannel, &data), QX_SESSION_FAILED);
  EXPECT_TRUE(data.empty());

  // Disabled cruises each take an entry of their own: eight of them do not fit six.
  std::string cruises = kHead + std::string("<PtzCruise version=\"1.1\"><channelId>1</channelId>");
  // The entries are spread over two lists of four that use the same patrol ids, so the limit has
  // to hold across lists and repeated ids must not be merged.
  for (int list = 0; list < 2; ++list) {
    cruises += "<cruiseList>";
    for (int i = 0; i < 4; ++i)
      cruises += "<cruise><patrolId>" + std::to_string(i) + "</patrolId><enable>0</enable></cruise>";
    cruises += "</cruiseList>";
  }
  side->setDocumentV20(64, kChannel, cruises + "</PtzCruise></body>");
  data = {1};
  EXPECT_EQ(read(E_QX_CMD_GET_PTZ_CRUISES, kChannel, &data), QX_SESSION_FAILED);
  EXPECT_TRUE(data.empty());
  // The connection goes on serving.
  EXPECT_EQ(read(E_QX_CMD_GET_RF_ALARM, -1, &data), 0);
}

// Runs every test once per generation and names the runs Gen1 and Gen2; the parameter is what
// generation() returns.
INSTANTIATE_TEST_SUITE_P(Generations, AlarmPtzEndToEnd, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return "Gen" + std::to_string(i.param); });

}  // namespace
