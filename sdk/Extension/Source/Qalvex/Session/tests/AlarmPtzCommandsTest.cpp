// The alarm and PTZ command cases without a device: each configuration record
// through its legacy record and its XML body and back, the action-bit
// translation, the fixed forms of the bodies sent, and the limits of the
// preset and cruise tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Body/AlarmBodies.h"
#include "Body/KeywordTables.h"
#include "Body/tests/BodyTestUtil.h"
#include "Session/AlarmCommands.h"
#include "Session/PtzCommands.h"
#include "Protocol/QxCommand.h"
#include "SurveillanceSDK.h"
#include "util/ByteOrder.h"

namespace {

// The encoders take records as raw bytes; the pointer is good only while the object lives.
template <typename T>
const uint8_t* bytes(const T& t) {
  return reinterpret_cast<const uint8_t*>(&t);
}

// Padding bytes after the bool fields carry nothing; they are left out of comparisons.
template <typename T>
std::vector<std::pair<size_t, size_t>> paddingOf(const T&) {
  // Types without an overload below are compared in full, so a record with padding needs its own
  // entry here.
  return {};
}
// Each pair is an offset and a length: bytes 1 to 3 follow the single bool. A plain function wins
// over the template, so sameBytes picks these up by type.
std::vector<std::pair<size_t, size_t>> paddingOf(const tagQX_VILOST_CFG&) { return {{1, 3}}; }
std::vector<std::pair<size_t, size_t>> paddingOf(const tagQX_MOTION_CFG&) { return {{2, 2}}; }
std::vector<std::pair<size_t, size_t>> paddingOf(const tagQX_ALARM_IN&) { return {{39, 1}}; }

// Compares copies with the padding zeroed and reports the first differing offset, which points to
// the field that was lost. Records that are compared must have all their other bytes set.
template <typename T>
bool sameBytes(const T& a, const T& b) {
  std::vector<uint8_t> x(sizeof a), y(sizeof b);
  std::memcpy(x.data(), &a, sizeof a);
  std::memcpy(y.data(), &b, sizeof b);
  for (const auto& [at, n] : paddingOf(a)) {
    std::memset(x.data() + at, 0, n);
    std::memset(y.data() + at, 0, n);
  }
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i]) {
      ADD_FAILURE() << "records differ first at byte " << i;
      return false;
    }
  return true;
}

// The one parameter of that type a payload document becomes.
template <typename P>
bool paramFrom(const std::string& payload, uint32_t type, P* out) {
  // The size must match as well as the type, so a list that becomes an array of items is not found
  // here; the preset and cruise tests read the converted parameters themselves.
  const bodytest::Converted c = bodytest::convertBody(payload);
  for (const auto& p : c.params) {
    if (p.type == type && p.bytes.size() == sizeof(P)) {
      std::memcpy(out, p.bytes.data(), sizeof(P));
      return true;
    }
  }
  ADD_FAILURE() << "no parameter " << type << " (rc " << c.rc << ") in\n" << payload;
  return false;
}

// A schedule as an XML device reports it: scheduled hours `on`, the rest from blocks with enable 0.
void deviceSchedule(int32_t (*table)[24], int32_t on) {
  // Day 1, for example, is on at hours 3, 7, 11, 15, 19 and 23. The pattern shifts by an hour each
  // day, so swapped days or hours show up.
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) table[d][h] = ((d + h) % 4 == 0 || h == 23) ? on : QX_ALARM_HOUR_OFF_BLOCK;
}

// Hours take the values 0 to 4 (day 1 starts with 24 % 5 = 4), since the legacy record has to give
// back each hour value as it was written.
void legacySchedule(int32_t (*table)[24]) {
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) table[d][h] = (d * 24 + h) % 5;
}

