/*
 * Stores media frames back to back in a malloc'd ring, where any frame, even its header, may run
 * past the end and continue at the front. write checks a frame, makes room by dropping old ones
 * and appends it; read and tryRead share readLocked, which copies the oldest frame out and
 * releases it. All state is guarded by mutex_, and the private helpers expect it to be held
 * already. Decoding can start only at a key frame, so waitForKey_ turns other frames away after
 * the ring was reset or drained by dropping.
 */
#include "Stream/MediaBuffer.h"

#include <cstdlib>
#include <cstring>

#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {
constexpr const char* kModule = "MediaBuffer";
}

// Bytes 12-15, 26-27 and 36-39 belong to no field; the memset keeps them zero, and
// decodeMediaHeader skips them. The offsets here and there must change together.
void encodeMediaHeader(const MEDIA_HEADER& h, uint8_t out[kMediaHeaderSize]) {
  std::memset(out, 0, kMediaHeaderSize);
  qx::putLE32(out + 0, h.kind);
  qx::putLE32(out + 4, h.length);
  qx::putLE32(out + 8, h.tail);
  qx::putLE64(out + 16, h.timestamp);
  out[24] = h.frameRate;
  out[25] = h.hasAAC;
  qx::putLE32(out + 28, h.sampleRateIndex);
  qx::putLE32(out + 32, h.aacProfile);
}

MEDIA_HEADER decodeMediaHeader(const uint8_t in[kMediaHeaderSize]) {
  MEDIA_HEADER h{};
  h.kind = qx::getLE32(in + 0);
  h.length = qx::getLE32(in + 4);
  h.tail = qx::getLE32(in + 8);
  h.timestamp = qx::getLE64(in + 16);
  h.frameRate = in[24];
  h.hasAAC = in[25];
  h.sampleRateIndex = qx::getLE32(in + 28);
  h.aacProfile = qx::getLE32(in + 32);
  return h;
}

std::unique_ptr<MediaBuffer> MediaBuffer::getMediaBuffer(uint32_t size) {
  // A ring smaller than one header could never hold a frame.
  if (size < kMediaHeaderSize) return nullptr;
  auto* data = static_cast<uint8_t*>(std::malloc(size));
  if (data == nullptr) return nullptr;
  return std::unique_ptr<MediaBuffer>(new MediaBuffer(data, size));
}

MediaBuffer::MediaBuffer(uint8_t* data, uint32_t size) : data_(data), size_(size), free_(size) {}

MediaBuffer::~MediaBuffer() {
  std::free(data_);
  qx::log(kModule, __func__, "Media buffer destructed.");
}

void MediaBuffer::copyOut(uint32_t pos, uint8_t* dst, uint32_t n) const {
  const uint32_t head = size_ - pos < n ? size_ - pos : n;
  std::memcpy(dst, data_ + pos, head);
  if (n > head) std::memcpy(dst + head, data_, n - head);
}

// Returns the position after the copied bytes, so calls can be chained. In a 100-byte ring, 40
// bytes at position 80 go 20 to the end and 20 to the front, and 20 is returned.
uint32_t MediaBuffer::copyIn(uint32_t pos, const uint8_t* src, uint32_t n) {
  if (n == 0) return pos;
  const uint32_t head = size_ - pos < n ? size_ - pos : n;
  std::memcpy(data_ + pos, src, head);
  if (n > head) std::memcpy(data_, src + head, n - head);
  return uint32_t((uint64_t(pos) + n) % size_);
}

// n must not exceed the 8 zeros; write guarantees this by accepting only a tail of length & 7.
uint32_t MediaBuffer::zeroIn(uint32_t pos, uint32_t n) {
  static const uint8_t zeros[8] = {};
  return copyIn(pos, zeros, n);
}

MEDIA_HEADER MediaBuffer::headerAt(uint32_t pos) const {
  uint8_t raw[kMediaHeaderSize];
  copyOut(pos, raw, kMediaHeaderSize);
  return decodeMediaHeader(raw);
}

