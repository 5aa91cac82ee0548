#pragma once
// The view's pixels drawn into a picture of the frame's size, and a label
// that shows it.
//
// GL calls: the view's context must be current; the picture and the label
// belong to the GUI thread.

#include <QImage>

#include <memory>

#include "OpenGLViewImageBase.h"

class QLabel;

struct OpenGLViewImageData {
  std::unique_ptr<QImage> image;
  OpenGLRect bounds;  // where the read-back is drawn, y going up
  OpenGLRect frame;
  bool needsResize = true;
  bool invalidated = false;
};

class OpenGLViewImage : public OpenGLViewImageBase {
 public:
  static std::unique_ptr<OpenGLViewImage> create(const OpenGLRect& frame, const OpenGLReadBackView* view);

  void setFrame(const OpenGLRect& frame);
  void invalidate(bool on);
  // A new picture after a size change, drawn again after an invalidate.
  // Null while no read-back could be had; the flags then stay set.
  const QImage* image();

 protected:
  explicit OpenGLViewImage(const OpenGLReadBackView* view) : OpenGLViewImageBase(view) {}
  bool initViewImage(const OpenGLRect& frame);

 private:
  bool imageCreateWithFrame();
  bool imageInitWithImageRef();

  OpenGLViewImageData data_;
};

class OpenGLImageView : public OpenGLViewImage {
 public:
  static std::unique_ptr<OpenGLImageView> create(const OpenGLRect& frame, const OpenGLReadBackView* view);
  ~OpenGLImageView();

  // Null when it could not be made.
  QLabel* imageView() const { return imageView_.get(); }

 private:
  explicit OpenGLImageView(const OpenGLReadBackView* view) : OpenGLViewImage(view) {}

  std::unique_ptr<QLabel> imageView_;
};
