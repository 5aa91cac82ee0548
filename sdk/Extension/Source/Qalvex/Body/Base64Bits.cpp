/*
 * Converts between flag arrays, one byte per bit, and base64 text. Encoding packs eight flags at a
 * time through packedByte, then turns three bytes into four characters. base64_text_length repeats
 * the encoder's line-break rule without writing, so the encoder can refuse a small buffer before
 * touching it; the two loops must change together. Decoding validates each group of four
 * characters and spreads its bytes back into flags, up to the caller's capacity. The functions
 * keep no state between calls.
 */
#include "Body/Base64Bits.h"

#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Positions at or past bitCount count as 0 and are not read, which pads the last byte. With 10
// bits, byte 1 takes bits 8 and 9 as 0x80 and 0x40 and leaves the other six clear.
uint8_t packedByte(const uint8_t* bits, int bitCount, int byteIndex) {
  uint8_t b = 0;
  for (int i = 0; i < 8; ++i) {
    const int bit = byteIndex * 8 + i;
    if (bit < bitCount && bits[bit] != 0) b |= uint8_t(0x80u >> i);
  }
  return b;
}

}  // namespace

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

int base64_char_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 0;
  return -1;
}

size_t base64_text_length(int bitCount, int lineWidth) {
  if (bitCount <= 0) return 0;
  const size_t bytes = (size_t(bitCount) + 7) / 8;
  const size_t fullGroups = bytes / 3;
  size_t n = 0, line = 0;
  for (size_t g = 0; g < fullGroups; ++g) {
    n += 4;
    line += 4;
    // Signed 64-bit arithmetic keeps a width below 4 from wrapping to a huge limit. At width 76
    // the break comes after 19 groups (76 > 72); a width below 8 breaks after each full group.
    if (int64_t(line) > int64_t(lineWidth) - 4) {
      n += 2;
      line = 0;
    }
  }
  if (bytes % 3) n += 4;
  return n;
}

int bits_to_base64(const uint8_t* bits, char* out, size_t capacity, int bitCount, int lineWidth) {
  if (out == nullptr || capacity < 1 || bitCount < 0 || (bits == nullptr && bitCount > 0)) return -1;
  const size_t need = base64_text_length(bitCount, lineWidth);
  if (need + 1 > capacity || need > size_t(INT32_MAX)) return -1;
  const int bytes = int((int64_t(bitCount) + 7) / 8);
  size_t n = 0, line = 0;
  int i = 0;
  for (; i + 3 <= bytes; i += 3) {
    const uint32_t v = uint32_t(packedByte(bits, bitCount, i)) << 16 |
                       uint32_t(packedByte(bits, bitCount, i + 1)) << 8 | packedByte(bits, bitCount, i + 2);
    out[n++] = kAlphabet[(v >> 18) & 63];
    out[n++] = kAlphabet[(v >> 12) & 63];
    out[n++] = kAlphabet[(v >> 6) & 63];
    out[n++] = kAlphabet[v & 63];
    line += 4;
    if (int64_t(line) > int64_t(lineWidth) - 4) {
      out[n++] = '\r';
      out[n++] = '\n';
      line = 0;
    }
  }
  // One or two bytes are left over and get padded with '='. A single set bit packs to 0x80 and
  // becomes "gA==".
  if (i < bytes) {
    const bool two = bytes - i == 2;
    const uint32_t v = uint32_t(packedByte(bits, bitCount, i)) << 16 |
                       (two ? uint32_t(packedByte(bits, bitCount, i + 1)) << 8 : 0u);
    out[n++] = kAlphabet[(v >> 18) & 63];
    out[n++] = kAlphabet[(v >> 12) & 63];
    out[n++] = two ? kAlphabet[(v >> 6) & 63] : '=';
    out[n++] = '=';
  }
  out[n] = '\0';
  return int(n);
}

int base64_to_bits(uint8_t* bits, int bitCapacity, const char* text, int textLength) {
  if (bits == nullptr || bitCapacity < 0) return -1;
  // Clearing comes before the length check, so a bad length still leaves the area all zero.
  std::memset(bits, 0, size_t(bitCapacity));
  if (textLength < 0 || textLength % 4 != 0) return -1;
  if (textLength < 4) return 0;
  if (text == nullptr) return -1;
  int written = 0;
  auto emit = [&](uint8_t byte) {
    for (int b = 7; b >= 0 && written < bitCapacity; --b) bits[written++] = (byte >> b) & 1;
  };
  for (int g = 0; g < textLength; g += 4) {
    const char* c = text + g;
    if (!is_base64_char(c[0]) || !is_base64_char(c[1])) return -1;
    if (!(is_base64_char(c[2]) || c[2] == '=') || !(is_base64_char(c[3]) || c[3] == '=')) return -1;
    const uint32_t v = uint32_t(base64_char_value(c[0])) << 18 | uint32_t(base64_char_value(c[1])) << 12 |
                       uint32_t(base64_char_value(c[2])) << 6 | uint32_t(base64_char_value(c[3]));
    emit(uint8_t(v >> 16));
    // '=' has the value 0 and merges harmlessly into v; stopping here keeps the padding from being
    // emitted as data. "gA==" thus yields 8 bits, not 24.
    if (c[2] == '=') break;
    emit(uint8_t(v >> 8));
    if (c[3] == '=') break;
    emit(uint8_t(v));
  }
  return written;
}
