// Encoding and recording commands: the record conversions of both
// generations, the profile table's order, the schedule sent as time blocks,
// and the reply frame refusing a configuration read that brings no record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Body/BodySplitter.h"
#include "Body/EncodingBodies.h"
#include "Body/SystemParams.h"
#include "Protocol/CommandTable.h"
#include "Protocol/QxCommand.h"
#include "QXConfigRecords.h"
#include "Session/EncodingCommands.h"
#include "Session/QXResponsedProc.h"
#include "Session/ResolutionTable.h"
#include "SessionTestSupport.h"
#include "simulator/DeviceSimulator.h"
#include "util/ByteOrder.h"

namespace {

using qxsim::Bytes;
constexpr uint32_t kHandle = 0x02FFFFFFu;

// A slot as raw memory with a 24-byte data header: the input length is at offset 8, the result
// length at 16, and the result follows the input. Without input the result starts at byte 24.
struct Slot {
  // buf.data points into mem. Returning a Slot by value keeps the pointer good, because moving a
  // vector hands over its heap block; a copy would still point at the other slot's memory.
  std::vector<uint8_t> mem;
  SESSION_BUF buf{};
  uint64_t outSize() const { return qx::getLE64(buf.data + 16); }
  const uint8_t* result() const { return buf.data + 24 + qx::getLE64(buf.data + 8); }
};

Slot request(uint32_t cmd) {
  Slot s;
  // Zeroed memory sets both lengths in the data header to 0, so a result length other than 0 must
  // come from handling the reply.
  s.mem.assign(40020 + 25352, 0);
  s.buf.handle = kHandle;
  s.buf.qxCmd = cmd;
  s.buf.step = 0;
  s.buf.capacity = s.mem.size();
  s.buf.data = s.mem.data();
  s.buf.length = 24;
  return s;
}

Slot reply(const Bytes& message) {
  Slot s;
  s.mem.assign(24 + message.size(), 0);
  s.buf.handle = kHandle;
  s.buf.capacity = s.buf.length = s.mem.size();
  s.buf.data = s.mem.data();
  // The whole message, network header included, is the slot's input, hence its size at offset 8
  // and its bytes from 24 on.
  qx::putLE64(s.buf.data + 8, message.size());
  std::memcpy(s.buf.data + 24, message.data(), message.size());
  return s;
}

// Builds a generation-2 reply whose body holds binary records, not XML: cgi_body_x2s converts the
// text first. An empty text gives a header without a body, which is how the tests make an answer
// that lacks its record.
Bytes v20Reply(uint32_t msgId, const std::string& xml) {
  std::vector<uint8_t> records(PARAM_LIST_MAX_BYTES);
  PARAM_BUF buf{records.size(), 0, records.data()};
  PARAM_DESC descs[PARAM_DESC_MAX] = {};
  PARAM_BUF text{0, xml.size(), reinterpret_cast<uint8_t*>(const_cast<char*>(xml.data()))};
  if (!xml.empty()) {
    // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns a
    // value.
    EXPECT_GE(cgi_body_x2s(nullptr, 0, descs, PARAM_DESC_MAX, &buf, text), 0);
  }
  // The buffer was sized for the largest list; cutting it to the used bytes makes its size the
  // body length written into the header.
  records.resize(buf.used);
  Bytes m(24, 0);
  const uint32_t words[6] = {QX_NET_MSG_MAGIC, msgId, uint32_t(records.size()), kHandle, 200, 0};
  for (int i = 0; i < 6; ++i) qx::putLE32(m.data() + 4 * i, words[i]);
  m.insert(m.end(), records.begin(), records.end());
  return m;
}

class EncodingCommandsTest : public ::testing::Test {
 protected:
  EncodingCommandsTest() : queue(commands, clock) { queue.setRunningForTest(true); }

  // Runs a reply through the frame; the request's result.
  uint32_t run(Slot& req, int generation, const Bytes& message) {
    // Tests switch generation on the same queue, so the version is set for each run to match the
    // layout of the message.
    queue.QXSessionSetNetVersion(generation);
    Slot rsp = reply(message);
    uint32_t state = 0;
    // A return of 0 and a finished slot are expected for failed commands too; whether the command
    // worked is in req.buf.result.
    EXPECT_EQ(QXResponsedProc(&queue, &req.buf, &rsp.buf, &state), 0);
    EXPECT_EQ(state, SESSION_SLOT_FINISHED);
    return req.buf.result;
  }

