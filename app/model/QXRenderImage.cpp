#include "QXRenderImage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>

namespace {

// Full range: the chroma terms in 8-bit fixed point (1.402, 0.344, 0.714,
// 1.772), by U or V, added to luma as it stands. The shift is arithmetic:
// negative products round towards minus infinity.
struct ChromaTables {
  std::array<int, 256> rv{}, gu{}, gv{}, bu{};
  ChromaTables() {
    for (int i = 0; i < 256; ++i) {
      const int c = i - 128;
      rv[size_t(i)] = (c * 359) >> 8;
      gu[size_t(i)] = (c * 88) >> 8;
      gv[size_t(i)] = (c * 183) >> 8;
      bu[size_t(i)] = (c * 454) >> 8;
    }
  }
};

// TV range: luma 16-235 and chroma 16-240 stretched to 0-255 (1.164 for
// luma; 1.596, 0.391, 0.813, 2.018 for chroma), kept in 8-bit fixed point
// and shifted once per sample, with rounding folded into the luma term.
struct LimitedTables {
  std::array<int, 256> y{}, rv{}, gu{}, gv{}, bu{};
  LimitedTables() {
    for (int i = 0; i < 256; ++i) {
      const int c = i - 128;
      y[size_t(i)] = (i - 16) * 298 + 128;
      rv[size_t(i)] = c * 409;
      gu[size_t(i)] = c * 100;
      gv[size_t(i)] = c * 208;
      bu[size_t(i)] = c * 516;
    }
  }
};

const ChromaTables& tables() {
  static const ChromaTables t;
  return t;
}

const LimitedTables& limitedTables() {
  static const LimitedTables t;
  return t;
}

uint8_t clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

std::shared_ptr<const QXRGBAImage> renderImageFromFrame(const QXRenderFrame& frame) {
  const uint32_t w = frame.width, h = frame.height;
  // A corrupt frame shorter than the decoder's layout has no planes: it is
  // refused, never over-read.
  if (w == 0 || h == 0 || !frame.hasPicture()) return nullptr;
  const uint64_t n = uint64_t(w) * h;

  auto image = std::shared_ptr<QXRGBAImage>(new (std::nothrow) QXRGBAImage);
  if (image) {
    try {
      image->pixels.assign(size_t(n * 4), 255);
    } catch (const std::bad_alloc&) {
      image.reset();
    }
  }
  if (!image) {
    std::fputs("alloc memory rgba data fail.\n", stdout);
    return nullptr;
  }
  image->width = w;
  image->height = h;

  const ChromaTables& t = tables();
  const LimitedTables& l = limitedTables();
  const bool full = frame.fullRange;
  const uint32_t cw = w / 2, ch = h / 2;
  const uint8_t* yPlane = frame.plane(0);
  const uint8_t* uPlane = frame.plane(1);
  const uint8_t* vPlane = frame.plane(2);
  const uint64_t yStride = uint64_t(frame.stride(0)), uStride = uint64_t(frame.stride(1)),
                 vStride = uint64_t(frame.stride(2));
  uint8_t* out = image->pixels.data();
  for (uint32_t y = 0; y < h; ++y) {
    // An odd last row or column takes its neighbour's chroma, as the GL
    // cell draws it; a picture one pixel wide or high has none.
    const uint32_t cy = ch == 0 ? 0 : std::min(y / 2, ch - 1);
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t luma = yPlane[uint64_t(y) * yStride + x];
      uint8_t u = 128, v = 128;
      if (cw != 0 && ch != 0) {
        const uint64_t cx = std::min(x / 2, cw - 1);
        u = uPlane[cy * uStride + cx];
        v = vPlane[cy * vStride + cx];
      }
      if (full) {
        out[0] = clamp255(luma + t.rv[v]);
        out[1] = clamp255(luma - t.gu[u] - t.gv[v]);
        out[2] = clamp255(luma + t.bu[u]);
      } else {
        const int ly = l.y[luma];
        out[0] = clamp255((ly + l.rv[v]) >> 8);
        out[1] = clamp255((ly - l.gu[u] - l.gv[v]) >> 8);
        out[2] = clamp255((ly + l.bu[u]) >> 8);
      }
      out += 4;
    }
  }
  return image;
}
