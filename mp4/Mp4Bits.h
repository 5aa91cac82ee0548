// Bit reader, bit writer and bounded big-endian byte writer with box helpers.
// All work on caller-owned memory and never allocate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::mp4 {

inline uint16_t bswap16(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t bswap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t bswap64(uint64_t v) { return __builtin_bswap64(v); }

// Big-endian loads; the caller has checked that the bytes are there.
inline uint16_t getBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t getBE24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
inline uint32_t getBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t getBE64(const uint8_t* p) { return (uint64_t(getBE32(p)) << 32) | getBE32(p + 4); }
inline void putBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// MSB-first reader. Reading past the end sets `error` and yields zeros, so a
// parser can read a whole structure and check the flag once.
struct BitReader {
  const uint8_t* cur = nullptr;
  const uint8_t* end = nullptr;
  unsigned bitPos = 0;  // 0-7 within *cur
  bool error = false;

  BitReader() = default;
  BitReader(const uint8_t* start, const uint8_t* stop) { init(start, stop); }
  void init(const uint8_t* start, const uint8_t* stop);

  // n in 0..32.
  uint32_t readBits(unsigned n);
  // Byte copy from the current byte, ignoring the bit position; 0 or -1
  // (nothing copied) when n bytes are not there.
  int readBytes(uint8_t* dst, size_t n);
  // Exp-Golomb codes. More than 31 leading zeros cannot be a valid code in
  // anything we parse: error flag, 0.
  uint32_t readUe();
  int32_t readSe();
  size_t bitsLeft() const;
};

// MSB-first writer with a 32-bit cache. Writes that would pass the end are
// dropped and set `overflow`.
struct BitWriter {
  uint32_t cache = 0;
  unsigned bitsLeft = 32;
  uint8_t* start = nullptr;
  uint8_t* cur = nullptr;
  uint8_t* end = nullptr;
  size_t sizeInBits = 0;
  bool overflow = false;

  // A negative size gives an empty writer with no buffer.
  BitWriter(uint8_t* buf, long size);
  // Ignored unless n < 32 and value < 2^n.
  void putBits(unsigned n, uint32_t value);
  void put32(uint32_t value);
  // Emits the cached bits, the last byte padded with zeros.
  void flush();
  size_t bitsWritten() const;
  unsigned cacheBitsLeft() const { return bitsLeft; }
};

// Bounded big-endian writer. A put that does not fit writes nothing, returns
// -1 and leaves `failed()` set, so a builder can check once at the end.
class ByteWriter {
 public:
  ByteWriter(uint8_t* buf, size_t size) : start_(buf), cur_(buf), end_(buf + size) {}

  int putU8(uint8_t v);
  int putU16(uint16_t v);
  int putU24(uint32_t v);
  int putU32(uint32_t v);
  int putU64(uint64_t v);
  int putFourcc(const char* fourcc);
  int putBytes(const void* src, size_t n);
  int putZeros(size_t n);

  // Size placeholder plus type; returns the box start or null.
  uint8_t* boxOpen(const char* type);
  // Patches the size to the bytes from start to the current end.
  int boxClose(uint8_t* start);
  int patchU32(uint8_t* at, uint32_t v);
  int patchU64(uint8_t* at, uint64_t v);

  // mdat header for a payload; sizes past 32 bits use the 64-bit form.
  int mdatHeader(uint64_t payloadSize);
  int matrix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t x, int32_t y);
  int descriptorHeader(uint8_t tag, uint32_t length);

  uint8_t* data() const { return start_; }
  uint8_t* current() const { return cur_; }
  size_t size() const { return size_t(cur_ - start_); }
  size_t remaining() const { return size_t(end_ - cur_); }
  size_t offsetOf(const uint8_t* p) const { return size_t(p - start_); }
  bool failed() const { return failed_; }

 private:
  bool fits(size_t n);
  bool inside(const uint8_t* at, size_t n) const;

  uint8_t* start_;
  uint8_t* cur_;
  uint8_t* end_;
  bool failed_ = false;
};

}  // namespace qx::mp4
