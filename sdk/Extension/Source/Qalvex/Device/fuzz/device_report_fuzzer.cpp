// The device's own reports and the transfer data of both generations: the
// event body readers on arbitrary XML, then the same bytes as the body of a
// motion, channel, export or log message (with a transfer under way, its data
// kept in memory only) routed through the device object.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Body/EventBodies.h"
#include "Body/XmlChild.h"
#include "Device/QalvexDevice.h"
#include "Protocol/NetMsgHeader.h"
#include "Session/SessionCommandSet.h"
#include "util/ByteOrder.h"

namespace {

// Runs arbitrary bytes through the XML event readers and then through the device object's message
// routing. The first three bytes choose the generation, message id, status, handle and payload
// offset; the rest serves both as the XML text and as the message body. The device is built once
// and kept for later inputs, so a run detaches its own transfer object and empties the session
// slots before it returns.
uint8_t gSink = 0;

void touch(const uint8_t* d, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; d && i < n; ++i) x ^= d[i];
  // Without a store that must be kept, the compiler could drop the loop and with it the reads that
  // the sanitizers are to check.
  __atomic_store_n(&gSink, x, __ATOMIC_RELAXED);
}

// Accepts any command as a one-step one and builds nothing, so the queue works without a
// connection.
class OfflineLink : public SessionCommandSet {
 public:
  bool find(uint32_t, int, SessionCmdInfo* info) const override {
    info->steps = 1;
    info->slotClass = 2;
    return true;
  }
  int build(SESSION_BUF*, int) override { return 0; }
  bool connected() const override { return true; }
};

void onEvent(void*, DEVICE_STATUS_DESC ev) { touch(static_cast<const uint8_t*>(ev.data), size_t(ev.length)); }

QalvexDevice& device() {
  static QalvexDevice* d = [] {
    auto* dev = new QalvexDevice(std::make_unique<OfflineLink>());
    dev->sessionQueue().setRunningForTest(true);
    dev->setStatusCallback(&onEvent, nullptr);
    dev->sessionDidLogin(32);
    return dev;
  }();
  return *d;
}

void runReaders(const uint8_t* text, size_t size) {
  TiXmlDocument doc;
  const TiXmlElement* root = qx_xml_parse(doc, reinterpret_cast<const char*>(text), size);
  if (root == nullptr) return;
  using Reader = int (*)(PARAM_DESC*, uint32_t, const TiXmlElement*, PARAM_DESC*, PARAM_BUF*);
  const Reader readers[] = {cgi_heart_beat_x2s, cgi_channel_info_list_x2s, cgi_push_rsp_info_x2s, cgi_push_info_x2s};
  std::vector<uint8_t> storage(4096);
  // Goes down through first children only, so the readers are started at the root and at each
  // nested level along that path, not at siblings.
  for (const TiXmlElement* e = root; e != nullptr; e = e->FirstChildElement()) {
    for (Reader r : readers) {
      PARAM_BUF buf{storage.size(), 0, storage.data()};
      PARAM_DESC out{};
      if (r(nullptr, 0, e, &out, &buf) == 0) {
        // A reader that reports success must leave its result inside the used part of the buffer.
        // With 100 bytes used, data at offset 40 may be 60 long; 61 traps.
        if (buf.used > storage.size() || out.data + out.length > storage.data() + buf.used) __builtin_trap();
        touch(out.data, size_t(out.length));
      }
    }
    CHANNEL_INFO_ENTRY entry{};
    get_channel_info_from_xmlnode(&entry, e, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 30000) return 0;
  runReaders(data + 3, size - 3);

  QalvexDevice& dev = device();
  const uint8_t mode = data[0];
  const int generation = (mode & 1) ? 2 : 1;
  static const uint32_t kIdsV10[] = {37, 153, 74, 121, 138, 76, 75};
  static const uint32_t kIdsV20[] = {33, 145, 65, 108, 124, 67, 66};
  // The bits of mode overlap on purpose of the choice: 0x15 gives generation 2, index 10 % 7 = 3
  // and so id 108, and its bit 0x10 gives status 300.
  const uint32_t msgId = (generation == 2 ? kIdsV20 : kIdsV10)[(mode >> 1) % 7];
  const uint32_t status = (mode & 0x10) ? 300 : ((mode & 0x20) ? 500 : 200);
  dev.sessionQueue().QXSessionSetNetVersion(generation);

  // A transfer of each kind under way, without a file.
  uint8_t request[520] = {};
  QalvexConfigTransfer transfer([generation] { return generation; },
                                [&dev](const uint8_t* m, uint32_t n) { dev.sessionQueue().QXSessionResponsed(m, n); });
  transfer.begin(QalvexTransferSink::kExport, request);
  transfer.begin(QalvexTransferSink::kLog, request);
  dev.setTransferSink(&transfer);

  const uint8_t* body = data + 3;
  const size_t bodyLen = size - 3;
  const size_t headerSize = generation == 2 ? QX_NET_MSG_HEADER_SIZE_V20 : QX_NET_MSG_HEADER_SIZE_V10;
  std::vector<uint8_t> message(headerSize + bodyLen);
  NET_MSG_HEADER h{};
  h.magic = QX_NET_MSG_MAGIC;
  h.msgId = msgId;
  h.bodyLen = uint32_t(bodyLen);
  h.msgHandle = data[1];
  h.rspCode = status;
  // Capped so that the header does not point past the body: a byte of 255 asks for 1020, which
  // becomes 100 for a body of 100 bytes.
  h.payloadOffset = std::min<uint32_t>(data[2] * 4u, uint32_t(bodyLen));
  qx::encodeNetMsgHeader(h, generation, message.data());
  std::memcpy(message.data() + headerSize, body, bodyLen);
  dev.dispatchMessage(message.data(), message.size());

  // The transfer object lives on this call's stack while the device outlives it, so the pointer
  // must be taken back before returning.
  dev.setTransferSink(nullptr);
  for (int i = 0; i < QXSessionQueue::kSlotCount; ++i) dev.sessionQueue().QXSessionPop(i);
  return 0;
}
