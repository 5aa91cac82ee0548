#pragma once
// Maps mouse drags on a view onto a virtual sphere and yields rotations as
// arrays of (angle in degrees, axis x, y, z), the form glRotate takes.
//
// Owned and called on the thread that owns the view (the GUI thread).

#include "OpenGLGeometry.h"
#include "Vector3.h"

struct OpenGLTrackballData {
  float radius;
  Vector3<float> centre;
  Vector3<float> start;    // relative to the centre
  Vector3<float> current;  // relative to the centre
};
static_assert(sizeof(OpenGLTrackballData) == 40);

class OpenGLTrackball {
 public:
  OpenGLTrackball() = default;
  virtual ~OpenGLTrackball() = default;
  OpenGLTrackball(const OpenGLTrackball&) = delete;
  OpenGLTrackball& operator=(const OpenGLTrackball&) = delete;

  // A press at p in a view of size s whose origin is o.
  void start(const OpenGLPoint& p, const OpenGLPoint& o, const OpenGLSize& s);
  // The rotation from the press to p. A move below 0.001 in both x and y
  // leaves rotation as it was; a drag with no direction (at the centre, or
  // back along the press's own direction) gives the zero rotation.
  void roll(const OpenGLPoint& p, float rotation[4]);
  // Folds increment into accumulated (increment applied after it).
  static void add(const float increment[4], float accumulated[4]);

  const OpenGLTrackballData& trackball() const { return ball_; }

 private:
  OpenGLTrackballData ball_{};
};
