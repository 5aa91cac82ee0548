/*
 * Feeds XML bodies for recorded files, previews, seeks, snapshots, day records, stream URLs and
 * stream tables through their readers and checks the packed records that come out. Tests that go
 * through convertOne see rc 1 for a converted body and -1 for a refused one, while readers and
 * writers called directly return 0 on success. Results are checked by little-endian reads at fixed
 * byte offsets or by copying the bytes into the record struct, so a change of record layout shows
 * up here. Where a writer exists, its output is fed back to the reader and compared byte for byte.
 */
#include "Body/StreamBodies.h"

#include <gtest/gtest.h>

#include <string>

#include "BodyTestUtil.h"
#include "util/ByteOrder.h"

namespace {

using bodytest::convertOne;

// Values go in unpadded and unchecked, so callers can build times that must be refused, such as
// month 13.
std::string time(const char* name, int y, int mo, int d, int h, int mi, int s) {
  auto e = [](const char* n, int v) { return "<" + std::string(n) + ">" + std::to_string(v) + "</" + n + ">"; };
  return std::string("<") + name + ">" + e("year", y) + e("month", mo) + e("day", d) + e("hour", h) +
         e("minute", mi) + e("second", s) + "</" + name + ">";
}

// The name goes in raw: multi-byte text reaches the reader unchanged, but markup characters in it
// would break the XML. The low size word, 4000000000, is above 2147483647, so it comes back right
// only if it is read as unsigned.
std::string fileInfo(int channel, const std::string& name, const std::string& type) {
  return "<FileInfo><channelId>" + std::to_string(channel) + "</channelId><handle>-7</handle><name>" + name +
         "</name><supportSub>1</supportSub><recordType>" + type + "</recordType><sizeL>4000000000</sizeL>" +
         "<sizeH>2</sizeH>" + time("startTime", 2026, 12, 21, 8, 0, 0) + time("endTime", 2026, 12, 21, 8, 30, 59) +
         "<containsAudio>1</containsAudio><fileType>MP4</fileType></FileInfo>";
}

TEST(FileInfoList, FieldsLandAtTheirOffsets) {
  auto r = convertOne("<FileInfoList version=\"1.1\">" + fileInfo(5, "rec_0001.h264", "manual,MD") + "</FileInfoList>");
  ASSERT_EQ(r.rc, 1);
  ASSERT_EQ(r.params[0].type, PARAM_TYPE_FILE_INFO_LIST);
  // Checked with ASSERT because the raw reads below go as far as offset 112 and need all 116
  // bytes.
  ASSERT_EQ(r.params[0].bytes.size(), 116u);
  const uint8_t* p = r.params[0].bytes.data();
  EXPECT_EQ(qx::getLE32s(p + 0), 5);
  EXPECT_EQ(qx::getLE32s(p + 4), -7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 8)), "rec_0001.h264");
  // Each time is six 32-bit words. The start time sits at 40, so the end time begins at 40 + 24 =
  // 64, and its minute, the fifth word, is 16 bytes further on.
  EXPECT_EQ(qx::getLE32(p + 40), 2026u);
  EXPECT_EQ(qx::getLE32(p + 64 + 16), 30u);  // end minute
  EXPECT_EQ(qx::getLE32(p + 88), FILE_RECORD_MANUAL | FILE_RECORD_MD);
  EXPECT_EQ(qx::getLE32(p + 92), 4000000000u);
  EXPECT_EQ(qx::getLE32(p + 96), 2u);
  EXPECT_EQ(qx::getLE32(p + 104), 1u);
  EXPECT_EQ(qx::getLE32(p + 108), 1u);  // mp4
  EXPECT_EQ(qx::getLE32(p + 112), 1u);
}

// Record types are matched as whole words, split at a comma or a space and with case ignored. A
// word that names no type adds no bits and does not fail the body, but "none" is accepted only on
// its own.
TEST(FileInfoList, RecordTypesAreWords) {
  struct Case {
    const char* text;
    int rc;
    uint32_t bits;
  } cases[] = {
      {"motion", 1, 0},  // once read as "io" (alarm input)
      {"sched", 1, FILE_RECORD_SCHED},
      {"SCHEDULE", 1, FILE_RECORD_SCHED},
      {"md,io", 1, FILE_RECORD_MD | FILE_RECORD_IO},
      {"manual io", 1, FILE_RECORD_MANUAL | FILE_RECORD_IO},
      {"none", 1, 0},
      {"none,md", -1, 0},
  };
  for (const auto& c : cases) {
    auto r = convertOne("<FileInfoList>" + fileInfo(0, "f", c.text) + "</FileInfoList>");
    ASSERT_EQ(r.rc, c.rc) << c.text;
    // The bits of a refused row are not compared, so their value in the table has no meaning.
    if (c.rc == 1) {
      EXPECT_EQ(qx::getLE32(r.params[0].bytes.data() + 88), c.bits) << c.text;
    }
  }
}

