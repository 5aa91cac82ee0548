/*
 * Runs AES with a 256-bit key in plain software. The S-box and its inverse are constant tables,
 * the constructor expands the key into fifteen round keys, and the block functions then change a
 * 16-byte column-major state in place. The ECB functions walk a buffer block by block with no
 * chaining, so equal plaintext blocks give equal ciphertext blocks. payloadMask() stands apart
 * from the cipher and is a table lookup.
 */
#include "Aes256.h"

#include <cstring>

namespace pplb {
namespace {

constexpr uint8_t kMaskTable[11] = {0x5B, 0xC3, 0x17, 0x8E, 0x2A, 0xF4, 0x69, 0xD0, 0x3D, 0xA7, 0x71};

struct Tables {
  uint8_t sbox[256];
  uint8_t inv[256];
  constexpr Tables() : sbox(), inv() {
    // The S-box from the multiplicative inverse in GF(2^8) and the affine map.
    uint8_t p = 1, q = 1;
    // p is multiplied by 3 and q divided by 3 on each pass, so q stays the inverse of p while p
    // visits the 255 nonzero bytes and returns to 1. The first pass gives p = 0x03, q = 0xF6 and
    // sbox[0x03] = 0x7B.
    do {
      p = uint8_t(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
      q ^= uint8_t(q << 1);
      q ^= uint8_t(q << 2);
      q ^= uint8_t(q << 4);
      if (q & 0x80) q ^= 0x09;
      uint8_t x = uint8_t(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4));
      sbox[p] = uint8_t(x ^ 0x63);
    } while (p != 1);
    // Zero has no inverse and p never reaches it, so its entry is set by hand: the affine map of 0
    // is the constant alone.
    sbox[0] = 0x63;
    for (int i = 0; i < 256; ++i) inv[sbox[i]] = uint8_t(i);
  }
  static constexpr uint8_t rotl8(uint8_t x, int s) { return uint8_t((x << s) | (x >> (8 - s))); }
};

constexpr Tables kTables;

// Doubles a field element and folds a carry out of bit 7 back in: 0x80 becomes 0x1B.
uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add multiplication: a is doubled for each bit of b and added where the bit is set. For
// mul(0x80, 3), r becomes 0x80, a becomes 0x1B, and the result is 0x9B.
uint8_t mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

void addRoundKey(uint8_t* s, const uint8_t* k) {
  for (int i = 0; i < 16; ++i) s[i] ^= k[i];
}

// State bytes are column-major: s[4 * column + row].
void shiftRows(uint8_t* s, bool inverse) {
  uint8_t t[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      // Row r moves by r columns. With r = 1, column 3 reads from column 0 going forward, and
      // column 0 reads from column 3 going back. The + 4 keeps the left side of % from going
      // negative.
      int src = inverse ? (c - r + 4) % 4 : (c + r) % 4;
      t[4 * c + r] = s[4 * src + r];
    }
  std::memcpy(s, t, 16);
}

void mixColumns(uint8_t* s, bool inverse) {
  for (int c = 0; c < 4; ++c) {
    uint8_t* col = s + 4 * c;
    // The four inputs are saved first because each output needs all of them while col is being
    // overwritten.
    uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
    if (!inverse) {
      col[0] = uint8_t(mul(a0, 2) ^ mul(a1, 3) ^ a2 ^ a3);
      col[1] = uint8_t(a0 ^ mul(a1, 2) ^ mul(a2, 3) ^ a3);
      col[2] = uint8_t(a0 ^ a1 ^ mul(a2, 2) ^ mul(a3, 3));
      col[3] = uint8_t(mul(a0, 3) ^ a1 ^ a2 ^ mul(a3, 2));
    } else {
      col[0] = uint8_t(mul(a0, 14) ^ mul(a1, 11) ^ mul(a2, 13) ^ mul(a3, 9));
      col[1] = uint8_t(mul(a0, 9) ^ mul(a1, 14) ^ mul(a2, 11) ^ mul(a3, 13));
      col[2] = uint8_t(mul(a0, 13) ^ mul(a1, 9) ^ mul(a2, 14) ^ mul(a3, 11));
      col[3] = uint8_t(mul(a0, 11) ^ mul(a1, 13) ^ mul(a2, 9) ^ mul(a3, 14));
    }
  }
}

}  // namespace

Aes256::Aes256(const uint8_t key[32]) {
  std::memcpy(roundKeys_, key, 32);
  uint8_t rcon = 1;
  // Words 0 to 7 are the key itself; words 8 to 59 each combine the word eight back with a changed
  // copy of the previous word. The 60 words make 15 round keys of 16 bytes.
  for (int i = 8; i < 60; ++i) {
    uint8_t t[4];
    std::memcpy(t, roundKeys_ + 4 * (i - 1), 4);
    if (i % 8 == 0) {
      // t[0] is overwritten before t[3] needs its old value.
      uint8_t first = t[0];
      t[0] = uint8_t(kTables.sbox[t[1]] ^ rcon);
      t[1] = kTables.sbox[t[2]];
      t[2] = kTables.sbox[t[3]];
      t[3] = kTables.sbox[first];
      rcon = xtime(rcon);
    } else if (i % 8 == 4) {
      for (auto& b : t) b = kTables.sbox[b];
    }
    for (int j = 0; j < 4; ++j) roundKeys_[4 * i + j] = uint8_t(roundKeys_[4 * (i - 8) + j] ^ t[j]);
  }
}

void Aes256::encryptBlock(uint8_t s[16]) const {
  addRoundKey(s, roundKeys_);
  for (int round = 1; round <= 14; ++round) {
    for (int i = 0; i < 16; ++i) s[i] = kTables.sbox[s[i]];
    shiftRows(s, false);
    // The last round has no column mixing, and decryptBlock() mirrors this by skipping it at round
    // 0.
    if (round != 14) mixColumns(s, false);
    addRoundKey(s, roundKeys_ + 16 * round);
  }
}

void Aes256::decryptBlock(uint8_t s[16]) const {
  addRoundKey(s, roundKeys_ + 16 * 14);
  for (int round = 13; round >= 0; --round) {
    shiftRows(s, true);
    for (int i = 0; i < 16; ++i) s[i] = kTables.inv[s[i]];
    addRoundKey(s, roundKeys_ + 16 * round);
    if (round != 0) mixColumns(s, true);
  }
}

int Aes256::encryptEcb(uint8_t* buf, size_t length) const {
  // The length is tested before the first block is touched. A length of 0 passes and does nothing.
  if (length % 16 != 0) return -1;
  for (size_t i = 0; i < length; i += 16) encryptBlock(buf + i);
  return 0;
}

int Aes256::decryptEcb(uint8_t* buf, size_t length) const {
  if (length % 16 != 0) return -1;
  for (size_t i = 0; i < length; i += 16) decryptBlock(buf + i);
  return 0;
}

uint8_t payloadMask(uint16_t word6) { return kMaskTable[word6 % 11]; }

}  // namespace pplb
