/*
 * Expands G.711 codes to 16-bit samples by table lookup. Both 256-entry tables are computed at
 * compile time from the per-code formulas, so expanding a buffer is one load per code.
 * G711Decoder::decode() checks the sizes first, then expands chunks of up to 256 codes on the
 * stack and copies them out.
 */
#include "media/G711.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace g711 {
namespace {

// The XOR undoes A-law's inversion of alternate bits, after which a set top bit means positive.
// Code 0xD5 becomes 0x80: exponent 0, magnitude 8, sample 8.
constexpr int16_t computeAlaw(uint8_t code) {
  const int v = code ^ 0x55;
  const int exponent = (v >> 4) & 0x07;
  int magnitude = (v & 0x0F) << 4;
  magnitude += exponent == 0 ? 8 : 0x108;
  if (exponent > 1) magnitude <<= exponent - 1;
  return int16_t((v & 0x80) ? magnitude : -magnitude);
}

// Mu-law codes are stored inverted, and the 0x84 bias added before the shift is taken off after
// it. Code 0xFF gives 0 and code 0x00 gives -32124.
constexpr int16_t computeUlaw(uint8_t code) {
  const int v = ~code & 0xFF;
  const int exponent = (v >> 4) & 0x07;
  const int magnitude = ((((v & 0x0F) << 3) + 0x84) << exponent) - 0x84;
  return int16_t((v & 0x80) ? -magnitude : magnitude);
}

template <int16_t (*F)(uint8_t)>
constexpr std::array<int16_t, 256> makeTable() {
  std::array<int16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = F(uint8_t(i));
  return t;
}

constexpr auto kAlaw = makeTable<computeAlaw>();
constexpr auto kUlaw = makeTable<computeUlaw>();

}  // namespace

int16_t alawToLinear(uint8_t code) { return kAlaw[code]; }
int16_t ulawToLinear(uint8_t code) { return kUlaw[code]; }

void expandAlaw(const uint8_t* codes, size_t count, int16_t* samples) {
  for (size_t i = 0; i < count; ++i) samples[i] = kAlaw[codes[i]];
}

void expandUlaw(const uint8_t* codes, size_t count, int16_t* samples) {
  for (size_t i = 0; i < count; ++i) samples[i] = kUlaw[codes[i]];
}

}  // namespace g711

int32_t G711Decoder::decode(const uint8_t* input, int32_t inputLength, uint8_t* output, uint32_t* outputLength,
                            uint32_t* sampleRate, uint32_t* channels) {
  if (outputLength == nullptr || inputLength < 0 || (inputLength > 0 && (input == nullptr || output == nullptr))) {
    return -1;
  }
  const uint64_t bytes = uint64_t(inputLength) * 2;
  // Checked before anything is written, so a refused frame leaves output and *outputLength as they
  // were.
  if (bytes > *outputLength) return -1;
  // Samples go out through memcpy: the caller's buffer need not be aligned for int16_t.
  int16_t chunk[256];
  size_t done = 0;
  while (done < size_t(inputLength)) {
    const size_t n = std::min(sizeof chunk / sizeof chunk[0], size_t(inputLength) - done);
    if (law_ == Law::A) {
      g711::expandAlaw(input + done, n, chunk);
    } else {
      g711::expandUlaw(input + done, n, chunk);
    }
    std::memcpy(output + done * 2, chunk, n * 2);
    done += n;
  }
  *outputLength = uint32_t(bytes);
  if (sampleRate != nullptr) *sampleRate = 8000;
  if (channels != nullptr) *channels = 1;
  return int32_t(bytes);
}
