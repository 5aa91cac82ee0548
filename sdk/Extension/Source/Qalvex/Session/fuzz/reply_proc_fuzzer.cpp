// Device replies of both generations through the reply frame and the login
// cases, with the request's command, step and slot size picked by the input.
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Protocol/NetMsgHeader.h"
#include "Protocol/QxCommand.h"
#include "Session/LoginSession.h"
#include "Session/QXResponsedProc.h"
#include "Session/QXSessionQueue.h"
#include "Session/fuzz/FuzzOfflineLink.h"
#include "util/ByteOrder.h"

namespace {

using qxfuzz::OfflineLink;

class CountingDelegate : public QXSessionQueueDelegate {
 public:
  int sessionDidLogin(int channels) override { return channels > 1000 ? 1 : 0; }
  void sessionDidLogout() override {}
  void sessionDidCompleteUpgrade(int) override {}
  void sessionDidCompleteLongTimeCmd() override {}
  void sessionDidCompleteExportConfig(int) override {}
  int sessionDidCompletePreview(uint32_t, int) override { return 0; }
  void sessionDidCompleteGetLog(int) override {}
  int sessionDidReceiveDownloadInfo(const uint8_t*, int) override { return 0; }
  int sessionDidReceiveDownloadTimeInfo(const uint8_t*, int) override { return 0; }
};

struct World {
  OfflineLink link{2, 0};
  CountingDelegate delegate;
  QXSessionQueue queue{link};
  World() {
    qx::setVersionSwitchWaitMs(1000);
    queue.QXSessionSetDelegate(&delegate);
    queue.setRunningForTest(true);
    // Stands in for the receive thread, so that a generation switch completes
    // and the nonce of its answer is read.
    std::thread([this] {
      for (;;) {
        if (queue.versionSwitchWait()) queue.setVersionSwitchWait(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }).detach();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: the thread standing in for the receive thread still
  // reads the queue while the process ends.
  static World& world = *new World;
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  const int generation = (flags & 1) ? 2 : 1;
  const uint32_t step = (flags >> 1) & 3;
  const bool login = (flags & 8) == 0;
  const uint64_t capacity = (flags & 16) ? 2048 : 40020;
  data += 1;
  size -= 1;

  world.queue.QXSessionSetNetVersion(generation == 2 ? 2 : (flags & 32) ? 1 : 0);
  world.queue.setLoggedIn(false);

  // The request: a login record of 276 bytes (or 4 bytes of another command).
  std::vector<uint8_t> req(capacity, 0);
  const uint64_t inSize = login ? QX_LOGIN_DATA_SIZE : 4;
  qx::putLE64(req.data() + 8, inSize);
  std::memcpy(req.data() + 24 + QX_LOGIN_USER_OFFSET, "user", 4);
  std::memcpy(req.data() + 24 + QX_LOGIN_PASSWORD_OFFSET, "pass", 4);
  SESSION_BUF request{};
  request.handle = 0x01FFFFFFu;
  request.qxCmd = login ? E_QX_CMD_LOGIN : 2001;
  request.step = step;
  request.capacity = capacity;
  request.length = 24 + inSize;
  request.data = req.data();

  // The reply slot: data header, then the input as the message, its handle
  // made to match so the cases are reached.
  std::vector<uint8_t> rsp(24 + size, 0);
  std::memcpy(rsp.data() + 24, data, size);
  if (size >= 16) qx::putLE32(rsp.data() + 24 + 12, request.handle);
  if (generation == 2 && size >= 24) qx::putLE32(rsp.data() + 24 + 8, uint32_t(size - 24));
  SESSION_BUF reply{};
  reply.handle = request.handle;
  reply.capacity = rsp.size();
  reply.length = rsp.size();
  reply.data = rsp.data();

  uint32_t state = 0;
  QXResponsedProc(&world.queue, &request, &reply, &state);
  // The counts must still describe bytes inside the slot.
  const uint64_t in = qx::getLE64(req.data() + 8), out = qx::getLE64(req.data() + 16);
  if (request.length > capacity || 24 + in + out != request.length) __builtin_trap();
  return 0;
}
