// The record a media stream's readFrame fills for the media thread.
#pragma once

#include <cstdint>

// The frame bytes live in the reader's buffer: *data is malloc'd memory of
// *capacity bytes; a stream that needs more room frees it and stores a larger
// malloc'd buffer and its size. The reader frees the last one.
struct MEDIA_FRAME {
  uint32_t version;      // the stream's format version, e.g. 1001
  uint64_t type;         // MEDIA_FRAME_* values and flags
  uint64_t length;       // bytes of the frame at *data
  uint8_t** data;
  uint64_t* capacity;
  uint64_t timestamp;    // microseconds, from the frame's tag
  uint8_t frameRate;
  uint32_t width;
  uint32_t height;
  uint8_t hasAAC;
  uint32_t aacSampleRateIndex;
  uint32_t aacProfile;
};
