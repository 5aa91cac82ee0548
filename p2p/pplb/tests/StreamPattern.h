// A repeatable byte pattern written to and read back from a reliable stream,
// so a test can tell a lost, doubled or misplaced byte by its position.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Rls.h"

namespace pplb::testing {

inline uint8_t pattern(uint64_t i, uint8_t seed) { return uint8_t((i * 131 + seed + (i >> 11)) % 251); }

inline void writeAll(Rls& r, int id, uint64_t total, uint8_t seed) {
  std::vector<uint8_t> chunk(65536);
  for (uint64_t done = 0; done < total;) {
    size_t n = size_t(std::min<uint64_t>(chunk.size(), total - done));
    for (size_t i = 0; i < n; ++i) chunk[i] = pattern(done + i, seed);
    ASSERT_EQ(r.write(id, chunk.data(), int(n)), int(n));
    done += n;
  }
}

// Bytes read in order and equal to the pattern; stops at the first fault.
inline uint64_t readAll(Rls& r, int id, uint64_t total, uint8_t seed) {
  std::vector<uint8_t> buf(32768);
  uint64_t got = 0;
  int idle = 0;
  while (got < total && idle < 30) {
    int n = r.read(id, buf.data(), int(buf.size()), 1000);
    if (n == RLS_RESULT_TIMEOUT) {
      ++idle;
      continue;
    }
    if (n < 0) break;
    idle = 0;
    for (int i = 0; i < n; ++i)
      if (buf[size_t(i)] != pattern(got + uint64_t(i), seed)) return got + uint64_t(i);
    got += uint64_t(n);
  }
  return got;
}

}  // namespace pplb::testing