TEST(AlarmActions, FourBitsTranslateAndTheOthersAreKept) {
  struct Row {
    int32_t record;
    uint32_t protocol;
  };
  // Each pair is checked in both directions, so the mapping has to be its own inverse on these
  // bits.
  const Row rows[] = {{2, 16}, {4, 512}, {8, 1}, {16, 2}, {2 | 8, 16 | 1}, {0, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(qx::alarmActionsToProtocol(r.record), r.protocol) << r.record;
    EXPECT_EQ(qx::alarmActionsFromProtocol(r.protocol), r.record) << r.protocol;
  }
  // Bits the record coding has no place for ride along; the low four bits stay as the pages know them.
  uint32_t io_buzz_rec = 0;
  ASSERT_EQ(text_to_alarm_action(&io_buzz_rec, "io,buzz,rec"), 0);
  // The low part, 10, is 2 | 8, which the table above pairs with protocol bits 16 and 1. The
  // remaining action sits above the low 16 bits and must come back on the way out.
  const int32_t record = qx::alarmActionsFromProtocol(io_buzz_rec);
  EXPECT_EQ(record & 0xFFFF, 10);
  EXPECT_EQ(qx::alarmActionsToProtocol(record), io_buzz_rec);
  // Of these ten bits, 1, 2, 16 and 512 are translated and the other six are kept.
  EXPECT_EQ(qx::alarmActionsToProtocol(qx::alarmActionsFromProtocol(0x3FF)), 0x3FFu);
  // Record bits that are no action (1, 32) do not pass.
  EXPECT_EQ(qx::alarmActionsToProtocol(1 | 32), 0u);
}

// Both alarms share one record type and one pair of readers; they differ in encoder, parameter
// type and place in the legacy channel record.
TEST(AlarmRoundTrip, VideoLossAndHideAlarm) {
  for (bool hide : {false, true}) {
    tagQX_VILOST_CFG r{};
    r.bEnable = true;
    r.alarmOut.iType = 2 | 16 | (QX_ACTION_FTP << QX_ALARM_ACTION_KEPT_SHIFT);
    r.alarmOut.bAlarmout[0] = r.alarmOut.bAlarmout[95] = true;
    // The XML reader gives 0 here, where motion gives QX_MOTION_UNSCHEDULED and the alarm input
    // QX_ALARM_HOUR_OFF_BLOCK. Another value would fail the byte comparison.
    r.iInvalid = 0;
    deviceSchedule(r.iTimeTable, hide ? 8 : 2);
    std::string xml;
    ASSERT_EQ((hide ? qx::encodeHideAlarmV20 : qx::encodeVideoLossV20)(bytes(r), 3, &xml), 0);
    EXPECT_EQ(xml.find("chnHandleType"), std::string::npos) << "the device keeps its record channels";
    CHANNEL_ALARM_PARAM p;
    ASSERT_TRUE(paramFrom(xml, hide ? PARAM_TYPE_HIDE_ALARM : PARAM_TYPE_VIDEO_LOST, &p));
    EXPECT_EQ(p.channelId, 3);
    // Left uninitialised, so every byte compared below has to be set by the reader.
    tagQX_VILOST_CFG back;
    qx::videoLossFromV20(p, &back);
    EXPECT_TRUE(sameBytes(r, back));

    // Legacy: the alarm fields over the device's channel record, the rest untouched.
    std::vector<uint8_t> device(qx::kChannelRecordV10);
    // The pattern makes a stray write visible: byte 56 starts as 136 and byte 7864 as 8, so
    // neither passes for an enable flag of 1 by chance.
    for (size_t i = 0; i < device.size(); ++i) device[i] = uint8_t(i * 7);
    const std::vector<uint8_t> before = device;
    tagQX_VILOST_CFG l = r;
    l.iInvalid = 77;  // the device's own unscheduled value goes back as it is
    legacySchedule(l.iTimeTable);
    ASSERT_EQ((hide ? qx::encodeHideAlarmV10 : qx::encodeVideoLossV10)(bytes(l), 3, device.data(), device.size()), 0);
    // The video loss block starts its enable flag at 56 and the hide alarm block at 7864. In both,
    // the unscheduled value lies 104 bytes further on, at 160 and 7968.
    const size_t enableAt = hide ? 7864 : 56;
    EXPECT_EQ(device[enableAt], 1);
    EXPECT_EQ(qx::getLE32(device.data() + (hide ? 7968 : 160)), 77u);
    // Writing one alarm must leave the other's enable flag as the device had it, since both live
    // in the same record.
    EXPECT_EQ(device[hide ? 56 : 7864], before[hide ? 56 : 7864]);
    EXPECT_EQ(device[8724], before[8724]);
    qx::videoLossFromV10(device.data(), hide, &back);
    EXPECT_TRUE(sameBytes(l, back));
  }
}

// Builds a motion record with every part filled. The holder owns it and the returned pointer is
// good only as long as the holder keeps it.
tagQX_MOTION_CFG* motionRecord(std::unique_ptr<tagQX_MOTION_CFG>& holder, int columns, int rows) {
  holder = std::make_unique<tagQX_MOTION_CFG>();
  tagQX_MOTION_CFG& m = *holder;
  std::memset(&m, 0, sizeof m);
  m.bEnable = true;
  m.iWidth = columns;
  m.iHeight = rows;
  // Row 0 sets columns 0, 7, 14 and so on, row 1 columns 4, 11, 18; the shift per row exposes a
  // wrong row stride.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) m.bMotionScope[r][c] = (r * 3 + c) % 7 == 0;
  // Five bounds give four spans that touch: {6, 30} ends the first and opens the second. Their
  // sensitivities run from 10 to 13.
  const int8_t bounds[5][2] = {{0, 0}, {6, 30}, {12, 0}, {20, 15}, {23, 59}};
  for (int i = 0; i < 4; ++i)
    m.sensitivityInfo[i] = {bounds[i][0], bounds[i][1], bounds[i + 1][0], bounds[i + 1][1], 10 + i};
  // Two translated actions, which become protocol bits 1 and 512, and one that is only carried
  // along in the kept bits.
  m.alarmOut.iType = 8 | 4 | (QX_ACTION_REC << QX_ALARM_ACTION_KEPT_SHIFT);
  m.alarmOut.bAlarmout[5] = true;
  m.byRelRecordChannel[0] = m.byRelRecordChannel[31] = 1;
  // The XML reader fills in this value, so the record must hold it for the first comparison; the
  // legacy part below sets another.
  m.iInvalid = QX_MOTION_UNSCHEDULED;
  deviceSchedule(m.iTimeTable, 1);
  return holder.get();
}

TEST(AlarmRoundTrip, Motion) {
  std::unique_ptr<tagQX_MOTION_CFG> holder;
  // The reference points into the holder, and the changes below build on the same record.
  tagQX_MOTION_CFG& m = *motionRecord(holder, 50, 30);
  std::string xml;
  ASSERT_EQ(qx::encodeMotionV20(bytes(m), 2, &xml), 0);
  EXPECT_EQ(xml.find('\r'), std::string::npos);
  auto p = std::make_unique<MD_PARAM>();
  ASSERT_TRUE(paramFrom(xml, PARAM_TYPE_MD, p.get()));
  auto back = std::make_unique<tagQX_MOTION_CFG>();
  qx::motionFromV20(*p, back.get());
  EXPECT_TRUE(sameBytes(m, *back));

  // A copy to another channel leaves out the record channels.
  m.isCopyTo = true;
  ASSERT_EQ(qx::encodeMotionV20(bytes(m), 2, &xml), 0);
  EXPECT_EQ(xml.find("chnHandleType"), std::string::npos);
  // The flag has to be cleared again because the record read back below is compared with this one
  // byte for byte.
  m.isCopyTo = false;

  // Legacy: over a record whose grid is 50 x 30; cells outside it read as 0.
  std::vector<uint8_t> device(qx::kChannelRecordV10, 0);
  // The device's own record states its grid at 836 (columns) and 840 (rows), and the reader uses
  // it to decide which cells count.
  qx::putLE32(device.data() + 836, 50);
  qx::putLE32(device.data() + 840, 30);
  m.bMotionScope[40][90] = true;  // outside the device's grid
  m.iInvalid = 256;
  legacySchedule(m.iTimeTable);
  ASSERT_EQ(qx::encodeMotionV10(bytes(m), 2, device.data(), device.size()), 0);
  EXPECT_EQ(qx::getLE32(device.data()), 2u);
  // Rows are 96 cells apart whatever the grid's width, so row 40, column 90 lies at 844 + 3840 +
  // 90 = 4774. The encoder writes the cell although it is outside the grid.
  EXPECT_EQ(device[844 + 40 * 96 + 90], 1);
  qx::motionFromV10(device.data(), back.get());
  // The reader drops that cell, so the expected record must lose it too.
  m.bMotionScope[40][90] = false;
  EXPECT_TRUE(sameBytes(m, *back));
}

TEST(AlarmRoundTrip, MotionAreaBase64PadsWithZeroBits) {
  bool area[64][96] = {};
  // The first and the last cell of the 18 x 22 grid. The last is bit 395, right before the
  // padding, so bits aligned to the wrong end would lose it.
  area[0][0] = area[17][21] = true;
  // One bit per cell: 396 bits take 49.5 bytes, rounded up to 50, and base64 turns 50 bytes into
  // 17 groups of 4 characters.
  const std::string text = qx::motionAreaToBase64(area, 18, 22);  // 396 cells
  ASSERT_EQ(text.size(), 68u);                                       // 50 bytes
  uint8_t scope[64][96] = {};
  ASSERT_EQ(qx_md_area_from_base64(scope, 18, 22, text.c_str()), 0);
  for (int r = 0; r < 18; ++r)
    for (int c = 0; c < 22; ++c) EXPECT_EQ(scope[r][c], area[r][c] ? 1 : 0);
  // The full grid has 6144 cells, or 768 bytes, which makes 1024 characters without any padding.
  const std::string full = qx::motionAreaToBase64(area, 64, 96);
  EXPECT_EQ(full.size(), 1024u);
}

TEST(AlarmRoundTrip, ExceptionsCarryTheProtocolBits) {
  tagQX_EXCEPTION_CFG e{};
  // Unlike the other alarm records, this one holds the protocol's action bits untranslated, so all
  // ten pass through as they are.
  e.alarmOut.iType = 0x3FF;
  // Output 40 is there to show the difference between the two forms: the XML body keeps it, the
  // legacy record cannot.
  e.alarmOut.bAlarmout[1] = e.alarmOut.bAlarmout[40] = true;
  std::string xml;
  ASSERT_EQ(qx::encodeExceptionV20(bytes(e), 0, &xml), 0);
  HANDLE_EXCEPTION_PARAM p;
  ASSERT_TRUE(paramFrom(xml, PARAM_TYPE_HANDLE_EXCEPTION, &p));
  tagQX_EXCEPTION_CFG back;
  qx::exceptionFromV20(p, &back);
  EXPECT_TRUE(sameBytes(e, back));

  e.alarmOut.iType = 130;  // snap and screen
  // The fill is not zero, so the zero words checked below prove that the encoder wrote them.
  std::vector<uint8_t> device(qx::kExceptionRecordV10, 0xEE);
  ASSERT_EQ(qx::encodeExceptionV10(bytes(e), 0, device.data(), device.size()), 0);
  // Each output takes a 32-bit word, so 0 and 4 are outputs 0 and 1. The words at 136 and 140 lie
  // past the 32 outputs.
  EXPECT_EQ(qx::getLE32(device.data()), 0u);
  EXPECT_EQ(qx::getLE32(device.data() + 4), 1u);
  EXPECT_EQ(qx::getLE32(device.data() + 136), 1u);
  EXPECT_EQ(qx::getLE32(device.data() + 140), 0u);
  qx::exceptionFromV10(device.data(), &back);
  EXPECT_EQ(back.alarmOut.iType, 130);
  EXPECT_TRUE(back.alarmOut.bAlarmout[1]);
  EXPECT_FALSE(back.alarmOut.bAlarmout[40]);  // the legacy record holds 32 outputs
}

// Builds an alarm input with every linked part in use. Preset, cruise and track are set on
// different entries (0, 15 and 2), so a reader that mixes up the three lists fails the comparison.
tagQX_ALARM_IN alarmInRecord() {
  tagQX_ALARM_IN a{};
  a.iInputId = 2;
  std::strcpy(a.sAlarmInName, "Back door");
  a.byAlarmType = 1;
  a.byAlarmInHandle = 1;
  a.struAlarmHandleType.iHandleType = 16 | 2 | (QX_ACTION_LED << QX_ALARM_ACTION_KEPT_SHIFT);
  a.struAlarmHandleType.byRelAlarmOut[3] = 1;
  a.iInvalid = QX_ALARM_HOUR_OFF_BLOCK;
  deviceSchedule(a.iTimeTable, 4);
  a.byRelRecordChannel[0] = 1;
  // A value of -1 has to survive as well as 0 and 1, in the XML body and in the legacy record.
  a.byRelRecordChannel[5] = -1;
  a.byEnablePreset[0] = 1;
  a.byPresetNo[0] = 12;
  a.byEnableCruise[15] = 1;
  a.byCruiseNo[15] = 5;
  a.byEnablePtzTrack[2] = 1;
  a.byPTZTrack[2] = 3;
  return a;
}

TEST(AlarmRoundTrip, AlarmInput) {
  tagQX_ALARM_IN a = alarmInRecord();
  std::string xml;
  ASSERT_EQ(qx::encodeAlarmInV20(bytes(a), 2, &xml), 0);
  IO_INPUT_PORT_PARAM p;
  PTZ_ALARM_OUT_PARAM ptz;
  // One body becomes two parameters, the input port and its PTZ actions, and the reader needs both
  // to rebuild the record.
  ASSERT_TRUE(paramFrom(xml, PARAM_TYPE_IO_INPUT_PORT, &p));
  ASSERT_TRUE(paramFrom(xml, PARAM_TYPE_PTZ_ALARM_OUT, &ptz));
  tagQX_ALARM_IN back;
  qx::alarmInFromV20(p, ptz, &back);
  EXPECT_TRUE(sameBytes(a, back));

  // Alarm type 2 has no XML form and the encoder refuses the whole record; 0 and 1 are accepted.
  a.byAlarmType = 2;
  EXPECT_EQ(qx::encodeAlarmInV20(bytes(a), 2, &xml), -1);
  a.byAlarmType = 0;
  a.bCopyTo = true;
  ASSERT_EQ(qx::encodeAlarmInV20(bytes(a), 2, &xml), 0);
  EXPECT_EQ(xml.find("<name>"), std::string::npos);

  // Legacy: a copy keeps the target's name; the input number and the untouched bytes stay the device's.
  std::vector<uint8_t> device(qx::kAlarmInRecordV10, 0);
  // What the device is taken to hold: input number 7, its name from byte 4, and 32 bytes at 848
  // that no write may touch.
  qx::putLE32(device.data(), 7);
  std::memcpy(device.data() + 4, "Stored", 6);
  std::memset(device.data() + 848, 0x5C, 32);
  legacySchedule(a.iTimeTable);
  ASSERT_EQ(qx::encodeAlarmInV10(bytes(a), 7, device.data(), device.size()), 0);
  qx::alarmInFromV10(device.data(), &back);
  EXPECT_STREQ(back.sAlarmInName, "Stored");
  EXPECT_EQ(back.iInputId, 7);
  EXPECT_EQ(device[848], 0x5C);
  // From here the record is turned into what the device should now hold: no copy flag, and the
  // device's own name and number.
  a.bCopyTo = false;
  // Without the clearing, the shorter name would leave the last two letters of "Back door" behind
  // its terminator, and the byte comparison would fail.
  std::memset(a.sAlarmInName, 0, sizeof a.sAlarmInName);
  std::strcpy(a.sAlarmInName, "Stored");
  a.iInputId = 7;
  EXPECT_TRUE(sameBytes(a, back));
}

TEST(AlarmRoundTrip, AlarmOutputAndRf) {
  tagQX_ALARM_OUT_CFG o{};
  o.iOutputId = 1;
  std::strcpy(o.cAlarmOutName, "Siren");
  o.iAlarmOutDelay = 30;
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) o.iTimeTable[d][h] = h >= 8 && h < 18 ? 7 : 0;
  std::string xml;
  ASSERT_EQ(qx::encodeAlarmOutV20(bytes(o), 1, &xml), 0);
  IO_OUTPUT_PORT_PARAM p;
  ASSERT_TRUE(paramFrom(xml, PARAM_TYPE_IO_OUTPUT_PORT, &p));
  tagQX_ALARM_OUT_CFG back;
  qx::alarmOutFromV20(p, &back);
  EXPECT_TRUE(sameBytes(o, back));
  std::vector<uint8_t> device(qx::kAlarmOutRecordV10, 0xAA);
  // Changed only for the legacy part: that record stores the value, while the XML reader gives the
  // 0 the record started with.
  o.iInvalid = 9;
  ASSERT_EQ(qx::encodeAlarmOutV10(bytes(o), 1, device.data(), device.size()), 0);
  qx::alarmOutFromV10(device.data(), &back);
  EXPECT_TRUE(sameBytes(o, back));

  for (int type = 0; type <= 7; ++type) {
    tagQX_RF_ALARM_CFG rf{type, 1, {}};
    ASSERT_EQ(qx::encodeRfAlarmV20(bytes(rf), 0, &xml), 0);
    RF_ALARM_PARAM rp;
    ASSERT_TRUE(paramFrom(xml, PARAM_TYPE_RF_ALARM, &rp));
    tagQX_RF_ALARM_CFG rb;
    qx::rfAlarmFromV20(rp, &rb);
    // The XML body has no name for types 5 to 7; they go out as "none" and read back as 4. The
    // legacy record keeps each of the eight numbers.
    EXPECT_EQ(rb.eType, type <= 4 ? type : 4) << type;
    EXPECT_EQ(rb.iEnable, 1);
    std::vector<uint8_t> d(qx::kRfAlarmRecordV10, 0xAA);
    ASSERT_EQ(qx::encodeRfAlarmV10(bytes(rf), 0, d.data(), d.size()), 0);
    qx::rfAlarmFromV10(d.data(), &rb);
    EXPECT_TRUE(sameBytes(rf, rb));
  }
}

