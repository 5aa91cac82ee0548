// The acknowledgement and description cases of the file transfers with
// crafted replies: when an upload is through, what its progress reports,
// that every acknowledgement restarts its time-out, and the result record an
// export or log description becomes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Protocol/QxCommand.h"
#include "QXFileRecords.h"
#include "Session/FileTransferCommands.h"
#include "Session/QXResponsedProc.h"
#include "SessionTestSupport.h"
#include "util/ByteOrder.h"

namespace {

// Feeds hand-built request and reply buffers to QXResponsedProc, with no device or connection
// involved. A round builds a request slot around a parameter record and a reply slot around a
// whole framed message, sets the queue's generation and passes both in. The outcome is then read
// from the returned state, from the request slot itself and from the events the callback has
// copied. The fixture's clock and event list last for a whole test, so a test that loops has to
// clear the events between rounds.
constexpr uint32_t kHandle = 0x07FFFFFFu;

// The input size sits at byte 8, the output size at 16 and the record at 24. buf.data points into
// mem, so a Slot may be moved, which keeps the heap block, but a copy would still point into the
// original's bytes.
struct Slot {
  std::vector<uint8_t> mem;
  SESSION_BUF buf{};
  uint64_t outSize() const { return qx::getLE64(buf.data + 16); }
  const uint8_t* record() const { return buf.data + 24; }
};

// The block is zeroed first, so the output size at byte 16 reads zero until a handler writes it.
// With 2048 bytes in all, the record may take up to 2024; the caller has to keep within that.
Slot request(uint32_t cmd, uint32_t step, const void* data, size_t size) {
  Slot s;
  s.mem.assign(2048, 0);
  s.buf.handle = kHandle;
  s.buf.qxCmd = cmd;
  s.buf.step = step;
  s.buf.capacity = s.mem.size();
  s.buf.data = s.mem.data();
  qx::putLE64(s.buf.data + 8, size);
  if (size) std::memcpy(s.buf.data + 24, data, size);
  s.buf.length = 24 + size;
  return s;
}

// Wraps a complete network message, header and body, as the payload of a slot. An empty generation
// 1 reply gives 20 message bytes in a 44-byte slot, and a generation 2 reply has a 24-byte header
// instead.
Slot reply(int generation, uint32_t msgId, uint32_t status, const std::vector<uint8_t>& body) {
  const size_t header = generation == 2 ? 24 : 20;
  std::vector<uint8_t> m(header, 0);
  const uint32_t words[6] = {QX_NET_MSG_MAGIC, msgId, uint32_t(body.size()), kHandle, status, 0};
  // Generation 1 stops after five words, so the sixth, a zero, goes out in generation 2 only.
  for (size_t i = 0; i < header / 4; ++i) qx::putLE32(m.data() + 4 * i, words[i]);
  m.insert(m.end(), body.begin(), body.end());
  Slot s;
  s.mem.assign(24 + m.size(), 0);
  s.buf.handle = kHandle;
  s.buf.capacity = s.mem.size();
  s.buf.length = s.mem.size();
  s.buf.data = s.mem.data();
  qx::putLE64(s.buf.data + 8, m.size());
  std::memcpy(s.buf.data + 24, m.data(), m.size());
  return s;
}

class FileTransferCommandsTest : public ::testing::Test {
 protected:
  FileTransferCommandsTest() : queue(commands, clock) {
    queue.setRunningForTest(true);
    queue.QXSessionSetCallBack(&FileTransferCommandsTest::onEvent, this);
  }
  static void onEvent(void* self, DEVICE_STATUS_DESC e) {
    const auto* p = static_cast<const uint8_t*>(e.data);
    // The bytes are copied, so a test can check them after the callback has returned. An event
    // without data gives an empty vector whatever its length says.
    static_cast<FileTransferCommandsTest*>(self)->events.push_back(
        {e.cmd, e.result, e.channel, std::vector<uint8_t>(p, p + (p ? e.length : 0))});
  }
  // The generation has to match the one the reply was framed with, as the two headers differ in
  // length.
  uint32_t run(int generation, Slot& req, Slot& rep) {
    queue.QXSessionSetNetVersion(generation);
    // A value none of the tests expects, so a state that was never written shows up as a mismatch.
    uint32_t state = 0xDEAD;
    // Zero is expected for refused and malformed replies too; their failure shows in the request's
    // result field.
    EXPECT_EQ(QXResponsedProc(&queue, &req.buf, &rep.buf, &state), 0);
    return state;
  }

