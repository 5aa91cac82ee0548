/*
 * Caches the view's pixels as an opaque QImage. setFrame() and invalidate() merely record what is
 * stale; imageRef() does the reading, passes the pixels through data_.bitmap and lets makeImage()
 * replace the image. A flag is cleared after its last step succeeds, so a failure is retried on
 * the next call.
 */
#include "OpenGLViewImageBase.h"

#include <new>

namespace {

// The skipped byte of each pixel says nothing; an image must read opaque.
void makeOpaque(QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    // Rows are fetched one by one because QImage may pad them; the byte set is the fourth of each
    // pixel.
    uint8_t* row = image.scanLine(y);
    for (int x = 0; x < image.width(); ++x) row[4 * x + 3] = 0xFF;
  }
}

}  // namespace

std::unique_ptr<OpenGLViewImageBase> OpenGLViewImageBase::create(const OpenGLRect& frame,
                                                                 const OpenGLReadBackView* view) {
  std::unique_ptr<OpenGLViewImageBase> base(new (std::nothrow) OpenGLViewImageBase(view));
  if (!base || !base->initViewImageBase(frame)) return nullptr;
  return base;
}

bool OpenGLViewImageBase::initViewImageBase(const OpenGLRect& frame) {
  if (!initViewPixels(&frame)) return false;
  data_.frame = frame;
  data_.needsResize = true;
  return true;
}

void OpenGLViewImageBase::setFrame(const OpenGLRect& frame) {
  if (frame.width == data_.frame.width && frame.height == data_.frame.height) return;
  data_.frame = frame;
  data_.needsResize = true;
}

bool OpenGLViewImageBase::makeImage() {
  // Reads data_.bitmap, so the caller must fill that first. Replacing data_.image ends the life of
  // pointers returned earlier.
  QImage made = CGBitmapCreateImage(data_.bitmap.get());
  if (made.isNull()) return false;
  makeOpaque(made);
  auto image = std::unique_ptr<QImage>(new (std::nothrow) QImage(std::move(made)));
  if (!image) return false;
  data_.image = std::move(image);
  return true;
}

const QImage* OpenGLViewImageBase::imageRef() {
  if (data_.needsResize) {
    // The new frame goes down before the read, since the bitmap below is made with that size from
    // those pixels.
    OpenGLViewPixels::setFrame(&data_.frame);
    uint8_t* read = pixels();
    if (read == nullptr) return nullptr;
    const OpenGLSize size{data_.frame.width, data_.frame.height};
    CGBitmapRef bitmap = CGBitmapCreateWithPixels(size, kCGBitmapAlphaNoneSkipFirst, read);
    if (!bitmap) return nullptr;
    data_.bitmap = std::move(bitmap);
    if (!makeImage()) return nullptr;
    data_.needsResize = false;
  } else if (data_.invalidated) {
    uint8_t* read = pixels();
    if (read == nullptr || !data_.bitmap) return nullptr;
    // The size is unchanged on this path, so the existing bitmap is refilled rather than made
    // again.
    CGBitmapSetPixels(read, data_.bitmap.get());
    if (!makeImage()) return nullptr;
    data_.invalidated = false;
  }
  return data_.image.get();
}
