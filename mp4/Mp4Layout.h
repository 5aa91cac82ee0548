// Box builders of the fragmented MP4 files we write: the init segment
// (ftyp + moov) and one moof + mdat header per fragment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Mp4Bits.h"

namespace qx::mp4 {

// Process-wide version byte of mvhd and tkhd (0 unless changed). With 1 those
// boxes carry zeroed 64-bit times and the durations are never patched.
void setBoxVersion(int version);
int boxVersion();

// Seconds since 1904-01-01 as written in mvhd.
uint32_t mp4TimeNow();

struct InitSegmentParams {
  const uint8_t* sps = nullptr;  // NAL units without start code
  size_t spsSize = 0;
  const uint8_t* pps = nullptr;
  size_t ppsSize = 0;
  uint32_t width = 0;  // from the SPS
  uint32_t height = 0;
  bool hasAudio = false;
  uint8_t asc[2] = {};
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t creationTime = 0;
  uint32_t modificationTime = 0;
  int boxVersion = 0;
};

// Where the two patched duration fields sit; 0 when not recorded.
struct InitSegmentOffsets {
  size_t mvhdDuration = 0;  // u32, milliseconds
  size_t mdhdDuration = 0;  // u64, 150 kHz ticks of the video track
};

constexpr uint32_t kVideoTimescale = 150000;
constexpr uint32_t kSyncSampleFlags = 0;
constexpr uint32_t kNonSyncSampleFlags = 0x00010000;

// 0, or -1 when the buffer is too small.
int buildInitSegment(ByteWriter& w, const InitSegmentParams& p, InitSegmentOffsets* offsets);

struct MoofVideoSample {
  uint32_t duration;  // 150 kHz ticks
  uint32_t size;      // stored bytes, length prefixes included
  int32_t compositionOffset = 0;  // 150 kHz ticks; written only with compositionOffsets
};

struct MoofParams {
  uint32_t sequence = 0;
  uint64_t moofStart = 0;  // file offset of the moof
  uint32_t firstSampleFlags = kSyncSampleFlags;
  const MoofVideoSample* video = nullptr;
  size_t videoCount = 0;
  // Pictures out of decode order (B-frames): a version-1 video trun with a
  // signed composition offset per sample (flag 0x800).
  bool compositionOffsets = false;
  bool hasAudio = false;
  const uint32_t* audioSizes = nullptr;
  size_t audioCount = 0;
  uint64_t videoPayload = 0;  // bytes of all video samples
  uint64_t payload = 0;       // mdat payload (video, then audio)
};

// Bytes of moof plus mdat header for n video and m audio samples.
size_t fragmentHeaderSize(size_t videoCount, size_t audioCount, bool hasAudio, uint64_t payload,
                          bool compositionOffsets = false);

// moof followed by the mdat header. 0 or -1.
int buildFragmentHeader(ByteWriter& w, const MoofParams& p);

// Segment type and index boxes for segmented output; nothing we write uses them.
int buildStyp(ByteWriter& w);
int buildSidx(ByteWriter& w, uint32_t referencedSize, uint32_t earliestPresentationTime, uint32_t endTime);

}  // namespace qx::mp4
