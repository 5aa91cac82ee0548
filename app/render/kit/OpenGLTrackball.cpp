/*
 * Turns a press and the moves after it into angle-and-axis rotations about the middle of the view.
 * start() keeps the centre, radius and press vector in ball_, and roll() measures from them, so a
 * press has to come first. A roll() gives the whole turn since the press, not the step since the
 * previous move; add() then merges one rotation into a running one.
 */
#include "OpenGLTrackball.h"

#include <algorithm>
#include <cmath>

#include "Quaternion.h"

void OpenGLTrackball::start(const OpenGLPoint& p, const OpenGLPoint& o, const OpenGLSize& s) {
  const double halfW = s.width * 0.5;
  const double halfH = s.height * 0.5;
  ball_.centre = Vector3<float>(static_cast<float>(o.x + halfW), static_cast<float>(o.y + halfH), 0.0f);
  ball_.start = Vector3<float>(static_cast<float>(p.x - ball_.centre.x),
                               static_cast<float>(p.y - ball_.centre.y), 0.0f);
  // The shorter half is taken, so an 800 x 600 view gets a radius of 300.
  ball_.radius = static_cast<float>(std::min(halfW, halfH));
  ball_.start.z = ball_.start.sphereHeight(ball_.radius);
}

void OpenGLTrackball::roll(const OpenGLPoint& p, float rotation[4]) {
  ball_.current = Vector3<float>(static_cast<float>(p.x - ball_.centre.x),
                                 static_cast<float>(p.y - ball_.centre.y), 0.0f);
  const Vector3<float> moved = absDifference(ball_.start, ball_.current);
  // Only a move that is tiny both ways is noise; a purely horizontal or
  // vertical drag still rotates.
  if (moved.x < 0.001f && moved.y < 0.001f) return;
  ball_.current.z = ball_.current.sphereHeight(ball_.radius);

  const Vector3<float> axis = cross(ball_.start, ball_.current);
  const float lengths = ball_.start.length() * ball_.current.length();
  const float axisLength = axis.length();
  if (lengths == 0 || axisLength == 0) {
    rotation[0] = rotation[1] = rotation[2] = rotation[3] = 0;
    return;
  }
  // Dot and cross products over the two lengths are the cosine and sine of the turn. Vectors at
  // right angles give c = 0 and s = 1, hence 90 degrees.
  const float c = dot(ball_.start, ball_.current) / lengths;
  const float s = axisLength / lengths;
  rotation[0] = std::atan2(s, c) * 57.295776f;
  rotation[1] = axis.x / axisLength;
  rotation[2] = axis.y / axisLength;
  rotation[3] = axis.z / axisLength;
}

void OpenGLTrackball::add(const float increment[4], float accumulated[4]) {
  const Quaternion<float> inc = Quaternion<float>::fromRotation(increment).normalized(1e-7f);
  const Quaternion<float> acc = Quaternion<float>::fromRotation(accumulated).normalized(1e-7f);
  const Quaternion<float> q = acc.product(inc);
  if (std::abs(q.w - 1.0f) < 1e-7f) {
    accumulated[0] = 1;
    accumulated[1] = accumulated[2] = accumulated[3] = 0;
  } else {
    q.toRotation(accumulated);
  }
}