// A page holds at most 40 files. The 45 built here still convert, and the last five are dropped
// without an error.
TEST(FileInfoList, PageLimitsAndLongNames) {
  std::string xml = "<FileInfoList>";
  for (int i = 0; i < 45; ++i) xml += fileInfo(i % 64, "file" + std::to_string(i), "md");
  xml += "</FileInfoList>";
  auto r = convertOne(xml);
  ASSERT_EQ(r.rc, 1);
  EXPECT_EQ(r.params[0].bytes.size(), 40u * 116);

  // One name too long for its field no longer costs the whole page: it is
  // kept cut at a whole character and the other files still arrive.
  const std::string gbName = std::string(30, 'a') + "\xD6\xD0" + "tail";  // the cut falls inside the character
  // The two overlong names come after a normal entry, and the size check proves that all three
  // records are present.
  std::string page = "<FileInfoList>" + fileInfo(1, "first", "md") + fileInfo(2, gbName, "md") +
                     fileInfo(3, std::string(32, 'b'), "io") + "</FileInfoList>";
  r = convertOne(page);
  ASSERT_EQ(r.rc, 1);
  ASSERT_EQ(r.params[0].bytes.size(), 3u * 116);
  // The second record starts at 116 and its name at 116 + 8. The 32-byte field leaves room for 31
  // bytes and a terminator; byte 31 would be the first half of the two-byte character, so the cut
  // moves back to 30. The plain name in the third record keeps all 31.
  const char* second = reinterpret_cast<const char*>(r.params[0].bytes.data() + 116 + 8);
  EXPECT_EQ(std::string(second), std::string(30, 'a'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.params[0].bytes.data() + 232 + 8)), std::string(31, 'b'));

  // Unlike a long name, these faults refuse the whole list: a child with another name, a channel
  // below zero, and a size of 2^32, one more than 32 bits can hold.
  const char* bad[] = {"<FileInfoList><Other/></FileInfoList>",
                       "<FileInfoList><FileInfo><channelId>-1</channelId></FileInfo></FileInfoList>",
                       "<FileInfoList><FileInfo><sizeL>4294967296</sizeL></FileInfo></FileInfoList>"};
  for (const char* b : bad) EXPECT_EQ(convertOne(b).rc, -1) << b;
  // A list without files is a valid answer: it converts to a record of zero bytes, not to an
  // error.
  auto empty = convertOne("<FileInfoList/>");
  ASSERT_EQ(empty.rc, 1);
  EXPECT_TRUE(empty.params[0].bytes.empty());
}

// Year 0 and the last second of a year pass. Each refused row breaks one field only, so it shows
// which bound was hit. The reader is called directly here, so success is 0.
TEST(TimeReader, Ranges) {
  struct Case {
    std::string xml;
    int rc;
  } cases[] = {
      {time("t", 0, 1, 1, 0, 0, 0), 0},     {time("t", 2026, 12, 31, 23, 59, 59), 0},
      {time("t", 2026, 0, 1, 0, 0, 0), -1}, {time("t", 2026, 13, 1, 0, 0, 0), -1},
      {time("t", 2026, 1, 32, 0, 0, 0), -1}, {time("t", 2026, 1, 1, 24, 0, 0), -1},
      {time("t", -1, 1, 1, 0, 0, 0), -1},   {time("t", 2026, 1, 1, 0, 60, 0), -1},
      {time("t", 2026, 1, 1, 0, 0, 60), -1}, {"<t><month>x</month></t>", -1},
  };
  for (const auto& c : cases) {
    // The document owns the parsed nodes, so it has to stay alive for as long as the element is in
    // use.
    TiXmlDocument doc;
    tagQX_TIME t{};
    EXPECT_EQ(get_time_from_xmlnode(&t, bodytest::root(doc, c.xml), nullptr), c.rc) << c.xml;
  }
  TiXmlDocument doc;
  // Every field gets a different starting value, so the reader's one change, hour from 4 to 9, can
  // be told apart from a reset of the whole time.
  tagQX_TIME t{1, 2, 3, 4, 5, 6};
  ASSERT_EQ(get_time_from_xmlnode(&t, bodytest::root(doc, "<t><hour>9</hour></t>"), "t"), 0);
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 5);  // absent children leave their fields
}

