// Decoder of one compressed video frame into a contiguous I420 picture.
#pragma once

#include <cstdint>

// One decode call. The output buffer is malloc'd memory owned by the caller;
// a decoder that needs more room frees it and stores a larger one (and its size).
struct VIDEO_DECODE_REQUEST {
  const uint8_t* input;
  uint32_t inputLength;
  uint8_t** output;
  uint32_t* outputSize;
  // Filled by the decoder.
  uint32_t outputLength;
  uint32_t width;
  uint32_t height;
  // 1 when the stream signals full-range samples, 0 for TV range.
  uint8_t fullRange;
};

class VideoFrameDecoder {
 public:
  virtual ~VideoFrameDecoder() = default;
  // 0 when a picture was written to the output; -1 on error or when the frame
  // only fed the decoder and no picture is ready yet.
  virtual int32_t decode(VIDEO_DECODE_REQUEST* request) = 0;
};
