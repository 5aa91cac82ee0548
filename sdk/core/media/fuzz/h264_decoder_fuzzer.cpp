// Device video frames through the H.264 decoder: the I420 copy-out, and the
// pictures handed on by reference (every plane row they claim is read).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/FfmpegH264Decoder.h"

namespace {

// Reads both ends of each row, so a plane smaller than its stride and height claim shows up as a
// bad read.
void touchPicture(const QX_PICTURE_DESC& p) {
  if (p.picture == nullptr || p.width == 0 || p.height == 0) std::abort();
  // Chroma halves round down: width 5 gives 2 columns, and width 1 gives 0, which the row loop has
  // to skip.
  const uint32_t cols[3] = {p.width, p.width / 2, p.width / 2}, rows[3] = {p.height, p.height / 2, p.height / 2};
  unsigned sum = 0;
  for (int i = 0; i < 3; ++i) {
    if (p.planes[i] == nullptr || p.strides[i] <= 0 || uint32_t(p.strides[i]) < cols[i]) std::abort();
    for (uint32_t r = 0; r < rows[i] && cols[i] > 0; ++r) {
      const uint8_t* row = p.planes[i] + size_t(r) * size_t(p.strides[i]);
      sum += row[0] + row[cols[i] - 1];
    }
  }
  // The volatile store keeps the reads above from being optimised away.
  volatile unsigned keep = sum;
  (void)keep;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto decoder = FfmpegH264Decoder::create();
  static auto byReference = FfmpegH264Decoder::create();
  static uint32_t bufferSize = 614400;
  // Must come from malloc, because the decoder may free it and store a larger block through these
  // pointers.
  static uint8_t* buffer = static_cast<uint8_t*>(std::malloc(bufferSize));
  if (!decoder || !byReference || size > (1u << 20)) return 0;
  VIDEO_DECODE_REQUEST req{data, uint32_t(size), &buffer, &bufferSize, 0, 0, 0, 0};
  if (decoder->decode(&req) == 0 && req.outputLength > bufferSize) std::abort();
  QX_PICTURE_DESC picture{};
  if (byReference->decodePicture(data, uint32_t(size), &picture) == 0) {
    touchPicture(picture);
    // The planes are valid while this reference is held, so it goes last.
    sdkPictureRelease(picture.picture);
  }
  return 0;
}
