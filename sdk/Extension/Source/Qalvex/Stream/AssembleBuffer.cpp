/*
 * Keeps bytes in one malloc'd block used as a ring: write copies in at write_, look and peek show
 * what lies from read_ on, and jump releases it. Both positions stay below size_, and free_ is
 * derived from them again after each move. peek checks nothing itself, so the caller compares its
 * range with look().used first.
 */
#include "Stream/AssembleBuffer.h"

#include <cstdlib>
#include <cstring>

std::unique_ptr<AssembleBuffer> AssembleBuffer::getAssembleBuffer(uint32_t size) {
  if (size == 0) return nullptr;
  auto* data = static_cast<uint8_t*>(std::malloc(size));
  if (data == nullptr) return nullptr;
  return std::unique_ptr<AssembleBuffer>(new AssembleBuffer(data, size));
}

AssembleBuffer::AssembleBuffer(uint8_t* data, uint32_t size) : data_(data), size_(size), free_(size) {}

AssembleBuffer::~AssembleBuffer() { std::free(data_); }

// The pointers lead into the ring itself, so a later write can change what they show. With size 8,
// read_ 6 and write_ 3, the pieces are 2 and 3 bytes, giving used 5 and free 3.
AssembleBuffer::View AssembleBuffer::look() const {
  View v{};
  v.first = data_ + read_;
  if (write_ >= read_) {
    v.firstLength = write_ - read_;
    v.second = nullptr;
    v.secondLength = 0;
  } else {
    v.firstLength = size_ - read_;
    v.second = data_;
    v.secondLength = write_;
  }
  v.used = v.firstLength + v.secondLength;
  v.free = size_ - v.used;
  return v;
}

void AssembleBuffer::recomputeFree() { free_ = read_ == write_ ? size_ : (read_ + size_ - write_) % size_; }

int AssembleBuffer::write(const uint8_t* data, uint32_t n) {
  if (n > free_) return -1;
  if (n == 0) return 0;
  const uint32_t head = size_ - write_ < n ? size_ - write_ : n;
  std::memcpy(data_ + write_, data, head);
  if (n > head) std::memcpy(data_, data + head, n - head);
  write_ = uint32_t((uint64_t(write_) + n) % size_);
  // Total bytes ever written, capped at size_; neither jump nor clear lowers it.
  filled_ = uint64_t(filled_) + n >= size_ ? size_ : filled_ + n;
  recomputeFree();
  return 0;
}

void AssembleBuffer::jump(uint32_t n) {
  if (look().used >= n) {
    read_ = uint32_t((uint64_t(read_) + n) % size_);
  } else {
    read_ = write_;
  }
  recomputeFree();
}

void AssembleBuffer::peek(uint32_t off, uint8_t* dst, uint32_t n) const {
  const uint32_t start = uint32_t((uint64_t(read_) + off) % size_);
  const uint32_t head = size_ - start < n ? size_ - start : n;
  std::memcpy(dst, data_ + start, head);
  if (n > head) std::memcpy(dst + head, data_, n - head);
}

void AssembleBuffer::clear() {
  read_ = write_ = 0;
  free_ = size_;
}
