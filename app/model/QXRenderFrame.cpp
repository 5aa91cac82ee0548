/*
 * Keeps the newest picture of a stream for its readers by cycling frames between a published slot
 * and a spare slot. Each store() checks its input, takes the spare or a new frame, fills it
 * outside the lock and publishes it, which makes the previous picture the next spare. One overload
 * copies the bytes into the frame; the other keeps a reference to the decoder's picture and points
 * the planes at it. Readers get counted handles from newest(), and the last handle to go deletes
 * the frame.
 */
#include "QXRenderFrame.h"

#include <climits>
#include <cstring>

void QXRenderFramePtr::reset() {
  // The thread that drops the count from 1 to 0 deletes; acquire-release ordering makes every
  // other holder's use of the frame happen before that.
  if (frame_ && frame_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete frame_;
  frame_ = nullptr;
}

QXRenderFrame::~QXRenderFrame() { sdkPictureRelease(picture_); }

std::vector<uint8_t> QXRenderFrame::packedI420() const {
  std::vector<uint8_t> out;
  if (!hasPicture()) return out;
  out.resize(size_t(i420Bytes(width, height)));
  uint8_t* at = out.data();
  // Row by row, since a referenced picture's strides may exceed its row width. A 5 x 3 picture
  // gives 15 + 2 + 2 = 19 bytes, as i420Bytes computes.
  const uint32_t rows[3] = {height, height / 2, height / 2};
  const uint32_t cols[3] = {width, width / 2, width / 2};
  for (int i = 0; i < 3; ++i) {
    for (uint32_t r = 0; r < rows[i]; ++r) {
      std::memcpy(at, planes_[i] + ptrdiff_t(r) * strides_[i], cols[i]);
      at += cols[i];
    }
  }
  return out;
}

QXRenderFramePtr QXRenderFrameStore::takeSpare() {
  QXRenderFramePtr target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moved rather than copied: a second handle left in spare_ would keep the count above one, and
    // unique() would never hold.
    target = std::move(spare_);
  }
  // The spare is unpublished, so once no reader holds it none can take it.
  if (!target.unique()) target = QXRenderFramePtr(new QXRenderFrame);
  return target;
}

void QXRenderFrameStore::publish(QXRenderFramePtr frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  spare_ = std::move(current_);
  current_ = std::move(frame);
}

bool QXRenderFrameStore::store(const MEDIA_FRAME_DESC& frame) {
  if (frame.length == 0 || frame.data == nullptr || frame.width == 0 || frame.height == 0) return false;

  QXRenderFramePtr target = takeSpare();
  QXRenderFrame* f = target.mutableFrame();
  sdkPictureRelease(f->picture_);
  f->picture_ = nullptr;
  // The buffer is reused only for an equal length; a frame that last held a picture by reference
  // has no buffer and gets one here.
  if (!f->data || f->length != frame.length) {
    f->data = std::make_unique<uint8_t[]>(static_cast<size_t>(frame.length) + 1);  // zero-filled
  }
  f->type = frame.type;
  f->length = frame.length;
  std::memcpy(f->data.get(), frame.data, frame.length);
  f->timeStamp = static_cast<uint64_t>(frame.timestamp);
  f->width = frame.width;
  f->height = frame.height;
  f->fullRange = frame.fullRange != 0;
  // Planes only when the bytes hold the whole packed picture: a short frame
  // is kept as it came but never read past its end.
  const bool whole = uint64_t(frame.length) >= QXRenderFrame::i420Bytes(frame.width, frame.height);
  // For 4 x 2, luma is 8 bytes and each chroma plane 2, so U starts at 8, V at 10, and 12 bytes
  // are needed.
  const uint64_t luma = uint64_t(frame.width) * frame.height;
  const uint8_t* base = f->data.get();
  f->planes_[0] = whole ? base : nullptr;
  f->planes_[1] = whole ? base + luma : nullptr;
  f->planes_[2] = whole ? base + luma + QXRenderFrame::chromaBytes(frame.width, frame.height) : nullptr;
  f->strides_[0] = whole ? int32_t(frame.width) : 0;
  f->strides_[1] = f->strides_[2] = whole ? int32_t(frame.width / 2) : 0;

  publish(std::move(target));
  return true;
}

bool QXRenderFrameStore::store(const QX_PICTURE_DESC& picture) {
  const uint32_t w = picture.width, h = picture.height;
  if (picture.picture == nullptr || w == 0 || h == 0 || w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX)) return false;
  for (int i = 0; i < 3; ++i) {
    const uint32_t cols = i == 0 ? w : w / 2;
    if (picture.planes[i] == nullptr || picture.strides[i] <= 0 || uint32_t(picture.strides[i]) < cols) return false;
  }
  // Sides of at most INT32_MAX keep this sum below 2^63, so it cannot wrap before the comparison
  // with UINT32_MAX.
  const uint64_t length = QXRenderFrame::i420Bytes(w, h);
  if (length > UINT32_MAX) return false;

  QXRenderFramePtr target = takeSpare();
  QXRenderFrame* f = target.mutableFrame();
  sdkPictureRelease(f->picture_);
  f->picture_ = sdkPictureRetain(picture.picture);
  f->data.reset();
  f->type = MEDIA_FRAME_VIDEO;
  f->length = uint32_t(length);
  f->timeStamp = static_cast<uint64_t>(picture.timestamp);
  f->width = w;
  f->height = h;
  f->fullRange = picture.fullRange != 0;
  for (int i = 0; i < 3; ++i) {
    f->planes_[i] = picture.planes[i];
    f->strides_[i] = picture.strides[i];
  }

  publish(std::move(target));
  return true;
}

QXRenderFramePtr QXRenderFrameStore::newest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

void QXRenderFrameStore::release() {
  QXRenderFramePtr current, spare;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current = std::move(current_);
    spare = std::move(spare_);
  }
  // Freed here, outside the lock, unless a reader still holds them.
}