  template <typename T>
  T resultOf(const Slot& s) {
    T t;
    EXPECT_EQ(s.outSize(), sizeof t);
    std::memcpy(&t, s.result(), sizeof t);
    return t;
  }

  FakeClock clock;
  FakeCommands commands;
  // Built from the two members above, so it has to stay below them: members are constructed in the
  // order of declaration and destroyed in reverse.
  QXSessionQueue queue;
};

// Every configuration read of either table: a done answer without the
// record must not pass for success with no data.
TEST_F(EncodingCommandsTest, NoConfigurationReadSucceedsWithoutItsRecord) {
  int reads = 0;
  for (int generation : {1, 2}) {
    for (const SESSION_CMD_ENTRY& row : qx::sessionCmdTable(generation)) {
      const bool read = row.builder == QxBuilder::GetConfigContinueV10 || row.builder == QxBuilder::GetConfigContinueV20;
      if (!read || row.msgId == 0 || row.qxCmd == E_QX_CMD_HEARTBEAT) continue;
      SCOPED_TRACE(std::to_string(generation) + ": " + std::to_string(row.qxCmd));
      ++reads;
      Slot req = request(row.qxCmd);
      // Both forms are a 200 answer with an empty body.
      const Bytes message = generation == 2 ? v20Reply(row.msgId, "")
                                            : qxsim::frameV10(row.msgId, kHandle, 200);
      // An answer without the record either fails or, where the area reads
      // such an answer as defaults, delivers a record: never success and no data.
      const uint32_t result = run(req, generation, message);
      if (result == E_QX_SESSION_OK)
        EXPECT_GT(req.outSize(), 0u);
      else
        EXPECT_EQ(result, E_QX_SESSION_FAILED);
    }
  }
  EXPECT_GT(reads, 60);
  // A write that the device acknowledges without data still succeeds.
  Slot set = request(E_QX_CMD_SET_RECORD_GENERAL_CFG);
  EXPECT_EQ(run(set, 1, qxsim::frameV10(57, kHandle, 200)), E_QX_SESSION_OK);
}

TEST_F(EncodingCommandsTest, EncodingConversionsOfBothGenerations) {
  // Four bytes stand before the record in a legacy reply; d is where the record's own offsets
  // begin.
  Bytes legacy(4 + qx::kEncRecordV10, 0);
  uint8_t* d = legacy.data() + 4;
  // Pairs of offset and value. The streams repeat one layout 28 bytes apart: audio, resolution,
  // type, frame rate and bit rate are at 12, 16, 20, 28 and 36 for the main stream and at 40, 44,
  // 48, 56 and 64 for the sub stream.
  const uint32_t words[][2] = {{0, 3},  {4, 1},  {8, 0xFFFFFFFEu}, {12, 1}, {16, 13}, {20, 1},
                               {28, 25}, {36, 4096}, {40, 0},       {44, 7}, {48, 2}, {56, 15}, {64, 512}};
  for (const auto& w : words) qx::putLE32(d + w[0], w[1]);
  Slot req = request(E_QX_CMD_GET_ENC_CFG);
  ASSERT_EQ(run(req, 1, qxsim::frameV10(58, kHandle, 200, legacy)), E_QX_SESSION_OK);
  auto r = resultOf<tagQX_CHN_ENC_INFO>(req);
  EXPECT_TRUE(r.bNoTrans);
  EXPECT_TRUE(r.bRestartWhenResChanged);
  EXPECT_EQ(r.lStreamTypes, -2);
  EXPECT_TRUE(r.mainstream.bAudio);
  EXPECT_EQ(r.mainstream.eResolution, 13);
  EXPECT_EQ(r.mainstream.eEncType, 1);
  EXPECT_EQ(r.mainstream.lFrameRate, 25);
  EXPECT_EQ(r.mainstream.lBitRate, 4096);
  EXPECT_EQ(r.substream.eResolution, 7);
  EXPECT_EQ(r.substream.eEncType, 2);
  EXPECT_EQ(r.substream.lFrameRate, 15);
  EXPECT_EQ(r.substream.lBitRate, 512);
  // The resolution is delivered as a code and the width stays 0, also in the XML case below, where
  // the reply does name 1920.
  EXPECT_EQ(r.mainstream.iWidth, 0);

  // Written back: the same words, channel first, nothing else.
  Bytes back(qx::kEncRecordV10, 0xEE);
  ASSERT_EQ(qx::encodeEncodingV10(reinterpret_cast<const uint8_t*>(&r), 3, back.data(), back.size()), 0);
  EXPECT_EQ(back, Bytes(d, d + qx::kEncRecordV10));

  // A legacy answer one byte short fails.
  Slot shortReq = request(E_QX_CMD_GET_ENC_CFG);
  legacy.pop_back();
  EXPECT_EQ(run(shortReq, 1, qxsim::frameV10(58, kHandle, 200, legacy)), E_QX_SESSION_FAILED);

  Slot x = request(E_QX_CMD_GET_ENC_CFG);
  ASSERT_EQ(run(x, 2,
                v20Reply(56, "<body><Compression><channelId>1</channelId><isNoTranslateFrame>0</isNoTranslateFrame>"
                             "<mainStream><audio>1</audio><width>1920</width><height>1080</height>"
                             "<encoderType>cbr</encoderType><frame>30</frame><bitRate>6144</bitRate>"
                             "<encoderProfile>main</encoderProfile></mainStream><subStream><width>640</width>"
                             "<height>360</height><encoderType>vbr</encoderType></subStream></Compression></body>")),
            E_QX_SESSION_OK);
  auto v = resultOf<tagQX_CHN_ENC_INFO>(x);
  EXPECT_FALSE(v.bNoTrans);
  EXPECT_TRUE(v.bRestartWhenResChanged);
  EXPECT_EQ(v.mainstream.eEncType, 1);  // constant bit rate survives the read
  EXPECT_EQ(v.substream.eEncType, 0);
  uint32_t code = 0;
  // The expected code is looked up, so the test does not depend on its number.
  QXWidthHeightToReso(1920, 1080, &code);
  EXPECT_EQ(v.mainstream.eResolution, int(code));
  EXPECT_EQ(v.mainstream.lFrameRate, 30);
  EXPECT_EQ(v.mainstream.lBitRate, 6144);
  EXPECT_EQ(v.mainstream.eEncProfile, 3);
  EXPECT_EQ(v.mainstream.iWidth, 0);

  // The XML write: the profile only when not 0, "default" for unknown codes.
  tagQX_CHN_ENC_INFO w{};
  w.mainstream.eResolution = 99;
  w.mainstream.eEncProfile = 7;
  std::string text;
  ASSERT_EQ(qx::encodeEncodingV20(reinterpret_cast<const uint8_t*>(&w), 4, &text), 0);
  EXPECT_NE(text.find("<resolutionName>E_QX_RESO_BUTT</resolutionName>"), std::string::npos);
  EXPECT_NE(text.find("<encoderProfile>default</encoderProfile>"), std::string::npos);
  // The search starts at the sub stream, whose profile is 0, so that the main stream's element is
  // not found instead.
  EXPECT_EQ(text.find("<encoderProfile>", text.find("<subStream>")), std::string::npos);
  EXPECT_EQ(text.find("isNoTranslateFrame"), std::string::npos);
}

TEST_F(EncodingCommandsTest, RecordGeneralConversionsNeverNameAChannel) {
  Bytes legacy(4 + qx::kRecordGeneralV10, 0);
  // Offsets here include the four leading bytes: 8, 12, 16 and 20 are 4, 8, 12 and 16 within the
  // record, whose first word stays 0.
  qx::putLE32(legacy.data() + 8, 1);
  qx::putLE32(legacy.data() + 12, 30);
  qx::putLE32(legacy.data() + 16, 1);
  qx::putLE32(legacy.data() + 20, 60);
  Slot req = request(E_QX_CMD_GET_RECORD_GENERAL_CFG);
  ASSERT_EQ(run(req, 1, qxsim::frameV10(56, kHandle, 200, legacy)), E_QX_SESSION_OK);
  auto r = resultOf<tagQX_RECORD_GENERAL_CFG>(req);
  EXPECT_TRUE(r.bOverWrite);
  EXPECT_EQ(r.iPostRecordTime, 30);
  EXPECT_TRUE(r.bPreRecord);
  EXPECT_EQ(r.iPackageTime, 60);
  Bytes back(qx::kRecordGeneralV10, 0xEE);
  // Channel 5 is passed on purpose: the output must equal the received record, whose first word is
  // 0, so the channel may not appear in it.
  ASSERT_EQ(qx::encodeRecordGeneralV10(reinterpret_cast<const uint8_t*>(&r), 5, back.data(), back.size()), 0);
  EXPECT_EQ(back, Bytes(legacy.begin() + 4, legacy.end()));

  Slot x = request(E_QX_CMD_GET_RECORD_GENERAL_CFG);
  ASSERT_EQ(run(x, 2,
                v20Reply(54, "<body><RecordCfg><channelId>2</channelId><cycle>0</cycle><recordDelayTime>10"
                             "</recordDelayTime><preRecordTime>5</preRecordTime><packageTime>45</packageTime>"
                             "</RecordCfg></body>")),
            E_QX_SESSION_OK);
  auto v = resultOf<tagQX_RECORD_GENERAL_CFG>(x);
  EXPECT_FALSE(v.bOverWrite);
  EXPECT_EQ(v.iPostRecordTime, 10);
  // The record has a flag where the XML has a time: 5 becomes true, and writing it back gives 1 in
  // the text below.
  EXPECT_TRUE(v.bPreRecord);
  EXPECT_EQ(v.iPackageTime, 45);
  std::string text;
  ASSERT_EQ(qx::encodeRecordGeneralV20(reinterpret_cast<const uint8_t*>(&v), 2, &text), 0);
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<RecordCfg version=\"1.1\">\n<cycle>0</cycle>\n"
            "<recordDelayTime>10</recordDelayTime>\n<preRecordTime>1</preRecordTime>\n<packageTime>45</packageTime>\n"
            "</RecordCfg>\n</body>\n");
}

