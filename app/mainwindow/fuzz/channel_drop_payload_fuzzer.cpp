// The drop payload decoder with any bytes: it must answer within its bounds
// and every reference it calls valid must be usable as it stands.
#include <cstdint>
#include <cstdlib>

#include "ChannelDropPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  const auto refs = ChannelDropPayload::decode(bytes);
  if (!refs) return 0;
  if (refs->size() > size_t(ChannelDropPayload::kMaxReferences)) std::abort();
  for (const auto& r : *refs) {
    if (!r.valid) continue;
    if (r.index < 0 || r.deviceId.isEmpty() || r.deviceId.size() > ChannelDropPayload::kMaxIdentifyLength) std::abort();
  }
  return 0;
}
