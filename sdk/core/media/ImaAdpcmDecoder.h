// Device audio at 8000 Hz mono: frames of 480 bytes or more are G.711 mu-law,
// shorter ones are one IMA ADPCM block with an 8-byte header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/AudioFrameDecoder.h"

class ImaAdpcmDecoder final : public AudioFrameDecoder {
 public:
  static constexpr int32_t kG711MinLength = 480;
  static constexpr int32_t kHeaderLength = 8;

  static std::unique_ptr<ImaAdpcmDecoder> create();

  int32_t decode(const uint8_t* input, int32_t inputLength, uint8_t* output, uint32_t* outputLength,
                 uint32_t* sampleRate, uint32_t* channels) override;
};

// The matching encoder: two codes per byte, high nibble first; predictor and
// index carry over from call to call.
class ImaAdpcmEncoder {
 public:
  // Encodes count samples (count rounded down to even) into count / 2 bytes.
  size_t encode(const int16_t* samples, size_t count, uint8_t* codes);
  int16_t predictor() const { return predictor_; }
  uint8_t index() const { return uint8_t(index_); }

 private:
  int32_t predictor_ = 0;
  int32_t index_ = 0;
};