// Channels run from 0 to 63 in all four elements. The -1 row matters where the record keeps the
// channel unsigned, since it would otherwise turn into a huge number.
TEST(StreamBodies, ChannelRangesAcrossElements) {
  const char* elements[] = {"Preview", "ReplaySeek", "Snap", "RtspUrl"};
  for (const char* e : elements) {
    const std::string open = std::string("<") + e + ">", close = std::string("</") + e + ">";
    EXPECT_EQ(convertOne(open + "<channelId>-1</channelId>" + close).rc, -1) << e;
    EXPECT_EQ(convertOne(open + "<channelId>64</channelId>" + close).rc, -1) << e;
    EXPECT_EQ(convertOne(open + "<channelId>63</channelId>" + close).rc, 1) << e;
  }
}

TEST(StreamBodies, SmallRecords) {
  auto p = convertOne("<Preview><channelId>2</channelId><handle>-5</handle><streamType>externStream</streamType>"
                      "</Preview>");
  ASSERT_EQ(p.rc, 1);
  // The descriptor only points at the bytes held in p, so p must not be reassigned before the
  // record has been copied out.
  auto pv = bodytest::recordOf<PREVIEW_INFO>(PARAM_DESC{0, 12, p.params[0].bytes.data()});
  EXPECT_EQ(pv.channelId, 2u);
  EXPECT_EQ(pv.handle, -5);
  EXPECT_EQ(pv.streamType, 4u);
  // A stream word this reader does not map gives 0 here, while the RtspUrl reader gives 5 for one.
  p = convertOne("<Preview><streamType>thirdStream</streamType></Preview>");
  EXPECT_EQ(bodytest::recordOf<PREVIEW_INFO>(PARAM_DESC{0, 12, p.params[0].bytes.data()}).streamType, 0u);

  // The record is the channel (4 bytes), the time (24) and the sequence number (4), which puts the
  // number at offset 28 of 32.
  auto s = convertOne("<ReplaySeek><channelId>1</channelId>" + time("seekTime", 2026, 1, 2, 3, 4, 5) +
                      "<seq>9</seq></ReplaySeek>");
  ASSERT_EQ(s.rc, 1);
  ASSERT_EQ(s.params[0].bytes.size(), 32u);
  EXPECT_EQ(qx::getLE32(s.params[0].bytes.data() + 4), 2026u);
  EXPECT_EQ(qx::getLE32(s.params[0].bytes.data() + 28), 9u);

  // The name is a counted text: a capacity word, a length word and 256 bytes. The file size
  // therefore follows at 8 + 256 = 264.
  auto c = convertOne("<ConfigFileInfo><fileSize>100</fileSize><curSize>50</curSize>"
                      "<updateParameter>1</updateParameter></ConfigFileInfo>");
  ASSERT_EQ(c.rc, 1);
  ASSERT_EQ(c.params[0].bytes.size(), 276u);
  EXPECT_EQ(qx::getLE32(c.params[0].bytes.data()), 0u);  // no name: capacity and length stay 0
  EXPECT_EQ(qx::getLE32(c.params[0].bytes.data() + 264), 100u);
  // Once a name is given, the capacity becomes 256 and the length counts the 10 characters without
  // a terminator.
  c = convertOne("<ConfigFileInfo><fileName>config.tgz</fileName></ConfigFileInfo>");
  EXPECT_EQ(qx::getLE32(c.params[0].bytes.data()), 256u);
  EXPECT_EQ(qx::getLE32(c.params[0].bytes.data() + 4), 10u);
  EXPECT_EQ(convertOne("<ConfigFileInfo><updateParameter>2</updateParameter></ConfigFileInfo>").rc, -1);

  // The three numbers differ, so two fields stored in each other's place would be noticed.
  auto sn = convertOne("<Snap><channelId>4</channelId><fileName>a.jpg</fileName><size>10</size><time>11</time>"
                       "<pictureSize>12</pictureSize></Snap>");
  ASSERT_EQ(sn.rc, 1);
  auto si = bodytest::recordOf<SNAP_INFO>(PARAM_DESC{0, 144, sn.params[0].bytes.data()});
  EXPECT_EQ(si.channelId, 4);
  EXPECT_EQ(si.size, 10);
  EXPECT_EQ(si.time, 11);
  EXPECT_EQ(si.pictureSize, 12);
  EXPECT_STREQ(si.fileName, "a.jpg");
}