  // The clock and commands stand before the queue because members are built in declaration order
  // and the queue's constructor takes both.
  FakeClock clock;
  FakeCommands commands;
  QXSessionQueue queue;
  std::vector<RecordedEvent> events;
};

// An upload ends when the sent count has reached the file size. With 40960 of 61440 bytes sent,
// the slot is queued again and stays at step 1; at 61440 it finishes and the step returns to 0. An
// empty file ends on the acknowledgement of its header, since 0 of 0 is already complete.
TEST_F(FileTransferCommandsTest, AcknowledgementsEndTheUploadOnceAllIsSent) {
  const struct {
    const char* name;
    uint32_t size, sent, step;
    uint32_t nextState, stepAfter;
  } cases[] = {
      {"header of an empty file", 0, 0, 1, SESSION_SLOT_FINISHED, 0},
      {"a chunk short of the end", 61440, 40960, 1, SESSION_SLOT_QUEUED, 1},
      {"the last chunk", 61440, 61440, 1, SESSION_SLOT_FINISHED, 0},
      {"a count beyond the size", 100, 150, 1, SESSION_SLOT_FINISHED, 0},
  };
  for (int generation : {1, 2}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " gen " + std::to_string(generation));
      // One fixture serves all eight rounds, and each must report exactly one event.
      events.clear();
      UPGRADE_PARAM u{};
      std::strcpy(u.filePath, "/tmp/fw.bin");
      u.fileSize = c.size;
      u.sentSize = c.sent;
      Slot req = request(E_QX_CMD_UPGRADE, c.step, &u, sizeof u);
      // A start time that differs from the clock, so the check below holds only if the handler has
      // rewritten it.
      req.buf.startTime = {1, 0};
      clock.advanceMs(1500);
      // The same acknowledgement has its own message number in each generation, 67 in the second
      // and 76 in the first.
      Slot rep = reply(generation, generation == 2 ? 67 : 76, 200, {});
      EXPECT_EQ(run(generation, req, rep), c.nextState);
      EXPECT_EQ(req.buf.step, c.stepAfter);
      EXPECT_EQ(req.buf.result, uint32_t(E_QX_SESSION_OK));
      // The time-out counts from this acknowledgement.
      EXPECT_EQ(req.buf.startTime.tv_sec, clock.now().tv_sec);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].cmd, E_QX_CMD_UPGRADE_PROGRESS);
      ASSERT_EQ(events[0].data.size(), sizeof(UPGRADE_PARAM));
      // The count is reported as it stands in the record: the 150 of a 100-byte file is not cut to
      // 100.
      EXPECT_EQ(qx::getLE32(events[0].data.data() + offsetof(UPGRADE_PARAM, sentSize)), c.sent);
    }
  }
}

TEST_F(FileTransferCommandsTest, ImportAcknowledgementAndRefusals) {
  FILE_TRANSFER_PARAM t{};
  std::strcpy(t.srcPath, "/tmp/config.tgz");
  t.fileSize = 10;
  t.curSize = 10;
  Slot req = request(E_QX_CMD_IMPORT_CONFIG, 1, &t, sizeof t);
  Slot rep = reply(1, 75, 200, {});
  EXPECT_EQ(run(1, req, rep), uint32_t(SESSION_SLOT_FINISHED));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cmd, E_QX_CMD_IMPORT_PROGRESS);
  EXPECT_EQ(events[0].data.size(), sizeof t);
  // A record of the wrong size, and an error status, fail the upload.
  Slot shortReq = request(E_QX_CMD_IMPORT_CONFIG, 1, &t, sizeof t - 4);
  // The status is a good 200, so the failure can come only from the record being four bytes short.
  Slot rep2 = reply(2, 66, 200, {});
  EXPECT_EQ(run(2, shortReq, rep2), uint32_t(SESSION_SLOT_FINISHED));
  EXPECT_EQ(shortReq.buf.result, uint32_t(E_QX_SESSION_FAILED));
  Slot req3 = request(E_QX_CMD_IMPORT_CONFIG, 1, &t, sizeof t);
  // Here the record has its full size, and the status 500 alone makes the upload fail.
  Slot refused = reply(1, 75, 500, {});
  EXPECT_EQ(run(1, req3, refused), uint32_t(SESSION_SLOT_FINISHED));
  EXPECT_EQ(req3.buf.result, uint32_t(E_QX_SESSION_FAILED));
}

