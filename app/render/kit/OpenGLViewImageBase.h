#pragma once
// The view's pixels as an image, read back and remade only when the frame's
// size changed or the caller invalidated the last one.
//
// GL calls: the view's context must be current on the calling thread.

#include <QImage>

#include <memory>

#include "CGBitmap.h"
#include "OpenGLViewPixels.h"

struct OpenGLViewImageBaseData {
  bool needsResize = true;
  bool invalidated = false;
  std::unique_ptr<QImage> image;
  OpenGLRect frame;
  CGBitmapRef bitmap;
};

class OpenGLViewImageBase : public OpenGLViewPixels {
 public:
  static std::unique_ptr<OpenGLViewImageBase> create(const OpenGLRect& frame, const OpenGLReadBackView* view);

  // A new origin alone changes nothing; a new size is read at the next
  // imageRef.
  void setFrame(const OpenGLRect& frame);
  void invalidate(bool on) { data_.invalidated = on; }
  OpenGLRect frame() const { return data_.frame; }
  bool needsResize() const { return data_.needsResize; }
  bool invalidated() const { return data_.invalidated; }

  // The current image, owned here and valid until the next rebuild: made
  // again after a size change or an invalidate. Null when this rebuild
  // failed (read-back, bitmap or image) - never an older picture - and the
  // flags stay set so the next call tries again; null also when no image was
  // ever made.
  const QImage* imageRef();

 protected:
  explicit OpenGLViewImageBase(const OpenGLReadBackView* view) : OpenGLViewPixels(view) {}
  bool initViewImageBase(const OpenGLRect& frame);

 private:
  bool makeImage();

  OpenGLViewImageBaseData data_;
};
