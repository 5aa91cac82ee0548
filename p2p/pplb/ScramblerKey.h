// Constants of library B's datagram scrambler. Every party that speaks the
// protocol (this library, the device simulator, the server stand-ins) must use
// these same values, so they live in one header that all of them include.
#pragma once

#include <cstdint>

namespace pplb {

// 32 characters; only the first 16 bytes take part in scrambling.
inline constexpr char kScramblerKey[33] = "Tq7vL2mZr9XcW4bNs1KdJ8hYp3FgE6aU";

// Byte-position permutations (output byte k = input byte perm[k]). Each one
// only exchanges positions in pairs, so it is its own inverse.
inline constexpr uint8_t kPerm16[16] = {5, 12, 9, 14, 10, 0, 15, 11, 13, 2, 4, 7, 1, 8, 3, 6};
inline constexpr uint8_t kPerm8[8] = {3, 6, 5, 0, 7, 2, 1, 4};
inline constexpr uint8_t kPerm4[4] = {2, 3, 0, 1};
inline constexpr uint8_t kPerm2[2] = {1, 0};

}  // namespace pplb
