/*
 * Tests the disk list codecs and the child parsers for stream and display settings on small XML
 * fixtures. List codecs run through CodecRun, which supplies the output buffer, so a test can
 * check both the records and how much of the buffer is used. Child parsers fill a caller's struct
 * directly from an element held by ChildParse. Much of the checking is about limits, and these
 * differ: some lists keep the first entries and ignore the rest, while others refuse the whole
 * input.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Body/SystemBodies.h"
#include "RecordsTestUtil.h"

namespace {

using namespace recordtest;

// The index shows up in each number so that a mixed-up field is noticed: disk 63 has capacity -63,
// remainSize 630 and remainSizeM 631. The minus sign checks that capacity is read as signed.
std::string hddInfo(int i) {
  const std::string n = std::to_string(i);
  return "<HddInfo><number>" + n + "</number><capacity>-" + n + "</capacity><format>1</format><mount>0</mount>"
         "<remainSize>" + n + "0</remainSize><remainSizeM>" + n + "1</remainSizeM></HddInfo>";
}

TEST(HddInfoListBody, ReadsAtMost64Disks) {
  std::string children;
  // Six disks over the limit. They are ignored and the call still succeeds.
  for (int i = 0; i < 70; ++i) children += hddInfo(i);
  CodecRun run;
  ASSERT_EQ(run.run(cgi_hdd_info_list_x2s, wrap("HddInfoList", children)), 0);
  EXPECT_EQ(run.out().typeId, 3301u);
  const auto disks = run.items<HDD_INFO_PARAM>();
  ASSERT_EQ(disks.size(), 64u);
  EXPECT_EQ(disks[63].number, 63);
  EXPECT_EQ(disks[63].capacity, -63);
  EXPECT_EQ(disks[63].remainSizeM, 631);
  EXPECT_EQ(run.buffer().used, 8u + 64 * 24) << "the list head carries the list's length";
}

TEST(HddInfoListBody, FailuresLeaveNothingInTheBuffer) {
  // The first fixture has a good disk before the wrong element, so a record may already be written
  // when the failure comes and has to be taken back.
  const std::string kBad[] = {
      wrap("HddInfoList", hddInfo(0) + "<Disk><number>1</number></Disk>"),
      wrap("HddInfoList", "<HddInfo><number>x</number></HddInfo>"),
  };
  for (const auto& xml : kBad) {
    CodecRun run;
    EXPECT_EQ(run.run(cgi_hdd_info_list_x2s, xml), -1) << xml;
    EXPECT_EQ(run.buffer().used, 0u);
  }
  // The list head and one disk use 32 of the 42 bytes; the 10 left cannot hold a second 24-byte
  // record.
  CodecRun tight(8 + 24 + 10);
  EXPECT_EQ(tight.run(cgi_hdd_info_list_x2s, wrap("HddInfoList", hddInfo(0) + hddInfo(1))), -1);
  EXPECT_EQ(tight.buffer().used, 0u);
}

TEST(HddInfoListBody, EmptyListAndEmptyDisk) {
  CodecRun run;
  // An empty HddInfo still counts as a disk and gives a zeroed record, whereas an empty list
  // succeeds with length 0.
  ASSERT_EQ(run.run(cgi_hdd_info_list_x2s, wrap("HddInfoList", "<HddInfo/>")), 0);
  const auto disks = run.items<HDD_INFO_PARAM>();
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].number, 0);
  CodecRun none;
  ASSERT_EQ(none.run(cgi_hdd_info_list_x2s, wrap("HddInfoList", "")), 0);
  EXPECT_EQ(none.out().length, 0u);
}

TEST(HddInitListBody, ReadsAtMostTenAndNeedsInitIdFirst) {
  std::string children;
  // Twelve entries go in and ids 0 to 9 come out.
  for (int i = 0; i < 12; ++i) children += "<HddInit><initId>" + std::to_string(i) + "</initId></HddInit>";
  CodecRun run;
  ASSERT_EQ(run.run(cgi_hdd_init_list_x2s, wrap("HddInitList", children)), 0);
  const auto ids = run.items<HDD_INIT_PARAM>();
  ASSERT_EQ(ids.size(), 10u);
  EXPECT_EQ(ids[9].initId, 9);

  // In order: initId is not the first child, the id is negative, the entry has the wrong name, and
  // initId is absent.
  const std::string kBad[] = {"<HddInit><other>1</other><initId>1</initId></HddInit>",
                              "<HddInit><initId>-1</initId></HddInit>", "<Hdd2><initId>1</initId></Hdd2>",
                              "<HddInit/>"};
  for (const auto& child : kBad) {
    CodecRun bad;
    EXPECT_EQ(bad.run(cgi_hdd_init_list_x2s, wrap("HddInitList", child)), -1) << child;
  }
}

// Child parsers run on a parsed fragment.
class ChildParse {
 public:
  explicit ChildParse(const std::string& xml) { root_ = qx_xml_parse(doc_, xml.data(), xml.size()); }
  const TiXmlElement* root() const { return root_; }

 private:
  // The document owns the nodes that root_ points to, so a ChildParse must stay alive while its
  // root is in use.
  TiXmlDocument doc_;
  const TiXmlElement* root_ = nullptr;
};

// The sub stream comes before the main one and MAINSTREAM is in capitals, so routing has to go by
// the type text, ignoring case, and not by position. The last two tables, one of another type and
// one with no type, must not overwrite either stream.
const char* kStreamInfo =
    "<StreamInfo><channelBits>15</channelBits>"
    "<encodeTable><type>subStream</type><resolution><width>640</width><height>360</height></resolution>"
    "<defaultFramerate>15</defaultFramerate><defaultBitrate>512</defaultBitrate>"
    "<framerateTable>1,5,,15</framerateTable><bitrateTable>256,512</bitrateTable></encodeTable>"
    "<encodeTable><type>MAINSTREAM</type><resolution><width>1920</width><height>1080</height></resolution>"
    "<defaultFramerate>25</defaultFramerate></encodeTable>"
    "<encodeTable><type>externStream</type><resolution><width>320</width><height>240</height></resolution>"
    "</encodeTable>"
    "<encodeTable><resolution><width>160</width><height>120</height></resolution></encodeTable>"
    "</StreamInfo>";

TEST(StreamInfoChild, RoutesMainAndSubAndDropsTheRest) {
  ChildParse p(kStreamInfo);
  ASSERT_NE(p.root(), nullptr);
  STREAM_INFO s{};
  ASSERT_EQ(get_stream_info_from_xmlnode(&s, p.root(), "StreamInfo"), 0);
  EXPECT_EQ(s.channelBits, 15);
  EXPECT_EQ(s.mainStream.resolution.width, 1920);
  EXPECT_EQ(s.mainStream.defaultFramerate, 25);
  EXPECT_EQ(s.subStream.resolution.height, 360);
  EXPECT_EQ(s.subStream.defaultBitrate, 512);
  // The empty field in "1,5,,15" keeps its place as 0. The remaining 21 entries of this array are
  // zero, so the compare also checks that the rest of the table is untouched.
  const int32_t rates[25] = {1, 5, 0, 15};
  EXPECT_EQ(std::memcmp(s.subStream.framerateTable, rates, sizeof rates), 0);
  EXPECT_EQ(s.subStream.bitrateTable[1], 512);
  EXPECT_EQ(s.subStream.bitrateTable[2], 0);
  EXPECT_EQ(s.subStream.reserved, 0u);
  // The root is a StreamInfo, so asking for another name fails.
  EXPECT_EQ(get_stream_info_from_xmlnode(&s, p.root(), "OtherInfo"), -1);
}

TEST(StreamInfoChild, RefusesBadTables) {
  // The first and fourth entries fail on text length, at 128 and 32 characters. The others hold a
  // non-number, a negative bitrate and a fraction where an integer is needed.
  const std::string kBad[] = {
      "<encodeTable><framerateTable>" + std::string(128, '1') + "</framerateTable></encodeTable>",
      "<encodeTable><bitrateTable>1,x</bitrateTable></encodeTable>",
      "<encodeTable><defaultBitrate>-1</defaultBitrate></encodeTable>",
      "<encodeTable><type>" + std::string(32, 's') + "</type></encodeTable>",
      "<channelBits>1.5</channelBits>",
  };
  for (const auto& child : kBad) {
    ChildParse p("<StreamInfo>" + child + "</StreamInfo>");
    STREAM_INFO s{};
    EXPECT_EQ(get_stream_info_from_xmlnode(&s, p.root(), nullptr), -1) << child;
  }
  // More than 25 rates: the table keeps the first 25.
  std::string many;
  // Thirty rates make only 80 characters, well under the 128 refused above, so this reaches the
  // limit on entries and not the one on text length.
  for (int i = 1; i <= 30; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
  ChildParse p("<encodeTable><type>mainStream</type><framerateTable>" + many + "</framerateTable></encodeTable>");
  STREAM_INFO s{};
  ASSERT_EQ(get_encode_table_from_xmlnode(&s, p.root(), nullptr), 0);
  EXPECT_EQ(s.mainStream.framerateTable[24], 25);
}

// Entry i is 100 + i wide and 50 + i high, so the last of 32 is 131 by 81.
std::string resolutions(int n) {
  std::string r;
  for (int i = 0; i < n; ++i)
    r += "<resolution><width>" + std::to_string(100 + i) + "</width><height>" + std::to_string(50 + i) +
         "</height></resolution>";
  return r;
}

TEST(DisplayOutputChildren, ResolutionTableHoldsAtMost32) {
  // The note element is skipped and does not count towards the 32 entries.
  ChildParse ok("<resolutionTable><currentResolution><width>1024</width><height>768</height></currentResolution>"
                "<resolutionList>" + resolutions(32) + "<note>skipped</note></resolutionList></resolutionTable>");
  RESOLUTION_TABLE_PARAM t{};
  ASSERT_EQ(get_output_resolution_from_xmlnode(&t, ok.root(), nullptr), 0);
  EXPECT_EQ(t.count, 32u);
  EXPECT_EQ(t.current.width, 1024);
  EXPECT_EQ(t.list[31].width, 131);
  EXPECT_EQ(t.list[31].height, 81);

  // One resolution too many is an error here, unlike the disk list, which drops the extra entries.
  ChildParse over("<resolutionList>" + resolutions(33) + "</resolutionList>");
  RESOLUTION_TABLE_PARAM u{};
  EXPECT_EQ(get_resolution_list_from_xmlnode(&u, over.root(), nullptr), -1);

  ChildParse empty("<resolutionList/>");
  RESOLUTION_TABLE_PARAM e{};
  // A stale count shows that the parser resets it even when the list has no children.
  e.count = 7;
  ASSERT_EQ(get_resolution_list_from_xmlnode(&e, empty.root(), nullptr), 0);
  EXPECT_EQ(e.count, 0u);
}

TEST(DisplayOutputChildren, DwellListHoldsAtMost16) {
  std::string dwells;
  // Values step by 5, so the sixteenth entry is 75.
  for (int i = 0; i < 16; ++i) dwells += "<dwell>" + std::to_string(5 * i) + "</dwell>";
  ChildParse ok("<dwell><current>2</current><dwellList>" + dwells + "</dwellList></dwell>");
  DWELL_TABLE_PARAM d{};
  ASSERT_EQ(get_dwell_from_xmlnode(&d, ok.root(), nullptr), 0);
  EXPECT_EQ(d.count, 16u);
  EXPECT_EQ(d.current, 2);
  EXPECT_EQ(d.dwell[15], 75);

  // A seventeenth dwell makes the parser refuse the list.
  ChildParse over("<dwellList>" + dwells + "<dwell>1</dwell></dwellList>");
  DWELL_TABLE_PARAM e{};
  EXPECT_EQ(get_dwell_list_from_xmlnode(&e, over.root(), nullptr), -1);
}

TEST(DisplayOutputChildren, RangeValuesAreNotNegative) {
  ChildParse ok("<transparency><max>100</max><min>0</min><current>40</current></transparency>");
  RANGE_PARAM r{};
  ASSERT_EQ(get_range_from_xmlnode(&r, ok.root(), "transparency"), 0);
  EXPECT_EQ(r.max, 100);
  EXPECT_EQ(r.current, 40);
  // Only min is given and it is negative, which is enough to fail the range.
  ChildParse bad("<mousesense><min>-1</min></mousesense>");
  EXPECT_EQ(get_range_from_xmlnode(&r, bad.root(), nullptr), -1);
}

}  // namespace
