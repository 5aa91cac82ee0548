/*
 * Turns a fractional size into checked 32-bit byte counts for four-byte pixels.
 */
#include "OpenGLImageBuffer.h"

#include <cmath>

bool setImageBufferSize(OpenGLImageBuffer& buffer, double width, double height) {
  buffer.samplesPerPixel = 4;
  // The negated comparisons also reject NaN.
  if (!(width >= 0) || !(height >= 0) || width > 4294967295.0 || height > 4294967295.0) {
    buffer.width = buffer.height = buffer.rowBytes = buffer.size = 0;
    return false;
  }
  const uint64_t w = uint64_t(std::trunc(width));
  const uint64_t h = uint64_t(std::trunc(height));
  const uint64_t rowBytes = w * 4;
  const uint64_t size = rowBytes * h;
  // Testing rowBytes as well catches products that wrapped 64 bits. 32768 x 32768 gives 4294967296
  // bytes, one too many.
  if (rowBytes > UINT32_MAX || size > UINT32_MAX) {
    buffer.width = buffer.height = buffer.rowBytes = buffer.size = 0;
    return false;
  }
  buffer.width = uint32_t(w);
  buffer.height = uint32_t(h);
  buffer.rowBytes = uint32_t(rowBytes);
  buffer.size = uint32_t(size);
  return true;
}