// Summed in 64 bits so that a damaged length cannot wrap to a small, plausible size. A length of
// 13 has a tail of 5, which makes 40 + 13 + 5 = 58 bytes.
uint64_t MediaBuffer::recordBytes(const MEDIA_HEADER& h) const {
  const uint64_t n = uint64_t(kMediaHeaderSize) + h.length + h.tail;
  return n > size_ ? 0 : n;
}

void MediaBuffer::recomputeFree() {
  // Equal positions mean either empty or full, and only count_ tells them apart.
  if (count_ == 0) {
    free_ = size_;
  } else if (write_ > read_) {
    free_ = size_ - (write_ - read_);
  } else {
    free_ = read_ - write_;  // equal positions with frames held: full
  }
}

// Needs at least one held frame, since it trusts the bytes at read_ to be a header.
void MediaBuffer::dropOldest() {
  const uint64_t n = recordBytes(headerAt(read_));
  if (n == 0) {
    // Only our own writes fill the ring, so this means it was overwritten.
    qx::log(kModule, __func__, "frame header at %u does not fit the ring, ring emptied", read_);
    read_ = write_;
    count_ = 0;
  } else {
    read_ = uint32_t((read_ + n) % size_);
    --count_;
  }
  recomputeFree();
}

int MediaBuffer::write(const LoopBufferData* pieces, const MEDIA_HEADER* header) {
  if (pieces == nullptr || header == nullptr || pieces->first == nullptr || pieces->firstLength == 0) return -1;
  if (pieces->secondLength != 0 && pieces->second == nullptr) return -1;
  if (uint64_t(pieces->firstLength) + pieces->secondLength != header->length || header->tail != (header->length & 7))
    return -1;
  // In 64 bits: a length near 2^32 must not wrap past the size check.
  const uint64_t need = uint64_t(kMediaHeaderSize) + header->length + header->tail;
  oscl::ScopedLock lock(&mutex_);
  if (!writable_) return -1;
  // Has to come before the loop below: even an empty ring could not satisfy such a frame, and the
  // loop would never end.
  if (need > size_) {
    qx::log(kModule, __func__, "frame of %u bytes larger than the %u-byte ring, dropped", header->length, size_);
    return -1;
  }
  // Dropping goes on past the first frame until a key frame is oldest, because the frames between
  // depend on the one just lost. If that still leaves too little room, the next group goes too.
  while (free_ < need) {
    dropOldest();
    while (count_ > 0 && headerAt(read_).kind != kMediaKeyVideo) dropOldest();
    // No key frame was left, so the incoming frame is stored only if it is one itself.
    if (count_ == 0) {
      read_ = write_;
      waitForKey_ = true;
      recomputeFree();
    }
  }
  if (waitForKey_) {
    if (header->kind != kMediaKeyVideo) return 0;
    waitForKey_ = false;
  }
  uint8_t raw[kMediaHeaderSize];
  encodeMediaHeader(*header, raw);
  uint32_t pos = copyIn(write_, raw, kMediaHeaderSize);
  pos = copyIn(pos, pieces->first, pieces->firstLength);
  if (pieces->secondLength) pos = copyIn(pos, pieces->second, pieces->secondLength);
  // write_ moves only after the whole frame has been copied.
  write_ = zeroIn(pos, header->tail);
  ++count_;
  recomputeFree();
  if (count_ == 1) cond_.signal();
  return 0;
}

