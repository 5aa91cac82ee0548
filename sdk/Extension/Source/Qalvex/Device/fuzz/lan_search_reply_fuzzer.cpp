// Arbitrary datagrams through the LAN search reply reader.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Device/LanSearchReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DEVICE_LOCATION_DESC d;
  // The first four bytes pick the sender; the rest is the datagram.
  uint32_t sender = 0x7F000001;
  if (size >= 4) {
    std::memcpy(&sender, data, 4);
    data += 4;
    size -= 4;
  }
  if (qx::parseLanSearchReply(data, size, sender, &d) == qx::kLanReplyOk) {
    if (std::strlen(d.name) >= sizeof d.name || std::strlen(d.ip) > 20 || std::strlen(d.uid) >= sizeof d.uid ||
        std::strlen(d.mac) != 17)
      __builtin_trap();
  }
  return 0;
}
