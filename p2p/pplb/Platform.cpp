/*
 * Integer cube root, random word and frame-index stepping; the functions share no state.
 */
#include "Platform.h"

#include <sys/random.h>

#include <chrono>

namespace pplb {

uint32_t cubeRoot(uint32_t x) {
  uint32_t y = 0, y2 = 0;
  for (int s = 30; s >= 0; s -= 3) {
    y2 = 4 * y2;
    y = 2 * y;
    // y2 stays y*y, so b is (y+1)^3 - y^3 shifted by s; 27 gives up 8, then 19, and yields 3.
    uint64_t b = uint64_t(3 * (uint64_t(y2) + y) + 1) << s;
    if (x >= b) {
      x -= uint32_t(b);
      y2 += 2 * y + 1;
      y += 1;
    }
  }
  return y;
}

uint32_t randomU32() {
  uint32_t v = 0;
  if (getrandom(&v, sizeof v, 0) == ssize_t(sizeof v)) return v;
  return uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
}

void advanceIndex(FrameIndex& i) {
  if (i.low < 0xF0000000u) {
    ++i.low;
  } else {
    i.low = 0;
    ++i.high;
  }
}

}  // namespace pplb
