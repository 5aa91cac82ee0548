// A plain byte ring the live stream delegate assembles frames in. It has no
// lock of its own: the delegate serialises all access.
#pragma once

#include <cstdint>
#include <memory>

class AssembleBuffer {
 public:
  struct View {
    const uint8_t* first;
    uint32_t firstLength;
    const uint8_t* second;  // null when the held bytes do not wrap
    uint32_t secondLength;
    uint32_t free;
    uint32_t used;
  };

  // Null when the memory cannot be had.
  static std::unique_ptr<AssembleBuffer> getAssembleBuffer(uint32_t size);
  virtual ~AssembleBuffer();
  AssembleBuffer(const AssembleBuffer&) = delete;
  AssembleBuffer& operator=(const AssembleBuffer&) = delete;

  View look() const;
  // 0, or -1 when n exceeds the free space (nothing written). Filling the ring
  // exactly leaves the positions equal, which counts as empty.
  int write(const uint8_t* data, uint32_t n);
  // Consumes n bytes; more than are held empties the ring.
  void jump(uint32_t n);
  // Copies n held bytes starting off bytes after the read position; the caller
  // checked that they are held.
  void peek(uint32_t off, uint8_t* dst, uint32_t n) const;
  uint8_t at(uint32_t off) const { return data_[(read_ + off) % size_]; }
  // Empties the ring: positions 0, all free. The bytes stay for retainedBytes.
  void clear();

  uint32_t size() const { return size_; }
  uint32_t filled() const { return filled_; }
  uint32_t readPosition() const { return read_; }
  uint32_t writePosition() const { return write_; }
  uint32_t freeSpace() const { return free_; }
  const uint8_t* data() const { return data_; }

 private:
  AssembleBuffer(uint8_t* data, uint32_t size);
  void recomputeFree();

  uint8_t* data_;
  uint32_t size_;
  uint32_t filled_ = 0;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  uint32_t free_;
};