int MediaBuffer::readLocked(uint8_t** data, uint64_t* capacity, MEDIA_HEADER* header) {
  const MEDIA_HEADER h = headerAt(read_);
  const uint64_t total = recordBytes(h);
  const uint32_t payloadPos = uint32_t((uint64_t(read_) + kMediaHeaderSize) % size_);
  // Releases the oldest frame. The failure paths call it too, otherwise the next read would meet
  // the same frame again; a header that does not fit leaves no way to find the next one, so the
  // whole ring is emptied.
  auto consume = [&] {
    if (total == 0) {
      read_ = write_;
      count_ = 0;
    } else {
      read_ = uint32_t((read_ + total) % size_);
      --count_;
    }
    recomputeFree();
  };
  if (total == 0) {
    consume();
    return -1;
  }
  // Cannot wrap, because total was found to fit in the 32-bit size_.
  const uint32_t payload = h.length + h.tail;
  if (payload > *capacity) {
    if (payload > kMaxReadPayload) {
      qx::log(kModule, "read", "frame of %u bytes too large to hand out, dropped", payload);
      consume();
      return -1;
    }
    // Allocated before the old block is freed, so on failure the caller keeps a valid buffer and
    // capacity. The old contents are not carried over.
    auto* grown = static_cast<uint8_t*>(std::calloc(payload, 1));
    if (grown == nullptr) {
      qx::log(kModule, "read", "no memory for a %u-byte frame, dropped", payload);
      consume();
      return -1;
    }
    std::free(*data);
    *data = grown;
    *capacity = payload;
  }
  copyOut(payloadPos, *data, payload);
  *header = h;
  consume();
  return 0;
}

int MediaBuffer::read(uint8_t** data, uint64_t* capacity, MEDIA_HEADER* header) {
  if (data == nullptr || capacity == nullptr || header == nullptr) return -1;
  oscl::ScopedLock lock(&mutex_);
  if (!readable_) return -1;
  // Tested again after each wake-up, since another reader may have taken the frame first or
  // reading may have been disabled.
  while (count_ == 0) {
    ++waitingReaders_;
    cond_.wait(mutex_);
    --waitingReaders_;
    if (!readable_) return -1;
  }
  return readLocked(data, capacity, header);
}

int MediaBuffer::tryRead(uint8_t** data, uint64_t* capacity, MEDIA_HEADER* header) {
  if (data == nullptr || capacity == nullptr || header == nullptr) return -1;
  oscl::ScopedLock lock(&mutex_);
  if (!readable_) return -1;
  if (count_ == 0) return 1;
  return readLocked(data, capacity, header);
}

void MediaBuffer::enableReading(bool on) {
  oscl::ScopedLock lock(&mutex_);
  readable_ = on;
  if (!on) cond_.broadcast();
}

// Frames already held stay readable after writing is turned off.
void MediaBuffer::enableWriting(bool on) {
  oscl::ScopedLock lock(&mutex_);
  writable_ = on;
}

// Leaves the readable and writable switches as they are.
void MediaBuffer::reset() {
  oscl::ScopedLock lock(&mutex_);
  read_ = write_ = 0;
  free_ = size_;
  count_ = 0;
  waitForKey_ = true;
}

uint32_t MediaBuffer::frameCount() const {
  oscl::ScopedLock lock(&mutex_);
  return count_;
}

uint32_t MediaBuffer::freeSpace() const {
  oscl::ScopedLock lock(&mutex_);
  return free_;
}

bool MediaBuffer::waitingForKey() const {
  oscl::ScopedLock lock(&mutex_);
  return waitForKey_;
}

uint32_t MediaBuffer::waitingReaders() const {
  oscl::ScopedLock lock(&mutex_);
  return waitingReaders_;
}

// Also holds for a full ring: the walk returns to its starting position with used equal to size_,
// and free_ must be 0. With no frames held, read_ and write_ must be equal.
bool MediaBuffer::consistent() const {
  oscl::ScopedLock lock(&mutex_);
  uint64_t pos = read_, used = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    const MEDIA_HEADER h = headerAt(uint32_t(pos));
    const uint64_t n = recordBytes(h);
    if (n == 0 || h.tail != (h.length & 7) || h.kind > kMediaUnused) return false;
    used += n;
    pos = (pos + n) % size_;
  }
  if (pos != write_ || used > size_) return false;
  return free_ == size_ - used;
}
