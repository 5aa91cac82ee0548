// Small arithmetic and system helpers of library B.
#pragma once

#include <compare>
#include <cstdint>

namespace pplb {

// The largest y with y^3 <= x, bit by bit without division.
uint32_t cubeRoot(uint32_t x);

// Random bits from the kernel (getrandom); falls back to the clock only
// when the kernel call is unavailable.
uint32_t randomU32();

// Frame index of a reliable stream: (high, low), compared high word first.
struct FrameIndex {
  uint32_t high = 0;
  uint32_t low = 0;
  auto operator<=>(const FrameIndex&) const = default;
};

// low below 0xF0000000 counts up; otherwise it wraps to 0 and high counts up.
void advanceIndex(FrameIndex& i);

}  // namespace pplb
