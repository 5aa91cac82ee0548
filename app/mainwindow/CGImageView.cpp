#include "CGImageView.h"

#include <QPaintEvent>
#include <QPainter>

void CGImageView::setCGImage(const QImage& image) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    image_ = image;
  }
  // update() only posts an event, so another thread may ask for it.
  QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

QImage CGImageView::image() const {
  std::lock_guard<std::mutex> hold(lock_);
  return image_;
}

void CGImageView::paintEvent(QPaintEvent* event) {
  QPainter g(this);
  if (background_) g.fillRect(event->rect(), *background_);
  std::lock_guard<std::mutex> hold(lock_);
  if (!image_.isNull()) g.drawImage(QRect(0, 0, width(), height()), image_);
}
