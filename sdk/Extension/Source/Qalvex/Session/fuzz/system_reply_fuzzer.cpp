// Device answers to the system, disk, user and ability commands, in both
// generations, through the reply frame: generation 1 takes the input as the
// binary body, generation 2 as the XML body, which goes through the body
// readers first. A read's record is written back through the command's
// encoders; a fetched user list is patched as the write would and scrubbed
// as its event is.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Body/BodySplitter.h"
#include "Protocol/CommandTable.h"
#include "Protocol/NetMsgHeader.h"
#include "Protocol/QxCommand.h"
#include "QXConfigRecords.h"
#include "Session/ConfigBuilders.h"
#include "Session/QXResponsedProc.h"
#include "Session/QXSessionQueue.h"
#include "Session/fuzz/FuzzOfflineLink.h"
#include "Session/fuzz/FuzzReplyFrame.h"
#include "Session/StorageUserCommands.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

using qxfuzz::OfflineLink;

struct World {
  OfflineLink link;
  QXSessionQueue queue{link};
};

// The command, the message its answer comes as per generation (0: none), its
// step, the caller's record size and the write its record goes back through.
struct Command {
  uint32_t cmd, msgV10, msgV20, step, inSize, set;
};
constexpr Command kCommands[] = {
    {2015, 119, 106, 1, 0, 2016},
    {2021, 117, 104, 1, 0, 2022},
    {2023, 93, 80, 1, 0, 0},
    {2061, 114, 101, 1, 0, 2062},
    {2079, 132, 118, 1, 0, 2080},
    {2060, 115, 102, 1, 0, 0},
    {2124, 66, 0, 2, sizeof(tagQX_USER_PASSWORD), 0},
    {2132, 66, 0, 2, sizeof(tagQX_USER), 0},
    {2116, 0, 151, 2, sizeof(tagQX_ABILITY_INFO), 0},
    {2116, 0, 199, 1, 0, 0},
};

void writeBack(uint32_t setCmd, const uint8_t* record, size_t size) {
  qx::ConfigWriteCase c;
  if (setCmd == 0 || !qx::findConfigWriteCase(setCmd, &c) || c.inSize != size) return;
  std::string xml;
  if (c.encodeV20) c.encodeV20(record, 0, &xml);
  const SESSION_CMD_ENTRY* row = qx::findSessionCmd(setCmd, 1);
  const int n = row ? qx::configWriteBodyLenV10(row->msgId) : -1;
  if (c.encodeV10 && n > 0) {
    std::vector<uint8_t> device(size_t(n), 0);
    c.encodeV10(record, 0, device.data(), device.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  static bool quiet = (qx::setLogSink([](const std::string&) {}), true);
  (void)quiet;
  if (size < 2 || size > QX_NET_MSG_MAX_QUEUED_REPLY) return 0;
  const Command cmd = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
  const int generation = (data[1] & 1) ? 2 : 1;
  const uint32_t status = (data[1] & 2) ? 400 : QX_STATUS_DONE;
  const uint32_t msgId = generation == 2 ? cmd.msgV20 : cmd.msgV10;
  data += 2;
  size -= 2;
  if (msgId == 0) return 0;
  world.queue.QXSessionSetNetVersion(generation);

  qxfuzz::ReplyFrame frame;
  if (!qxfuzz::makeReplyFrame(data, size, generation, msgId, 0xFFFFFFFFu, status, &frame)) return 0;
  SESSION_BUF& reply = frame.buf;

  // The request: the caller's record (a user named "admin"), or for the
  // ability query's second step the record its first answer left.
  std::vector<uint8_t> req(40020, 0);
  uint64_t inSize = cmd.inSize, outSize = 0;
  if (cmd.cmd == 2116 && cmd.step == 1) outSize = sizeof(tagQX_ABILITY_INFO);
  std::memcpy(req.data() + 24, "admin\0\0\0pw", 10);
  qx::putLE64(req.data() + 8, inSize);
  qx::putLE64(req.data() + 16, outSize);
  SESSION_BUF request{};
  request.handle = 0xFFFFFFFFu;
  request.qxCmd = cmd.cmd;
  request.step = cmd.step;
  request.capacity = req.size();
  request.length = 24 + inSize + outSize;
  request.data = req.data();

  uint32_t state = 0;
  if (QXResponsedProc(&world.queue, &request, &reply, &state) != 0) return 0;
  const uint64_t in = qx::getLE64(req.data() + 8), out = qx::getLE64(req.data() + 16);
  if (request.length > request.capacity || 24 + in + out != request.length) __builtin_trap();
  if (request.result == 0 && in == 0 && out > 0) writeBack(cmd.set, req.data() + 24, size_t(out));
  if (request.result == 0 && (cmd.cmd == 2124 || cmd.cmd == 2132)) {
    // The write of the second step, then the event.
    std::vector<uint8_t> list(req.data() + 24 + in, req.data() + 24 + in + out);
    if (list.size() == qx::kUserListV10) qx::encodeUserV10(req.data() + 24, 0, list.data(), list.size());
    qx::scrubUserListForEvent(&request);
  }
  if (cmd.cmd == 2060 && out == sizeof(tagQX_HDD_CFG)) {
    const int32_t total = qx::getLE32s(req.data() + 24 + in);
    if (total < 0 || total > QX_HDD_MAX) __builtin_trap();
  }
  return 0;
}
