// The record-file commands' own rules, below what the simulator shows: the
// record type mappings, sizes of 4 GiB and more, the download total of a
// description, and the walks over record-day answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Body/StreamBodies.h"
#include "Protocol/QxCommand.h"
#include "QXRecordFiles.h"
#include "Session/RecordFileCommands.h"
#include "SessionTestSupport.h"
#include "util/ByteOrder.h"

namespace {

// The two directions are not inverses. Towards the app only the exact codes 1, 2, 4, 8 and 12 have
// a type of their own, and 4, 8 and 12 all become an alarm; 0 and other mixes such as 3 or 5
// become QX_RECORD_ALL. Going back, an alarm is 12 whichever code it came from.
TEST(RecordTypes, MappedBothWays) {
  struct {
    uint32_t device, app;
  } toApp[] = {{1, QX_RECORD_MANUAL}, {2, QX_RECORD_SCHEDULE}, {4, QX_RECORD_ALARM}, {8, QX_RECORD_ALARM},
               {12, QX_RECORD_ALARM}, {0, QX_RECORD_ALL},    {3, QX_RECORD_ALL},   {5, QX_RECORD_ALL},
               {15, QX_RECORD_ALL},   {16, QX_RECORD_ALL}};
  for (const auto& c : toApp) EXPECT_EQ(qx::appRecordType(c.device), c.app) << c.device;
  // The legacy code is coarser than the text. Schedule with manual widens to 15, the code for all
  // types, while the text still names just those two; 0 also searches as 15 but prints as "none".
  struct {
    uint32_t app, legacy;
    const char* text;
  } toDevice[] = {{QX_RECORD_ALARM, 12, "io, md"},
                  {QX_RECORD_MANUAL, 1, "manual"},
                  {QX_RECORD_SCHEDULE, 2, "sched"},
                  {QX_RECORD_SCHEDULE | QX_RECORD_MANUAL, 15, "manual, sched"},
                  {QX_RECORD_ALL, 15, "manual, io, md, sched"},
                  {0, 15, "none"}};
  for (const auto& c : toDevice) {
    EXPECT_EQ(qx::legacySearchTypeCode(c.app), c.legacy) << c.app;
    EXPECT_EQ(qx::recordTypeText(qx::deviceRecordBits(c.app)), c.text) << c.app;
  }
}

TEST(RecordFileEntries, KeepTheHighSizeWordAndTheirFields) {
  uint8_t e[qx::kLegacyFileInfoSize] = {};
  qx::putLE32(e, 3);
  // The 32 bytes fill offsets 8 to 39, right up to the year at 40, so the terminator has to come
  // from the conversion and not from the entry. A length of 32 shows that the name neither lost
  // its last character nor ran on into the year.
  std::memcpy(e + 8, "0123456789012345678901234567890123", 32);  // a full field without NUL
  qx::putLE32(e + 40, 2026);
  qx::putLE32(e + 88, 4);
  e[92] = 0x77;
  // The size is split: the low word is at 96, and the lower half of word 100 holds the high part
  // when its upper half is 0xCEF1. Here that gives 1 * 2^32 + 5 = 0x100000005.
  qx::putLE32(e + 96, 5);
  qx::putLE32(e + 100, 0xCEF10001u);
  REC_FILE_INFO f;
  qx::recFileInfoFromLegacy(e, &f);
  EXPECT_EQ(f.channel, 3u);
  EXPECT_EQ(std::strlen(f.name), 32u);
  EXPECT_EQ(f.start.year, 2026);
  EXPECT_EQ(f.recordType, uint32_t(QX_RECORD_ALARM));
  EXPECT_EQ(f.legacyByte, 0x77);
  EXPECT_EQ(qx_rec_file_size(&f), 0x100000005ull);
  qx::putLE32(e + 100, 0x12340001u);  // not tagged: no high word
  qx::recFileInfoFromLegacy(e, &f);
  EXPECT_EQ(qx_rec_file_size(&f), 5u);

  // This layout has a plain high word without a tag: sizeH 2 over sizeL 0xFFFFFFFF gives
  // 0x2FFFFFFFF.
  FILE_INFO x{};
  x.channelId = 2;
  std::memcpy(x.name, "a.mp4", 5);
  x.recordType = 2;
  x.sizeL = 0xFFFFFFFFu;
  x.sizeH = 2;
  x.fileType = 1;
  x.containsAudio = 1;
  uint8_t raw[sizeof x];
  std::memcpy(raw, &x, sizeof x);
  qx::recFileInfoFromXml(raw, &f);
  EXPECT_STREQ(f.name, "a.mp4");
  EXPECT_EQ(f.recordType, uint32_t(QX_RECORD_SCHEDULE));
  EXPECT_EQ(qx_rec_file_size(&f), 0x2FFFFFFFFull);
  EXPECT_EQ(f.fileType, 1u);
  EXPECT_EQ(f.containsAudio, 1u);
  // f still held 0x77 from the legacy entry converted above, so a zero here shows that this
  // conversion resets the field instead of leaving it alone.
  EXPECT_EQ(f.legacyByte, 0);
  // The previous conversion left f.fileType at 1, so reading 0 afterwards proves that a zero is
  // written too.
  x.fileType = 0;
  std::memcpy(raw, &x, sizeof x);
  qx::recFileInfoFromXml(raw, &f);
  EXPECT_EQ(f.fileType, 0u);
}

class TotalDelegate : public QXSessionQueueDelegate {
 public:
  int sessionDidLogin(int) override { return 0; }
  void sessionDidLogout() override {}
  void sessionDidCompleteUpgrade(int) override {}
  void sessionDidCompleteLongTimeCmd() override {}
  void sessionDidCompleteExportConfig(int) override {}
  int sessionDidCompletePreview(uint32_t, int) override { return 0; }
  void sessionDidCompleteGetLog(int) override {}
  // The total is the 64-bit little-endian value at 520, which is read only when the block has its
  // full 536 bytes. Any other length records ~0, which matches none of the expected totals, so a
  // wrong size fails the comparison without a read past the end.
  int sessionDidReceiveDownloadInfo(const uint8_t* info, int length) override {
    totals.push_back(length == 536 ? qx::getLE64(info + 520) : ~0ull);
    return 0;
  }
  int sessionDidReceiveDownloadTimeInfo(const uint8_t*, int) override { return 0; }
  std::vector<uint64_t> totals;
};

// A request slot of a command with its record, and a context for its answer.
struct Slot {
  std::vector<uint8_t> bytes;
  SESSION_BUF buf{};
  // The record starts with 24 bytes that hold the input size at 8 and the output size at 16; the
  // input follows, then the answer. With inSize 536 the length is 560, and the answer begins at
  // that offset. buf.data points into bytes, so bytes must not be resized, and a copied Slot would
  // still point at the original's storage.
  Slot(uint32_t cmd, uint64_t inSize) : bytes(8192, 0) {
    qx::putLE64(bytes.data() + 8, inSize);
    buf.qxCmd = cmd;
    buf.capacity = bytes.size();
    buf.length = 24 + inSize;
    buf.data = bytes.data();
  }
  uint64_t outSize() const { return qx::getLE64(bytes.data() + 16); }
};

TEST(FileDescriptionAnswer, GivesTheDownloadItsUnsignedTotal) {
  FakeCommands commands;
  QXSessionQueue queue(commands);
  TotalDelegate delegate;
  queue.QXSessionSetDelegate(&delegate);
  // The first case would turn negative if the low word were widened as a signed number. The second
  // adds 3 * 2^32 to 7, and the third has another upper half in word 100, so its 3 is ignored and
  // the total stays 7.
  struct {
    uint32_t low, word100;
    uint64_t total;
  } cases[] = {{0xFFFFFFFFu, 0, 0xFFFFFFFFull}, {7, 0xCEF10003u, 0x300000007ull}, {7, 0xABCD0003u, 7}};
  for (const auto& c : cases) {
    Slot s(E_QX_CMD_DOWNLOAD_START, 536);
    uint8_t body[qx::kLegacyFileInfoSize] = {};
    qx::putLE32(body + 96, c.low);
    qx::putLE32(body + 100, c.word100);
    qx::ReplyContext ctx;
    ctx.queue = &queue;
    ctx.request = &s.buf;
    ctx.body = body;
    ctx.bodyLen = sizeof body;
    EXPECT_EQ(qx::fileInfoReplyV10(ctx), qx::ReplyEnd::Success);
    EXPECT_EQ(s.outSize(), qx::kLegacyFileInfoSize);
    // The description goes back to the device with its word 100 made plain.
    EXPECT_EQ(qx::getLE32(s.bytes.data() + 24 + 536 + 100), c.total >> 32);
  }
  // The delegate is called once for each description, in the order of the cases, which lets the
  // totals be compared by index.
  ASSERT_EQ(delegate.totals.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(delegate.totals[i], cases[i].total);

  // A search description gives no total.
  Slot search(E_QX_CMD_SEARCH_REC_FILES, 104);
  uint8_t body[qx::kLegacyFileInfoSize] = {};
  qx::ReplyContext ctx;
  ctx.queue = &queue;
  ctx.request = &search.buf;
  ctx.body = body;
  ctx.bodyLen = sizeof body;
  EXPECT_EQ(qx::fileInfoReplyV10(ctx), qx::ReplyEnd::Success);
  // The count is still the three from the loop. The body has the same size as before, so it is the
  // request's command that keeps the delegate from being called.
  EXPECT_EQ(delegate.totals.size(), 3u);
}

TEST(RecordDaysAnswer, WalkStopsAtTheFirstChannelOutOfRange) {
  // Generation 1: a first entry for channel 40 fills nothing.
  Slot s(E_QX_CMD_GET_REC_FILE_DAYS, sizeof(tagQX_RECORD_DAYS));
  uint8_t body[qx::kRecordDaysBodyV10] = {};
  // The first entry begins at 52. It is given non-zero content at its offsets 36 and 40, so that
  // an entry wrongly accepted has something to leave behind.
  qx::putLE32(body + 52, 40);
  qx::putLE32(body + 52 + 36, 1);
  body[52 + 36 + 4] = 2;
  qx::ReplyContext ctx;
  ctx.request = &s.buf;
  ctx.body = body;
  ctx.bodyLen = sizeof body;
  // An entry out of range is not an error: the request succeeds and still returns a full-sized
  // record, with every flag at zero.
  ASSERT_EQ(qx::recordDaysReplyV10(ctx), qx::ReplyEnd::Success);
  ASSERT_EQ(s.outSize(), sizeof(tagQX_RECORD_DAYS));
  tagQX_RECORD_DAYS days;
  std::memcpy(&days, s.bytes.data() + 24, sizeof days);
  for (const auto& ch : days.channels) EXPECT_EQ(ch.flag, 0);

  // Generation 2: indexes 1 and 2 without 0 fill nothing either.
  DAY_RECORDS rec{};
  // Value initialisation leaves each channelId at 0, which would read as channel 0, so all are set
  // to -1 first. Entry 0 keeps its -1, and the walk ends there before it reaches entries 1 and 2.
  for (auto& e : rec.entries) e.channelId = -1;
  rec.entries[1].channelId = 1;
  rec.entries[2].channelId = 2;
  PARAM_DESC p{};
  p.typeId = PARAM_TYPE_DAY_RECORDS;
  p.length = sizeof rec;
  p.data = reinterpret_cast<uint8_t*>(&rec);
  Slot s2(E_QX_CMD_GET_REC_FILE_DAYS, sizeof(tagQX_RECORD_DAYS));
  qx::ReplyContext ctx2;
  ctx2.request = &s2.buf;
  ctx2.params = &p;
  ctx2.paramCount = 1;
  ASSERT_EQ(qx::recordDaysReplyV20(ctx2), qx::ReplyEnd::Success);
  std::memcpy(&days, s2.bytes.data() + 24, sizeof days);
  for (const auto& ch : days.channels) EXPECT_EQ(ch.flag, 0);

  // A short legacy body fails the request.
  Slot s3(E_QX_CMD_GET_REC_FILE_DAYS, sizeof(tagQX_RECORD_DAYS));
  ctx.request = &s3.buf;
  // Only the stated length shrinks; the array and the other context fields stay as they were, so
  // the failure comes from the length alone.
  ctx.bodyLen = 627;
  EXPECT_EQ(qx::recordDaysReplyV10(ctx), qx::ReplyEnd::Failure);
}

}  // namespace
