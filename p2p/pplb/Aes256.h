// AES-256 (14 rounds) in ECB mode for library B's enciphered sessions, and
// the payload mask table of those sessions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pplb {

class Aes256 {
 public:
  explicit Aes256(const uint8_t key[32]);

  // Enciphers or deciphers `buf` in place block by block. 0, or -1 (nothing
  // changed) when the length is not a multiple of 16.
  int encryptEcb(uint8_t* buf, size_t length) const;
  int decryptEcb(uint8_t* buf, size_t length) const;

  void encryptBlock(uint8_t block[16]) const;
  void decryptBlock(uint8_t block[16]) const;

 private:
  uint8_t roundKeys_[15 * 16];
};

// The mask byte of an enciphered data message with this sequence word.
uint8_t payloadMask(uint16_t word6);

}  // namespace pplb
