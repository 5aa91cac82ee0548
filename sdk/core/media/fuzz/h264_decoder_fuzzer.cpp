// Device video frames through the H.264 decoder and the I420 copy-out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/FfmpegH264Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto decoder = FfmpegH264Decoder::create();
  static uint32_t bufferSize = 614400;
  static uint8_t* buffer = static_cast<uint8_t*>(std::malloc(bufferSize));
  if (!decoder || size > (1u << 20)) return 0;
  VIDEO_DECODE_REQUEST req{data, uint32_t(size), &buffer, &bufferSize, 0, 0, 0, 0};
  if (decoder->decode(&req) == 0 && req.outputLength > bufferSize) std::abort();
  return 0;
}
