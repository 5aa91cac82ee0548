/*
 * Draws the base class's read-back into a picture of the frame's size, and can put a copy of it in
 * a label. image() does the work on demand: it asks imageRef() for the pixels, then paints them.
 * This class and its base each keep a frame and flags of their own, so setFrame() and invalidate()
 * must reach both layers.
 */
#include "OpenGLViewImage.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <new>

#include "RenderLog.h"

std::unique_ptr<OpenGLViewImage> OpenGLViewImage::create(const OpenGLRect& frame, const OpenGLReadBackView* view) {
  std::unique_ptr<OpenGLViewImage> image(new (std::nothrow) OpenGLViewImage(view));
  if (!image || !image->initViewImage(frame)) return nullptr;
  return image;
}

bool OpenGLViewImage::initViewImage(const OpenGLRect& frame) {
  if (!initViewImageBase(frame)) return false;
  data_.frame = frame;
  data_.bounds = frame;
  data_.needsResize = true;
  return true;
}

void OpenGLViewImage::setFrame(const OpenGLRect& frame) {
  if (frame.width != data_.frame.width || frame.height != data_.frame.height) {
    data_.frame = frame;
    data_.bounds = frame;
    data_.needsResize = true;
  }
  OpenGLViewImageBase::setFrame(frame);
}

void OpenGLViewImage::invalidate(bool on) {
  data_.invalidated = on;
  // Without the base's flag, imageRef() would hand back its old image and the redraw would show
  // nothing new.
  OpenGLViewImageBase::invalidate(on);
}

bool OpenGLViewImage::imageCreateWithFrame() {
  // Fractions are cut off, so 640.9 becomes 640; a size of zero yields a null QImage and fails
  // below.
  const int w = int(std::trunc(data_.frame.width)), h = int(std::trunc(data_.frame.height));
  auto image = std::unique_ptr<QImage>(new (std::nothrow) QImage(w, h, QImage::Format_ARGB32_Premultiplied));
  if (!image || image->isNull()) {
    QX_RENDER_LOG(">> ERROR: OpenGL View NSImage- Failure Allocating Memory For Attributes!");
    return false;
  }
  // QImage memory starts uninitialised, and the drawing need not cover all of it.
  image->fill(Qt::transparent);
  data_.image = std::move(image);
  return true;
}

bool OpenGLViewImage::imageInitWithImageRef() {
  const QImage* ref = imageRef();
  if (ref == nullptr || !data_.image) return false;
  // The drawing rectangle counts y upwards from the picture's bottom.
  const double h = data_.image->height();
  const QRectF target(data_.bounds.x, h - data_.bounds.y - data_.bounds.height, data_.bounds.width,
                      data_.bounds.height);
  QPainter painter(data_.image.get());
  // Source mode replaces what an earlier draw left instead of blending with it.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(target, *ref);
  return true;
}

const QImage* OpenGLViewImage::image() {
  if (data_.needsResize) {
    // If the drawing fails, the blank picture just made is not handed out, since needsResize stays
    // set. An invalidate pending here also stays set and causes one more redraw.
    if (!imageCreateWithFrame() || !imageInitWithImageRef()) return nullptr;
    data_.needsResize = false;
  } else if (data_.invalidated) {
    if (!imageInitWithImageRef()) return nullptr;
    data_.invalidated = false;
  }
  return data_.image.get();
}

std::unique_ptr<OpenGLImageView> OpenGLImageView::create(const OpenGLRect& frame, const OpenGLReadBackView* view) {
  std::unique_ptr<OpenGLImageView> imageView(new (std::nothrow) OpenGLImageView(view));
  if (!imageView || !imageView->initViewImage(frame)) return nullptr;
  auto label = std::unique_ptr<QLabel>(new (std::nothrow) QLabel);
  if (!label) {
    QX_RENDER_LOG(">> ERROR: OpenGL Image View - Could not generate image data for printing!");
    // A missing label does not fail the call; the picture still works and imageView() returns
    // null.
    return imageView;
  }
  label->setFixedSize(int(std::trunc(frame.width)), int(std::trunc(frame.height)));
  // The pixmap is a snapshot, so a later invalidate() does not change the label.
  if (const QImage* image = imageView->image()) label->setPixmap(QPixmap::fromImage(*image));
  imageView->imageView_ = std::move(label);
  return imageView;
}

// Defined here because the header only declares QLabel, and deleting it needs the full type.
OpenGLImageView::~OpenGLImageView() = default;
