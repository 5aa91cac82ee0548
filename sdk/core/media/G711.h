// G.711 expansion (A-law and mu-law) to 16-bit linear PCM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/AudioFrameDecoder.h"

namespace g711 {

int16_t alawToLinear(uint8_t code);
int16_t ulawToLinear(uint8_t code);

// Expand count codes into count samples.
void expandAlaw(const uint8_t* codes, size_t count, int16_t* samples);
void expandUlaw(const uint8_t* codes, size_t count, int16_t* samples);

}  // namespace g711

// Whole frames of one law at 8000 Hz mono.
class G711Decoder final : public AudioFrameDecoder {
 public:
  enum class Law { A, Mu };
  explicit G711Decoder(Law law) : law_(law) {}

  int32_t decode(const uint8_t* input, int32_t inputLength, uint8_t* output, uint32_t* outputLength,
                 uint32_t* sampleRate, uint32_t* channels) override;

 private:
  Law law_;
};
