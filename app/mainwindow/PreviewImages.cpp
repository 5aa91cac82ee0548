/*
 * Paints 32 by 32 pictures from their names and keeps them in a cache. The start of a name selects
 * the shape, and marks such as "_sel" or "_dis" inside it select the colours. icon() gets its
 * pictures through pixmap(), so a name is drawn once however many icons use it.
 */
#include "PreviewImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace PreviewImages {

namespace {

QPixmap draw(const QString& name) {
  const bool pressed = name.contains(QLatin1String("_sel")) || name.contains(QLatin1String("_stay"));
  const bool disabled = name.contains(QLatin1String("_dis"));
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  // The disabled grey wins when a name carries both a pressed and a disabled mark.
  const QColor ink = disabled ? QColor(150, 150, 150) : (pressed ? QColor(0, 147, 223) : QColor(235, 235, 235));
  g.setPen(QPen(ink, 2.5));
  if (name.startsWith(QLatin1String("preview_cell_bar_close"))) {
    g.drawLine(9, 9, 23, 23);
    g.drawLine(23, 9, 9, 23);
  } else if (name.startsWith(QLatin1String("preview_cell_bar_snap"))) {
    g.drawRoundedRect(6, 10, 20, 14, 2, 2);
    g.drawEllipse(QPointF(16, 17), 4, 4);
  } else if (name.startsWith(QLatin1String("preview_cell_bar_record"))) {
    // Only the "_stay.png" ending fills the circle red; a "_sel" name changes just the ring's
    // colour.
    g.setBrush(name.endsWith(QLatin1String("_stay.png")) ? QColor(230, 40, 40) : Qt::transparent);
    g.drawEllipse(QPointF(16, 16), 7, 7);
  } else if (name.startsWith(QLatin1String("preview_cell_bar_md"))) {
    g.setPen(QPen(QColor(255, 200, 0), 2.5));
    g.drawPolyline(QPolygon({QPoint(7, 24), QPoint(7, 8), QPoint(16, 18), QPoint(25, 8), QPoint(25, 24)}));
  } else if (name.startsWith(QLatin1String("preview_bar_extend"))) {
    g.drawPolyline(QPolygon({QPoint(12, 8), QPoint(20, 16), QPoint(12, 24)}));
  } else if (name.startsWith(QLatin1String("preview_bar_shrink"))) {
    g.drawPolyline(QPolygon({QPoint(20, 8), QPoint(12, 16), QPoint(20, 24)}));
  } else if (name.startsWith(QLatin1String("device_list_"))) {
    // "nvr" is tested before "channel", so a name with both gets the wide box; with neither it
    // gets a circle.
    const bool nvr = name.contains(QLatin1String("nvr"));
    const bool channel = name.contains(QLatin1String("channel"));
    const QColor body = disabled ? QColor(160, 160, 160) : QColor(40, 120, 200);
    g.setPen(QPen(body, 2));
    if (nvr) {
      g.drawRect(4, 10, 24, 12);
    } else if (channel) {
      g.drawRect(6, 8, 20, 16);
    } else {
      g.drawEllipse(QPointF(16, 16), 9, 9);
    }
    // The green and red dots sit in opposite top corners, so a name with both marks shows both,
    // and they keep their colours on a grey, disabled body.
    if (name.contains(QLatin1String("live"))) {
      g.setBrush(QColor(40, 180, 60));
      g.setPen(Qt::NoPen);
      g.drawEllipse(QPointF(24, 8), 4, 4);
    }
    if (name.contains(QLatin1String("record"))) {
      g.setBrush(QColor(220, 40, 40));
      g.setPen(Qt::NoPen);
      g.drawEllipse(QPointF(8, 8), 4, 4);
    }
  } else {
    g.drawRect(6, 6, 20, 20);
  }
  return p;
}

}  // namespace

QPixmap pixmap(const QString& name) {
  // The full name is the key, so unknown names are cached too, each with its own square. QPixmap
  // needs the GUI application to exist before the first call.
  static QHash<QString, QPixmap> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.insert(name, draw(name));
  return *it;
}

QIcon icon(const QString& name, const QString& pressedName) {
  QIcon i(pixmap(name));
  // The second picture is filed under the On state, which checked buttons and actions ask for.
  if (!pressedName.isEmpty()) i.addPixmap(pixmap(pressedName), QIcon::Active, QIcon::On);
  return i;
}

}  // namespace PreviewImages
