#include "QXRenderFrame.h"

#include <cstring>

void QXRenderFramePtr::reset() {
  if (frame_ && frame_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete frame_;
  frame_ = nullptr;
}

bool QXRenderFrameStore::store(const MEDIA_FRAME_DESC& frame) {
  if (frame.length == 0 || frame.data == nullptr || frame.width == 0 || frame.height == 0) return false;

  QXRenderFramePtr target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target = std::move(spare_);
  }
  // The spare is unpublished, so once no reader holds it none can take it.
  if (!target.unique()) target = QXRenderFramePtr(new QXRenderFrame);
  QXRenderFrame* f = target.mutableFrame();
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

  std::lock_guard<std::mutex> lock(mutex_);
  spare_ = std::move(current_);
  current_ = std::move(target);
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
