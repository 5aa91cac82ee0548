// The generic configuration builders: message bytes per generation, the exact
// size checks, the steps of two-step writes and the refused numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Body/ExtensionBody.h"
#include "Protocol/CommandTable.h"
#include "Protocol/NetMsgHeader.h"
#include "Session/ConfigBuilders.h"
#include "Session/PreviewBuilders.h"
#include "util/ByteOrder.h"

namespace {

// A request slot as the pool holds it: data header, the caller's record, result data.
struct Slot {
  // buf.data points into buffer, so buffer must have its final size before the pointer is taken
  // and must not grow afterwards.
  std::vector<uint8_t> buffer;
  SESSION_BUF buf{};
  Slot(uint32_t qxCmd, uint32_t handle, uint32_t step, const std::vector<uint8_t>& record,
       const std::vector<uint8_t>& appended = {}) {
    // The two lengths mark where the record ends and the result data begins. A 16-byte record with
    // nothing appended gives 16 and 0; in the second step of the two-step test the last field is
    // 8732.
    SESSION_DATA_HEADER h{0, record.size(), appended.size()};
    buffer.resize(sizeof h);
    std::memcpy(buffer.data(), &h, sizeof h);
    buffer.insert(buffer.end(), record.begin(), record.end());
    buffer.insert(buffer.end(), appended.begin(), appended.end());
    buf.handle = handle;
    buf.qxCmd = qxCmd;
    buf.step = step;
    buf.data = buffer.data();
    buf.capacity = buf.length = buffer.size();
  }
};

// Outcome of one builder call. length starts at -1, the value a refusing builder returns.
struct Built {
  int length = -1;
  NET_MSG_HEADER header{};
  std::vector<uint8_t> bytes;
  // The header is 20 bytes in generation 1 and 24 in generation 2, so a wrong gen shifts the body
  // reads by four bytes.
  const uint8_t* body(int gen) const { return bytes.data() + qx::netMsgHeaderSize(gen); }
};

Built build(qx::ConfigBuilderKind kind, const Slot& s) {
  Built b;
  b.length = qx::buildConfigMessage(kind, &s.buf, &b.bytes);
  // The two V20 kinds are named and the rest, SetMultiV10 included, count as generation 1. A new
  // generation-2 kind has to be added here, or its header is decoded with the wrong layout.
  int gen = (kind == qx::ConfigBuilderKind::GetV20 || kind == qx::ConfigBuilderKind::SetV20) ? 2 : 1;
  // A refused build skips decoding and keeps its zeroed header.
  if (b.length > 0) qx::decodeNetMsgHeader(b.bytes.data(), b.bytes.size(), gen, &b.header);
  return b;
}

// Copies the caller's record over the start of the device record.
int copyOver(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  // At most four bytes are copied, so the rest of the device record stays as the builder supplied
  // it; the two-step test relies on that when it looks at the last byte. The minimum also covers
  // writes whose device record is 0 bytes long.
  std::memcpy(device, record, std::min<size_t>(size, 4));
  return 0;
}
// Puts the record's first little-endian word and the channel into the text, which shows that both
// reached the encoder: 42 on channel 2 gives value 42 and ch 2.
int printTestBody(const uint8_t* record, uint32_t channel, std::string* payload) {
  *payload = "<body><Test version=\"1.1\"><value>" + std::to_string(qx::getLE32(record)) + "</value><ch>" +
             std::to_string(channel) + "</ch></Test></body>";
  return 0;
}

// Sets an encoder for both generations, so one case serves V10 and V20 builders alike. inSize is
// the exact record length the builder accepts.
qx::ConfigWriteCase testCase(uint32_t cmd, uint32_t inSize) {
  qx::ConfigWriteCase c;
  c.qxCmd = cmd;
  c.inSize = inSize;
  c.encodeV10 = copyOver;
  c.encodeV20 = printTestBody;
  return c;
}

// Stands in for one number's case for the life of a test; a built-in case
// (the preview stop) comes back afterwards for the tests that follow.
struct TestCase : qx::ScopedConfigWriteCase {
  TestCase(uint32_t cmd, uint32_t inSize) : qx::ScopedConfigWriteCase(testCase(cmd, inSize)) {}
};

TEST(ConfigWriteCases, ASecondOwnerIsRefusedAndAStandInGivesTheCaseBack) {
  constexpr uint32_t kBodilessCmd = 2105;  // sends no body, so no area owns a case for it
  ASSERT_TRUE(qx::registerConfigWriteCase(testCase(kBodilessCmd, 8)));
  // This call asks for 16 bytes on purpose: finding 8 afterwards shows that the refusal left the
  // first case untouched.
  EXPECT_FALSE(qx::registerConfigWriteCase(testCase(kBodilessCmd, 16)));
  qx::ConfigWriteCase found;
  ASSERT_TRUE(qx::findConfigWriteCase(kBodilessCmd, &found));
  EXPECT_EQ(found.inSize, 8u);
  qx::unregisterConfigWriteCase(kBodilessCmd);
  EXPECT_FALSE(qx::findConfigWriteCase(kBodilessCmd, &found));

  EXPECT_FALSE(qx::registerConfigWriteCase(testCase(E_QX_CMD_PREVIEW_STOP, 16)));
  {
    TestCase standIn(E_QX_CMD_PREVIEW_STOP, 16);
    ASSERT_TRUE(qx::findConfigWriteCase(E_QX_CMD_PREVIEW_STOP, &found));
    EXPECT_EQ(found.encodeV10, &copyOver);
  }
  ASSERT_TRUE(qx::findConfigWriteCase(E_QX_CMD_PREVIEW_STOP, &found));
  EXPECT_EQ(found.encodeV10, &qx::encodePreviewStopV10);
}

TEST(ConfigBuildersV10, EveryReadIsItsSizedRecordWithTheChannelFirst) {
  int reads = 0;
  for (const SESSION_CMD_ENTRY& row : qx::sessionCmdTable(1)) {
    if (row.builder != QxBuilder::GetConfigContinueV10 || row.msgId == 0) continue;
    SCOPED_TRACE(row.qxCmd);
    ++reads;
    // The parts of the handle can be told apart: the header must carry the whole 0x05000003, while
    // the body names channel 3, the low part, or 0 for a read that is not per channel.
    Built b = build(qx::ConfigBuilderKind::GetV10, Slot(row.qxCmd, 0x05000003, 1, {}));
    const int bodyLen = qx::configReadBodyLenV10(row.msgId);
    ASSERT_GT(bodyLen, 0) << "no size for msgId " << row.msgId;
    ASSERT_EQ(b.length, bodyLen + 20);
    EXPECT_EQ(b.header.magic, QX_NET_MSG_MAGIC);
    EXPECT_EQ(b.header.msgId, row.msgId);
    EXPECT_EQ(b.header.bodyLen, uint32_t(bodyLen));
    EXPECT_EQ(b.header.msgHandle, 0x05000003u);
    EXPECT_EQ(b.header.rspCode, QX_CLASS_V10);
    EXPECT_EQ(qx::getLE32(b.body(1)), row.msgId);
    EXPECT_EQ(qx::getLE32(b.body(1) + 4), qx::isPerChannelReadV10(row.qxCmd) ? 3u : 0u);
  }
  // Without a lower bound the loop would also pass if its filter matched no row.
  EXPECT_GE(reads, 39);
  Built motion = build(qx::ConfigBuilderKind::GetV10, Slot(E_QX_CMD_GET_MOTION_CFG, 3, 1, {}));
  EXPECT_EQ(motion.length, 8756);
}

TEST(ConfigBuildersV10, WritesCheckTheRecordLengthExactly) {
  for (const SESSION_CMD_ENTRY& row : qx::sessionCmdTable(1)) {
    if (row.builder != QxBuilder::SetConfigContinueV10 || row.msgId == 0) continue;
    SCOPED_TRACE(row.qxCmd);
    const int deviceSize = qx::configWriteBodyLenV10(row.msgId);
    ASSERT_GE(deviceSize, 0) << "no size for msgId " << row.msgId;
    TestCase c(row.qxCmd, 16);
    std::vector<uint8_t> record(16, 0);
    qx::putLE32(record.data(), 0x11223344);
    Built ok = build(qx::ConfigBuilderKind::SetV10, Slot(row.qxCmd, 1, 1, record));
    ASSERT_EQ(ok.length, deviceSize + 20);
    EXPECT_EQ(ok.header.msgId, row.msgId);
    EXPECT_EQ(ok.header.bodyLen, uint32_t(deviceSize));
    if (deviceSize == 0) continue;  // nothing of the record is sent
    EXPECT_EQ(qx::getLE32(ok.body(1)), 0x11223344u);
    // One byte short, one byte long and empty: a check for a minimum length would let 17 through.
    for (size_t n : {size_t(15), size_t(17), size_t(0)}) {
      Built bad = build(qx::ConfigBuilderKind::SetV10, Slot(row.qxCmd, 1, 1, std::vector<uint8_t>(n, 0)));
      EXPECT_EQ(bad.length, -1) << n << " bytes";
      EXPECT_TRUE(bad.bytes.empty());
    }
  }
}

TEST(ConfigBuildersV10, TwoStepWriteReadsFirstAndWritesOverTheDeviceRecord) {
  const qx::ConfigTwoStepV10* two = qx::findConfigTwoStepV10(E_QX_CMD_SET_MOTION_CFG);
  ASSERT_NE(two, nullptr);
  TestCase c(E_QX_CMD_SET_MOTION_CFG, two->inSize);
  std::vector<uint8_t> record(two->inSize, 0);
  qx::putLE32(record.data(), 7);

  // The step counts down: 2 is the opening read, 1 the write that follows. The read body is four
  // bytes longer than the 8732-byte device record, with the message number in its first word and
  // the channel in its second.
  Built first = build(qx::ConfigBuilderKind::SetMultiV10, Slot(E_QX_CMD_SET_MOTION_CFG, 4, 2, record));
  ASSERT_EQ(first.length, 8736 + 20);
  EXPECT_EQ(first.header.msgId, 54u);
  EXPECT_EQ(qx::getLE32(first.body(1)), 54u);
  EXPECT_EQ(qx::getLE32(first.body(1) + 4), 4u);

  // The 0xA5 fill plays the record the device returned for the read. The encoder replaces its
  // first word with 7, and the last byte, 8731, must go out unchanged.
  std::vector<uint8_t> device(8732, 0xA5);
  Built second = build(qx::ConfigBuilderKind::SetMultiV10, Slot(E_QX_CMD_SET_MOTION_CFG, 4, 1, record, device));
  ASSERT_EQ(second.length, 8732 + 20);
  EXPECT_EQ(second.header.msgId, 55u);
  EXPECT_EQ(second.header.bodyLen, 8732u);
  EXPECT_EQ(qx::getLE32(second.body(1)), 7u);
  EXPECT_EQ(second.body(1)[8731], 0xA5);  // the device's own bytes stay

  // A short caller's record is tried in both steps, since it has to be refused before the read
  // goes out and not just before the write. The device record must be exactly 8732 bytes, so 8731
  // and 8733 both fail.
  struct Bad {
    const char* what;
    size_t inSize, outSize;
    uint32_t step;
  } bad[] = {
      {"short record, first step", two->inSize - 1, 0, 2},
      {"short record, second step", two->inSize - 1, 8732, 1},
      {"short device record", two->inSize, 8731, 1},
      {"long device record", two->inSize, 8733, 1},
      {"third step", two->inSize, 0, 3},
  };
  for (const Bad& b : bad) {
    Slot s(E_QX_CMD_SET_MOTION_CFG, 4, b.step, std::vector<uint8_t>(b.inSize, 0), std::vector<uint8_t>(b.outSize, 0));
    EXPECT_EQ(build(qx::ConfigBuilderKind::SetMultiV10, s).length, -1) << b.what;
  }
}

TEST(ConfigBuildersV10, TwoStepTableMatchesTheCommandTable) {
  for (const SESSION_CMD_ENTRY& row : qx::sessionCmdTable(1)) {
    if (row.builder != QxBuilder::SetConfigMultiContinueV10 || row.msgId == 0) continue;
    SCOPED_TRACE(row.qxCmd);
    const qx::ConfigTwoStepV10* two = qx::findConfigTwoStepV10(row.qxCmd);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->readMsgId, row.msgId);
    EXPECT_EQ(two->writeMsgId, row.msgId2);
    // The read body is four bytes longer than the record it fetches, while the write body is the
    // record itself: 8736 against 8732 for the motion command. A change to outSize has to be
    // matched in both size functions.
    EXPECT_EQ(qx::configReadBodyLenV10(two->readMsgId), int(two->outSize + 4));
    EXPECT_EQ(qx::configWriteBodyLenV10(two->writeMsgId), int(two->outSize));
  }
}

