// Library B's byte scrambler: every message passes through it before it
// leaves the process and after it arrives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pplb {

// Both copy `length` bytes from `in` to `out` (they may be the same buffer)
// and transform only the first min(length, limit) of them. Blocks count from
// the start of the buffer, so a header and a payload may be handled apart.
void scramble(const uint8_t* in, uint8_t* out, size_t length, size_t limit);
void descramble(const uint8_t* in, uint8_t* out, size_t length, size_t limit);

}  // namespace pplb
