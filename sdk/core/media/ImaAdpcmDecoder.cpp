/*
 * Decodes device audio as G.711 mu-law or as an IMA ADPCM block, chosen by length alone, and
 * encodes samples to ADPCM. Both directions step the same ImaState. The decoder seeds it from the
 * block header; the encoder keeps it between calls and runs each code it emits through expand(),
 * so its predictor follows the one a decoder computes from the same start.
 */
#include "media/ImaAdpcmDecoder.h"

#include <algorithm>
#include <cstring>

#include "media/G711.h"
#include "util/ByteOrder.h"

namespace {

constexpr int16_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaState {
  int32_t predictor;
  int32_t index;

  // Code must be below 16: the low three bits pick fractions of the step and bit 3 the sign. At
  // predictor 0 and index 0 the step is 7, so code 7 adds 0 + 7 + 3 + 1 = 11 and moves the index
  // to 8. The clamps keep the index inside the step table.
  int16_t expand(uint8_t code) {
    const int32_t step = kStepTable[index];
    int32_t diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    predictor = std::clamp(code & 8 ? predictor - diff : predictor + diff, -32768, 32767);
    index = std::clamp(index + kIndexTable[code], 0, 88);
    return int16_t(predictor);
  }
};

}  // namespace

std::unique_ptr<ImaAdpcmDecoder> ImaAdpcmDecoder::create() { return std::make_unique<ImaAdpcmDecoder>(); }

int32_t ImaAdpcmDecoder::decode(const uint8_t* input, int32_t inputLength, uint8_t* output, uint32_t* outputLength,
                                uint32_t* sampleRate, uint32_t* channels) {
  if (outputLength == nullptr || inputLength < 0 || (inputLength > 0 && input == nullptr)) return -1;
  // Set here for both formats, which is why the G.711 call below passes null for them.
  if (sampleRate != nullptr) *sampleRate = 8000;
  if (channels != nullptr) *channels = 1;

  if (inputLength >= kG711MinLength) {
    G711Decoder ulaw(G711Decoder::Law::Mu);
    return ulaw.decode(input, inputLength, output, outputLength, nullptr, nullptr);
  }
  if (inputLength <= kHeaderLength) {
    *outputLength = 0;
    return 0;
  }
  // Each byte after the header holds two codes of one sample each: a 108-byte frame gives 400
  // bytes.
  const uint32_t bytes = 4 * uint32_t(inputLength - kHeaderLength);
  if (output == nullptr || bytes > *outputLength) return -1;

  // The header's predictor is little-endian at bytes 4 and 5. The index in byte 6 is capped so
  // that a bad header cannot read past the step table.
  ImaState state{int16_t(qx::getLE16(input + 4)), std::min<int32_t>(input[6], 88)};
  uint8_t* out = output;
  for (int32_t i = kHeaderLength; i < inputLength; ++i) {
    // Braced initializers run left to right, so the high nibble is expanded first; the shared
    // state depends on that order.
    const int16_t pair[2] = {state.expand(uint8_t(input[i] >> 4)), state.expand(uint8_t(input[i] & 0x0F))};
    std::memcpy(out, pair, sizeof pair);
    out += sizeof pair;
  }
  *outputLength = bytes;
  return int32_t(bytes);
}

size_t ImaAdpcmEncoder::encode(const int16_t* samples, size_t count, uint8_t* codes) {
  ImaState state{predictor_, index_};
  auto encodeOne = [&state](int32_t sample) {
    int32_t delta = sample - state.predictor;
    uint8_t code = 0;
    if (delta < 0) {
      code = 8;
      delta = -delta;
    }
    // Compares against the step, its half and its quarter. With step 7 and delta 11, 7 fits and
    // leaves 4, 3 fits and leaves 1, and 1 fits, giving code 7.
    int32_t step = kStepTable[state.index];
    if (delta >= step) {
      code |= 4;
      delta -= step;
    }
    step >>= 1;
    if (delta >= step) {
      code |= 2;
      delta -= step;
    }
    step >>= 1;
    if (delta >= step) code |= 1;
    state.expand(code);
    return code;
  };
  const size_t pairs = count / 2;
  for (size_t i = 0; i < pairs; ++i) {
    const uint8_t high = encodeOne(samples[2 * i]);
    const uint8_t low = encodeOne(samples[2 * i + 1]);
    codes[i] = uint8_t((high << 4) | low);
  }
  predictor_ = state.predictor;
  index_ = state.index;
  return pairs;
}
