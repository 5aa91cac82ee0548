// Little-endian field access for wire and file records: bytes from a peer are
// read field by field, never by casting a buffer to a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qx {

inline uint16_t getLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t getLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t getLE64(const uint8_t* p) { return uint64_t(getLE32(p)) | (uint64_t(getLE32(p + 4)) << 32); }
inline int32_t getLE32s(const uint8_t* p) { return int32_t(getLE32(p)); }

inline void putLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void putLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void putLE64(uint8_t* p, uint64_t v) {
  putLE32(p, uint32_t(v));
  putLE32(p + 4, uint32_t(v >> 32));
}

// Copies a fixed-size text field from a peer into a NUL-terminated buffer of
// capacity dstSize, reading at most srcSize bytes whether or not a NUL is present.
inline void copyFixedText(char* dst, size_t dstSize, const uint8_t* src, size_t srcSize) {
  if (dstSize == 0) return;
  size_t n = 0;
  while (n < srcSize && n + 1 < dstSize && src[n] != 0) ++n;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace qx
