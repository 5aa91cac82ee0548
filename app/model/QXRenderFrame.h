#pragma once
// The newest decoded picture of a channel, shared with its readers.
//
// A reader (a video cell, an area editor, a snapshot) gets shared ownership of
// an unchanging frame: the media thread never writes a frame that anyone else
// holds, so the reader may use data, width and height for as long as it keeps
// the handle, on any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "SurveillanceSDK.h"

class QXRenderFramePtr;

class QXRenderFrame {
 public:
  uint32_t type = 0;       // frame type of the source frame (1: a decoded picture)
  uint32_t length = 0;     // bytes of pixel data
  uint64_t timeStamp = 0;  // ms, as the SDK gives it
  uint32_t width = 0;
  uint32_t height = 0;
  // Samples span 0-255 (the stream said so) rather than TV range.
  bool fullRange = false;
  // A copied picture: length + 1 bytes, zero-filled when allocated: Y (w*h),
  // then U and V. Null for a picture held by reference (see plane()).
  std::unique_ptr<uint8_t[]> data;

  // Y, U and V (0-2) and their row strides, for copies and references alike.
  const uint8_t* plane(int i) const { return planes_[i]; }
  int32_t stride(int i) const { return strides_[i]; }
  bool hasPicture() const { return planes_[0] != nullptr; }
  // The picture in the decoder's packed layout (i420Bytes).
  std::vector<uint8_t> packedI420() const;

  QXRenderFrame() = default;
  ~QXRenderFrame();
  QXRenderFrame(const QXRenderFrame&) = delete;
  QXRenderFrame& operator=(const QXRenderFrame&) = delete;

  // The decoder's I420 packing: Y of w x h, then U and V of (w/2) x (h/2)
  // each (rounded down: an odd last column or row has no chroma of its own).
  static uint64_t chromaBytes(uint32_t width, uint32_t height) { return uint64_t(width / 2) * (height / 2); }
  static uint64_t i420Bytes(uint32_t width, uint32_t height) {
    return uint64_t(width) * height + 2 * chromaBytes(width, height);
  }

 private:
  friend class QXRenderFramePtr;
  friend class QXRenderFrameStore;
  // Counted by hand (not std::shared_ptr) so that the writer's test "nobody
  // else holds this" is an acquire load that pairs with every reader's
  // release, and frames are recycled without a control block per picture.
  mutable std::atomic<int> refs_{0};
  const uint8_t* planes_[3] = {nullptr, nullptr, nullptr};
  int32_t strides_[3] = {0, 0, 0};
  // The decoder's picture this frame holds by reference; null for a copy.
  QX_PICTURE* picture_ = nullptr;
};

// Shared, read-only ownership of one frame. Copy it freely; the frame lives
// until the last handle goes.
class QXRenderFramePtr {
 public:
  QXRenderFramePtr() = default;
  QXRenderFramePtr(const QXRenderFramePtr& o) : frame_(o.frame_) { retain(); }
  QXRenderFramePtr(QXRenderFramePtr&& o) noexcept : frame_(o.frame_) { o.frame_ = nullptr; }
  QXRenderFramePtr& operator=(QXRenderFramePtr o) noexcept {
    std::swap(frame_, o.frame_);
    return *this;
  }
  ~QXRenderFramePtr() { reset(); }

  void reset();
  const QXRenderFrame* get() const { return frame_; }
  const QXRenderFrame* operator->() const { return frame_; }
  const QXRenderFrame& operator*() const { return *frame_; }
  explicit operator bool() const { return frame_ != nullptr; }

 private:
  friend class QXRenderFrameStore;
  explicit QXRenderFramePtr(QXRenderFrame* f) : frame_(f) { retain(); }
  void retain() {
    if (frame_) frame_->refs_.fetch_add(1, std::memory_order_relaxed);
  }
  // True when this handle is the only one: the frame may be written.
  bool unique() const { return frame_ && frame_->refs_.load(std::memory_order_acquire) == 1; }
  QXRenderFrame* mutableFrame() const { return frame_; }

  QXRenderFrame* frame_ = nullptr;
};

// The newest-frame copy. Thread use: `store` on the media thread of one
// stream, `newest` on any thread, `release` on the device queue. The lock is
// held only to swap handles; pictures are copied outside it.
class QXRenderFrameStore {
 public:
  // Copies the picture. Returns false (and changes nothing) when its length,
  // data, width or height is 0.
  bool store(const MEDIA_FRAME_DESC& frame);
  // Keeps a reference to the decoder's picture instead of a copy. Returns
  // false (and changes nothing) for a picture with no planes, a zero side or
  // strides narrower than its rows.
  bool store(const QX_PICTURE_DESC& picture);
  QXRenderFramePtr newest() const;
  // Drops the copy; readers keep theirs until they let go.
  void release();

 private:
  // A frame no reader holds, for the next picture.
  QXRenderFramePtr takeSpare();
  void publish(QXRenderFramePtr frame);

  mutable std::mutex mutex_;
  QXRenderFramePtr current_;
  // The frame replaced by the last store, reused when no reader holds it.
  QXRenderFramePtr spare_;
};
