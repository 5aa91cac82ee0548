/*
 * Hands an image from any thread to the painter: the setter stores it under the lock and posts a
 * repaint, which draws whatever image is held by then, so quick successors may replace one never
 * shown.
 */
#include "CGImageView.h"

#include <QPaintEvent>
#include <QPainter>

#include "MainQueue.h"

void CGImageView::setCGImage(const QImage& image) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    image_ = image;
  }
  // The pointer is tested when the posted task runs, so a view deleted meanwhile is skipped.
  MainQueue::post([view = self_] {
    if (view) view->update();
  });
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
