// Push server replies as they might come off the network: the first 8 bytes
// are the key, the rest the reply. Descrambling and the success search must
// stay within the reply whatever its length.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QXPushServerReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  QXPushServerKey key;
  std::memcpy(key.data(), data, key.size());
  const uint8_t* reply = data + 8;
  const size_t length = size - 8;
  const auto payload = qxDescramblePushServerReply(reply, length, key);
  if (length > kQXPushServerReplyHeader && payload.size() != length - kQXPushServerReplyHeader) __builtin_trap();
  (void)qxPushServerReplySucceeded(reply, length, key);
  return 0;
}
