// A ring of whole frames, each a MEDIA_HEADER followed by its payload and
// zero padding. The receive thread writes, the media thread reads and sleeps
// while the ring is empty. A writer that finds no room drops the oldest frames
// up to the next key frame, so a slow reader skips whole groups of pictures.
#pragma once

#include <cstdint>
#include <memory>

#include "Stream/MediaHeader.h"
#include "oscl/Mutex.h"

class MediaBuffer {
 public:
  // A frame whose payload is larger than this is never handed to a reader.
  static constexpr uint32_t kMaxReadPayload = 4000000;

  // Null when the memory cannot be had.
  static std::unique_ptr<MediaBuffer> getMediaBuffer(uint32_t size);
  virtual ~MediaBuffer();
  MediaBuffer(const MediaBuffer&) = delete;
  MediaBuffer& operator=(const MediaBuffer&) = delete;

  // 0 when stored or dropped while waiting for a key frame; -1 for null
  // arguments, an empty first piece, pieces that disagree with the header's
  // length, a ring that is not writable, or a frame larger than the whole ring.
  int write(const LoopBufferData* pieces, const MEDIA_HEADER* header);
  // Blocks until a frame is held or reading is disabled. 0 with one frame:
  // *data (malloc'd, *capacity bytes) holds length + tail bytes; when it is too
  // small it is freed and replaced by a zeroed one of exactly that size.
  // -1 when reading is disabled, or the frame is lost (too large, no memory).
  int read(uint8_t** data, uint64_t* capacity, MEDIA_HEADER* header);
  // Like read, but returns 1 at once when no frame is held.
  int tryRead(uint8_t** data, uint64_t* capacity, MEDIA_HEADER* header);
  // Clearing it wakes a waiting reader, which then returns -1.
  void enableReading(bool on);
  void enableWriting(bool on);
  // Positions 0, all free, no frames, waiting for a key frame.
  void reset();

  uint32_t size() const { return size_; }
  uint32_t frameCount() const;
  uint32_t freeSpace() const;
  bool waitingForKey() const;
  // Readers blocked in read() now.
  uint32_t waitingReaders() const;
  // Walks the held frames: true when their lengths lead exactly from the read
  // position to the write position and account for the free space.
  bool consistent() const;

 private:
  MediaBuffer(uint8_t* data, uint32_t size);
  void copyOut(uint32_t pos, uint8_t* dst, uint32_t n) const;
  uint32_t copyIn(uint32_t pos, const uint8_t* src, uint32_t n);
  uint32_t zeroIn(uint32_t pos, uint32_t n);
  MEDIA_HEADER headerAt(uint32_t pos) const;
  // Bytes of the frame whose header is h, or 0 when it cannot lie in the ring.
  uint64_t recordBytes(const MEDIA_HEADER& h) const;
  void dropOldest();
  void recomputeFree();
  int readLocked(uint8_t** data, uint64_t* capacity, MEDIA_HEADER* header);

  uint8_t* data_;
  uint32_t size_;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  uint32_t free_;
  uint32_t count_ = 0;
  uint32_t waitingReaders_ = 0;
  mutable oscl::Mutex mutex_;
  oscl::Condition cond_;
  bool writable_ = true;
  bool readable_ = true;
  bool waitForKey_ = true;
};

// Reads and writes the 40-byte header in its stored little-endian form.
void encodeMediaHeader(const MEDIA_HEADER& h, uint8_t out[kMediaHeaderSize]);
MEDIA_HEADER decodeMediaHeader(const uint8_t in[kMediaHeaderSize]);
