/*
 * Draws a checkable button by hand, from the bottom up: state background, icon, title shadow,
 * title.
 */
#include "HeadBarTabButton.h"

#include <QPainter>

namespace {
QFont titleFont() {
  QFont f;
  f.setPixelSize(16);
  return f;
}
}  // namespace

HeadBarTabButton::HeadBarTabButton(const QString& title, const QPixmap& icon, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
  setText(title);
  // The title's leading spaces only make room for the icon.
  setAccessibleName(title.trimmed());
  setCheckable(true);
  setFont(titleFont());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

QSize HeadBarTabButton::sizeHint() const { return QSize(170, 44); }

void HeadBarTabButton::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  // One pixel in on each side, so that the outline is not cut off at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  // Pressing wins over checked: the fill's alpha is 150 while the button is down, otherwise 110.
  if (isChecked() || isDown()) {
    g.setPen(QColor(0, 147, 223));
    g.setBrush(QColor(0, 147, 223, isDown() ? 150 : 110));
    g.drawRoundedRect(box, 5, 5);
  } else if (underMouse()) {
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(255, 255, 255, 25));
    g.drawRoundedRect(box, 5, 5);
  }
  if (!icon_.isNull()) {
    // A 48 pixel high icon with a device pixel ratio of 2 counts as 24 here, so in a height of 44
    // it starts at y 10.
    const QSizeF s = icon_.deviceIndependentSize();
    g.drawPixmap(QPointF(12, (height() - s.height()) / 2), icon_);
  }
  const QRect textBox = rect().adjusted(8, 0, -4, 0);
  g.setFont(font());
  g.setPen(Qt::black);
  g.drawText(textBox.translated(-1, 2), Qt::AlignLeft | Qt::AlignVCenter, text());
  g.setPen(Qt::white);
  g.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text());
}