TEST(PtzRoundTrip, DecoderKeepsAProtocolGivenByNumber) {
  tagQX_PTZ_DECODER d{};
  d.iDataBit = 1;
  d.iStopBit = 1;
  d.iDecoderAddress = 200;
  d.iBaudRate = 2;
  d.eParity = 1;
  d.eFlowcontrol = 2;
  d.eDecoderType = 2;
  // The comparison wants this flag back as 1 together with decoder type 2 and, further down, as 0
  // together with type 1.
  d.iSupportPELCO_C = 1;
  std::string xml;
  ASSERT_EQ(qx::encodePtzDecoderV20(bytes(d), 1, &xml), 0);
  // Type 2 travels as a number in its own element, whereas type 1 goes out as a named control
  // protocol.
  EXPECT_NE(xml.find("<decoderType>2</decoderType>"), std::string::npos) << xml;
  SERIAL_PARAM p;
  ASSERT_TRUE(paramFrom(xml, PARAM_TYPE_SERIAL, &p));
  tagQX_PTZ_DECODER back;
  qx::ptzDecoderFromV20(p, &back);
  EXPECT_TRUE(sameBytes(d, back));
  d.eDecoderType = 1;
  d.iSupportPELCO_C = 0;
  ASSERT_EQ(qx::encodePtzDecoderV20(bytes(d), 1, &xml), 0);
  ASSERT_TRUE(paramFrom(xml, PARAM_TYPE_SERIAL, &p));
  qx::ptzDecoderFromV20(p, &back);
  EXPECT_TRUE(sameBytes(d, back));
  // A data bit setting of 4 makes the encoder fail; it is put back before the legacy part, which
  // uses the same record.
  d.iDataBit = 4;
  EXPECT_EQ(qx::encodePtzDecoderV20(bytes(d), 1, &xml), -1);
  d.iDataBit = 1;

  // The two texts are set only now, for the legacy record; both XML passes ran with them empty.
  std::memset(d.cPreset, 'p', 255);
  std::memset(d.cTrack, 't', 100);
  std::vector<uint8_t> device(qx::kPtzDecoderRecordV10, 0xAA);
  ASSERT_EQ(qx::encodePtzDecoderV10(bytes(d), 1, device.data(), device.size()), 0);
  qx::ptzDecoderFromV10(device.data(), &back);
  EXPECT_TRUE(sameBytes(d, back));
}