TEST(ConfigBuilders, RefusedNumbersStepsAndMissingCases) {
  struct Case {
    const char* what;
    qx::ConfigBuilderKind kind;
    uint32_t qxCmd, step;
  } cases[] = {
      {"number without a message", qx::ConfigBuilderKind::GetV10, 2033, 1},
      {"write number without a message", qx::ConfigBuilderKind::SetV10, 2048, 1},
      {"number outside the table", qx::ConfigBuilderKind::GetV10, 2151, 1},
      {"read through a write builder", qx::ConfigBuilderKind::SetV10, E_QX_CMD_GET_DST, 1},
      {"write without a registered case", qx::ConfigBuilderKind::SetV10, E_QX_CMD_SET_DST, 1},
      {"generation-2 write without a case", qx::ConfigBuilderKind::SetV20, E_QX_CMD_SET_DST, 1},
      {"step 0", qx::ConfigBuilderKind::GetV10, E_QX_CMD_GET_DST, 0},
      {"step 2 on a one-step builder", qx::ConfigBuilderKind::GetV20, E_QX_CMD_GET_DST, 2},
      {"generation-2 number without a message", qx::ConfigBuilderKind::GetV20, 2063, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(build(c.kind, Slot(c.qxCmd, 0, c.step, {})).length, -1) << c.what;
  // The builder function is called directly here because build passes a real slot; null pointers
  // must give -1.
  EXPECT_EQ(_QX_GetConfigContinueV10(nullptr, nullptr, 1), -1);
}

TEST(ConfigBuildersV20, ReadsCarryTheirExtensionOrNothing) {
  Built dst = build(qx::ConfigBuilderKind::GetV20, Slot(E_QX_CMD_GET_DST, 0xFFFFFFFF, 1, {}));
  EXPECT_EQ(dst.length, 24);
  EXPECT_EQ(dst.header.bodyLen, 0u);
  EXPECT_EQ(dst.header.payloadOffset, 0u);
  EXPECT_EQ(dst.header.rspCode, QX_CLASS_V20);

  // The pointer to member picks the extension field that has to hold the index, so one loop covers
  // channels, inputs and outputs.
  struct Case {
    uint32_t qxCmd;
    uint32_t EXTENSION_PARAM::*field;
  } cases[] = {{E_QX_CMD_GET_OSD_CFG, &EXTENSION_PARAM::channelId},
               {E_QX_CMD_GET_ALARM_IN, &EXTENSION_PARAM::inputId},
               {E_QX_CMD_GET_ALARM_OUT, &EXTENSION_PARAM::outputId}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qxCmd);
    // The low part of 0x09000002 is the index 2 expected below. Equal payloadOffset and bodyLen
    // mean that the extension fills the body and no payload follows.
    Built b = build(qx::ConfigBuilderKind::GetV20, Slot(c.qxCmd, 0x09000002, 1, {}));
    ASSERT_GT(b.length, 24);
    EXPECT_EQ(b.header.payloadOffset, b.header.bodyLen);
    EXTENSION_PARAM e = qx_extension_empty();
    ASSERT_EQ(cgi_extension_x2s(reinterpret_cast<const char*>(b.body(2)), b.header.bodyLen, &e), 0);
    EXPECT_EQ(e.*c.field, 2u);
  }
}

TEST(ConfigBuildersV20, WriteIsExtensionThenPayload) {
  TestCase c(E_QX_CMD_SET_OSD_CFG, 8);
  std::vector<uint8_t> record(8, 0);
  qx::putLE32(record.data(), 42);
  Built b = build(qx::ConfigBuilderKind::SetV20, Slot(E_QX_CMD_SET_OSD_CFG, 2, 1, record));
  ASSERT_GT(b.length, 24);
  EXTENSION_PARAM e = qx_extension_empty();
  ASSERT_EQ(cgi_extension_x2s(reinterpret_cast<const char*>(b.body(2)), b.header.payloadOffset, &e), 0);
  EXPECT_EQ(e.channelId, 2u);
  // payloadOffset splits the body: the bytes before it are the extension, the rest up to bodyLen
  // is the payload.
  std::string payload(reinterpret_cast<const char*>(b.body(2)) + b.header.payloadOffset,
                      b.header.bodyLen - b.header.payloadOffset);
  EXPECT_EQ(payload, "<body><Test version=\"1.1\"><value>42</value><ch>2</ch></Test></body>");
  EXPECT_EQ(build(qx::ConfigBuilderKind::SetV20, Slot(E_QX_CMD_SET_OSD_CFG, 2, 1, std::vector<uint8_t>(7))).length,
            -1);

  // A device-wide write is the payload alone; a command without parameters has no body.
  TestCase dst(E_QX_CMD_SET_DST, 8);
  Built wide = build(qx::ConfigBuilderKind::SetV20, Slot(E_QX_CMD_SET_DST, 0xFFFFFFFF, 1, record));
  // Offset 0 with a body present means that there is no extension and the payload starts at once.
  EXPECT_EQ(wide.header.payloadOffset, 0u);
  EXPECT_EQ(wide.body(2)[0], '<');
  Built stop = build(qx::ConfigBuilderKind::SetV20, Slot(E_QX_CMD_STOP_ALARM_REPORT, 0xFFFFFFFF, 1, {}));
  EXPECT_EQ(stop.length, 24);
  EXPECT_EQ(stop.header.msgId, 193u);
}

TEST(ConfigBuildersV20, WritesAddressTheirChannelOrPort) {
  // Written out by hand and not taken from the table, so that a wrong extChild in a row shows up.
  // A new per-channel write needs its number here too, or the loop expects None for it.
  const uint32_t channelWrites[] = {2002, 2004, 2006, 2008, 2010, 2012, 2014, 2020, 2028,
                                    2030, 2058, 2067, 2124, 2127, 2129, 2132, 2150};
  for (const SESSION_CMD_ENTRY& row : qx::sessionCmdTable(2)) {
    if (row.builder != QxBuilder::SetConfigContinueV20 || row.msgId == 0) continue;
    // The stream and PTZ commands this builder also serves carry what their own cases say.
    if (row.qxCmd == E_QX_CMD_PREVIEW_STOP || row.qxCmd == E_QX_CMD_PLAYBACK_STOP || row.qxCmd == E_QX_CMD_PTZ_CONTROL)
      continue;
    SCOPED_TRACE(row.qxCmd);
    QxExtChild want = QxExtChild::None;
    for (uint32_t c : channelWrites)
      if (c == row.qxCmd) want = QxExtChild::ChannelId;
    if (row.qxCmd == E_QX_CMD_SET_ALARM_IN) want = QxExtChild::InputId;
    if (row.qxCmd == E_QX_CMD_SET_ALARM_OUT) want = QxExtChild::OutputId;
    EXPECT_EQ(int(row.extChild), int(want));
  }
}

}  // namespace