TEST_F(FileTransferCommandsTest, DescriptionBecomesTheResultRecord) {
  FILE_TRANSFER_PARAM t{};
  // A local path in the request; the checks below show that the device's own file name takes its
  // place in the result.
  std::strcpy(t.fileName, "/home/me/cache/log.log");
  // Legacy: a 272-byte description whose name fills its field without a NUL.
  std::vector<uint8_t> body(272, 0);
  // All 256 bytes of the name field are filled, so the copy has to stop at 255 characters to leave
  // room for the NUL.
  std::memset(body.data(), 'n', 256);
  qx::putLE32(body.data() + 260, 4321);
  Slot req = request(E_QX_CMD_GET_LOG, 0, &t, sizeof t);
  // A description comes with status 300, whereas the upload acknowledgements above carry 200.
  Slot rep = reply(1, 121, 300, body);
  EXPECT_EQ(run(1, req, rep), uint32_t(SESSION_SLOT_FINISHED));
  EXPECT_EQ(req.buf.result, uint32_t(E_QX_SESSION_OK));
  ASSERT_EQ(req.outSize(), sizeof(FILE_TRANSFER_PARAM));
  FILE_TRANSFER_PARAM r;
  std::memcpy(&r, req.record(), sizeof r);
  EXPECT_EQ(std::string(r.fileName), std::string(255, 'n'));
  EXPECT_EQ(r.curSize, 4321u);
  EXPECT_EQ(r.srcPath[0], 0);
  // Too short a description fails.
  Slot req2 = request(E_QX_CMD_EXPORT_CONFIG, 0, &t, sizeof t);
  // One byte less than the 272 a legacy description needs.
  Slot rep2 = reply(1, 74, 300, std::vector<uint8_t>(271, 0));
  run(1, req2, rep2);
  EXPECT_EQ(req2.buf.result, uint32_t(E_QX_SESSION_FAILED));
  // XML: the 276-byte ConfigFileInfo parameter.
  std::vector<uint8_t> tlv(8 + 276, 0);
  qx::putLE32(tlv.data(), 2501);
  qx::putLE32(tlv.data() + 4, 276);
  std::memcpy(tlv.data() + 16, "config.tgz", 10);
  qx::putLE32(tlv.data() + 8 + 268, 20481);
  Slot req3 = request(E_QX_CMD_EXPORT_CONFIG, 0, &t, sizeof t);
  Slot rep3 = reply(2, 65, 300, tlv);
  EXPECT_EQ(run(2, req3, rep3), uint32_t(SESSION_SLOT_FINISHED));
  EXPECT_EQ(req3.buf.result, uint32_t(E_QX_SESSION_OK));
  std::memcpy(&r, req3.record(), sizeof r);
  EXPECT_STREQ(r.fileName, "config.tgz");
  EXPECT_EQ(r.curSize, 20481u);
  Slot req4 = request(E_QX_CMD_EXPORT_CONFIG, 0, &t, sizeof t);
  // A good status with no parameter in the body still has to fail, as there is nothing to fill the
  // record from.
  Slot rep4 = reply(2, 65, 300, {});
  run(2, req4, rep4);
  EXPECT_EQ(req4.buf.result, uint32_t(E_QX_SESSION_FAILED));
}

}  // namespace
