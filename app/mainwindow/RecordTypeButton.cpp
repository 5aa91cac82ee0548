#include "RecordTypeButton.h"

#include <QPainter>

RecordTypeButton::RecordTypeButton(QWidget* parent) : QAbstractButton(parent) {}

void RecordTypeButton::setSwitchState(bool on) {
  switchState_ = on;
  update();
}

void RecordTypeButton::setType(int t) {
  type_ = t;
  update();
}

QColor RecordTypeButton::typeColor() const {
  switch (type_) {
    case Alarm:
      return QColor(244, 104, 66);
    case Timing:
      return QColor(60, 191, 252);
    default:
      return QColor(163, 201, 74);
  }
}

int RecordTypeButton::maskBit() const {
  switch (type_) {
    case Alarm:
      return 4;
    case Timing:
      return 1;
    default:
      return 2;
  }
}

void RecordTypeButton::paintEvent(QPaintEvent*) {
  QPainter g(this);
  const double x = 0, y = 0, w = width(), h = height();
  g.fillRect(QRectF(x + 1, y + 1, w - 2, h - 2), typeColor());
  const QColor frame = isEnabled() ? QColor(203, 203, 203) : palette().color(QPalette::Disabled, QPalette::Mid);
  for (const QRectF& r : {QRectF(x, y, 1, h), QRectF(x, y, w, 1), QRectF(x, y + h - 1, w, 1), QRectF(w - 1, y, 1, h)})
    g.fillRect(r, frame);
  if (!switchState_) return;
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(isEnabled() ? QColor(Qt::white) : QColor(Qt::gray), 2));
  const QPointF pts[] = {{x + 2, h / 2}, {w / 3, h - 4}, {0.75 * w, y + 2}};
  g.drawPolyline(pts, 3);
}
