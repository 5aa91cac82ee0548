// Records the frame rings carry between the receive thread and the media thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Stored in the frame ring before each payload, little-endian.
struct MEDIA_HEADER {
  uint32_t kind;    // MediaKind
  uint32_t length;  // payload bytes
  uint32_t tail;    // length & 7: zero bytes stored after the payload
  uint32_t reserved0;
  uint64_t timestamp;  // from the frame's tag; 0 for audio
  uint8_t frameRate;
  uint8_t hasAAC;
  uint16_t reserved1;
  uint32_t sampleRateIndex;  // AAC sampling-frequency index, 0xFFFFFFFF when unknown
  uint32_t aacProfile;       // AAC profile bits, 0xFFFFFFFF when unknown
  uint32_t reserved2;
};
static_assert(sizeof(MEDIA_HEADER) == 40);
static_assert(offsetof(MEDIA_HEADER, timestamp) == 16);
static_assert(offsetof(MEDIA_HEADER, frameRate) == 24);
static_assert(offsetof(MEDIA_HEADER, hasAAC) == 25);
static_assert(offsetof(MEDIA_HEADER, sampleRateIndex) == 28);
static_assert(offsetof(MEDIA_HEADER, aacProfile) == 32);

enum MediaKind : uint32_t {
  kMediaKeyVideo = 0,
  kMediaVideo = 1,
  kMediaAudio = 2,  // G.711 or IMA ADPCM
  kMediaAAC = 3,
  kMediaEnd = 5,
  kMediaUnused = 6,
};

constexpr uint32_t kMediaHeaderSize = 40;

// One frame's payload as up to two pieces of a ring.
struct LoopBufferData {
  const uint8_t* first;
  uint32_t firstLength;
  const uint8_t* second;  // null when the payload does not wrap
  uint32_t secondLength;
};
