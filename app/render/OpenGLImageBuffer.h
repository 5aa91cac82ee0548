#pragma once
// Pixel memory described for the texture and buffer classes.

#include <cstdint>

struct OpenGLImageBuffer {
  void* data = nullptr;
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t rowBytes = 0;
  uint32_t samplesPerPixel = 0;
  uint32_t size = 0;
};

struct OpenGLSize {
  double width = 0;
  double height = 0;
};

struct OpenGLRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Fills width, height, samplesPerPixel (4), rowBytes and size from a size
// truncated to whole pixels. False when the byte count does not fit 32 bits
// or the size is negative; the buffer is then left empty.
bool setImageBufferSize(OpenGLImageBuffer& buffer, double width, double height);
