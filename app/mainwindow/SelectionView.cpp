/*
 * Draws a rectangular outline inside the widget's bounds from a stored width and colour.
 */
#include "SelectionView.h"

#include <QPainter>

SelectionView::SelectionView(QWidget* parent) : QWidget(parent) {}

void SelectionView::setLineWidth(float w) {
  lineWidth_ = w;
  repaint();
}

void SelectionView::setLineColor(std::optional<QColor> c) {
  lineColor_ = c;
  repaint();
}

void SelectionView::paintEvent(QPaintEvent*) {
  if (!lineColor_ || lineWidth_ < 1) return;
  QPainter g(this);
  g.setPen(QPen(*lineColor_, lineWidth_));
  g.setBrush(Qt::NoBrush);
  // The pen is centred on its path, so width 2 needs a 1-pixel inset to stay inside.
  const qreal half = lineWidth_ / 2.0;
  g.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}
