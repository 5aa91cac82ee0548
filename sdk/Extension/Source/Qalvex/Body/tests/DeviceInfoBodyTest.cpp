/*
 * Checks the DeviceInfo codec in both directions, from XML to a fixed 748-byte record and from the
 * record back to XML. The reading tests run an element through CodecRun and look at the return
 * code, the appended bytes and the buffer's used count; a parameterised suite pairs short child
 * lists with a check on the record. The writing tests start from sampleDeviceInfo, change a few
 * fields and examine the printed text. A round trip joins both directions and compares the records
 * byte for byte. LogCapture holds the log sink while the parameterised cases run, so they can also
 * count the lines logged for unknown words.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Body/SystemBodies.h"
#include "RecordsTestUtil.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

using namespace recordtest;

// Holds one child the reader does not know, futureChild, and a resolutionName it does not store;
// neither may make the element fail.
const char* kFullDeviceInfo =
    "<DeviceInfo version=\"1.1\">"
    "<firmVersion>V7.1.2 build 20260101</firmVersion>"
    "<IOInputPortNum>4</IOInputPortNum><IOOutputPortNum>2</IOOutputPortNum><diskNum>1</diskNum>"
    "<type>nvr</type><channelNum>16</channelNum><audioNum>1</audioNum>"
    "<resolution><resolutionName>1080P</resolutionName><width>1920</width><height>1080</height></resolution>"
    "<language>English</language><sdCard>1</sdCard><ptzMode>pt</ptzMode>"
    "<typeInfo>NVR-16</typeInfo><softVer>-3</softVer><hardVer>2</hardVer><panelVer>5</panelVer>"
    "<norm>NTSC</norm><osdFormat>DMY</osdFormat><B485>1</B485><futureChild>x</futureChild>"
    "</DeviceInfo>";

// Captures log lines for the duration of a test.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    // The sink keeps a pointer to this object, so a capture has to stay where it was built until
    // its destructor runs.
    qx::setLogSink([this](const std::string& l) { lines.push_back(l); });
  }
  // The destructor body runs before the members are destroyed, so the sink lets go of lines while
  // the vector still exists.
  ~LogCapture() { qx::setLogSink({}); }
};

TEST(DeviceInfoBody, ReadsEveryFieldAtItsOffset) {
  CodecRun run;
  ASSERT_EQ(run.run(cgi_device_info_x2s, kFullDeviceInfo), 0);
  EXPECT_EQ(run.out().typeId, 1801u);
  ASSERT_EQ(run.out().length, 748u);
  // Checked by byte offset, independently of the struct.
  const uint8_t* b = run.bytes();
  // A string field is a capacity, a length and then the text. Here that is 256, 21 characters and
  // text from offset 8, which puts the next field at 8 + 256 = 264.
  EXPECT_EQ(qx::getLE32(b + 0), 256u);
  EXPECT_EQ(qx::getLE32(b + 4), 21u);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 8), "V7.1.2 build 20260101");
  // Words arrive as codes: nvr is 3, English 1, pt 3, NTSC 1 and DMY 2. softVer is compared
  // through its unsigned image, so -3 is looked for as 0xFFFFFFFD.
  const struct {
    size_t offset;
    uint32_t value;
  } kFields[] = {{264, 4}, {268, 2}, {272, 1},  {276, 3}, {280, 16}, {284, 0},   {288, 1},
                 {292, 0}, {424, 1920}, {428, 1080}, {432, 1}, {436, 1}, {440, 3}, {708, uint32_t(-3)},
                 {712, 2}, {716, 5}, {720, 0}, {736, 1}, {740, 2}, {744, 1}};
  for (const auto& f : kFields) EXPECT_EQ(qx::getLE32(b + f.offset), f.value) << "offset " << f.offset;
  EXPECT_EQ(b[296], 0) << "the resolution name is not read";
  // typeInfo repeats the string layout: capacity at 444, length at 448, text from 452, so softVer
  // follows at 452 + 256 = 708.
  EXPECT_EQ(qx::getLE32(b + 444), 256u);
  EXPECT_EQ(qx::getLE32(b + 448), 6u);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 452), "NVR-16");
}

// rc is the reader's result for a DeviceInfo holding just these children. check runs only when rc
// is 0 and may be null. logLines defaults to 0, so a case that names no count also fails on an
// unexpected log line.
struct DeviceInfoCase {
  const char* name;
  std::string children;
  int rc;
  std::function<void(const DEVICE_INFO_PARAM&)> check;
  size_t logLines = 0;
};

class DeviceInfoCases : public ::testing::TestWithParam<DeviceInfoCase> {};

TEST_P(DeviceInfoCases, Reads) {
  const DeviceInfoCase& c = GetParam();
  // Installed before the codec runs; a line logged earlier than this would not be counted.
  LogCapture log;
  CodecRun run;
  ASSERT_EQ(run.run(cgi_device_info_x2s, wrap("DeviceInfo", c.children)), c.rc);
  if (c.rc == 0 && c.check) c.check(run.record<DEVICE_INFO_PARAM>());
  if (c.rc != 0) {
    EXPECT_EQ(run.buffer().used, 0u) << "a failed element appends nothing";
  }
  EXPECT_EQ(log.lines.size(), c.logLines);
}

// The text field has 256 bytes including the terminator, so 255 characters, this string without
// its first one, still read and all 256 are refused.
const std::string k256(256, 'v');

// Three outcomes are kept apart. An unknown type word falls back to 2. An unknown ptzMode,
// language, osdFormat or norm keeps the value read before: ptz sets 2, then zoom leaves it at 2
// and logs one line, while norm keeps its value without logging. Numbers out of range and overlong
// firmware text fail the whole element; 4294967297 is 2^32 + 1 and would otherwise wrap to 1. A
// shortened word is accepted for language, where bul gives 14, but not for type, where wifi is
// unknown.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DeviceInfoCases,
    ::testing::Values(
        DeviceInfoCase{"TypeInCapitals", "<type>IPC</type>", 0, [](auto& r) { EXPECT_EQ(r.type, 2u); }},
        DeviceInfoCase{"TypeSoloCamera", "<type>wifi_solo_ipc</type>", 0, [](auto& r) { EXPECT_EQ(r.type, 7u); }},
        DeviceInfoCase{"TypeRecorder", "<type>DVR</type>", 0, [](auto& r) { EXPECT_EQ(r.type, 1u); }},
        DeviceInfoCase{"TypeUnknownIsCamera", "<type>camera</type>", 0, [](auto& r) { EXPECT_EQ(r.type, 2u); }},
        DeviceInfoCase{"TypePrefixIsNotAWord", "<type>wifi</type>", 0, [](auto& r) { EXPECT_EQ(r.type, 2u); }},
        DeviceInfoCase{"TypeOverlongIsCamera", "<type>wifi_solo_ipc_gen2</type>", 0,
                       [](auto& r) { EXPECT_EQ(r.type, 2u); }},
        DeviceInfoCase{"PtzModeUnknownKeepsAndLogs", "<ptzMode>ptz</ptzMode><ptzMode>zoom</ptzMode>", 0,
                       [](auto& r) { EXPECT_EQ(r.ptzMode, 2u); }, 1},
        DeviceInfoCase{"PtzModeWhole", "<ptzMode>AF</ptzMode>", 0, [](auto& r) { EXPECT_EQ(r.ptzMode, 1u); }},
        // The login needs this element: a language or date format this
        // version does not know keeps the value read before.
        DeviceInfoCase{"LanguageUnknownKeeps", "<language>Russian</language><language>Klingon</language>", 0,
                       [](auto& r) { EXPECT_EQ(r.language, 3u); }, 1},
        DeviceInfoCase{"LanguageOverlongKeeps", "<language>Serbo-Croatian-Latin</language>", 0,
                       [](auto& r) { EXPECT_EQ(r.language, 0u); }, 1},
        DeviceInfoCase{"LanguagePrefix", "<language>bul</language>", 0, [](auto& r) { EXPECT_EQ(r.language, 14u); }},
        DeviceInfoCase{"OsdFormatUnknownKeeps", "<osdFormat>YMD_CN</osdFormat><osdFormat>ISO8601</osdFormat>", 0,
                       [](auto& r) { EXPECT_EQ(r.osdFormat, 4u); }, 1},
        DeviceInfoCase{"NormUnknownKeeps", "<norm>NTSC</norm><norm>SECAM</norm>", 0,
                       [](auto& r) { EXPECT_EQ(r.norm, 1u); }},
        DeviceInfoCase{"FirmVersion255", "<firmVersion>" + k256.substr(1) + "</firmVersion>", 0,
                       [](auto& r) { EXPECT_EQ(r.firmVersion.length, 255u); }},
        DeviceInfoCase{"FirmVersion256Fails", "<firmVersion>" + k256 + "</firmVersion>", -1, nullptr},
        DeviceInfoCase{"WidthZeroFails", "<resolution><width>0</width><height>576</height></resolution>", -1,
                       nullptr},
        DeviceInfoCase{"NegativePortCountFails", "<IOInputPortNum>-1</IOInputPortNum>", -1, nullptr},
        DeviceInfoCase{"SdCardTwoFails", "<sdCard>2</sdCard>", -1, nullptr},
        DeviceInfoCase{"ChannelCountOverflowFails", "<channelNum>4294967297</channelNum>", -1, nullptr},
        DeviceInfoCase{"EmptyElement", "", 0, [](auto& r) { EXPECT_EQ(r.channelNum, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceInfoBody, FullBufferRefusedWithoutWriting) {
  // The record needs 748 bytes and its head 8. With 755 bytes it is refused and used stays 0; with
  // exactly 756 it is accepted.
  CodecRun run(748 + 7);
  EXPECT_EQ(run.run(cgi_device_info_x2s, kFullDeviceInfo), -1);
  EXPECT_EQ(run.buffer().used, 0u);
  CodecRun exact(748 + 8);
  EXPECT_EQ(exact.run(cgi_device_info_x2s, kFullDeviceInfo), 0);
}

TEST(DeviceInfoBody, RefusesBadArguments) {
  TiXmlElement e("DeviceInfo");
  uint8_t storage[1024];
  // 1024 bytes hold the 756 needed, and an empty DeviceInfo is accepted elsewhere, so each -1
  // below comes from the one argument that was broken.
  PARAM_BUF buf{sizeof storage, 0, storage};
  PARAM_DESC out{};
  EXPECT_EQ(cgi_device_info_x2s(nullptr, 0, nullptr, &out, &buf), -1);
  EXPECT_EQ(cgi_device_info_x2s(nullptr, 0, &e, nullptr, &buf), -1);
  EXPECT_EQ(cgi_device_info_x2s(nullptr, 0, &e, &out, nullptr), -1);
  EXPECT_EQ(cgi_device_info_x2s(nullptr, 25, &e, &out, &buf), -1);
}

DEVICE_INFO_PARAM sampleDeviceInfo() {
  // Zeroing matters for the round trip, which compares the whole record, including unused text
  // bytes and the fields not set here.
  DEVICE_INFO_PARAM r{};
  std::strcpy(r.firmVersion.text, "V2.0");
  // The reader stores capacity 256 and the text length itself, so the sample has to carry the same
  // pair to compare equal.
  r.firmVersion.capacity = 256;
  r.firmVersion.length = 4;
  r.IOInputPortNum = 1;
  r.IOOutputPortNum = 1;
  r.diskNum = 0;
  r.type = 4;
  r.channelNum = 1;
  r.audioNum = 1;
  r.resolution.width = 1280;
  r.resolution.height = 720;
  r.language = 1;
  r.sdCard = 1;
  r.ptzMode = 1;
  std::strcpy(r.typeInfo.text, "C1");
  r.typeInfo.capacity = 256;
  r.typeInfo.length = 2;
  r.softVer = 3;
  r.hardVer = 4;
  r.panelVer = 5;
  r.norm = 0;
  r.osdFormat = 1;
  r.B485 = 0;
  return r;
}

TEST(DeviceInfoBody, GoldenWriterLeavesOutOptionalChildren) {
  const DEVICE_INFO_PARAM r = sampleDeviceInfo();
  // Starts as a failure, so a result that was never stored cannot pass for success.
  int rc = -1;
  const std::string xml = printWriter(cgi_device_info_s2x, 1, &r, sizeof r, &rc);
  ASSERT_EQ(rc, 0);
  // Flag 1 leaves out ipChannel, resolutionName and the hdChannel children. The codes turn back
  // into words: type 4 is wifi_ipc, ptzMode 1 af, norm 0 PAL and osdFormat 1 YMD. Comparing the
  // whole text also fixes the order of the children and the line breaks.
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<DeviceInfo version=\"1.1\">\n"
            "<firmVersion>V2.0</firmVersion>\n"
            "<IOInputPortNum>1</IOInputPortNum>\n"
            "<IOOutputPortNum>1</IOOutputPortNum>\n"
            "<diskNum>0</diskNum>\n"
            "<type>wifi_ipc</type>\n"
            "<channelNum>1</channelNum>\n"
            "<audioNum>1</audioNum>\n"
            "<resolution>\n"
            "<width>1280</width>\n"
            "<height>720</height>\n"
            "</resolution>\n"
            "<language>English</language>\n"
            "<sdCard>1</sdCard>\n"
            "<ptzMode>af</ptzMode>\n"
            "<typeInfo>C1</typeInfo>\n"
            "<softVer>3</softVer>\n"
            "<hardVer>4</hardVer>\n"
            "<panelVer>5</panelVer>\n"
            "<norm>PAL</norm>\n"
            "<osdFormat>YMD</osdFormat>\n"
            "<B485>0</B485>\n"
            "</DeviceInfo>\n");
}

TEST(DeviceInfoBody, WriterWithFlagZeroWritesEveryChild) {
  DEVICE_INFO_PARAM r = sampleDeviceInfo();
  r.ipChannel = 8;
  // The array counts from 0 and the element names from 1, so index 3 is written as hdChannel4.
  r.hdChannel[3] = 9;
  std::strcpy(r.resolution.name, "720P");
  const std::string xml = printWriter(cgi_device_info_s2x, 0, &r, sizeof r);
  EXPECT_NE(xml.find("<ipChannel>8</ipChannel>"), std::string::npos);
  EXPECT_NE(xml.find("<resolution>\n<resolutionName>720P</resolutionName>"), std::string::npos);
  EXPECT_NE(xml.find("<hdChannel4>9</hdChannel4>"), std::string::npos);
}

TEST(DeviceInfoBody, WriterRefusesCodesWithoutWords) {
  const struct {
    uint32_t language, osdFormat;
  } kBad[] = {{uint32_t(-1), 0}, {0, 6}};
  // Everything else comes from the sample, which the tests above write successfully, so the
  // refusal is down to language or osdFormat.
  for (const auto& b : kBad) {
    DEVICE_INFO_PARAM r = sampleDeviceInfo();
    r.language = b.language;
    r.osdFormat = b.osdFormat;
    TiXmlElement parent("body");
    EXPECT_EQ(cgi_device_info_s2x(&parent, 0, descOf(&r, sizeof r)), -1);
    EXPECT_EQ(parent.FirstChild(), nullptr) << "a failed writer leaves its parent untouched";
  }
  DEVICE_INFO_PARAM r = sampleDeviceInfo();
  TiXmlElement parent("body");
  // A length of 747, one byte below the record size, is refused, and so is a null data pointer
  // with the right length.
  EXPECT_EQ(cgi_device_info_s2x(&parent, 0, descOf(&r, sizeof r - 1)), -1);
  EXPECT_EQ(cgi_device_info_s2x(&parent, 0, PARAM_DESC{0, sizeof r, nullptr}), -1);
}

TEST(DeviceInfoBody, RoundTripThroughXml) {
  DEVICE_INFO_PARAM r = sampleDeviceInfo();
  // The loop steps through type 1 to 7, ptzMode 1, 2, 3, 0, 1, 2, 3 and language 8 to 14, so each
  // of these codes must have a word that reads back as the same code.
  for (uint32_t type = 1; type <= 7; ++type) {
    r.type = type;
    r.ptzMode = type % 4;
    r.language = type + 7;
    // Flag 1 drops the optional children, but they are zero in the sample, so reading the text
    // back still gives an equal record.
    const std::string xml = printWriter(cgi_device_info_s2x, 1, &r, sizeof r);
    CodecRun run;
    ASSERT_EQ(run.run(cgi_device_info_x2s, xml), 0) << xml;
    const DEVICE_INFO_PARAM back = run.record<DEVICE_INFO_PARAM>();
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0) << "type " << type;
  }
}

}  // namespace
