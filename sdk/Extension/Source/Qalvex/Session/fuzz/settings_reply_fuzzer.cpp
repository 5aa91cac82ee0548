// Answers to the image, display, encoding and recording settings of both
// generations through the reply frame, for the command the input picks, and
// every record a read accepted written back through the command's encoder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Body/BodySplitter.h"
#include "Protocol/CommandTable.h"
#include "Protocol/NetMsgHeader.h"
#include "Protocol/QxCommand.h"
#include "Session/ConfigBuilders.h"
#include "Session/EncodingCommands.h"
#include "Session/ImageCommands.h"
#include "Session/QXResponsedProc.h"
#include "Session/QXSessionQueue.h"
#include "Session/fuzz/FuzzOfflineLink.h"
#include "util/ByteOrder.h"

namespace {

using qxfuzz::OfflineLink;

// One reply to run: the message id it arrives as, the step the request is in, and the write
// command whose encoder takes the record back. A setCmd of 0 means the record is not written back.
struct Row {
  int generation;
  uint32_t cmd, msgId, setCmd, step;
};
// The first input byte picks a row modulo the table's 23 entries, so byte 25 picks row 2. Adding
// or moving rows changes which command a stored input reaches.
constexpr Row kRows[] = {
    {1, 2019, 58, 2020, 0},  {1, 2024, 154, 0, 0},   {1, 2027, 56, 2028, 0},  {1, 2029, 94, 2030, 0},
    {2, 2019, 56, 2020, 0},  {2, 2024, 146, 0, 0},   {2, 2027, 54, 2028, 0},  {2, 2029, 81, 2030, 0},
    {1, 2001, 54, 2002, 0},  {1, 2003, 54, 2004, 0}, {1, 2011, 54, 2012, 0},  {1, 2013, 26, 2014, 0},
    {1, 2130, 26, 0, 0},     {1, 2025, 104, 2026, 0}, {1, 2002, 54, 0, 1},    {1, 2004, 26, 0, 1},
    {2, 2001, 44, 2002, 0},  {2, 2003, 26, 2004, 0}, {2, 2011, 52, 2012, 0},  {2, 2013, 26, 2014, 0},
    {2, 2130, 132, 2014, 0}, {2, 2025, 91, 2026, 0}, {2, 2149, 206, 2150, 0},
};

// The link stands before the queue because members are built in declaration order and the queue is
// constructed from the link.
struct World {
  OfflineLink link;
  QXSessionQueue queue{link};
  World() { queue.setRunningForTest(true); }
};

std::vector<uint8_t> message(const Row& row, const uint8_t* data, size_t size, uint32_t handle) {
  std::vector<uint8_t> body;
  if (row.generation == 2) {
    std::vector<uint8_t> records(PARAM_LIST_MAX_BYTES);
    PARAM_BUF buf{records.size(), 0, records.data()};
    PARAM_DESC descs[PARAM_DESC_MAX] = {};
    std::vector<uint8_t> text(data, data + size);
    // The converter gets the text with a terminating zero behind it, while the length passed in
    // leaves that zero out.
    text.push_back(0);
    PARAM_BUF in{0, size, text.data()};
    // Text that is too long or that the converter refuses leaves the body empty, so the reply is
    // then a bare header.
    if (size < QX_BODY_TEXT_MAX && cgi_body_x2s(nullptr, 0, descs, PARAM_DESC_MAX, &buf, in) >= 0)
      body.assign(records.begin(), records.begin() + long(buf.used));
  } else {
    body.assign(data, data + size);
  }
  // The five 32-bit fields below fill 20 bytes; the last four bytes of the generation 2 header
  // stay zero.
  const size_t head = row.generation == 2 ? 24 : 20;
  std::vector<uint8_t> m(head + body.size(), 0);
  qx::putLE32(m.data(), QX_NET_MSG_MAGIC);
  qx::putLE32(m.data() + 4, row.msgId);
  qx::putLE32(m.data() + 8, uint32_t(body.size()));
  qx::putLE32(m.data() + 12, handle);
  qx::putLE32(m.data() + 16, 200);
  if (!body.empty()) std::memcpy(m.data() + head, body.data(), body.size());
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One queue serves every input, so the generation has to be set again on each run.
  static World world;
  if (size < 1) return 0;
  const Row& row = kRows[data[0] % std::size(kRows)];
  data += 1;
  size -= 1;
  world.queue.QXSessionSetNetVersion(row.generation);

  constexpr uint64_t kCapacity = 40020 + 25352;
  std::vector<uint8_t> req(kCapacity, 0);
  SESSION_BUF request{};
  request.handle = 0x01FFFFFFu;
  request.qxCmd = row.cmd;
  request.step = row.step;
  request.capacity = kCapacity;
  // Just the 24-byte header: its input length at 8 and output length at 16 are both zero in the
  // cleared buffer.
  request.length = 24;
  request.data = req.data();

  std::vector<uint8_t> m = message(row, data, size, request.handle);
  std::vector<uint8_t> rsp(24 + m.size(), 0);
  std::memcpy(rsp.data() + 24, m.data(), m.size());
  SESSION_BUF reply{};
  reply.handle = request.handle;
  reply.capacity = rsp.size();
  reply.length = rsp.size();
  reply.data = rsp.data();

  uint32_t state = 0;
  QXResponsedProc(&world.queue, &request, &reply, &state);
  const uint64_t in = qx::getLE64(req.data() + 8), out = qx::getLE64(req.data() + 16);
  // After the reply the header's two lengths must add up to the request's length, within its
  // capacity.
  if (request.length > kCapacity || 24 + in + out != request.length) __builtin_trap();

  // What a read accepted, its write must take without harm.
  qx::ConfigWriteCase c;
  // The encoder reads a whole record, so the output must be exactly the size it expects.
  if (request.result == E_QX_SESSION_OK && out > 0 && row.setCmd && qx::findConfigWriteCase(row.setCmd, &c) &&
      (c.inSize == out)) {
    const uint8_t* record = req.data() + 24 + in;
    if (row.generation == 2 && c.encodeV20) {
      std::string payload;
      c.encodeV20(record, 1, &payload);
    } else if (row.generation == 1 && c.encodeV10) {
      // A two-step write names its own message; otherwise the command table's id gives the length
      // of the device body.
      const qx::ConfigTwoStepV10* two = qx::findConfigTwoStepV10(row.setCmd);
      const SESSION_CMD_ENTRY* set = qx::findSessionCmd(row.setCmd, 1);
      const uint32_t writeMsg = two ? two->writeMsgId : set ? set->msgId : 0;
      const int deviceSize = qx::configWriteBodyLenV10(writeMsg);
      if (deviceSize > 0) {
        std::vector<uint8_t> device(size_t(deviceSize), 0);
        c.encodeV10(record, 1, device.data(), device.size());
      }
    }
  }
  return 0;
}
