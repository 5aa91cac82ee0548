/*
 * Lays copies of one picture from the left edge, spaced by the logical size that
 * setBackgroundImage stores with it.
 */
#include "CommonBarView.h"

#include <QPainter>

CommonBarView::CommonBarView(QWidget* parent) : QWidget(parent) {}

void CommonBarView::setBackgroundImage(const QPixmap& image) {
  backgroundImage_ = image;
  imageSize_ = image.isNull() ? QSizeF() : QSizeF(image.deviceIndependentSize());
  update();
}

void CommonBarView::paintEvent(QPaintEvent*) {
  // Cutting the fraction makes copies overlap instead of leaving gaps: 10.5 steps by 10. A step of
  // 0 would never end the loop.
  const int step = int(imageSize_.width());
  if (backgroundImage_.isNull() || step <= 0 || width() <= 0) return;
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const int y = height() - int(imageSize_.height());
  for (int x = 0; x < width(); x += step) painter.drawPixmap(x, y, backgroundImage_);
}
