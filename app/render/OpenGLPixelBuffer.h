#pragma once
// A small CPU pixel buffer with a lockable base address: what the pack
// buffer copies read-backs into. Owned memory, rows of bytesPerRow bytes.

#include <cstdint>
#include <vector>

class OpenGLPixelBuffer {
 public:
  OpenGLPixelBuffer(uint32_t width, uint32_t height, uint32_t bytesPerRow)
      : width_(width), height_(height), bytesPerRow_(bytesPerRow), bytes_(size_t(bytesPerRow) * height, 0) {}

  // False when the buffer cannot be locked (as a test may ask).
  bool lockBaseAddress() {
    if (!lockable_) return false;
    locked_ = true;
    return true;
  }
  void unlockBaseAddress() { locked_ = false; }
  uint8_t* baseAddress() { return locked_ ? bytes_.data() : nullptr; }

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bytesPerRow() const { return bytesPerRow_; }
  bool isLocked() const { return locked_; }
  void setLockable(bool lockable) { lockable_ = lockable; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  uint32_t width_, height_, bytesPerRow_;
  std::vector<uint8_t> bytes_;
  bool locked_ = false;
  bool lockable_ = true;
};