TEST(DayRecords, IndexesAndDayTypes) {
  auto day = [](int index, const char* type) {
    return "<dayType><index>" + std::to_string(index) + "</index><type>" + type + "</type></dayType>";
  };
  // The days are passed in as ready-made XML so that the refused cases can put a wrong child into
  // the list.
  auto rec = [&](int index, int channel, const std::string& days) {
    return "<DayRecord><index>" + std::to_string(index) + "</index><channelId>" + std::to_string(channel) +
           "</channelId><dayTypeList>" + days + "</dayTypeList></DayRecord>";
  };
  // Both records use index 3 but different channels and days, which shows whether a repeated index
  // merges or replaces.
  const std::string xml = "<DayRecords>" + time("startTime", 2026, 12, 1, 0, 0, 0) +
                          "<DayRecordList>" + rec(3, 1, day(0, "normal")) + rec(3, 2, day(30, "alarm")) +
                          "</DayRecordList></DayRecords>";
  auto r = convertOne(xml);
  ASSERT_EQ(r.rc, 1);
  ASSERT_EQ(r.params[0].bytes.size(), 2160u);
  DAY_RECORDS d;
  std::memcpy(&d, r.params[0].bytes.data(), sizeof d);
  EXPECT_EQ(d.start.month, 12);
  // The index picks the slot, so slots 0 to 2 stay empty. Empty is marked by channel -1, because 0
  // is a real channel.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.entries[i].channelId, -1);
  EXPECT_EQ(d.entries[3].channelId, 2);  // the later one replaced the first
  // Day 0 was named only by the replaced record and must not show through; day 30 comes from the
  // later one, where alarm is 2.
  EXPECT_EQ(d.entries[3].dayType[0], 0);
  EXPECT_EQ(d.entries[3].dayType[30], 2);
  EXPECT_EQ(d.entries[4].channelId, -1);

  // Indexes stop at 15, channels at 63 and days at 30. A record without its index or channel, a
  // wrongly named child, an unknown type word or a day without a type also refuses the whole body.
  const std::string bad[] = {
      rec(16, 1, day(0, "normal")),
      rec(1, 64, day(0, "normal")),
      rec(1, 1, day(31, "normal")),
      rec(1, 1, day(1, "sometimes")),
      "<DayRecord/>",
      "<DayRecord><channelId>1</channelId></DayRecord>",
      "<DayRecords/>",
      rec(1, 1, "<day><index>1</index><type>alarm</type></day>"),
      rec(1, 1, "<dayType><index>1</index></dayType>"),
  };
  for (const auto& b : bad)
    EXPECT_EQ(convertOne("<DayRecords><DayRecordList>" + b + "</DayRecordList></DayRecords>").rc, -1) << b;
}

TEST(DayRecords, WriterRoundTrip) {
  DAY_RECORDS d{};
  d.start = {2026, 12, 1, 0, 0, 0};
  d.end = {2026, 12, 31, 23, 59, 59};
  // Zeroed slots would all claim channel 0, so the unused ones have to be marked with -1 before
  // writing.
  for (auto& e : d.entries) e.channelId = -1;
  d.entries[0].channelId = 0;
  d.entries[0].dayType[0] = 1;
  d.entries[0].dayType[20] = 2;
  d.entries[1].channelId = 7;
  d.entries[1].dayType[30] = 1;
  TiXmlElement body("body");
  // The writer adds its element under the parent it is given, which is why the reader is handed
  // the first child of body.
  ASSERT_EQ(cgi_day_records_s2x(&body, &d, sizeof d), 0);
  PARAM_DESC out{};
  bodytest::Buffer b;
  ASSERT_EQ(cgi_day_records_x2s(nullptr, 0, body.FirstChildElement(), &out, &b.buf), 0);
  // The comparison covers the unused slots too, so the reader has to restore their -1 and their
  // zeroed days.
  EXPECT_EQ(0, std::memcmp(out.data, &d, sizeof d));

  // The length must cover the full record: one byte less is refused. So is a day type such as 5,
  // which has no word to be written as.
  EXPECT_EQ(cgi_day_records_s2x(&body, &d, sizeof d - 1), -1);
  d.entries[0].dayType[3] = 5;
  EXPECT_EQ(cgi_day_records_s2x(&body, &d, sizeof d), -1);
}

