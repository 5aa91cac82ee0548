#include "QXRenderImage.h"

#include <array>
#include <cstdio>
#include <new>

namespace {

// The chroma terms in 8-bit fixed point (1.402, 0.344, 0.714, 1.772), by
// U or V. The shift is arithmetic: negative products round towards minus
// infinity.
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

const ChromaTables& tables() {
  static const ChromaTables t;
  return t;
}

uint8_t clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

std::shared_ptr<const QXRGBAImage> renderImageFromFrame(const QXRenderFrame& frame) {
  const uint64_t w = frame.width, h = frame.height;
  if (w == 0 || h == 0 || !frame.data) return nullptr;
  const uint64_t n = w * h;
  // The last V byte the conversion reads (odd sizes reach past (w/2)(h/2)).
  // A corrupt frame shorter than that is refused, never over-read.
  const uint64_t lastChroma = ((h - 1) / 2) * (w / 2) + (w - 1) / 2;
  if (uint64_t(frame.length) < n + n / 4 + lastChroma + 1) return nullptr;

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
  image->width = uint32_t(w);
  image->height = uint32_t(h);

  const ChromaTables& t = tables();
  const uint8_t* yPlane = frame.data.get();
  const uint8_t* uPlane = yPlane + n;
  const uint8_t* vPlane = uPlane + n / 4;
  uint8_t* out = image->pixels.data();
  for (uint64_t y = 0; y < h; ++y) {
    for (uint64_t x = 0; x < w; ++x) {
      const int luma = yPlane[y * w + x];
      const uint64_t c = (y / 2) * (w / 2) + (x / 2);
      const uint8_t u = uPlane[c], v = vPlane[c];
      out[0] = clamp255(luma + t.rv[v]);
      out[1] = clamp255(luma - t.gu[u] - t.gv[v]);
      out[2] = clamp255(luma + t.bu[u]);
      out += 4;
    }
  }
  return image;
}
