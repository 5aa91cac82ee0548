// Reference-counted decoded pictures: a QX_PICTURE holds one libavcodec frame
// (its planes stay in the decoder's buffer pool, never copied) and goes back
// to its pool when the last holder releases it, so pictures cost no
// allocation of our own in the steady state.
//
// Threads: a pool is filled by its decoder's media thread; pictures are
// retained and released on any thread. A pool lives while its decoder or any
// of its pictures does.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "SurveillanceSDK.h"

struct AVFrame;
class PicturePool;

struct QX_PICTURE {
  std::atomic<int> refs{0};
  AVFrame* frame = nullptr;
  // Set while the picture is handed out; the pool's own link otherwise.
  std::shared_ptr<PicturePool> pool;
};

class PicturePool : public std::enable_shared_from_this<PicturePool> {
 public:
  static std::shared_ptr<PicturePool> create();
  ~PicturePool();
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;

  // An empty picture with one reference (the caller's), or null when memory
  // runs out.
  QX_PICTURE* take();
  // Called by the last release.
  void give(QX_PICTURE* picture);

 private:
  PicturePool() = default;
  std::mutex mutex_;
  std::vector<QX_PICTURE*> free_;
};
