// Device answers to the alarm and PTZ reads and to the first step of their
// two-step writes, in both generations, through the reply frame: generation
// 1 takes the input as the binary body, generation 2 as the XML body, which
// goes through the body readers first. Each record a read delivers is then
// written back through the command's encoders, as a page saving it would.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Body/BodySplitter.h"
#include "Protocol/CommandTable.h"
#include "Protocol/NetMsgHeader.h"
#include "Protocol/QxCommand.h"
#include "Session/AlarmCommands.h"
#include "Session/ConfigBuilders.h"
#include "Session/PtzCommands.h"
#include "Session/QXResponsedProc.h"
#include "Session/QXSessionQueue.h"
#include "Session/fuzz/FuzzOfflineLink.h"
#include "Session/fuzz/FuzzReplyFrame.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

using qxfuzz::OfflineLink;

struct World {
  OfflineLink link;
  QXSessionQueue queue{link};
};

// Reads and their writes (0: none), the first step of each two-step write.
struct Command {
  uint32_t get, set;
};
constexpr Command kCommands[] = {
    {2005, 2006}, {2007, 2008}, {2009, 2010}, {2049, 2050}, {2051, 2052}, {2053, 2054}, {2055, 2056},
    {2075, 2076}, {2077, 2078}, {2111, 2112}, {2057, 2058}, {2126, 2127}, {2128, 2129}, {2006, 0},
    {2008, 0},    {2010, 0},    {2076, 0},
};

void writeBack(uint32_t setCmd, const uint8_t* record, size_t size, uint32_t channel) {
  qx::ConfigWriteCase c;
  if (setCmd == 0 || !qx::findConfigWriteCase(setCmd, &c) || c.inSize != size) return;
  std::string xml;
  if (c.encodeV20) c.encodeV20(record, channel, &xml);
  if (c.encodeV10) {
    const qx::ConfigTwoStepV10* two = qx::findConfigTwoStepV10(setCmd);
    const SESSION_CMD_ENTRY* row = qx::findSessionCmd(setCmd, 1);
    const int n = qx::configWriteBodyLenV10(two ? two->writeMsgId : (row ? row->msgId : 0));
    if (n > 0) {
      std::vector<uint8_t> device(size_t(n), 0);
      c.encodeV10(record, channel, device.data(), device.size());
    }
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
  const uint32_t channel = (data[1] >> 1) & 0x3F;
  data += 2;
  size -= 2;
  const SESSION_CMD_ENTRY* row = qx::findSessionCmd(cmd.get, generation);
  if (row == nullptr) return 0;
  const qx::ConfigTwoStepV10* two = qx::findConfigTwoStepV10(cmd.get);
  const uint32_t msgId = (generation == 1 && two) ? two->readMsgId : row->msgId;
  world.queue.QXSessionSetNetVersion(generation);

  // The body of the answer: generation 1 as given, generation 2 converted from XML.
  qxfuzz::ReplyFrame frame;
  if (!qxfuzz::makeReplyFrame(data, size, generation, msgId, channel, QX_STATUS_DONE, &frame)) return 0;
  SESSION_BUF& reply = frame.buf;

  // The request: a caller's record of the write's size (reads carry none).
  qx::ConfigWriteCase wc;
  const uint64_t inSize = qx::findConfigWriteCase(cmd.get, &wc) && wc.inSize != qx::kConfigAnyLength ? wc.inSize : 0;
  std::vector<uint8_t> req(40020, 0);
  qx::putLE64(req.data() + 8, inSize);
  SESSION_BUF request{};
  request.handle = channel;
  request.qxCmd = cmd.get;
  request.step = 1;
  request.capacity = req.size();
  request.length = 24 + inSize;
  request.data = req.data();

  uint32_t state = 0;
  if (QXResponsedProc(&world.queue, &request, &reply, &state) != 0) return 0;
  const uint64_t in = qx::getLE64(req.data() + 8), out = qx::getLE64(req.data() + 16);
  if (request.length > request.capacity || 24 + in + out != request.length) __builtin_trap();
  if (request.result == 0 && in == 0 && out > 0) writeBack(cmd.set, req.data() + 24, size_t(out), channel);
  return 0;
}
