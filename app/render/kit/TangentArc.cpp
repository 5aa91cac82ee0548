/*
 * Works out from the angle at the corner where the arc touches the two lines and where its centre
 * lies, then adds the line and the arc to the path.
 */
#include "TangentArc.h"

#include <algorithm>
#include <cmath>

void addTangentArc(QPainterPath& path, const QPointF& corner, const QPointF& next, double radius) {
  const QPointF from = path.currentPosition();
  QPointF u = from - corner;
  QPointF v = next - corner;
  const double lu = std::hypot(u.x(), u.y());
  const double lv = std::hypot(v.x(), v.y());
  if (radius <= 0 || lu == 0 || lv == 0) {
    path.lineTo(corner);
    return;
  }
  u /= lu;
  v /= lv;
  const double cosTheta = std::clamp(u.x() * v.x() + u.y() * v.y(), -1.0, 1.0);
  const double theta = std::acos(cosTheta);
  if (theta < 1e-9 || std::abs(theta - M_PI) < 1e-9) {
    path.lineTo(corner);
    return;
  }
  // For a right angle and radius 10, the tangent points lie 10 from the corner and the centre
  // about 14.14.
  const double along = radius / std::tan(theta / 2);
  const QPointF t1 = corner + u * along;
  const QPointF t2 = corner + v * along;
  QPointF bisector = u + v;
  bisector /= std::hypot(bisector.x(), bisector.y());
  const QPointF centre = corner + bisector * (radius / std::sin(theta / 2));
  path.lineTo(t1);
  // Qt's angles run counter-clockwise with y pointing down the screen.
  const double a1 = std::atan2(-(t1.y() - centre.y()), t1.x() - centre.x()) * 180 / M_PI;
  const double a2 = std::atan2(-(t2.y() - centre.y()), t2.x() - centre.x()) * 180 / M_PI;
  // Brought into (-180, 180] so that the arc takes the short way round: from 170 to -170 the
  // difference of -340 becomes 20.
  double sweep = a2 - a1;
  while (sweep > 180) sweep -= 360;
  while (sweep <= -180) sweep += 360;
  path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), a1, sweep);
}
