/*
 * Fills just the exposed part of the view, then strokes the one-pixel frame over the fill.
 */
#include "ColorView.h"

#include <QPaintEvent>
#include <QPainter>

void ColorView::paintEvent(QPaintEvent* event) {
  QPainter g(this);
  if (background_) g.fillRect(event->rect(), *background_);
  if (border_) {
    g.setPen(QPen(*border_, 1));
    g.setBrush(Qt::NoBrush);
    g.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
  }
}
