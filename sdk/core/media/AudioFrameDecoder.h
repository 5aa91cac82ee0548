// Decoder of one compressed audio frame into 16-bit native-endian PCM.
#pragma once

#include <cstdint>

class AudioFrameDecoder {
 public:
  virtual ~AudioFrameDecoder() = default;
  // *outputLength holds the capacity of output on entry and the PCM byte count
  // on return. A frame that would not fit is refused, never truncated.
  // Returns a non-negative value on success, negative on failure.
  virtual int32_t decode(const uint8_t* input, int32_t inputLength, uint8_t* output, uint32_t* outputLength,
                         uint32_t* sampleRate, uint32_t* channels) = 0;
};
