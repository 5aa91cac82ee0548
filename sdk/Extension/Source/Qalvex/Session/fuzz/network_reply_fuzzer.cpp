// Device answers to the network, mail, FTP and Wi-Fi commands, in both
// generations, through the reply frame: generation 1 takes the input as the
// binary body, generation 2 as the XML body, which goes through the body
// readers first. A read's record is written back through the command's
// encoders; the first step of a two-step write is followed by its set step
// over the record the device sent. Access-point counts never leave the
// record's bounds.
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
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

struct World {
  qxfuzz::OfflineLink link;
  QXSessionQueue queue{link};
};

// The command, the message its answer comes as per generation (0: none), its
// step, the caller's record size and the write its record goes back through.
struct Command {
  uint32_t cmd, msgV10, msgV20, step, inSize, set;
};
constexpr Command kCommands[] = {
    {2037, 89, 76, 1, 0, 2038},  {2039, 110, 97, 1, 0, 2040}, {2041, 43, 37, 1, 0, 2042},
    {2042, 43, 0, 2, 12, 0},     {2120, 127, 37, 1, 0, 2121}, {2121, 127, 0, 2, 8, 0},
    {2122, 127, 114, 1, 0, 0},   {2043, 44, 38, 1, 0, 2044},  {2045, 46, 40, 1, 0, 2046},
    {2017, 50, 42, 1, 0, 2018},  {2018, 50, 0, 2, 696, 0},    {2064, 77, 68, 1, 0, 2065},
    {2066, 79, 70, 1, 0, 2067},  {2073, 130, 116, 1, 0, 2074}, {2135, 0, 198, 1, 0, 0},
};

void writeBack(uint32_t setCmd, const uint8_t* record, size_t size) {
  qx::ConfigWriteCase c;
  if (setCmd == 0 || !qx::findConfigWriteCase(setCmd, &c) || c.inSize != size) return;
  std::string xml;
  if (c.encodeV20) c.encodeV20(record, 1, &xml);
  const SESSION_CMD_ENTRY* row = qx::findSessionCmd(setCmd, 1);
  const int n = row ? qx::configWriteBodyLenV10(row->builder == QxBuilder::SetConfigMultiContinueV10
                                                    ? qx::findConfigTwoStepV10(setCmd)->writeMsgId
                                                    : row->msgId)
                    : -1;
  if (c.encodeV10 && n > 0) {
    std::vector<uint8_t> device(size_t(n), 0);
    c.encodeV10(record, 1, device.data(), device.size());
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

  // The caller's record of a two-step write: ports and texts a page could hold.
  std::vector<uint8_t> req(40020, 0);
  const uint64_t inSize = cmd.inSize;
  if (cmd.cmd == 2042) {
    qx::putLE32(req.data() + 24, 9000);
    qx::putLE32(req.data() + 28, 80);
  }
  if (cmd.cmd == 2121) {
    qx::putLE32(req.data() + 24, 8899);
    qx::putLE32(req.data() + 28, 554);
  }
  if (cmd.cmd == 2018) std::memcpy(req.data() + 24, "me@example", 10);
  qx::putLE64(req.data() + 8, inSize);
  SESSION_BUF request{};
  request.handle = 0xFFFFFFFFu;
  request.qxCmd = cmd.cmd;
  request.step = cmd.step;
  request.capacity = req.size();
  request.length = 24 + inSize;
  request.data = req.data();

  uint32_t state = 0;
  if (QXResponsedProc(&world.queue, &request, &reply, &state) != 0) return 0;
  const uint64_t in = qx::getLE64(req.data() + 8), out = qx::getLE64(req.data() + 16);
  if (request.length > request.capacity || 24 + in + out != request.length) __builtin_trap();
  if (request.result != 0) return 0;
  if (in == 0 && out > 0) writeBack(cmd.set, req.data() + 24, size_t(out));
  if (cmd.step == 2) {
    // The set step over the record the device sent.
    request.step = 1;
    std::vector<uint8_t> message;
    qx::buildConfigMessage(qx::ConfigBuilderKind::SetMultiV10, &request, &message);
  }
  const uint8_t* record = req.data() + 24 + in;
  if (cmd.cmd == 2073 && out == sizeof(tagQX_WIFI_CFG)) {
    const int32_t n = qx::getLE32s(record + offsetof(tagQX_WIFI_CFG, udidList));
    if (n < 0 || n > QX_UDID_LIST_MAX) __builtin_trap();
  }
  if (cmd.cmd == 2135 && out == sizeof(tagQX_SCAN_AP)) {
    const int32_t n = qx::getLE32s(record);
    if (n < 0 || n > QX_UDID_LIST_MAX) __builtin_trap();
  }
  return 0;
}
