// Decoder of one compressed video frame into a contiguous I420 picture.
#pragma once

#include <cstdint>

#include "SurveillanceSDK.h"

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
  // The same without the copy: on 0, `out` describes the decoder's own planes
  // and holds one reference to them (out->picture) that the caller releases.
  // Its timestamp is left for the caller. -1 as for decode, and also from a
  // decoder that cannot hand its pictures on.
  virtual int32_t decodePicture(const uint8_t* input, uint32_t length, QX_PICTURE_DESC* out) {
    (void)input;
    (void)length;
    (void)out;
    return -1;
  }
};