// Gives all 7 x 24 hours one value. An hour equal to iInvalid, 32768, goes out as alarm type none
// in the tests below.
tagQX_RECORD_SCHEDULE_CFG schedule(int fill) {
  tagQX_RECORD_SCHEDULE_CFG s{};
  s.bEnable = true;
  s.iInvalid = 32768;
  for (auto& day : s.iTimeTable)
    for (int& h : day) h = fill;
  return s;
}

std::string scheduleText(const tagQX_RECORD_SCHEDULE_CFG& s) {
  std::string text;
  EXPECT_EQ(qx::encodeRecordScheduleV20(reinterpret_cast<const uint8_t*>(&s), 1, &text), 0);
  return text;
}

// Both hours are inclusive: 8 to 17 covers ten hours, and a single hour has the same number twice.
std::string block(const char* day, int from, int to) {
  return std::string("<timeBlock>\n<enable>1</enable>\n<weekDay>") + day + "</weekDay>\n<beginHour>" +
         std::to_string(from) + "</beginHour>\n<endHour>" + std::to_string(to) + "</endHour>\n</timeBlock>\n";
}

TEST_F(EncodingCommandsTest, ScheduleGoesOutAsTimeBlocksPerAlarmType) {
  auto s = schedule(32768);
  // Day 0 is Sunday, so this is Monday. Value 1 goes out as MD, and its ten hours cut the rest of
  // Monday into two blocks, 0 to 7 and 18 to 23.
  for (int h = 8; h <= 17; ++h) s.iTimeTable[1][h] = 1;
  std::string want =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<Record version=\"1.1\">\n<channelId>1</channelId>\n"
      "<enable>1</enable>\n<ScheduleList>\n<Schedule>\n<alarmType>MD</alarmType>\n<timeBlockList>\n" +
      block("Monday", 8, 17) + "</timeBlockList>\n</Schedule>\n<Schedule>\n<alarmType>none</alarmType>\n<timeBlockList>\n" +
      block("Sunday", 0, 23) + block("Monday", 0, 7) + block("Monday", 18, 23) + block("Tuesday", 0, 23) +
      block("Wednesday", 0, 23) + block("Thursday", 0, 23) + block("Friday", 0, 23) + block("Saturday", 0, 23) +
      "</timeBlockList>\n</Schedule>\n</ScheduleList>\n</Record>\n</body>\n";
  EXPECT_EQ(scheduleText(s), want);

  // The cases sit at the ends of the day and at a gap. A run that reaches hour 23 has no later
  // hour to close it and must still be written; hours 1, 2 and 5 give the blocks 1 to 2 and 5 to
  // 5.
  struct Case {
    const char* name;
    std::vector<int> hours;  // Sunday's hours holding 4, the rest 32768
    std::vector<std::pair<int, int>> blocks;
  } cases[] = {
      {"22 and 23", {22, 23}, {{22, 23}}},
      {"23 alone", {23}, {{23, 23}}},
      {"0 alone", {0}, {{0, 0}}},
      {"two runs", {1, 2, 5}, {{1, 2}, {5, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = schedule(32768);
    for (int h : c.hours) t.iTimeTable[0][h] = 4;
    const std::string text = scheduleText(t);
    std::string io;
    for (auto [from, to] : c.blocks) io += block("Sunday", from, to);
    // The text looked for runs from the opening to the closing tag of the list, so an extra or
    // split block under IO fails too.
    EXPECT_NE(text.find("<alarmType>IO</alarmType>\n<timeBlockList>\n" + io + "</timeBlockList>"), std::string::npos)
        << text;
  }
}

// A value no alarm type names keeps its alarm bits instead of dropping out.
TEST_F(EncodingCommandsTest, ScheduleHoursWithUnlistedValuesAreNotDropped) {
  // These results fit keeping the low three bits: 9 is 8 + 1 and gives 1, -1 gives 7, and 6 stays
  // 6. When none of them is set, as in 8, the hour becomes 32768, but a plain 0 stays 0.
  EXPECT_EQ(qx::scheduleHourType(9, 32768), 1);
  EXPECT_EQ(qx::scheduleHourType(8, 32768), 32768);
  // An hour equal to the schedule's own invalid value becomes 32768, although the low bits of
  // 65535 alone would give 7.
  EXPECT_EQ(qx::scheduleHourType(65535, 65535), 32768);
  EXPECT_EQ(qx::scheduleHourType(-1, 32768), 7);
  EXPECT_EQ(qx::scheduleHourType(0, 32768), 0);
  EXPECT_EQ(qx::scheduleHourType(6, 32768), 6);
  auto s = schedule(0);
  s.iTimeTable[3][4] = 9;
  const std::string text = scheduleText(s);
  EXPECT_NE(text.find("<alarmType>MD</alarmType>\n<timeBlockList>\n" + block("Wednesday", 4, 4)), std::string::npos)
      << text;
  // Read back, every hour is where it was sent.
  Slot x = request(E_QX_CMD_GET_RECORD_SCHEDULE);
  ASSERT_EQ(run(x, 2, v20Reply(81, text)), E_QX_SESSION_OK);
  auto r = resultOf<tagQX_RECORD_SCHEDULE_CFG>(x);
  EXPECT_EQ(r.iInvalid, 32768);
  // The 9 returns as 1 because the text carried an alarm type and not the number. The other hours
  // were sent as 0 and must come back as 0, not as the invalid value.
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) ASSERT_EQ(r.iTimeTable[d][h], d == 3 && h == 4 ? 1 : 0) << d << " " << h;
}

TEST_F(EncodingCommandsTest, LegacyScheduleKeepsTheDevicesInvalidValue) {
  Bytes legacy(4 + 1356, 0);
  uint8_t* d = legacy.data() + 4;
  qx::putLE32(d + 4, 1);
  qx::putLE32(d + 8, 65535);
  // Hours lie 8 bytes apart and days 192, starting at 16. The last word is at 16 + 192 * 6 + 8 *
  // 23 = 1352, so the record ends at 1356. Each hour has its own number, 623 for day 6, hour 23,
  // so a mixed-up index shows.
  for (int day = 0; day < 7; ++day)
    for (int h = 0; h < 24; ++h) qx::putLE32(d + 16 + 192 * day + 8 * h, uint32_t(day * 100 + h));
  Slot req = request(E_QX_CMD_GET_RECORD_SCHEDULE);
  ASSERT_EQ(run(req, 1, qxsim::frameV10(94, kHandle, 200, legacy)), E_QX_SESSION_OK);
  auto r = std::make_unique<tagQX_RECORD_SCHEDULE_CFG>(resultOf<tagQX_RECORD_SCHEDULE_CFG>(req));
  EXPECT_TRUE(r->bEnable);
  EXPECT_EQ(r->iInvalid, 65535);
  EXPECT_EQ(r->iTimeTable[6][23], 623);
  Bytes back(1356, 0xEE);
  ASSERT_EQ(qx::encodeRecordScheduleV10(reinterpret_cast<const uint8_t*>(r.get()), 0, back.data(), back.size()), 0);
  EXPECT_EQ(back, Bytes(d, d + 1356));
  Slot shortReq = request(E_QX_CMD_GET_RECORD_SCHEDULE);
  // 4 + 1356 - 1, one byte short of a full reply.
  legacy.resize(1359);
  EXPECT_EQ(run(shortReq, 1, qxsim::frameV10(94, kHandle, 200, legacy)), E_QX_SESSION_FAILED);
}

// One legacy profile entry: channel bits and the two resolution codes.
Bytes legacyEntry(uint32_t bits, uint32_t mainCode, uint32_t subCode) {
  Bytes e(420, 0);
  qx::putLE32(e.data(), bits);
  qx::putLE32(e.data() + 4, mainCode);
  // Offsets 40 and 48 are read back below as the main stream's default frame rate, 25, and the
  // first of its listed frame rates, 30.
  qx::putLE32(e.data() + 40, 25);
  qx::putLE32(e.data() + 48, 30);
  qx::putLE32(e.data() + 212, subCode);
  return e;
}

STREAM_INFO streamInfo(int bits, int mw, int mh, int sw, int sh) {
  STREAM_INFO si{};
  si.channelBits = bits;
  si.mainStream.resolution.width = mw;
  si.mainStream.resolution.height = mh;
  si.subStream.resolution.width = sw;
  si.subStream.resolution.height = sh;
  return si;
}

TEST_F(EncodingCommandsTest, ProfileTableOrderAndLimits) {
  // Main 1920 x 1080 with subs 640 x 360, 704 x 576, then 640 x 360 again.
  std::vector<STREAM_INFO> infos = {streamInfo(1, 1920, 1080, 640, 360), streamInfo(2, 1920, 1080, 704, 576),
                                    streamInfo(4, 1920, 1080, 640, 360), streamInfo(8, 2560, 1440, 640, 360)};
  auto t = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  ASSERT_TRUE(qx::encProfileTableFromV20(reinterpret_cast<const uint8_t*>(infos.data()),
                                         infos.size() * sizeof(STREAM_INFO), t.get()));
  // The larger main resolution comes first, and among equal mains the larger sub: 2560 x 1440 has
  // bits 8, 704 x 576 has bits 2, and the two entries with 640 x 360 keep their order of arrival.
  ASSERT_EQ(t->profileNum, 4);
  EXPECT_EQ(t->profile[0].iChnBits, 8);
  EXPECT_EQ(t->profile[1].iChnBits, 2);
  EXPECT_EQ(t->profile[2].iChnBits, 1);
  EXPECT_EQ(t->profile[3].iChnBits, 4);  // equal to the first: after it
  EXPECT_FALSE(qx::encProfileTableFromV20(reinterpret_cast<const uint8_t*>(infos.data()), 627, t.get()));

  // Legacy: the second entry has no channel bits and ends the list.
  Bytes list;
  for (const Bytes& e : {legacyEntry(1, 13, 7), legacyEntry(0, 13, 7), legacyEntry(2, 13, 7)})
    list.insert(list.end(), e.begin(), e.end());
  ASSERT_TRUE(qx::encProfileTableFromV10(list.data(), list.size(), 0, t.get()));
  // The third entry has channel bits but stands behind the one that ends the list, so it is not
  // counted.
  EXPECT_EQ(t->profileNum, 1);
  EXPECT_EQ(t->profile[0].mainstream.eResolution, 13);
  EXPECT_EQ(t->profile[0].mainstream.lDefFrameRate, 25);
  EXPECT_EQ(t->profile[0].mainstream.lFrameRate[0], 30);
  // 1259 bytes is no multiple of the 420-byte entry; the list is refused as a whole and not cut to
  // two entries.
  EXPECT_FALSE(qx::encProfileTableFromV10(list.data(), list.size() - 1, 0, t.get()));
  // 65 entries are refused outright, although the first has no channel bits, while the 40 entries
  // below are accepted and cut to 32.
  Bytes many(65 * 420, 0);
  EXPECT_FALSE(qx::encProfileTableFromV10(many.data(), many.size(), 0, t.get()));
  Bytes forty;
  for (int i = 0; i < 40; ++i) {
    // i % 31 keeps the shift between 0 and 30, so each entry has a channel bit and none ends the
    // list before the limit of 32 is reached.
    Bytes e = legacyEntry(1u << (i % 31), 13, 7);
    forty.insert(forty.end(), e.begin(), e.end());
  }
  ASSERT_TRUE(qx::encProfileTableFromV10(forty.data(), forty.size(), 0, t.get()));
  EXPECT_EQ(t->profileNum, 32);

  // Through the frame: the table is the command's record.
  Bytes body(4, 0);
  body.insert(body.end(), list.begin(), list.end());
  Slot req = request(E_QX_CMD_GET_ENC_TABLE);
  ASSERT_EQ(run(req, 1, qxsim::frameV10(154, kHandle, 200, body)), E_QX_SESSION_OK);
  EXPECT_EQ(req.outSize(), sizeof(tagQX_ENC_PROFILE_TABLE));
}

}  // namespace