TEST(PtzRoundTrip, PresetsAndCruise) {
  auto t = std::make_unique<tagQX_PTZ_PRESET_CFG>();
  std::memset(t.get(), 0, sizeof *t);
  t->iChannel = 1;
  t->iTotal = 3;
  // The name "invalid" marks a preset without a name: the body sent leaves the name out, and
  // reading it back has to yield "invalid" again.
  const char* names[] = {"Gate", "invalid", "Yard"};
  for (int i = 0; i < 3; ++i) {
    t->preset[i].iPresetId = 10 + i;
    std::strcpy(t->preset[i].name, names[i]);
  }
  std::string xml;
  ASSERT_EQ(qx::encodePtzPresetsV20(bytes(*t), 1, &xml), 0);
  const bodytest::Converted c = bodytest::convertBody(xml);
  ASSERT_EQ(c.rc, 1);
  // The whole list becomes one parameter, an array of three items.
  ASSERT_EQ(c.params[0].bytes.size(), 3 * sizeof(PTZ_PRESET_ITEM));
  auto back = std::make_unique<tagQX_PTZ_PRESET_CFG>();
  // The channel is filled in beforehand because it takes part in the comparison below.
  back->iChannel = 1;
  ASSERT_EQ(qx::ptzPresetsFromV20(reinterpret_cast<const PTZ_PRESET_ITEM*>(c.params[0].bytes.data()), 3, back.get()),
            0);
  EXPECT_TRUE(sameBytes(*t, *back));
  // One id out of range, here 128 in the middle entry, refuses the whole table.
  t->preset[1].iPresetId = 128;
  EXPECT_EQ(qx::encodePtzPresetsV20(bytes(*t), 1, &xml), -1);

  tagQX_PTZ_CRUISE_CFG cr{};
  cr.iChannel = 1;
  cr.iTotal = 1;
  tagQX_PTZ_CRUISE& e = cr.cruise[0];
  e.iValid = 1;
  e.iPatrolId = 2;
  std::strcpy(e.name, "Round");
  // Empty key positions are -1, not 0, in all the cruises, the unused ones included, because that
  // is how the reader leaves them.
  for (auto& c2 : cr.cruise)
    for (int32_t& p : c2.iPresetId) p = -1;
  // First, last and one position in between, with gaps, so the items must carry their position:
  // the presets are 1, 4 and 16, the speeds 40, 43 and 55.
  for (int k : {0, 3, 15}) {
    e.iPresetId[k] = k + 1;
    e.iTime[k] = 5;
    e.iSpeed[k] = 40 + k;
  }
  ASSERT_EQ(qx::encodePtzCruiseV20(bytes(cr), 1, &xml), 0);
  const bodytest::Converted cc = bodytest::convertBody(xml);
  ASSERT_EQ(cc.rc, 1) << xml;
  const size_t n = cc.params[0].bytes.size() / sizeof(PTZ_CRUISE_ITEM);
  EXPECT_EQ(n, 16u);  // every key position is sent; the empty ones as presetId -1
  // The device answers with the key positions in use.
  std::vector<PTZ_CRUISE_ITEM> items(n);
  std::memcpy(items.data(), cc.params[0].bytes.data(), n * sizeof(PTZ_CRUISE_ITEM));
  std::vector<PTZ_CRUISE_ITEM> used;
  // Dropping the empty positions leaves three items; the reader has to put -1 back in the thirteen
  // others.
  for (const auto& i : items)
    if (i.presetId != -1) used.push_back(i);
  tagQX_PTZ_CRUISE_CFG cback{};
  // The target starts all zero, so the channel and the total in the comparison come from the items
  // themselves.
  ASSERT_EQ(qx::ptzCruisesFromV20(used.data(), used.size(), &cback), 0);
  EXPECT_TRUE(sameBytes(cr, cback));
}

