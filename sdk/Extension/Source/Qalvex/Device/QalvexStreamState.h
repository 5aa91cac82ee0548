// Per-channel stream bookkeeping of the device object.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/ByteOrder.h"

// Consumers of one channel's stream kind and whether the device confirmed it.
// The caller's thread changes the fields while the receive thread routes by
// them; the device object changes and reads them together under its stream
// lock, and each field is atomic on its own as well.
struct STREAM_STATE {
  std::atomic<uint8_t> liveUser{0};
  std::atomic<uint8_t> recordUser{0};
  std::atomic<uint8_t> preRecord{0};
  std::atomic<uint8_t> configUser{0};
  std::atomic<uint32_t> handle{0};  // (kind << 8) | channel; 0xFFFFFFFF while no preview is requested
  std::atomic<uint8_t> opened{0};

  // No consumer, no preview requested.
  void clear() {
    liveUser = 0;
    recordUser = 0;
    preRecord = 0;
    configUser = 0;
    opened = 0;
    handle = 0xFFFFFFFFu;
  }
};

// The 32-byte description the device sends first in every stream: four ASCII
// digits of the format version, u32 width at 8, u32 height at 12, frame rate at 17.
struct STREAM_DESC {
  uint8_t bytes[32];

  int version() const {
    return (bytes[0] - 48) * 1000 + (bytes[1] - 48) * 100 + (bytes[2] - 48) * 10 + (bytes[3] - 48);
  }
  int width() const { return int(qx::getLE32(bytes + 8)); }
  int height() const { return int(qx::getLE32(bytes + 12)); }
  int frameRate() const { return bytes[17]; }
  void setFrameRate(uint8_t fps) { bytes[17] = fps; }
  void assign(const uint8_t* src) { std::memcpy(bytes, src, sizeof bytes); }
};
static_assert(sizeof(STREAM_DESC) == 32);

// The stream kinds that have a state: 0 main, 1 sub, 4 the extra stream.
inline int streamKindSlot(uint32_t kind) { return kind == 0 ? 0 : kind == 1 ? 1 : kind == 4 ? 2 : -1; }
