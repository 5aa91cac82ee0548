/*
 * Draws a slider from three shared pictures and turns the pointer's position into a value. Press
 * and drag both go through trackPointer, which stores the value with setValue and then emits
 * valueChanged; the setters never emit. Painting and tracking share one geometry: the knob is a
 * square as high as the widget, so its centre travels the width less the height.
 */
#include "CommonSlider.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

QPixmap drawTrack(const QColor& fill, const QColor& edge) {
  QPixmap p(100, 12);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(edge);
  g.setBrush(fill);
  // The half-pixel offsets centre the one-pixel outline on whole pixels, which keeps it sharp and
  // inside the picture.
  g.drawRoundedRect(QRectF(0.5, 3.5, 99, 5), 2.5, 2.5);
  return p;
}

QPixmap drawNode() {
  QPixmap p(24, 24);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QColor(90, 90, 90));
  g.setBrush(QColor(245, 245, 245));
  g.drawEllipse(QRectF(3.5, 3.5, 17, 17));
  return p;
}

}  // namespace

CommonSlider::CommonSlider(QWidget* parent) : QWidget(parent) {}

const QPixmap& CommonSlider::imgEmpty() {
  static const QPixmap p = drawTrack(QColor(200, 200, 200), QColor(150, 150, 150));
  return p;
}

const QPixmap& CommonSlider::imgFull() {
  static const QPixmap p = drawTrack(QColor(0, 147, 223), QColor(0, 110, 170));
  return p;
}

const QPixmap& CommonSlider::imgNode() {
  static const QPixmap p = drawNode();
  return p;
}

void CommonSlider::setMaxValue(float f) {
  maxValue_ = f;
  minValue_ = std::min(minValue_, f);
  setValue(std::min(value_, f));
}

void CommonSlider::setMinValue(float f) {
  minValue_ = f;
  maxValue_ = std::max(f, maxValue_);
  value_ = std::max(f, value_);
}

void CommonSlider::setValue(float f) {
  value_ = f;
  update();
}

void CommonSlider::paintEvent(QPaintEvent*) {
  // An empty range, as before any setter is called, draws nothing; this also keeps the division
  // below from a zero divisor.
  if (!(minValue_ < maxValue_)) return;
  QPainter g(this);
  const double w = width(), h = height();
  const double f = value_ / (maxValue_ - minValue_);
  g.drawPixmap(QRectF(h / 2, 0, w - h, h), imgEmpty(), imgEmpty().rect());
  const QPixmap& full = imgFull();
  // The full track is cropped by the same fraction as its target, so it is uncovered rather than
  // squeezed.
  g.drawPixmap(QRectF(h / 2, 0, (w - h) * f, h), full, QRectF(0, 0, f * full.width(), full.height()));
  g.drawPixmap(QRectF((w - h) * f, 0, h, h), imgNode(), imgNode().rect());
}

// With width 120, height 20 and a range of 0 to 1, x = 60 gives (60 - 10) / 100 = 0.5. At x = 130
// the fraction is 1.2 and the maximum cuts the value to 1.
void CommonSlider::trackPointer(double x) {
  const double w = width(), h = height();
  if (w <= h) return;
  double f = (x - h / 2) / (w - h);
  if (f < 0) f = 0;
  double v = double(maxValue_ - minValue_) * f;
  v = std::min(v, double(maxValue_));
  v = std::max(v, double(minValue_));
  setValue(float(v));
  emit valueChanged(this);
}

void CommonSlider::mousePressEvent(QMouseEvent* event) { trackPointer(event->position().x()); }

void CommonSlider::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) trackPointer(event->position().x());
}
