// Arbitrary bytes as a received message of either generation: the header is
// decoded and a generation-2 body split by its device-given payload offset.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Protocol/NetMsgFrame.h"
#include "Protocol/NetMsgHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int gen : {1, 2}) {
    NET_MSG_HEADER h{};
    if (!qx::decodeNetMsgHeader(data, size, gen, &h)) continue;
    const size_t head = qx::netMsgHeaderSize(gen);
    const uint8_t* body = data + head;
    const size_t available = size - head;
    qx::NetMsgBodyV20 parts;
    if (qx::splitBodyV20(h, body, available, &parts) == 0) {
      // Touch every byte the split hands out, so an overrun shows under ASan.
      volatile uint8_t sink = 0;
      for (size_t i = 0; i < parts.extensionLen; ++i) sink = sink ^ parts.extension[i];
      for (size_t i = 0; i < parts.payloadLen; ++i) sink = sink ^ parts.payload[i];
      (void)sink;
    }
  }
  return 0;
}
