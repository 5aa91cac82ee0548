/*
 * Keeps a view's camera and object state in one record, data_, and derives the two GL matrices
 * from it. Mouse handlers and the timed spin change the record; updateProjection() and
 * updateModelView() load it into GL. A turn in progress sits in tracking.drag and is folded into
 * tracking.scene when it ends, while the automatic spin gathers separately in tracking.object.
 * updateView() has to run before mouse input, because flipping y and placing the trackball both
 * use the stored viewport.
 */
#include "OpenGLTransforms.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// In place: a copy of the record need not carry its padding bytes.
void setDefaults(OpenGLTransformsData& d) {
  std::memset(static_cast<void*>(&d), 0, sizeof d);  // padding included: it is part of the image
  d.camera.eye = {0, 0, -10};
  d.camera.direction = {0, 0, 10};
  d.camera.up = {0, 1, 0};
  d.camera.aperture = 40;
  d.object.size = 7;
  const float velocity[3] = {0.3f, 0.1f, 0.2f};
  const float acceleration[3] = {0.003f, -0.005f, 0.004f};
  std::memcpy(d.object.physics.velocity, velocity, sizeof velocity);
  std::memcpy(d.object.physics.acceleration, acceleration, sizeof acceleration);
  d.states.rotation = 1;
}

}  // namespace

OpenGLTransforms::OpenGLTransforms(KitClock clock) : clock_(std::move(clock)) { setDefaults(data_); }

OpenGLTransforms::OpenGLTransforms(const uint8_t* bytes, size_t length, KitClock clock)
    : OpenGLTransforms(std::move(clock)) {
  setData(bytes, length);
}

std::vector<uint8_t> OpenGLTransforms::data() const {
  std::vector<uint8_t> out(sizeof data_);
  std::memcpy(out.data(), &data_, sizeof data_);
  return out;
}

bool OpenGLTransforms::setData(const uint8_t* bytes, size_t length) {
  if (!bytes) return false;
  // A short image replaces just the front of the record and the rest keeps its values: 112 bytes
  // change the camera alone.
  std::memcpy(static_cast<void*>(&data_), bytes, std::min(length, sizeof data_));
  return true;
}

void OpenGLTransforms::updateClippingPlanes() {
  OpenGLClippingPlanes& p = data_.planes;
  const OpenGLCamera& cam = data_.camera;
  // The object is taken as a ball of this size around the origin, seen from negative z. With the
  // defaults, half = 3.5 and eye.z = -10 give near = 6.5 and far = 13.5. glFrustum rejects a near
  // plane that is not positive, so an eye close to or inside the ball gets a fixed one.
  const double half = static_cast<double>(data_.object.size) * 0.5;
  const double t = half + cam.eye.z;
  p.near = -t;
  if (t > -1e-5) {
    p.near = 1e-5;
  } else if (t > -1) {
    p.near = 1.0;
  }
  p.far = half - cam.eye.z;

  // Before the first updateView there is no viewport yet: treat it as square.
  const double ratio = cam.viewport.height != 0 ? cam.viewport.width / cam.viewport.height : 1.0;
  // The factor is pi / 360, half the aperture in radians. The aperture spans the shorter side and
  // the longer one is widened: 40 degrees at near 6.5 gives top = 2.37, and a 2:1 view gets right
  // = 4.73.
  const double top = std::tan(cam.aperture * 0.008726646259971648) * p.near;
  if (ratio >= 1) {
    p.left = -ratio * top;
    p.right = ratio * top;
    p.top = top;
    p.bottom = -top;
  } else {
    p.left = -top;
    p.right = top;
    p.top = top / ratio;
    p.bottom = -top / ratio;
  }
}

void OpenGLTransforms::updateProjection() {
  updateClippingPlanes();
  const OpenGLClippingPlanes& p = data_.planes;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(p.left, p.right, p.bottom, p.top, p.near, p.far);
  glMatrixMode(GL_MODELVIEW);
}

void OpenGLTransforms::updateModelView() {
  const OpenGLCamera& c = data_.camera;
  OpenGLObjectTracking& t = data_.object.tracking;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(c.eye.x, c.eye.y, c.eye.z, c.eye.x + c.direction.x, c.eye.y + c.direction.y,
            c.eye.z + c.direction.z, c.up.x, c.up.y, c.up.z);
  // GL applies the last rotation issued to the vertices first: spin, then finished drags, then the
  // current drag, then the camera.
  if (!(t.drag[0] == 0)) glRotatef(t.drag[0], t.drag[1], t.drag[2], t.drag[3]);
  glRotatef(t.scene[0], t.scene[1], t.scene[2], t.scene[3]);
  glRotatef(t.object[0], t.object[1], t.object[2], t.object[3]);
  float* angle = data_.object.physics.angle;
  // The spin step is already folded into tracking.object. Were the angles kept, the next
  // updateRotation() would add to them and fold the same turn in again, so this call belongs after
  // each spin step.
  angle[0] = angle[1] = angle[2] = 0;
}

bool OpenGLTransforms::updateView(const OpenGLRect& bounds) {
  OpenGLSize& v = data_.camera.viewport;
  const bool changed = bounds.width != v.width || bounds.height != v.height;
  v = {bounds.width, bounds.height};
  glViewport(0, 0, static_cast<GLsizei>(v.width), static_cast<GLsizei>(v.height));
  // The projection reads the viewport's ratio, so the new size must be stored first.
  updateProjection();
  updateModelView();
  return changed;
}

bool OpenGLTransforms::updateCameraAperture(double delta) {
  if (delta == 0) return false;
  double& a = data_.camera.aperture;
  // The step is proportional: at 40 degrees a delta of 10 gives 38. The clamp keeps the half angle
  // below 90, where the tangent is finite and positive.
  a -= 0.005 * a * delta;
  a = std::clamp(a, 0.1, 179.9);
  updateProjection();
  return true;
}

