// Encoding and recording elements: the Compression reader and writer, the
// general recording settings and the weekly schedule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Body/EncodingBodies.h"
#include "Body/tests/BodyTestUtil.h"
#include "Protocol/XmlPrinter.h"

namespace {

using bodytest::convertOne;

// Converts one element and returns its record. rc is 1 for a single good record, the splitter's
// own result when there is none, and -9 when a record came out with the wrong type or size, so
// that case is not mistaken for a refusal. Unless rc is 1 the returned struct is all zeros.
COMPRESSION_PARAM compression(const std::string& xml, int* rc) {
  auto c = convertOne(xml);
  *rc = c.rc;
  COMPRESSION_PARAM r{};
  // Type and size are tested before the copy because memcpy takes sizeof r bytes whatever the
  // vector holds.
  if (c.rc == 1 && c.params[0].type == PARAM_TYPE_COMPRESSION && c.params[0].bytes.size() == sizeof r)
    std::memcpy(&r, c.params[0].bytes.data(), sizeof r);
  else if (c.rc == 1)
    *rc = -9;
  return r;
}

// Works as compression does, for RECORD_PARAM. A refused element gives a zeroed record, so callers
// look at rc before the fields, and some look at rc alone.
RECORD_PARAM record(const std::string& xml, int* rc) {
  auto c = convertOne(xml);
  *rc = c.rc;
  RECORD_PARAM r{};
  if (c.rc == 1 && c.params[0].type == PARAM_TYPE_RECORD && c.params[0].bytes.size() == sizeof r)
    std::memcpy(&r, c.params[0].bytes.data(), sizeof r);
  else if (c.rc == 1)
    *rc = -9;
  return r;
}

TEST(CompressionBody, OnlyChannelKeepsBothSwitchesOn) {
  int rc = 0;
  COMPRESSION_PARAM r = compression("<Compression><channelId>3</channelId></Compression>", &rc);
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(r.channelId, 3u);
  // These two switches default to 1 rather than 0: leaving the child out does not turn them off.
  EXPECT_EQ(r.isNoTranslateFrame, 1u);
  EXPECT_EQ(r.restartWhenResolutionChanged, 1u);
}

TEST(CompressionBody, StreamValuesAndTheirLimits) {
  // 30 is the highest frame value taken and 31 fails the whole element, as do negative sizes and
  // rates. The last case shows that no child of a stream is required.
  struct Case {
    const char* stream;
    int rc;
  } cases[] = {
      {"<frame>30</frame>", 1},  {"<frame>31</frame>", -1}, {"<frame>-1</frame>", -1},
      {"<width>-2</width>", -1}, {"<bitRate>-5</bitRate>", -1}, {"<audio>2</audio>", -1},
      {"", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    int rc = 0;
    compression(std::string("<Compression><mainStream>") + c.stream + "</mainStream></Compression>", &rc);
    EXPECT_EQ(rc, c.rc);
  }
  int rc = 0;
  COMPRESSION_PARAM r = compression(
      "<Compression><channelId>1</channelId><isNoTranslateFrame>0</isNoTranslateFrame>"
      "<mainStream><audio>1</audio><resolutionName>1080P</resolutionName><width>1920</width><height>1080</height>"
      "<encoderType>cbr</encoderType><frame>25</frame><bitRate>4096</bitRate><encoderProfile>BASELINE</encoderProfile>"
      "</mainStream><subStream><width>640</width><height>360</height><encoderType>vbr</encoderType>"
      "<encoderProfile>Baseline Plus</encoderProfile></subStream></Compression>",
      &rc);
  ASSERT_EQ(rc, 1);
  // An explicit 0 overrides the default of 1.
  EXPECT_EQ(r.isNoTranslateFrame, 0u);
  EXPECT_EQ(r.mainStream.audio, 1u);
  EXPECT_STREQ(r.mainStream.resolutionName, "");  // never read
  EXPECT_EQ(r.mainStream.width, 1920);
  EXPECT_EQ(r.mainStream.height, 1080);
  EXPECT_EQ(r.mainStream.frame, 25u);
  EXPECT_EQ(r.mainStream.bitRate, 4096);
  // Upper case BASELINE is recognised as 1. Baseline Plus in the other stream only begins with a
  // known word, so it does not match and leaves 0 without failing.
  EXPECT_EQ(r.mainStream.encoderProfile, 1u);
  EXPECT_EQ(r.subStream.encoderProfile, 0u);
  EXPECT_EQ(r.subStream.width, 640);
}

// A constant-bit-rate stream must read as one, or the next save turns it variable.
TEST(CompressionBody, EncoderTypeIsReadSoConstantRateSurvives) {
  // Only the whole word cbr, in either case, gives 1. Empty text and cbrx read as 0 and the
  // element still succeeds.
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {{"cbr", 1}, {"CBR", 1}, {"vbr", 0}, {"", 0}, {"cbrx", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int rc = 0;
    COMPRESSION_PARAM r = compression(std::string("<Compression><mainStream><encoderType>") + c.text +
                                          "</encoderType></mainStream></Compression>",
                                      &rc);
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(r.mainStream.encoderType, c.value);
  }
}

TEST(CompressionBody, WriterGoldenAndReadBack) {
  COMPRESSION_PARAM r{};
  r.channelId = 2;
  r.isNoTranslateFrame = 1;
  r.mainStream.audio = 1;
  std::strcpy(r.mainStream.resolutionName, "1080P");
  r.mainStream.width = 1920;
  r.mainStream.height = 1080;
  r.mainStream.encoderType = 1;
  r.mainStream.frame = 25;
  r.mainStream.bitRate = 4096;
  r.mainStream.encoderProfile = 2;
  // The descriptor points at r itself, so r has to outlive the writer calls below.
  PARAM_DESC desc{PARAM_TYPE_COMPRESSION, sizeof r, reinterpret_cast<uint8_t*>(&r)};
  TiXmlElement body("body");
  ASSERT_EQ(cgi_compression_s2x(&body, 1, desc), 0);
  const std::string text = qx::printXml(body);
  // The expected text stops at the end of mainStream, so this is a search rather than a comparison
  // of the whole output.
  EXPECT_NE(text.find("<Compression version=\"1.1\">\n<channelId>2</channelId>\n<isNoTranslateFrame>1</isNoTranslateFrame>\n"
                      "<mainStream>\n<audio>1</audio>\n<width>1920</width>\n<height>1080</height>\n"
                      "<encoderType>cbr</encoderType>\n<frame>25</frame>\n<bitRate>4096</bitRate>\n"
                      "<encoderProfile>high</encoderProfile>\n</mainStream>\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("resolutionName"), std::string::npos);
  // A fresh parent keeps this output apart from the first; flag 0 adds the resolutionName that
  // flag 1 left out.
  TiXmlElement withNames("body");
  ASSERT_EQ(cgi_compression_s2x(&withNames, 0, desc), 0);
  EXPECT_NE(qx::printXml(withNames).find("<resolutionName>1080P</resolutionName>"), std::string::npos);

  // One byte less than the record is refused. The text printed above is already a separate string,
  // so this call cannot disturb the read-back.
  desc.length = sizeof r - 1;
  EXPECT_EQ(cgi_compression_s2x(&body, 0, desc), -1);

  int rc = 0;
  // The element is cut out of its body because the helper wraps its argument in a body of its own;
  // passing the whole text would nest one body in another.
  const std::string element = text.substr(text.find("<Compression"), text.find("</body>") - text.find("<Compression"));
  COMPRESSION_PARAM back = compression(element, &rc);
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(back.mainStream.encoderType, 1u);
  EXPECT_EQ(back.mainStream.encoderProfile, 2u);
  EXPECT_EQ(back.mainStream.bitRate, 4096);
}

TEST(RecordCfgBody, PlainIntegersWithoutRangeChecks) {
  auto c = convertOne(
      "<RecordCfg><channelId>999</channelId><cycle>1</cycle><recordDelayTime>30</recordDelayTime>"
      "<preRecordTime>1</preRecordTime><packageTime>-4</packageTime></RecordCfg>");
  ASSERT_EQ(c.rc, 1);
  ASSERT_EQ(c.params[0].type, PARAM_TYPE_RECORD_CFG);
  RECORD_CFG_PARAM r;
  // Stops the test before the copy if the size differs, since r is uninitialised until memcpy
  // fills it.
  ASSERT_EQ(c.params[0].bytes.size(), sizeof r);
  std::memcpy(&r, c.params[0].bytes.data(), sizeof r);
  // 999 and -4 are stored as they come, whereas the Record and ManualRec readers refuse channel
  // 64.
  EXPECT_EQ(r.channelId, 999);
  EXPECT_EQ(r.cycle, 1);
  EXPECT_EQ(r.recordDelayTime, 30);
  EXPECT_EQ(r.preRecordTime, 1);
  EXPECT_EQ(r.packageTime, -4);
}

TEST(RecordBody, ScheduleFillsTheTableAndInvalidIsAlwaysNone) {
  int rc = 0;
  RECORD_PARAM empty = record("<Record><channelId>1</channelId><enable>1</enable></Record>", &rc);
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(empty.enable, 1u);
  // 32768 marks an hour that no schedule covers, and the invalid field carries the same value.
  EXPECT_EQ(empty.invalid, 32768u);
  for (auto& day : empty.timeTable)
    for (uint32_t h : day) ASSERT_EQ(h, 32768u);

  // day only chooses between two names: 2 gives Tuesday and any other number Monday.
  auto block = [](const char* type, int day, int from, int to) {
    return std::string("<Schedule><alarmType>") + type + "</alarmType><timeBlockList><timeBlock><enable>1</enable>"
           "<weekDay>" + std::string(day == 2 ? "Tuesday" : "Monday") + "</weekDay><beginHour>" +
           std::to_string(from) + "</beginHour><endHour>" + std::to_string(to) +
           "</endHour></timeBlock></timeBlockList></Schedule>";
  };
  // The three schedules fill one shared table, the last two both on Monday, which is row 1;
  // Tuesday is row 2.
  RECORD_PARAM r = record("<Record><ScheduleList>" + block("IO,MD", 2, 9, 9) + block("none,MD", 1, 0, 1) +
                              block("Normal", 1, 5, 6) + "</ScheduleList></Record>",
                          &rc);
  ASSERT_EQ(rc, 1);
  // The end hour is included, so a block from 9 to 9 covers hour 9 alone. IO and MD together are
  // stored as the single value 5.
  EXPECT_EQ(r.timeTable[2][9], 5u);
  EXPECT_EQ(r.timeTable[2][8], 32768u);
  EXPECT_EQ(r.timeTable[1][0], 32768u);  // "none" wins over the other words
  // Normal is stored as 0, which is a scheduled hour and must not be confused with the 32768 of an
  // empty one. The block from 5 to 6 fills both hours.
  EXPECT_EQ(r.timeTable[1][5], 0u);
  EXPECT_EQ(r.timeTable[1][6], 0u);

  // An unknown child inside ScheduleList fails the element, unlike an unknown child of the body
  // root, which is skipped.
  record("<Record><ScheduleList><Other/></ScheduleList></Record>", &rc);
  EXPECT_EQ(rc, -1);
  record("<Record><channelId>64</channelId></Record>", &rc);
  EXPECT_EQ(rc, -1);
}

TEST(ManualRecBody, ChannelOnly) {
  auto c = convertOne("<ManualRec><channelId>7</channelId></ManualRec>");
  ASSERT_EQ(c.rc, 1);
  EXPECT_EQ(c.params[0].type, PARAM_TYPE_MANUAL_REC);
  ASSERT_EQ(c.params[0].bytes.size(), 4u);
  // The record is a single 32-bit number with its low byte first, so the channel shows up in byte
  // 0.
  EXPECT_EQ(c.params[0].bytes[0], 7);
  EXPECT_EQ(convertOne("<ManualRec><channelId>64</channelId></ManualRec>").rc, -1);
}

}  // namespace
