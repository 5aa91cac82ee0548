/*
 * Recycles picture objects through a mutex-guarded free list. take() hands one out with a single
 * reference and a link to its pool; the retain and release functions count holders, and the last
 * release sends the picture back through give(). Pictures on loan keep the pool alive, so its
 * destructor meets only idle ones.
 */
#include "media/DecodedPicture.h"

#include <new>

extern "C" {
#include <libavutil/frame.h>
}

std::shared_ptr<PicturePool> PicturePool::create() { return std::shared_ptr<PicturePool>(new PicturePool()); }

PicturePool::~PicturePool() {
  for (QX_PICTURE* p : free_) {
    av_frame_free(&p->frame);
    delete p;
  }
}

QX_PICTURE* PicturePool::take() {
  QX_PICTURE* picture = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      picture = free_.back();
      free_.pop_back();
    }
  }
  if (picture == nullptr) {
    picture = new (std::nothrow) QX_PICTURE();
    if (picture == nullptr) return nullptr;
    picture->frame = av_frame_alloc();
    if (picture->frame == nullptr) {
      delete picture;
      return nullptr;
    }
  }
  // Only a picture on loan may own its pool; in the free list the link would keep pool and
  // pictures alive forever.
  picture->pool = shared_from_this();
  picture->refs.store(1, std::memory_order_relaxed);
  return picture;
}

void PicturePool::give(QX_PICTURE* picture) {
  // Planes go back to the decoder's own buffers now, not when reused.
  av_frame_unref(picture->frame);
  std::lock_guard<std::mutex> lock(mutex_);
  // If the list cannot grow, the picture is destroyed instead of kept, so a release never throws.
  try {
    free_.push_back(picture);
  } catch (const std::bad_alloc&) {
    av_frame_free(&picture->frame);
    delete picture;
  }
}

extern "C" {

QX_PICTURE* sdkPictureRetain(QX_PICTURE* picture) {
  if (picture != nullptr) picture->refs.fetch_add(1, std::memory_order_relaxed);
  return picture;
}

void sdkPictureRelease(QX_PICTURE* picture) {
  if (picture == nullptr || picture->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The pool may go with this last link, taking the picture with it.
  std::shared_ptr<PicturePool> pool = std::move(picture->pool);
  pool->give(picture);
}

}  // extern "C"