bool OpenGLTransforms::updateRotation(double startSeconds) {
  if (!data_.states.rotation) return false;
  const double dt = now() - startSeconds;
  // After a gap of more than 10 seconds the step is dropped, so the object does not jump.
  if (dt > 10.0) return false;
  if (data_.states.mouseDown || data_.states.trackball) return false;
  // A step of 0.05 s gives t = 1; with the defaults the x velocity becomes 0.303 and the object
  // turns by 0.303 degrees about x.
  const float t = static_cast<float>(dt * 20.0);
  for (uint16_t i = 0; i < 3; ++i) {
    updateObjectVelocityAtIndex(i, t);
    updateObjectSpinAtIndex(i, t);
  }
  updateObjectTrackingSpin();
  return true;
}

void OpenGLTransforms::updateObjectVelocityAtIndex(uint16_t index, float time) {
  if (index > 2) return;
  OpenGLObjectPhysics& ph = data_.object.physics;
  ph.velocity[index] += time * ph.acceleration[index];
  // Reversing the acceleration at the limit makes the spin slow down, turn back and swing between
  // -2 and 2.
  if (ph.velocity[index] > 2.0f) {
    ph.velocity[index] = 2.0f;
    ph.acceleration[index] = -ph.acceleration[index];
  } else if (ph.velocity[index] < -2.0f) {
    ph.velocity[index] = -2.0f;
    ph.acceleration[index] = -ph.acceleration[index];
  }
}

void OpenGLTransforms::updateObjectSpinAtIndex(uint16_t index, float time) {
  if (index > 2) return;
  OpenGLObjectPhysics& ph = data_.object.physics;
  ph.angle[index] += time * ph.velocity[index];
  // One subtraction is enough for updateRotation(): from a cleared angle its longest step is 200 *
  // 2 = 400 degrees, which leaves 40.
  if (ph.angle[index] > 360.0f) {
    ph.angle[index] -= 360.0f;
  } else if (ph.angle[index] < -360.0f) {
    ph.angle[index] += 360.0f;
  }
}

void OpenGLTransforms::updateObjectTrackingSpin() {
  const float* angle = data_.object.physics.angle;
  float* object = data_.object.tracking.object;
  const float x[4] = {angle[0], 1, 0, 0};
  const float y[4] = {angle[1], 0, 1, 0};
  const float z[4] = {angle[2], 0, 0, 1};
  add(x, object);
  add(y, object);
  add(z, object);
}

void OpenGLTransforms::foldDrag() {
  float* drag = data_.object.tracking.drag;
  if (!(drag[0] == 0)) add(drag, data_.object.tracking.scene);
  // Cleared so that the model-view matrix does not apply the same drag twice, once here and once
  // through scene.
  drag[0] = drag[1] = drag[2] = drag[3] = 0;
}

void OpenGLTransforms::mouseIsDown(OpenGLPoint& p) {
  // The caller's point is changed in place, so passing the same one to a second handler would flip
  // it back.
  flip(p);
  data_.states.dolly = 0;
  data_.states.trackball = 1;
  start(p, data_.camera.origin, data_.camera.viewport);
  data_.states.mouseDown = 1;
}

void OpenGLTransforms::buttonDown(OpenGLPoint& p, bool dolly) {
  flip(p);
  // A second button can interrupt a trackball drag; the turn so far is kept before the mode
  // changes.
  if (data_.states.trackball) foldDrag();
  data_.object.tracking.last = p;
  data_.states.dolly = dolly ? 1 : 0;
  data_.states.pan = dolly ? 0 : 1;
  data_.states.trackball = 0;
  data_.states.mouseDown = 1;
}

void OpenGLTransforms::rightMouseIsDown(OpenGLPoint& p) { buttonDown(p, false); }

void OpenGLTransforms::otherMouseIsDown(OpenGLPoint& p) { buttonDown(p, true); }

void OpenGLTransforms::mouseIsDragged(OpenGLPoint& p) {
  flip(p);
  if (data_.states.trackball) {
    roll(p, data_.object.tracking.drag);
  } else if (data_.states.dolly) {
    mouseDolly(p);
    // The clipping planes depend on eye.z, which the dolly just moved. The model-view matrix is
    // not reloaded here.
    updateProjection();
  } else if (data_.states.pan) {
    mousePan(p);
  }
}

void OpenGLTransforms::mouseIsUp() {
  if (data_.states.dolly) {
    data_.states.dolly = 0;
  } else if (data_.states.pan) {
    data_.states.pan = 0;
  } else if (data_.states.trackball) {
    foldDrag();
    data_.states.trackball = 0;
  }
  data_.states.mouseDown = 0;
}

void OpenGLTransforms::mouseDolly(const OpenGLPoint& p) {
  OpenGLPoint& last = data_.object.tracking.last;
  double& z = data_.camera.eye.z;
  // The step scales with the distance: at z = -10, moving 30 up gives -11. A z of exactly 0 would
  // make later steps 0 too and hold the eye there, hence the small replacement.
  z -= z * (last.y - p.y) / 300.0;
  if (z == 0) z = 0.0001;
  last = p;
}

void OpenGLTransforms::mousePan(const OpenGLPoint& p) {
  OpenGLPoint& last = data_.object.tracking.last;
  OpenGLVector& eye = data_.camera.eye;
  // Scaled by depth, so a far eye pans faster: at z = -10 a move of 90 to the right adds 1 to x.
  eye.x += eye.z * (last.x - p.x) / 900.0;
  eye.y += eye.z * (last.y - p.y) / 900.0;
  last = p;
}
