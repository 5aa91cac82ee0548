#pragma once
// Snapshots: the newest I420 picture of a channel turned into RGBA8888 on the
// CPU, for PNG files. The windows wrap the pixels in a QImage; the model
// stays free of GUI types. Display goes through the GL cells instead.
// Any thread: it works on the copy it is given.

#include <cstdint>
#include <memory>
#include <vector>

#include "QXRenderFrame.h"

// Width × height pixels of four bytes (R, G, B, A), rows packed
// (width × 4 bytes a row), alpha 255 everywhere.
struct QXRGBAImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// BT.601 with integer tables, in the range the frame carries: full range
// uses luma as it stands, TV range stretches 16-235 to 0-255. The planes are
// read in the decoder's layout (QXRenderFrame::i420Bytes). Null for a
// frame of width or height 0 or too short for its three planes, or when the
// pixels cannot be allocated.
std::shared_ptr<const QXRGBAImage> renderImageFromFrame(const QXRenderFrame& frame);
