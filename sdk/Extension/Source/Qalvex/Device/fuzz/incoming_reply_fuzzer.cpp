// A request of any queueable command awaits its reply; an arbitrary device
// message carrying that request's handle goes through the device's routing,
// the queue's matching and the reply processing, and the result is reported.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Device/QalvexDevice.h"
#include "Protocol/CommandTable.h"
#include "Session/SessionCommandSet.h"
#include "util/ByteOrder.h"

namespace {

// Queues one request, lets the queue bring it to the waiting state, and then dispatches an
// arbitrary message that carries the handle of that request. The first byte gives the generation
// and the request's own handle, the second the command row, the third the request length; what
// follows is split into request and message. The device is reused, so the slots are emptied at the
// end.
volatile uint8_t gSink = 0;

void onEvent(void*, DEVICE_STATUS_DESC ev) {
  const uint8_t* p = static_cast<const uint8_t*>(ev.data);
  uint8_t x = 0;
  for (uint64_t i = 0; p && i < ev.length; ++i) x ^= p[i];
  gSink = x;
}

// The real tables; builders only count the step, nothing is sent.
class TableOnlyLink : public SessionCommandSet {
 public:
  bool find(uint32_t qxCmd, int netVersion, SessionCmdInfo* info) const override {
    const SESSION_CMD_ENTRY* row = qx::findSessionCmd(qxCmd, netVersion);
    if (row == nullptr) return false;
    info->steps = row->steps;
    info->slotClass = row->slotClass;
    return true;
  }
  // Counting the step down makes it look sent to the queue; the test keeps the count from going
  // below zero.
  int build(SESSION_BUF* slot, int) override {
    if (slot->step) slot->step--;
    return 0;
  }
  bool connected() const override { return true; }
};

QalvexDevice& device() {
  static QalvexDevice* d = [] {
    auto* dev = new QalvexDevice(std::make_unique<TableOnlyLink>());
    dev->sessionQueue().setRunningForTest(true);
    dev->setStatusCallback(&onEvent, nullptr);
    return dev;
  }();
  return *d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  QalvexDevice& dev = device();
  QXSessionQueue& q = dev.sessionQueue();
  const int version = (data[0] & 1) ? 2 : 1;
  q.QXSessionSetNetVersion(version);
  q.setLoggedIn(true);
  const auto table = qx::sessionCmdTable(version);
  const SESSION_CMD_ENTRY& row = table[data[1] % table.size()];
  // Limited to what the input holds: with 10 bytes and a third byte of 200 the request gets 7 and
  // the message none; with 100 bytes and 20 they get 20 and 77.
  const size_t requestLen = std::min<size_t>(data[2], size - 3);
  const uint8_t* request = data + 3;

  SESSION_BUF b{};
  b.handle = data[0] >> 1;
  b.reserved = 1;
  b.qxCmd = row.qxCmd;
  b.step = 1;
  b.startTime = q.QXSessionGetCurTime();
  b.timeout = 30;
  b.capacity = requestLen;
  b.length = requestLen;
  b.data = const_cast<uint8_t*>(request);
  if (q.QXSessionSnd(&b) == 0) {
    // The request has to be awaiting its reply before the message is dispatched, and the slot's
    // handle is read only in that state.
    q.tick();
    uint32_t msgHandle = 0;
    for (int i = 0; i < QXSessionQueue::kSlotCount; ++i) {
      SESSION_SLOT s = q.slotSnapshot(i);
      if (s.state == SESSION_SLOT_AWAITING) msgHandle = s.buf.handle;
    }
    std::vector<uint8_t> msg(request + requestLen, data + size);
    // The handle fills bytes 12 to 15, so a shorter message is passed on unchanged.
    if (msg.size() >= 16) qx::putLE32(msg.data() + 12, msgHandle);
    dev.dispatchMessage(msg.data(), msg.size());
    for (int i = 0; i < 6; ++i) q.tick();
  }
  for (int i = 0; i < QXSessionQueue::kSlotCount; ++i) q.QXSessionPop(i);
  return 0;
}