TEST(PtzTables, CruiseReplyLimitsKeepTheEarlierTable) {
  auto item = [](int patrol, int enable, int key, int preset) {
    PTZ_CRUISE_ITEM i{};
    i.channelId = 1;
    i.patrolId = patrol;
    i.enable = uint32_t(enable);
    i.keyPosId = key;
    i.presetId = preset;
    i.speed = 10;
    i.dwellTime = 3;
    return i;
  };
  // A table with recognisable content, against which the refused replies below are compared.
  tagQX_PTZ_CRUISE_CFG before{};
  before.iTotal = 1;
  before.cruise[0].iPatrolId = 4;
  // Two items of cruise 1 fill one entry.
  std::vector<PTZ_CRUISE_ITEM> two = {item(1, 1, 0, 7), item(1, 1, 3, 9)};
  tagQX_PTZ_CRUISE_CFG t = before;
  ASSERT_EQ(qx::ptzCruisesFromV20(two.data(), two.size(), &t), 0);
  EXPECT_EQ(t.iTotal, 1);
  // Each item lands at its key position, 0 and 3, and the position between them reads as empty.
  EXPECT_EQ(t.cruise[0].iPresetId[0], 7);
  EXPECT_EQ(t.cruise[0].iPresetId[3], 9);
  EXPECT_EQ(t.cruise[0].iPresetId[1], -1);
  // Disabled cruises are never found again, so seven of them would need a seventh entry.
  std::vector<PTZ_CRUISE_ITEM> seven;
  // The patrol ids run from 0 to 5 and then 0 again. None is the id 6 refused below, so it is the
  // number of entries that makes this fail.
  for (int i = 0; i < 7; ++i) seven.push_back(item(i % 6, 0, 0, -1));
  t = before;
  EXPECT_EQ(qx::ptzCruisesFromV20(seven.data(), seven.size(), &t), -1);
  EXPECT_TRUE(sameBytes(t, before));
  // An enabled item has to name a preset; -1 is refused.
  std::vector<PTZ_CRUISE_ITEM> badPreset = {item(1, 1, 0, -1)};
  EXPECT_EQ(qx::ptzCruisesFromV20(badPreset.data(), 1, &t), -1);
  std::vector<PTZ_CRUISE_ITEM> badPatrol = {item(6, 1, 0, 1)};
  EXPECT_EQ(qx::ptzCruisesFromV20(badPatrol.data(), 1, &t), -1);
  // Checked once after both refusals, since either one could have changed the table.
  EXPECT_TRUE(sameBytes(t, before));

  auto presets = std::make_unique<tagQX_PTZ_PRESET_CFG>();
  // A reply of 129 presets is refused, whereas no items at all, even with a null pointer, is a
  // valid empty table.
  std::vector<PTZ_PRESET_ITEM> many(129);
  EXPECT_EQ(qx::ptzPresetsFromV20(many.data(), many.size(), presets.get()), -1);
  ASSERT_EQ(qx::ptzPresetsFromV20(nullptr, 0, presets.get()), 0);
  EXPECT_EQ(presets->iTotal, 0);
}

