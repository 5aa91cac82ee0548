/*
 * Draws the main window's pictures in code with QPainter, so no image files are loaded. The single
 * entry point maps a name to a drawing function, and the state pictures share one shape that
 * differs only in colour. A picture is drawn anew at each call and nothing is cached, so callers
 * should keep the result. QPixmap needs a running QGuiApplication.
 */
#include "MainWindowImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

constexpr int kIcon = 28;

// A new QPixmap has undefined content, so it must be filled before an icon is painted on part of
// it.
QPixmap blank(int w, int h) {
  QPixmap p(w, h);
  p.fill(Qt::transparent);
  return p;
}

QPixmap headBarBackground() {
  // One tile: the bar is this picture repeated side by side.
  QPixmap p(24, 64);
  QPainter g(&p);
  QLinearGradient shade(0, 0, 0, 64);
  shade.setColorAt(0, QColor(58, 68, 82));
  shade.setColorAt(1, QColor(30, 36, 45));
  g.fillRect(p.rect(), shade);
  g.setPen(QColor(255, 255, 255, 18));
  g.drawLine(0, 0, 23, 0);
  g.setPen(QColor(0, 0, 0, 40));
  // Drawn on the tile's last column, so the repeated background shows a faint divider every 24
  // pixels.
  g.drawLine(23, 4, 23, 58);
  g.fillRect(0, 61, 24, 3, QColor(0, 147, 223));
  return p;
}

QPixmap cpuIcon(const QColor& colour) {
  QPixmap p = blank(kIcon, kIcon);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(colour, 2));
  for (int i = 0; i < 3; ++i) {
    // Gives 9, 14 and 19, three pins per side placed evenly around the centre at 14. The body is
    // drawn afterwards and covers their inner ends.
    const int at = 9 + i * 5;
    g.drawLine(at, 2, at, 6);
    g.drawLine(at, 22, at, 26);
    g.drawLine(2, at, 6, at);
    g.drawLine(22, at, 26, at);
  }
  g.setBrush(colour.darker(160));
  g.drawRoundedRect(QRectF(6, 6, 16, 16), 3, 3);
  g.setBrush(colour);
  g.setPen(Qt::NoPen);
  g.drawRect(QRectF(10, 10, 8, 8));
  return p;
}

QPixmap diskIcon(const QColor& colour, bool pressed) {
  QPixmap p = blank(kIcon, kIcon);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  const QColor body = pressed ? colour.darker(140) : colour;
  g.setPen(QPen(body.darker(170), 1.5));
  g.setBrush(body);
  // The lower ellipse is centred on the rectangle's bottom edge at y = 21. simplified() merges the
  // two, otherwise the outline of each would show inside the can.
  QPainterPath can;
  can.addRect(QRectF(5, 8, 18, 13));
  can.addEllipse(QRectF(5, 17, 18, 8));
  g.drawPath(can.simplified());
  g.setBrush(body.lighter(130));
  g.drawEllipse(QRectF(5, 4, 18, 8));
  g.setBrush(Qt::white);
  g.setPen(Qt::NoPen);
  g.drawEllipse(QRectF(18, 16, 3, 3));
  return p;
}

QPixmap previewIcon() {
  QPixmap p = blank(kIcon, kIcon);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(Qt::white);
  g.drawRoundedRect(QRectF(2, 8, 17, 13), 2, 2);
  QPolygonF lens;
  lens << QPointF(20, 12) << QPointF(26, 8) << QPointF(26, 21) << QPointF(20, 17);
  g.drawPolygon(lens);
  g.setBrush(QColor(220, 40, 40));
  g.drawEllipse(QRectF(5, 11, 4, 4));
  return p;
}

QPixmap playbackIcon() {
  QPixmap p = blank(kIcon, kIcon);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(Qt::white, 2));
  g.setBrush(Qt::NoBrush);
  g.drawEllipse(QRectF(3, 3, 22, 22));
  g.setPen(Qt::NoPen);
  g.setBrush(Qt::white);
  QPolygonF play;
  // The corners average to (14, 14), so the triangle sits balanced in the ring.
  play << QPointF(11, 8) << QPointF(20, 14) << QPointF(11, 20);
  g.drawPolygon(play);
  return p;
}

QPixmap configIcon() {
  QPixmap p = blank(kIcon, kIcon);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.translate(14, 14);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(230, 234, 240));
  // Eight turns of 45 degrees make a full circle. Each tooth reaches in to radius 6, under the
  // disc of radius 8 drawn next, so no gap shows between them.
  for (int i = 0; i < 8; ++i) {
    g.drawRect(QRectF(-2.5, -12, 5, 6));
    g.rotate(45);
  }
  g.drawEllipse(QRectF(-8, -8, 16, 16));
  g.setBrush(QColor(40, 48, 60));
  g.drawEllipse(QRectF(-3.5, -3.5, 7, 7));
  return p;
}

}  // namespace

// Names must match exactly: the disk and background names end in ".png", the CPU names do not.
// Level 2 with the button held asks for "head_bar_disk_2_sel.png" and gets the darker amber can.
// An unknown name gives a null pixmap, not an error.
QPixmap MainWindowImages::image(const QString& name) {
  static const QColor normal(170, 180, 192), low(240, 173, 78), full(217, 83, 79);
  if (name == "head_bar_bg.png") return headBarBackground();
  if (name == "head_bar_cpu_1") return cpuIcon(QColor(92, 184, 92));
  if (name == "head_bar_cpu_2") return cpuIcon(low);
  if (name == "head_bar_cpu_3") return cpuIcon(full);
  if (name == "head_bar_disk_1.png") return diskIcon(normal, false);
  if (name == "head_bar_disk_1_sel.png") return diskIcon(normal, true);
  if (name == "head_bar_disk_2.png") return diskIcon(low, false);
  if (name == "head_bar_disk_2_sel.png") return diskIcon(low, true);
  if (name == "head_bar_disk_3.png") return diskIcon(full, false);
  if (name == "head_bar_disk_3_sel.png") return diskIcon(full, true);
  if (name == kPreviewTab) return previewIcon();
  if (name == kPlaybackTab) return playbackIcon();
  if (name == kConfigureLocal) return configIcon();
  return QPixmap();
}
