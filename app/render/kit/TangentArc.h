#pragma once
// Adds to a path a line from its current point towards corner, then an arc
// of the given radius tangent to the lines current->corner and
// corner->next (what a rounded box corner needs). Collinear points, or a
// radius of 0, give a plain line to the corner.

#include <QPainterPath>
#include <QPointF>

void addTangentArc(QPainterPath& path, const QPointF& corner, const QPointF& next, double radius);
