/*
 * Moves bits and big-endian bytes between values and bounded buffers. BitReader and ByteWriter
 * record a failure in a flag that later calls do not clear, so callers can run a long sequence and
 * check once. Boxes are written by reserving a size field, appending the content and patching the
 * size afterwards, which lets them nest without knowing lengths in advance. BitWriter holds up to
 * 31 bits in its cache and needs a flush before its buffer is complete.
 */
#include "Mp4Bits.h"

#include <cstring>

#include "Mp4Log.h"

namespace qx::mp4 {

// Also rewinds and clears the error, so a reader can be reused. A stop before start gives an empty
// range.
void BitReader::init(const uint8_t* start, const uint8_t* stop) {
  cur = start;
  end = stop < start ? start : stop;
  bitPos = 0;
  error = false;
}

uint32_t BitReader::readBits(unsigned n) {
  if (n > 32) {
    error = true;
    return 0;
  }
  uint64_t v = 0;
  while (n > 0) {
    if (cur >= end) {
      error = true;
      return 0;
    }
    unsigned avail = 8 - bitPos;
    unsigned take = n < avail ? n : avail;
    // Cuts the wanted bits out of the current byte: with 0xB4, bitPos 2 and n = 3, avail is 6, the
    // shift is 3 and the mask 7, giving 6.
    unsigned bits = (unsigned(*cur) >> (avail - take)) & ((1u << take) - 1);
    v = (v << take) | bits;
    n -= take;
    bitPos += take;
    if (bitPos == 8) {
      bitPos = 0;
      ++cur;
    }
  }
  return uint32_t(v);
}

// Unlike readBits, a short buffer returns -1 and does not set `error`.
int BitReader::readBytes(uint8_t* dst, size_t n) {
  if (n > size_t(end - cur)) {
    printPlain("data overflow,pos:%p n:%d last:%p\n", static_cast<const void*>(cur), int(n),
               static_cast<const void*>(end));
    return -1;
  }
  if (n) std::memcpy(dst, cur, n);
  cur += n;
  return 0;
}

// Counts k leading zeros, then reads k more bits: 00101 has k = 2 and tail 1, giving 4 + 1 - 1 =
// 4.
uint32_t BitReader::readUe() {
  unsigned k = 0;
  while (!error && readBits(1) == 0) {
    if (error) return 0;
    if (++k > 31) {
      error = true;
      return 0;
    }
  }
  if (error) return 0;
  uint64_t v = (uint64_t(1) << k) + readBits(k) - 1;
  if (error) return 0;
  return uint32_t(v);
}

// Maps 1, 2, 3, 4 to 1, -1, 2, -2.
int32_t BitReader::readSe() {
  uint32_t k = readUe();
  // k = 2|v| - (v > 0); computed in 64 bits so 0xFFFFFFFF does not overflow.
  int64_t mag = (int64_t(k) + 1) / 2;
  return int32_t((k & 1) ? mag : -mag);
}

size_t BitReader::bitsLeft() const {
  if (cur >= end) return 0;
  return size_t(end - cur) * 8 - bitPos;
}

BitWriter::BitWriter(uint8_t* buf, long size) {
  // The members keep their null defaults, so the first full word sets `overflow` instead of being
  // stored.
  if (size < 0 || buf == nullptr) return;
  start = cur = buf;
  end = buf + size;
  sizeInBits = size_t(size) * 8;
}

void BitWriter::putBits(unsigned n, uint32_t value) {
  if (n >= 32 || (uint64_t(value) >> n) != 0) return;
  // Taking this branch on equality too keeps bitsLeft from ever reaching 0. With bitsLeft 4 and n
  // = 10, the word takes the top 4 bits and spill = 6 stay cached.
  if (n >= bitsLeft) {
    // Words are stored four bytes at a time, so fewer free bytes drop the value and leave the
    // cache unchanged.
    if (end - cur < 4) {
      overflow = true;
      return;
    }
    unsigned spill = n - bitsLeft;
    // bitsLeft is at least 1 here, so both shifts stay below 32.
    uint32_t word = (bitsLeft == 32 ? 0 : (cache << bitsLeft)) | (value >> spill);
    putBE32(cur, word);
    cur += 4;
    bitsLeft = 32 - spill;
    // The bits already stored stay in the cache above the spill; later shifts push them out at the
    // top.
    cache = value;
  } else {
    cache = (cache << n) | value;
    bitsLeft -= n;
  }
}

// Split in halves because putBits ignores n = 32.
void BitWriter::put32(uint32_t value) {
  putBits(16, value >> 16);
  putBits(16, value & 0xFFFF);
}

void BitWriter::flush() {
  if (bitsLeft < 32) {
    uint32_t c = bitsLeft == 32 ? 0 : cache << bitsLeft;
    // With 12 bits pending, bitsLeft goes from 20 to 28 and then to 32, so two bytes come out.
    while (bitsLeft < 32) {
      if (cur >= end) {
        overflow = true;
        break;
      }
      *cur++ = uint8_t(c >> 24);
      c <<= 8;
      bitsLeft = bitsLeft + 8 > 32 ? 32 : bitsLeft + 8;
    }
  }
  cache = 0;
  bitsLeft = 32;
}

// Includes bits still in the cache and, after a flush, the padding.
size_t BitWriter::bitsWritten() const { return size_t(cur - start) * 8 + (32 - bitsLeft); }

// Compares with the space left rather than advancing the pointer, so a huge n cannot overflow the
// address.
bool ByteWriter::fits(size_t n) {
  if (n > size_t(end_ - cur_)) {
    failed_ = true;
    return false;
  }
  return true;
}

// Accepts only ranges already written. It also refuses the null that a failed boxOpen returns, so
// the matching boxClose does nothing but return -1.
bool ByteWriter::inside(const uint8_t* at, size_t n) const {
  return at != nullptr && at >= start_ && at <= cur_ && n <= size_t(cur_ - at);
}

int ByteWriter::putU8(uint8_t v) {
  if (!fits(1)) return -1;
  *cur_++ = v;
  return 0;
}

int ByteWriter::putU16(uint16_t v) {
  if (!fits(2)) return -1;
  cur_[0] = uint8_t(v >> 8);
  cur_[1] = uint8_t(v);
  cur_ += 2;
  return 0;
}

int ByteWriter::putU24(uint32_t v) {
  if (!fits(3)) return -1;
  cur_[0] = uint8_t(v >> 16);
  cur_[1] = uint8_t(v >> 8);
  cur_[2] = uint8_t(v);
  cur_ += 3;
  return 0;
}

int ByteWriter::putU32(uint32_t v) {
  if (!fits(4)) return -1;
  putBE32(cur_, v);
  cur_ += 4;
  return 0;
}

int ByteWriter::putU64(uint64_t v) {
  if (!fits(8)) return -1;
  putBE32(cur_, uint32_t(v >> 32));
  putBE32(cur_ + 4, uint32_t(v));
  cur_ += 8;
  return 0;
}

int ByteWriter::putFourcc(const char* fourcc) { return putBytes(fourcc, 4); }

int ByteWriter::putBytes(const void* src, size_t n) {
  if (n > size_t(end_ - cur_)) {
    failed_ = true;
    printPlain("data overflow,last:%p n:%d end:%p\n", static_cast<void*>(cur_), int(n), static_cast<void*>(end_));
    return -1;
  }
  if (n) std::memcpy(cur_, src, n);
  cur_ += n;
  return 0;
}

int ByteWriter::putZeros(size_t n) {
  if (!fits(n)) return -1;
  std::memset(cur_, 0, n);
  cur_ += n;
  return 0;
}

uint8_t* ByteWriter::boxOpen(const char* type) {
  // Room for both fields is checked first, so a header is never written halfway.
  if (!fits(8)) return nullptr;
  uint8_t* at = cur_;
  putU32(0);
  putFourcc(type);
  return at;
}

// Call once the content and inner boxes are complete. The size counts the header too: four bytes
// of content give 12. A refusal here does not set failed().
int ByteWriter::boxClose(uint8_t* start) {
  if (!inside(start, 8)) return -1;
  putBE32(start, uint32_t(cur_ - start));
  return 0;
}

int ByteWriter::patchU32(uint8_t* at, uint32_t v) {
  if (!inside(at, 4)) return -1;
  putBE32(at, v);
  return 0;
}

int ByteWriter::patchU64(uint8_t* at, uint64_t v) {
  if (!inside(at, 8)) return -1;
  putBE32(at, uint32_t(v >> 32));
  putBE32(at + 4, uint32_t(v));
  return 0;
}

int ByteWriter::mdatHeader(uint64_t payloadSize) {
  // The largest payload for the short form is 0xFFFFFFF7. Beyond it, a size field of 1 announces
  // the 64-bit size after the type. fragmentHeaderSize uses the same limit and must stay in step.
  if (payloadSize + 8 <= 0xFFFFFFFFu) {
    if (!fits(8)) return -1;
    putU32(uint32_t(payloadSize + 8));
    return putFourcc("mdat");
  }
  if (!fits(16)) return -1;
  putU32(1);
  putFourcc("mdat");
  return putU64(payloadSize + 16);
}

// Takes whole numbers and stores them as 16.16; the last entry is 1.0 in 2.30 format.
int ByteWriter::matrix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t x, int32_t y) {
  if (!fits(36)) return -1;
  const uint32_t m[9] = {uint32_t(a) << 16, uint32_t(b) << 16, 0,          uint32_t(c) << 16, uint32_t(d) << 16, 0,
                         uint32_t(x) << 16, uint32_t(y) << 16, 0x40000000u};
  for (uint32_t v : m) putU32(v);
  return 0;
}

// Uses a single length byte, so lengths must stay below 128.
int ByteWriter::descriptorHeader(uint8_t tag, uint32_t length) {
  if (!fits(2)) return -1;
  putU8(tag);
  return putU8(uint8_t(length & 127));
}

}  // namespace qx::mp4
