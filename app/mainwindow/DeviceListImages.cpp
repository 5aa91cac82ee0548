/*
 * Paints small icons with QPainter and hands them out by name. pixmap() looks in a process-wide
 * cache and on a miss calls make(), which matches the name and runs a drawing function through
 * drawn(). icon() wraps the same pixmap. A new image needs only another branch in make(), with
 * coordinates that fit the size passed to drawn().
 */
#include "DeviceListImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&, const QSizeF&)>;

// The pixmap is cleared first because a new QPixmap holds undefined pixels; whatever the drawing
// does not cover stays transparent.
QPixmap drawn(int w, int h, const Draw& draw) {
  QPixmap pm(w, h);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p, QSizeF(w, h));
  return pm;
}

void triangle(QPainter& p, QPointF a, QPointF b, QPointF c, const QColor& colour) {
  QPainterPath path;
  path.moveTo(a);
  path.lineTo(b);
  path.lineTo(c);
  path.closeSubpath();
  p.fillPath(path, colour);
}

// A play mark in a ring: the start button of a channel row.
Draw startMark(const QColor& colour) {
  // The colour is captured by value, so the returned function does not depend on the argument's
  // lifetime. The ring is inset by 1.5 on each side to keep its 1.6 wide pen inside the pixmap: at
  // 24 pixels it runs from 1.5 to 22.5.
  return [colour](QPainter& p, const QSizeF& s) {
    p.setPen(QPen(colour, 1.6));
    p.drawEllipse(QRectF(1.5, 1.5, s.width() - 3, s.height() - 3));
    triangle(p, {s.width() * 0.40, s.height() * 0.28}, {s.width() * 0.74, s.height() * 0.5},
             {s.width() * 0.40, s.height() * 0.72}, colour);
  };
}

// A camera body with its lens, or a recorder box with its lights.
void camera(QPainter& p, const QSizeF& s) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(214, 222, 230));
  p.drawRoundedRect(QRectF(s.width() * 0.12, s.height() * 0.28, s.width() * 0.58, s.height() * 0.40), 4, 4);
  // The triangle's tip touches the body's right edge, since 0.12 + 0.58 = 0.70; moving or resizing
  // the body means moving the tip too.
  triangle(p, {s.width() * 0.70, s.height() * 0.40}, {s.width() * 0.90, s.height() * 0.30},
           {s.width() * 0.90, s.height() * 0.66}, QColor(214, 222, 230));
  p.setBrush(QColor(60, 70, 84));
  // Both radii come from the width, which keeps the lens round even if the size is not square.
  p.drawEllipse(QPointF(s.width() * 0.34, s.height() * 0.48), s.width() * 0.09, s.width() * 0.09);
  p.setBrush(QColor(150, 160, 170));
  p.drawRect(QRectF(s.width() * 0.34, s.height() * 0.68, s.width() * 0.08, s.height() * 0.16));
}

void recorder(QPainter& p, const QSizeF& s) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(214, 222, 230));
  p.drawRoundedRect(QRectF(s.width() * 0.08, s.height() * 0.30, s.width() * 0.84, s.height() * 0.40), 4, 4);
  p.setBrush(QColor(60, 70, 84));
  p.drawRect(QRectF(s.width() * 0.16, s.height() * 0.44, s.width() * 0.40, s.height() * 0.10));
  p.setBrush(QColor(90, 200, 120));
  p.drawEllipse(QPointF(s.width() * 0.70, s.height() * 0.50), s.width() * 0.04, s.width() * 0.04);
  p.drawEllipse(QPointF(s.width() * 0.80, s.height() * 0.50), s.width() * 0.04, s.width() * 0.04);
}

// Names are compared exactly, extension included, and one that matches nothing ends in a null
// pixmap.
QPixmap make(const QString& name) {
  if (name == "device_list_channel_start.png") return drawn(24, 24, startMark(QColor(40, 150, 230)));
  if (name == "device_list_channel_start_dis.png") return drawn(24, 24, startMark(QColor(150, 150, 150)));
  // The disclosure button: collapsed, and (the alternate image) expanded.
  if (name == "device_list_expand_sel.png")
    return drawn(25, 28, [](QPainter& p, const QSizeF&) { triangle(p, {8, 8}, {17, 14}, {8, 20}, QColor(90, 90, 90)); });
  if (name == "device_list_expand_stay.png")
    return drawn(25, 28, [](QPainter& p, const QSizeF&) { triangle(p, {6, 10}, {19, 10}, {12.5, 19}, QColor(90, 90, 90)); });
  if (name == "list_camera.png") return drawn(48, 48, camera);
  if (name == "list_device.png") return drawn(48, 48, recorder);
  // The buttons of a device row.
  const QColor ink(70, 80, 95);
  if (name == "device_list_delete.png")
    return drawn(20, 20, [ink](QPainter& p, const QSizeF&) {
      p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(5, 5), QPointF(15, 15));
      p.drawLine(QPointF(15, 5), QPointF(5, 15));
    });
  if (name == "device_list_modify.png")
    return drawn(20, 20, [ink](QPainter& p, const QSizeF&) {
      p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(5, 15), QPointF(14, 6));
      p.setPen(QPen(ink, 1.2));
      p.drawLine(QPointF(4, 17), QPointF(16, 17));
    });
  if (name == "device_list_config.png")
    return drawn(20, 20, [ink](QPainter& p, const QSizeF&) {
      p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
      // Eight teeth, 45 degrees apart, from radius 5 to 8 around (10, 10). save() and restore()
      // undo each turn, so the angle is 45 * i and does not add up, and the ring below is drawn in
      // plain coordinates.
      for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(10, 10);
        p.rotate(45.0 * i);
        p.drawLine(QPointF(0, 5), QPointF(0, 8));
        p.restore();
      }
      p.setPen(QPen(ink, 2));
      p.drawEllipse(QPointF(10, 10), 4, 4);
    });
  if (name == "device_list_stream.png")
    return drawn(20, 20, [ink](QPainter& p, const QSizeF&) {
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      // The bars grow upwards from one base line: tops at 14, 10 and 6 with heights 3, 7 and 11
      // all end at 17.
      for (int i = 0; i < 3; ++i) p.drawRect(QRectF(4 + 4.5 * i, 14 - 4 * i, 3, 3 + 4 * i));
    });
  if (name == "device_list_connect.png")
    return drawn(20, 20, [ink](QPainter& p, const QSizeF&) {
      p.setPen(QPen(ink, 2));
      // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
      // Starting at 60 and spanning 300 leaves a gap at the upper right, where the arrow head
      // goes.
      p.drawArc(QRectF(4, 4, 12, 12), 60 * 16, 300 * 16);
      triangle(p, {13, 2}, {17, 6}, {12, 7}, ink);
    });
  return {};
}

}  // namespace

namespace DeviceListImages {

QPixmap pixmap(const QString& name) {
  // Never freed: a pixmap freed after the application object has gone takes the program down.
  static auto* cache = new QHash<QString, QPixmap>;
  // A null result is cached as well, so an unknown name is put through make() only once.
  auto it = cache->find(name);
  if (it == cache->end()) it = cache->insert(name, make(name));
  return *it;
}

QIcon icon(const QString& name) {
  const QPixmap pm = pixmap(name);
  return pm.isNull() ? QIcon() : QIcon(pm);
}

}  // namespace DeviceListImages