// The bodies in the form devices are sent them.
TEST(PtzForms, BodiesSent) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n";
  std::string xml;
  PTZ_CONTROL_PARAM patrol{2, PTZ_CMD_PATROL_START, 5, 3, 0};
  // The channel comes from the command record, here 2; the 63 passed as argument does not show up
  // in the body. The legacy form below likewise carries the record's channel 1.
  ASSERT_EQ(qx::encodePtzCommandV20(bytes(patrol), 63, &xml), 0);
  EXPECT_EQ(xml, head + "<PtzControl version=\"1.1\">\n<channelId>2</channelId>\n<speed>5</speed>\n"
                        "<command>startPatrol</command>\n<patrolId>3</patrolId>\n</PtzControl>\n</body>\n");
  std::vector<uint8_t> device(qx::kPtzCommandRecordV10, 0xAA);
  // Starting a patrol exists only as XML; the legacy encoder refuses it.
  EXPECT_EQ(qx::encodePtzCommandV10(bytes(patrol), 63, device.data(), device.size()), -1);
  // Command number 15 is refused in both forms.
  PTZ_CONTROL_PARAM store{2, 15, 5, 0, 0};
  EXPECT_EQ(qx::encodePtzCommandV10(bytes(store), 63, device.data(), device.size()), -1);
  EXPECT_EQ(qx::encodePtzCommandV20(bytes(store), 63, &xml), -1);
  PTZ_CONTROL_PARAM up{1, PTZ_CMD_UP, 7, 0, 0};
  // The legacy form is four words: channel, speed, the device's command code and a last word that
  // must be written as zero over the 0xAA fill.
  ASSERT_EQ(qx::encodePtzCommandV10(bytes(up), 63, device.data(), device.size()), 0);
  EXPECT_EQ(qx::getLE32(device.data()), 1u);
  EXPECT_EQ(qx::getLE32(device.data() + 4), 7u);
  EXPECT_EQ(qx::getLE32(device.data() + 8), 3u);
  EXPECT_EQ(qx::getLE32(device.data() + 12), 0u);

  auto t = std::make_unique<tagQX_PTZ_PRESET_CFG>();
  std::memset(t.get(), 0, sizeof *t);
  t->iChannel = 1;
  t->iTotal = 1;
  // The name is "invalid", so the expected body has no name element.
  t->preset[0] = {16, 5, "invalid"};
  ASSERT_EQ(qx::encodePtzPresetsV20(bytes(*t), 1, &xml), 0);
  EXPECT_EQ(xml, head + "<PtzPreset version=\"1.1\">\n<channelId>1</channelId>\n<presetList>\n<preset>\n"
                        "<id>5</id>\n<command>toPos</command>\n</preset>\n</presetList>\n</PtzPreset>\n</body>\n");

  tagQX_PTZ_CRUISE_CFG cr{};
  // A disabled cruise is sent with just its patrol id and the enable flag, without key positions.
  // It goes out although the total is left at 0.
  cr.cruise[0].iValid = 0;
  cr.cruise[0].iPatrolId = 4;
  ASSERT_EQ(qx::encodePtzCruiseV20(bytes(cr), 0, &xml), 0);
  EXPECT_EQ(xml, head + "<PtzCruise version=\"1.1\">\n<channelId>0</channelId>\n<cruiseList>\n<cruise>\n"
                        "<patrolId>4</patrolId>\n<enable>0</enable>\n</cruise>\n</cruiseList>\n</PtzCruise>\n"
                        "</body>\n");

  tagQX_PTZ_DECODER d{};
  // A baud rate of -1 goes out as 9600.
  d.iBaudRate = -1;
  d.eDecoderType = 1;
  // The record has no channel of its own, so the argument 3 becomes the channelId.
  ASSERT_EQ(qx::encodePtzDecoderV20(bytes(d), 3, &xml), 0);
  EXPECT_EQ(xml, head + "<Serial version=\"1.1\">\n<channelId>3</channelId>\n<baudRate>9600</baudRate>\n"
                        "<dataBit>CS8</dataBit>\n<stopBit>1</stopBit>\n<parity>none</parity>\n"
                        "<flowControl>none</flowControl>\n<controlProtocol>PELCO_P</controlProtocol>\n"
                        "<controlAddress>0</controlAddress>\n</Serial>\n</body>\n");
}

