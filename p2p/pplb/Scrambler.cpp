/*
 * Transforms a buffer in blocks of 16 bytes: rotate the words, XOR the key, permute the positions,
 * rotate again; descrambling runs the inverse steps backwards. A tail shorter than 16 bytes gets
 * the XOR, plus a permutation if it is 2, 4 or 8 bytes long. No state is carried between blocks or
 * calls.
 */
#include "Scrambler.h"

#include <cstring>

#include "ScramblerKey.h"

namespace pplb {
namespace {

uint32_t loadWord(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void storeWord(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t rotr(uint32_t v, unsigned n) { return (v >> n) | (v << (32 - n)); }
uint32_t rotl(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }

// Rotation amounts stay in 1..15, so neither shift above is by 32.
void rotateWords(uint8_t* block, unsigned base, bool right) {
  for (unsigned i = 0; i < 4; ++i) {
    uint32_t w = loadWord(block + 4 * i);
    storeWord(block + 4 * i, right ? rotr(w, 4 * i + base) : rotl(w, 4 * i + base));
  }
}

// Works through a copy, since writing in place would overwrite bytes still to be read; n must not
// exceed 16.
void permute(uint8_t* bytes, const uint8_t* perm, size_t n) {
  uint8_t tmp[16];
  for (size_t k = 0; k < n; ++k) tmp[k] = bytes[perm[k]];
  std::memcpy(bytes, tmp, n);
}

void xorKey(uint8_t* bytes, size_t n) {
  for (size_t j = 0; j < n; ++j) bytes[j] ^= uint8_t(kScramblerKey[j]);
}

const uint8_t* tailPerm(size_t r) {
  switch (r) {
    case 2: return kPerm2;
    case 4: return kPerm4;
    case 8: return kPerm8;
    default: return nullptr;
  }
}

}  // namespace

void scramble(const uint8_t* in, uint8_t* out, size_t length, size_t limit) {
  if (out != in) std::memmove(out, in, length);
  // With length 100 and limit 40, two blocks and an 8-byte tail are transformed, and bytes 40 to
  // 99 stay as copied.
  size_t n = length < limit ? length : limit;
  size_t pos = 0;
  for (; pos + 16 <= n; pos += 16) {
    uint8_t* b = out + pos;
    rotateWords(b, 1, true);
    xorKey(b, 16);
    permute(b, kPerm16, 16);
    rotateWords(b, 3, true);
  }
  size_t r = n - pos;
  xorKey(out + pos, r);
  if (const uint8_t* p = tailPerm(r)) permute(out + pos, p, r);
}

void descramble(const uint8_t* in, uint8_t* out, size_t length, size_t limit) {
  if (out != in) std::memmove(out, in, length);
  size_t n = length < limit ? length : limit;
  size_t pos = 0;
  for (; pos + 16 <= n; pos += 16) {
    uint8_t* b = out + pos;
    rotateWords(b, 3, false);
    // The permutation and the XOR each undo themselves, so only their order and the rotation
    // direction differ from scramble().
    permute(b, kPerm16, 16);
    xorKey(b, 16);
    rotateWords(b, 1, false);
  }
  size_t r = n - pos;
  if (const uint8_t* p = tailPerm(r)) permute(out + pos, p, r);
  xorKey(out + pos, r);
}

}  // namespace pplb