TEST(RtspUrl, ReaderAndWriter) {
  // The channel is given once, outside the list, and is copied into each entry. An unknown stream
  // word is kept as 5, and a child that is not a Url is skipped without an error.
  auto r = convertOne("<RtspUrl><channelId>6</channelId><UrlList>"
                      "<Url><streamType>subStream</streamType><urlToken>/s</urlToken></Url>"
                      "<Url><streamType>odd</streamType><urlToken>/o</urlToken></Url>"
                      "<Other/></UrlList></RtspUrl>");
  ASSERT_EQ(r.rc, 1);
  ASSERT_EQ(r.params[0].bytes.size(), 2u * 520);
  RTSP_URL_ENTRY e[2];
  std::memcpy(e, r.params[0].bytes.data(), sizeof e);
  EXPECT_EQ(e[0].channelId, 6u);
  EXPECT_EQ(e[1].channelId, 6u);
  EXPECT_EQ(e[0].streamType, 1u);
  EXPECT_EQ(e[1].streamType, 5u);
  EXPECT_STREQ(e[1].urlToken, "/o");

  std::string many = "<RtspUrl><UrlList>";
  for (int i = 0; i < 10; ++i) many += "<Url><streamType>mainStream</streamType></Url>";
  many += "</UrlList></RtspUrl>";
  // Ten URLs go in and eight come out, the rest being dropped. The result code is not checked
  // here, so at() makes a missing parameter throw instead of reading past the end.
  EXPECT_EQ(convertOne(many).params.at(0).bytes.size(), 8u * 520);

  // Writer: main and sub entries only; a token filling its whole field is cut
  // inside it rather than read past it, and the caller's entry is untouched.
  RTSP_URL_ENTRY in[3] = {};
  in[0] = {2, 0, {}};
  std::strcpy(in[0].urlToken, "/live/main");
  // Stream type 4 stands between the two entries that can be written, so the printed list also
  // shows that the last entry keeps its place after the skip.
  in[1] = {2, 4, {}};
  in[2] = {2, 1, {}};
  // All 512 bytes are filled, which leaves no terminator; the writer may print only the first 511.
  std::memset(in[2].urlToken, 'x', sizeof in[2].urlToken);
  const RTSP_URL_ENTRY copy = in[2];
  TiXmlDocument doc;
  qx_xml_start_document(doc);
  ASSERT_EQ(cgi_rtsp_url_s2x(&doc, in, sizeof in), 0);
  EXPECT_EQ(0, std::memcmp(&copy, &in[2], sizeof copy));
  EXPECT_EQ(qx_xml_print(doc), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                               "<RtspUrl version=\"1.1\">\n"
                               "<channelId>2</channelId>\n"
                               "<UrlList>\n"
                               "<Url>\n"
                               "<streamType>mainStream</streamType>\n"
                               "<urlToken>/live/main</urlToken>\n"
                               "</Url>\n"
                               "<Url>\n"
                               "<streamType>subStream</streamType>\n"
                               "<urlToken>" +
                                   std::string(511, 'x') +
                                   "</urlToken>\n"
                                   "</Url>\n"
                                   "</UrlList>\n"
                                   "</RtspUrl>\n");
  PARAM_DESC out{};
  bodytest::Buffer b;
  ASSERT_EQ(cgi_rtsp_url_x2s(nullptr, 0, doc.RootElement(), &out, &b.buf), 0);
  ASSERT_EQ(out.length, 2u * 520);
  RTSP_URL_ENTRY back[2];
  std::memcpy(back, out.data, sizeof back);
  // Only the first entry can match byte for byte, as the second lost the last of its 512
  // characters when it was written.
  EXPECT_EQ(0, std::memcmp(&back[0], &in[0], sizeof back[0]));

  // The length must hold whole 520-byte entries, and 519 is one byte short of a single one.
  // Seventeen entries are refused outright, whereas the reader drops what is beyond its limit.
  EXPECT_EQ(cgi_rtsp_url_s2x(&doc, in, 519), -1);
  std::vector<RTSP_URL_ENTRY> seventeen(17);
  EXPECT_EQ(cgi_rtsp_url_s2x(&doc, seventeen.data(), 17 * 520), -1);
}