TEST(AlarmForms, BodiesSent) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n";
  tagQX_VILOST_CFG v{};
  v.alarmOut.iType = 4;
  // The outputs are sent as a list of flags that ends at the last one set: output 1 alone gives
  // "0,1".
  v.alarmOut.bAlarmout[1] = true;
  // Equal neighbouring hours fold into one block with an inclusive end hour, so each day gives two
  // blocks, 0 to 11 enabled and 12 to 23 disabled.
  for (auto& day : v.iTimeTable)
    for (int h = 0; h < 24; ++h) day[h] = h < 12 ? 2 : 0;
  std::string xml;
  ASSERT_EQ(qx::encodeVideoLossV20(bytes(v), 1, &xml), 0);
  std::string blocks;
  // Row 0 of the time table is Sunday, and the blocks must follow in this order for the exact
  // comparison.
  const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  for (const char* d : days)
    blocks += std::string("<timeBlock>\n<enable>1</enable>\n<weekDay>") + d +
              "</weekDay>\n<beginHour>0</beginHour>\n<endHour>11</endHour>\n</timeBlock>\n"
              "<timeBlock>\n<enable>0</enable>\n<weekDay>" + d +
              "</weekDay>\n<beginHour>12</beginHour>\n<endHour>23</endHour>\n</timeBlock>\n";
  EXPECT_EQ(xml, head + "<VideoLost version=\"1.1\">\n<channelId>1</channelId>\n<enable>0</enable>\n"
                        "<timeBlockList>\n" + blocks + "</timeBlockList>\n<handleException>\n"
                        "<handleType>push</handleType>\n<relAlarmOut>0,1</relAlarmOut>\n</handleException>\n"
                        "</VideoLost>\n</body>\n");

  tagQX_RF_ALARM_CFG rf{7, 1, {}};
  ASSERT_EQ(qx::encodeRfAlarmV20(bytes(rf), 0, &xml), 0);
  EXPECT_EQ(xml, head + "<RfAlarm version=\"1.1\">\n<enable>1</enable>\n<type>none</type>\n</RfAlarm>\n</body>\n");
}

}  // namespace

