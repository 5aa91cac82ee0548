// MD5 digest (RFC 1321) and the hexadecimal credential form the devices
// compare against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

class Md5 {
 public:
  Md5();
  void update(const void* data, size_t length);
  // Writes the 16-byte digest; the object must be reset before further use.
  void final(uint8_t digest[16]);
  void reset();

 private:
  void transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t bits_ = 0;
  uint8_t buffer_[64];
};

void md5(const void* data, size_t length, uint8_t digest[16]);

}  // namespace qx

// The credential form of the login: out is cleared; for a non-empty text the
// first 31 upper-case hex digits of its digest, then a NUL. The devices
// expect 31 digits, not 32. An empty text leaves 32 zero bytes.
void MD5HexString(const char* text, char out[32]);
