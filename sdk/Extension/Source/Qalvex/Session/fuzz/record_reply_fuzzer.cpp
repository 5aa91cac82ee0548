// Device answers to record days, record-file search pages and file
// descriptions in both generations: the reply cases, then the page handling
// of a finished search, with the command and step picked by the input.
// Generation-2 input is an XML body, converted to parameters as the receive
// path does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Body/BodySplitter.h"
#include "Body/ParamList.h"
#include "Protocol/NetMsgHeader.h"
#include "Protocol/QxCommand.h"
#include "QXRecordFiles.h"
#include "Session/QXResponsedProc.h"
#include "Session/QXSessionQueue.h"
#include "Session/RecordFileCommands.h"
#include "Session/fuzz/FuzzOfflineLink.h"
#include "util/ByteOrder.h"

namespace {

using qxfuzz::OfflineLink;

class Delegate : public QXSessionQueueDelegate {
 public:
  int sessionDidLogin(int) override { return 0; }
  void sessionDidLogout() override {}
  void sessionDidCompleteUpgrade(int) override {}
  void sessionDidCompleteLongTimeCmd() override {}
  void sessionDidCompleteExportConfig(int) override {}
  int sessionDidCompletePreview(uint32_t, int) override { return 0; }
  void sessionDidCompleteGetLog(int) override {}
  // Refuses a missing record or one that is not 536 bytes, the size of the download request; the
  // other callbacks with a result return 0.
  int sessionDidReceiveDownloadInfo(const uint8_t* info, int length) override { return info && length == 536 ? 0 : -1; }
  int sessionDidReceiveDownloadTimeInfo(const uint8_t*, int) override { return 0; }
};

void onEvent(void*, DEVICE_STATUS_DESC ev) {
  // Pages must be whole lists within their count.
  if (ev.cmd == 2113 && ev.data) {
    // The length is tested before count is read, so a short page traps here instead of being read
    // past its end.
    if (ev.length != sizeof(REC_FILE_LIST)) __builtin_trap();
    if (static_cast<const REC_FILE_LIST*>(ev.data)->count > QX_REC_FILE_PAGE) __builtin_trap();
  }
}

// The queue is built on a reference to link and is given a pointer to delegate, so both are
// declared before it and are destroyed after it.
struct World {
  // Two steps, slot class 2, and a build that sets the step to 0 at once, so no further round
  // stays pending on a link that sends nothing.
  OfflineLink link{2, 2, true};
  Delegate delegate;
  QXSessionQueue queue{link};
  World() {
    queue.QXSessionSetDelegate(&delegate);
    queue.QXSessionSetCallBack(&onEvent, nullptr);
  }
};

}  // namespace

// The first byte steers the run and the rest is the device's answer. For example 0x23 gives
// generation 2, status 200, the case at index 1 (command 2113 at step 0) and a description already
// in the slot.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The world outlives a single input, so queue state can carry over; the generation is set again
  // for each one.
  static World world;
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const uint32_t status = (flags & 0x80) ? 500 : (flags & 0x40) ? 300 : 200;
  const int generation = (flags & 1) ? 2 : 1;
  data += 1;
  size -= 1;
  world.queue.QXSessionSetNetVersion(generation);

  struct Case {
    uint32_t cmd, step, inSize, msgV10, msgV20;
  };
  static const Case kCases[] = {
      {2113, 1, 104, 14, 14}, {2113, 0, 104, 15, 15}, {2102, 0, 4272, 150, 142},
      {2096, 1, 536, 13, 13}, {2094, 1, 264, 13, 13},
  };
  // Three bits give 0 to 7, and 5, 6 and 7 wrap to 0, 1 and 2, so the first three cases come up
  // twice as often as the last two.
  const Case& c = kCases[((flags >> 1) & 7) % 5];
  const bool described = (flags & 0x20) != 0;  // a search page answer after the description

  constexpr uint64_t kCapacity = 8192;
  std::vector<uint8_t> req(kCapacity, 0);
  qx::putLE64(req.data() + 8, c.inSize);
  uint64_t out = 0;
  // The description itself stays all zeros; only its length, which differs by generation, is set.
  if (c.cmd == 2113 && c.step == 0 && described) out = generation == 2 ? 116 : 104;
  qx::putLE64(req.data() + 16, out);
  SESSION_BUF request{};
  request.handle = 0x01000003u;
  request.qxCmd = c.cmd;
  request.step = c.step;
  request.capacity = kCapacity;
  // The slot's length is the 24-byte data header plus both counts, the same sum that is tested
  // after the reply.
  request.length = 24 + c.inSize + out;
  request.data = req.data();

  std::vector<uint8_t> rsp;
  const uint32_t msgId = generation == 2 ? c.msgV20 : c.msgV10;
  if (generation == 2) {
    std::vector<uint8_t> params(PARAM_LIST_MAX_BYTES, 0);
    // The used count starts at 24, so the converted list begins there and its length is used minus
    // 24.
    PARAM_BUF pbuf{params.size(), 24, params.data()};
    PARAM_DESC descs[PARAM_DESC_MAX] = {};
    std::vector<uint8_t> text(data, data + size);
    // The added NUL ends the text for the reader but is not counted in the body's size.
    text.push_back(0);
    PARAM_BUF body{0, size, text.data()};
    const int n = cgi_body_x2s(nullptr, 0, descs, PARAM_DESC_MAX, &pbuf, body);
    if (n < 0 || n > PARAM_DESC_MAX) return 0;
    const uint32_t listLen = uint32_t(pbuf.used - 24);
    // 24 bytes of receive prefix and a 24-byte message header put the list at offset 48; the
    // header's last word stays 0.
    rsp.assign(24 + 24 + listLen, 0);
    std::memcpy(rsp.data() + 48, params.data() + 24, listLen);
    qx::putLE32(rsp.data() + 24, QX_NET_MSG_MAGIC);
    qx::putLE32(rsp.data() + 28, msgId);
    qx::putLE32(rsp.data() + 32, listLen);
    qx::putLE32(rsp.data() + 36, request.handle);
    qx::putLE32(rsp.data() + 40, status);
  } else {
    // The generation 1 header is 20 bytes, one word shorter, so the body starts at 44.
    rsp.assign(24 + 20 + size, 0);
    qx::putLE32(rsp.data() + 24, QX_NET_MSG_MAGIC);
    qx::putLE32(rsp.data() + 28, msgId);
    qx::putLE32(rsp.data() + 32, uint32_t(size));
    qx::putLE32(rsp.data() + 36, request.handle);
    qx::putLE32(rsp.data() + 40, status);
    std::memcpy(rsp.data() + 44, data, size);
  }
  SESSION_BUF reply{};
  reply.handle = request.handle;
  reply.capacity = rsp.size();
  reply.length = rsp.size();
  reply.data = rsp.data();

  uint32_t state = 0;
  QXResponsedProc(&world.queue, &request, &reply, &state);
  const uint64_t in = qx::getLE64(req.data() + 8), outSize = qx::getLE64(req.data() + 16);
  // Checked whatever the reply handling returned, and before the search callback uses the same
  // slot.
  if (request.length > kCapacity || 24 + in + outSize != request.length) __builtin_trap();
  if (c.cmd == 2113 && state == SESSION_SLOT_FINISHED) QXSessionSearchRecFilesCallBack(&world.queue, &request);
  return 0;
}