namespace {

// Returns Failure because an unbound command ends in Success; the result alone then tells whether
// the bound case was reached.
qx::ReplyEnd imageCaseStandIn(qx::ReplyContext&) { return qx::ReplyEnd::Failure; }

// The legacy channel record answers image reads too; their area binds its case here.
TEST(ChannelRecordReply, OtherCommandsReachTheCaseBoundForThem) {
  // Message 54 of generation 1 answers several commands, so the case looks at the request's
  // command to decide what to do.
  const qx::ReplyCaseFn channelCase = qx::replyCase(1, 54);
  ASSERT_NE(channelCase, nullptr);
  std::vector<uint8_t> data(64, 0);
  SESSION_BUF request{};
  request.qxCmd = 2033;  // a number no area converts
  request.capacity = data.size();
  request.length = 24;
  request.data = data.data();
  qx::ReplyContext ctx;
  ctx.request = &request;
  EXPECT_EQ(channelCase(ctx), qx::ReplyEnd::Success);  // nothing bound: done without data
  // Binding returns the case that was bound before, here none.
  EXPECT_EQ(qx::bindChannelRecordCaseV10(2033, imageCaseStandIn), nullptr);
  EXPECT_EQ(channelCase(ctx), qx::ReplyEnd::Failure);
  // Binding null removes the case. This also cleans up, since the binding would otherwise outlast
  // the test.
  EXPECT_EQ(qx::bindChannelRecordCaseV10(2033, nullptr), &imageCaseStandIn);
  EXPECT_EQ(channelCase(ctx), qx::ReplyEnd::Success);
  // A short record for an alarm read is a failed command.
  request.qxCmd = E_QX_CMD_GET_VIDEO_LOSS;
  // Far shorter than the channel record, whose hide alarm block alone starts at 7864, so the read
  // must fail rather than go past the body.
  std::vector<uint8_t> body(100, 0);
  ctx.body = body.data();
  ctx.bodyLen = body.size();
  EXPECT_EQ(channelCase(ctx), qx::ReplyEnd::Failure);
}

}  // namespace
