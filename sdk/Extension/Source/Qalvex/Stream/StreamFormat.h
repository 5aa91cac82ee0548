// The device's media stream format: each frame is a tag header, optional extra
// bytes, then the payload. Shared by the live and the file stream delegates.
#pragma once

#include <cstdint>

namespace qxstream {

constexpr uint32_t kVideoTagSize = 24;
constexpr uint32_t kAudioTagSize = 8;
// The smallest span a tag can be recognised in.
constexpr uint32_t kTagProbeSize = 8;
// Extra bytes a key frame needs to carry its resolution and audio byte.
constexpr uint32_t kKeyExtraSize = 8;
// The first format version whose key frames carry the audio byte.
constexpr uint32_t kAudioByteVersion = 1002;

struct StreamTag {
  uint32_t kind;         // MediaKind: key video, video, audio or AAC
  uint32_t headerSize;   // 24 or 8
  uint32_t extraLength;  // bytes between the header and the payload
  uint32_t payloadLength;
  uint64_t timestamp;  // 0 for audio
};

// Recognises a tag start in the 8 bytes at p: 24 for a video tag, 8 for an
// audio tag, 0 for none.
uint32_t tagAt(const uint8_t p[kTagProbeSize]);
// Decodes a whole tag header (24 bytes for video, 8 for audio).
StreamTag parseTag(const uint8_t* header, uint32_t headerSize);

struct FrameSize {
  uint32_t width;
  uint32_t height;
};
// Width and height of a resolution code; lineStandard non-zero: 480 lines, zero: 576.
FrameSize resolutionSize(uint8_t code, uint8_t lineStandard);

struct AacInfo {
  uint8_t hasAAC;
  uint32_t sampleRateIndex;  // 0xFFFFFFFF when unknown
  uint32_t profile;          // 0xFFFFFFFF when unknown
};
constexpr AacInfo kNoAac{0, 0xFFFFFFFFu, 0xFFFFFFFFu};
// The key frame's audio byte: bit 7 AAC present, bits 3-6 index, bits 1-2 profile.
AacInfo aacFromAudioByte(uint8_t b);

// Writes a tag header into out (24 or 8 bytes); used by the simulator and tests.
uint32_t writeVideoTag(uint8_t out[kVideoTagSize], bool key, uint32_t payloadLength, uint16_t extraLength,
                       uint64_t timestamp, uint8_t channelCode = '0');
uint32_t writeAudioTag(uint8_t out[kAudioTagSize], bool aac, uint16_t payloadLength);

}  // namespace qxstream