TEST(IframeLists, FillFromTheFrontAndMarkTheRest) {
  TiXmlDocument doc;
  const TiXmlElement* e = bodytest::root(
      doc, "<IframePreviewList><IframePreview><channelId>3</channelId><supportSubStream>1</supportSubStream>"
           "</IframePreview><x/></IframePreviewList>");
  bodytest::Buffer b;
  PARAM_DESC out{};
  ASSERT_EQ(cgi_iframe_preview_list_x2s(nullptr, 0, e, &out, &b.buf), 0);
  // 1280 bytes are 64 entries of 20. Entries are packed in the order they arrive, so channel 3
  // lands in entry 0, and the unused ones begin with -1, read here as 0xFFFFFFFF.
  ASSERT_EQ(out.length, 1280u);
  EXPECT_EQ(qx::getLE32(out.data), 3u);
  EXPECT_EQ(qx::getLE32(out.data + 8), 1u);
  EXPECT_EQ(qx::getLE32(out.data + 20), 0xFFFFFFFFu);

  e = bodytest::root(doc, "<IframeReplayList><IframeReplay><channelId>1</channelId><enable>1</enable>"
                          "</IframeReplay></IframeReplayList>");
  ASSERT_EQ(cgi_iframe_replay_list_x2s(nullptr, 0, e, &out, &b.buf), 0);
  // Replay entries take 8 bytes, the channel and its enable flag, so 64 of them make 512 and the
  // first unused one starts at 8.
  ASSERT_EQ(out.length, 512u);
  EXPECT_EQ(qx::getLE32(out.data + 4), 1u);
  EXPECT_EQ(qx::getLE32(out.data + 8), 0xFFFFFFFFu);
  e = bodytest::root(doc, "<IframeReplayList><IframeReplay><enable>3</enable></IframeReplay></IframeReplayList>");
  EXPECT_EQ(cgi_iframe_replay_list_x2s(nullptr, 0, e, &out, &b.buf), -1);
}

}  // namespace

namespace {

TEST(StreamInfoList, ItemsUpToSixteen) {
  auto info = [](int bits, int mainRate, int subRate) {
    return "<StreamInfo><channelBits>" + std::to_string(bits) +
           "</channelBits><encodeTable><type>mainStream</type><defaultFramerate>" + std::to_string(mainRate) +
           "</defaultFramerate></encodeTable><encodeTable><type>subStream</type><defaultFramerate>" +
           std::to_string(subRate) + "</defaultFramerate></encodeTable></StreamInfo>";
  };
  std::string xml = "<StreamInfoList version=\"1.1\"><Other/>";
  // The sub stream rate repeats the loop index, so each record shows which item it came from. The
  // modulo keeps the shift below the sign bit.
  for (int i = 0; i < 18; ++i) xml += info(1 << (i % 31), 25, i);
  xml += "</StreamInfoList>";
  auto r = bodytest::convertOne(xml);
  ASSERT_EQ(r.rc, 1);
  EXPECT_EQ(r.params[0].type, 2801u);
  ASSERT_EQ(r.params[0].bytes.size(), 16u * 628);
  // A record is the channel bits (4 bytes) and two tables of 312 bytes at offsets 4 and 316, 628
  // in all. Of the 18 items the first 16 are kept, so the last record must carry index 15 in both
  // its bits and its sub stream rate.
  const uint8_t* last = r.params[0].bytes.data() + 15 * 628;
  EXPECT_EQ(qx::getLE32(last), 1u << 15);
  EXPECT_EQ(qx::getLE32(last + 4 + 140), 25u);   // main stream default frame rate
  EXPECT_EQ(qx::getLE32(last + 316 + 140), 15u);  // sub stream default frame rate

  EXPECT_EQ(bodytest::convertOne("<StreamInfoList>" + info(1, -1, 0) + "</StreamInfoList>").rc, -1);
  auto empty = bodytest::convertOne("<StreamInfoList/>");
  ASSERT_EQ(empty.rc, 1);
  EXPECT_TRUE(empty.params[0].bytes.empty());
}

}  // namespace
