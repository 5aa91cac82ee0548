/*
 * Drives the camera and rotation code with made-up mouse points, clock readings and views, and
 * compares the results with numbers worked out by hand. A press fixes a start point on a sphere,
 * drags turn that into an angle and axis, and release folds the turn into the scene's own
 * rotation. Most of this is checked on the plain record without OpenGL; one test makes a context
 * and reads the matrices back. The scene tests then check that a tick spins the object, draws the
 * view and moves the reference time on, first by hand and then through the Qt event loop.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "OpenGLScene.h"
#include "OpenGLTransforms.h"

namespace {

// Half of the default 40 degree aperture. Half the picture's height at distance n is n * tan(20
// degrees), so n = 6.5 gives about 2.366.
constexpr double kTan20 = 0.36397023426620234;  // tan(20 degrees)

// Time that moves when a test changes seconds. The returned function holds a pointer to this
// object, so the object must stay in place and outlive whatever was given the clock.
struct FakeClock {
  double seconds = 1000;
  KitClock clock() {
    return [this] { return seconds; };
  }
};

TEST(TrackballTest, StartMapsPressOntoSphere) {
  OpenGLTrackball ball;
  // View 200 x 100 at (10, 20): centre (110, 70), radius 50; the press is
  // 30 right and 40 up of it, so its height is sqrt(2500 - 2500) = 0.
  ball.start({140, 110}, {10, 20}, {200, 100});
  const OpenGLTrackballData& d = ball.trackball();
  EXPECT_EQ(d.radius, 50);
  EXPECT_EQ(d.centre.x, 110);
  EXPECT_EQ(d.centre.y, 70);
  EXPECT_EQ(d.start.x, 30);
  EXPECT_EQ(d.start.y, 40);
  EXPECT_EQ(d.start.z, 0);
  ball.start({110, 100}, {10, 20}, {200, 100});  // (0, 30): height 40
  EXPECT_EQ(ball.trackball().start.z, 40);
}

TEST(TrackballTest, HorizontalAndVerticalDragsRotate) {
  OpenGLTrackball ball;
  // Radius 50 round (50, 50). From (0, 0, 50) to (30, 0, 40): axis
  // (0, 50*30, 0) -> (0, 1, 0), angle acos(40/50) = 36.8699 degrees.
  ball.start({50, 50}, {0, 0}, {100, 100});
  float r[4] = {0, 0, 0, 0};
  // The result is the angle in degrees followed by the axis, measured from the press and not from
  // the previous roll; that is why the next roll gives a clean turn about x.
  ball.roll({80, 50}, r);
  EXPECT_NEAR(r[0], 36.869898, 1e-4);
  EXPECT_NEAR(r[1], 0, 1e-6);
  EXPECT_NEAR(r[2], 1, 1e-6);
  EXPECT_NEAR(r[3], 0, 1e-6);
  // Straight up: from (0, 0, 50) to (0, 30, 40), axis (-1, 0, 0).
  ball.roll({50, 80}, r);
  EXPECT_NEAR(r[0], 36.869898, 1e-4);
  EXPECT_NEAR(r[1], -1, 1e-6);
  // A move below 0.001 both ways leaves the output alone.
  const float before[4] = {r[0], r[1], r[2], r[3]};
  // This point is 0.0005 from the press but about 30 from the last roll, so the threshold counts
  // from the press. The caller's array keeps its old rotation.
  ball.roll({50.0005, 50.0005}, r);
  EXPECT_EQ(std::memcmp(r, before, sizeof r), 0);
}

TEST(TrackballTest, PressAtCentreGivesNoRotationNotNaN) {
  OpenGLTrackball ball;
  // A 0 x 0 view: radius 0, start (0, 0, 0).
  ball.start({5, 5}, {5, 5}, {0, 0});
  float r[4] = {9, 9, 9, 9};
  // With a zero start vector the cross product has no length, and dividing by it would give NaN.
  // The 9s show that all four values are overwritten here, unlike after a tiny move.
  ball.roll({20, 30}, r);
  for (float v : r) EXPECT_EQ(v, 0);
}

TEST(TrackballTest, AddComposesIncrementAfterAccumulated) {
  float acc[4] = {90, 1, 0, 0};
  const float inc[4] = {90, 0, 1, 0};
  // The second argument is both input and result. The order matters: with the factors swapped the
  // z part would be +0.5, so the negative z below pins it down. The angle is 2 * acos(0.5) = 120.
  OpenGLTrackball::add(inc, acc);
  // y90 (x) x90 = (0.5, 0.5, 0.5, -0.5): 120 degrees about (1, 1, -1)/sqrt 3.
  EXPECT_NEAR(acc[0], 120, 1e-3);
  EXPECT_NEAR(acc[1], 1 / std::sqrt(3.0), 1e-5);
  EXPECT_NEAR(acc[2], 1 / std::sqrt(3.0), 1e-5);
  EXPECT_NEAR(acc[3], -1 / std::sqrt(3.0), 1e-5);
  // Back to where it started: written as (1, 0, 0, 0).
  float there[4] = {30, 0, 0, 1};
  const float back[4] = {-30, 0, 0, 1};
  OpenGLTrackball::add(back, there);
  EXPECT_EQ(there[0], 1);
  EXPECT_EQ(there[1], 0);
  EXPECT_EQ(there[3], 0);
}

TEST(TransformsTest, DefaultsAndByteImage) {
  OpenGLTransforms t;
  const std::vector<uint8_t> image = t.data();
  // The byte positions read below are part of the contract: a field that moves or changes its
  // width breaks images saved as bytes.
  ASSERT_EQ(image.size(), 280u);
  double eyeZ;
  std::memcpy(&eyeZ, image.data() + 16, 8);
  EXPECT_EQ(eyeZ, -10);
  double aperture;
  std::memcpy(&aperture, image.data() + 72, 8);
  EXPECT_EQ(aperture, 40);
  float size;
  std::memcpy(&size, image.data() + 160, 4);
  EXPECT_EQ(size, 7);
  float velocity1;
  std::memcpy(&velocity1, image.data() + 248, 4);
  EXPECT_EQ(velocity1, 0.1f);
  EXPECT_EQ(image[276], 1);
  // Gaps between fields must be 0, not leftover memory, or two equal states could give different
  // images. The spin test compares whole images and depends on this.
  for (size_t pad : {164, 165, 166, 167, 268, 269, 270, 271, 277, 278, 279}) {
    EXPECT_EQ(image[pad], 0) << pad;
  }

  // A longer image: only the record's 280 bytes are taken.
  std::vector<uint8_t> longer(300, 0);
  const double z = -3;
  std::memcpy(longer.data() + 16, &z, 8);
  std::vector<uint8_t> guard = longer;
  OpenGLTransforms u;
  EXPECT_TRUE(u.setData(longer.data(), longer.size()));
  EXPECT_EQ(u.record().camera.eye.z, -3);
  EXPECT_EQ(u.data().size(), 280u);
  EXPECT_EQ(longer, guard);
  EXPECT_FALSE(u.setData(nullptr, 10));
  // A shorter image overwrites only its own bytes.
  OpenGLTransforms v(longer.data(), 24);
  EXPECT_EQ(v.record().camera.eye.z, -3);
  EXPECT_EQ(v.record().camera.aperture, 40);
}

TEST(TransformsTest, ClippingPlanes) {
  struct Case {
    double eyeZ, width, height;
    double near, far, top, right;
  };
  const double top65 = kTan20 * 6.5;
  // The planes lie 3.5, half the default size of 7, before and behind the origin: eye -10 gives
  // 6.5 and 13.5. At -2 the near plane would be -1.5 and is raised to 1e-5; at -4 it would be 0.5
  // and becomes 1.
  const Case cases[] = {
      {-10, 400, 300, 6.5, 13.5, top65, top65 * 4 / 3},
      {-2, 400, 300, 1e-5, 5.5, kTan20 * 1e-5, kTan20 * 1e-5 * 4 / 3},
      {-4, 400, 300, 1.0, 7.5, kTan20, kTan20 * 4 / 3},
      // Taller than wide: top and bottom grow by 1 / ratio.
      {-10, 300, 600, 6.5, 13.5, top65 * 2, top65},
      // No viewport yet: square, no division by 0.
      {-10, 0, 0, 6.5, 13.5, top65, top65},
  };
  for (const Case& c : cases) {
    OpenGLTransforms t;
    t.record().camera.eye.z = c.eyeZ;
    t.record().camera.viewport = {c.width, c.height};
    t.updateClippingPlanes();
    const OpenGLClippingPlanes& p = t.record().planes;
    EXPECT_DOUBLE_EQ(p.near, c.near) << c.eyeZ;
    EXPECT_DOUBLE_EQ(p.far, c.far) << c.eyeZ;
    EXPECT_NEAR(p.top, c.top, 1e-12) << c.eyeZ;
    EXPECT_NEAR(p.bottom, -c.top, 1e-12) << c.eyeZ;
    EXPECT_NEAR(p.right, c.right, 1e-12) << c.eyeZ;
    EXPECT_NEAR(p.left, -c.right, 1e-12) << c.eyeZ;
  }
  EXPECT_NEAR(top65, 2.366, 1e-3);
}

TEST(TransformsTest, DollyPanAndMouseStates) {
  OpenGLTransforms t;
  t.record().camera.viewport = {400, 300};
  OpenGLPoint p{100, 300};  // flips to y 0
  // The point is flipped in place, 300 - 300 = 0, so the caller's variable changes too.
  t.otherMouseIsDown(p);
  EXPECT_EQ(p.y, 0);
  EXPECT_TRUE(t.record().states.dolly);
  EXPECT_FALSE(t.record().states.pan);
  EXPECT_TRUE(t.record().states.mouseDown);
  // last.y - p.y = 0 - (-300) = 300: -10 + 10 = 0, kept off the eye.
  t.mouseDolly({100, -300});
  EXPECT_EQ(t.record().camera.eye.z, 0.0001);
  t.mouseIsUp();
  EXPECT_FALSE(t.record().states.dolly);
  EXPECT_FALSE(t.record().states.mouseDown);

  OpenGLTransforms pan;
  pan.record().camera.viewport = {400, 300};
  OpenGLPoint q{0, 300};
  pan.rightMouseIsDown(q);
  EXPECT_TRUE(pan.record().states.pan);
  // eye.x += -10 * (0 - 90) / 900 = 1; eye.y += -10 * (0 - 45) / 900 = 0.5.
  pan.mousePan({90, 45});
  EXPECT_DOUBLE_EQ(pan.record().camera.eye.x, 1);
  EXPECT_DOUBLE_EQ(pan.record().camera.eye.y, 0.5);
  // The last point follows the pan, so the next pan counts just its own distance.
  EXPECT_EQ(pan.record().object.tracking.last.x, 90);
}

TEST(TransformsTest, TrackballDragIsFoldedOnRelease) {
  OpenGLTransforms t;
  t.record().camera.viewport = {100, 100};
  OpenGLPoint down{50, 50};
  t.mouseIsDown(down);
  EXPECT_TRUE(t.record().states.trackball);
  // Both points flip to y = 50 in a view 100 high, which gives the same 36.87 degree turn as in
  // the trackball test.
  OpenGLPoint drag{80, 50};  // same y: still rotates
  t.mouseIsDragged(drag);
  EXPECT_NEAR(t.record().object.tracking.drag[0], 36.869898, 1e-4);
  // Release adds the drag to the scene rotation and then clears it. If the drag kept its value,
  // the same turn would count twice.
  t.mouseIsUp();
  EXPECT_FALSE(t.record().states.trackball);
  EXPECT_EQ(t.record().object.tracking.drag[0], 0);
  // Folded into the empty scene rotation (0 about nothing = identity).
  EXPECT_NEAR(t.record().object.tracking.scene[0], 36.869898, 1e-3);
  EXPECT_NEAR(t.record().object.tracking.scene[2], 1, 1e-5);
}

TEST(TransformsTest, ApertureClamps) {
  struct Case { double delta, want; bool ok; };
  // 40 - 0.005 * 40 * d: d = 100 gives 20.
  const Case cases[] = {{1000, 0.1, true}, {-1000, 179.9, true}, {0, 40, false}, {100, 20, true}};
  for (const Case& c : cases) {
    OpenGLTransforms t;
    EXPECT_EQ(t.updateCameraAperture(c.delta), c.ok) << c.delta;
    EXPECT_DOUBLE_EQ(t.record().camera.aperture, c.want) << c.delta;
  }
}

TEST(TransformsTest, AutomaticSpin) {
  FakeClock clock;
  OpenGLTransforms t(clock.clock());
  // More than 10 s since the start: nothing moves.
  const std::vector<uint8_t> before = t.data();
  // The argument is the time of the previous tick, and the elapsed time is the clock's reading
  // minus it.
  EXPECT_FALSE(t.updateRotation(clock.seconds - 11));
  EXPECT_EQ(t.data(), before);
  // The two refusals use the same 0.05 s gap that succeeds further down, so the rotation switch
  // and the held mouse button must each be what stops the spin.
  t.setRotation(false);
  EXPECT_FALSE(t.updateRotation(clock.seconds - 0.05));
  t.setRotation(true);
  t.record().states.mouseDown = 1;
  EXPECT_FALSE(t.updateRotation(clock.seconds - 0.05));
  t.record().states.mouseDown = 0;

  // 0.05 s: t = 1. velocity 0.3 + 0.003 = 0.303, angle 0.303 about x.
  EXPECT_TRUE(t.updateRotation(clock.seconds - 0.05));
  const OpenGLObjectPhysics& ph = t.record().object.physics;
  EXPECT_NEAR(ph.velocity[0], 0.303, 1e-6);
  EXPECT_NEAR(ph.angle[0], 0.303, 1e-6);
  EXPECT_NEAR(ph.velocity[1], 0.095, 1e-6);
  EXPECT_NEAR(ph.angle[2], 0.204, 1e-6);
  EXPECT_GT(t.record().object.tracking.object[0], 0);
}

TEST(TransformsTest, VelocityBouncesAndAnglesWrap) {
  OpenGLTransforms t;
  OpenGLObjectPhysics& ph = t.record().object.physics;
  ph.velocity[0] = 1.99f;
  ph.acceleration[0] = 0.003f;
  // Turning the acceleration round at the limit brings the speed back down, to 1.94 after another
  // such step. With the clamp alone it would stay at 2.
  t.updateObjectVelocityAtIndex(0, 20);  // 1.99 + 0.06 > 2
  EXPECT_EQ(ph.velocity[0], 2.0f);
  EXPECT_EQ(ph.acceleration[0], -0.003f);
  ph.velocity[1] = -1.99f;
  ph.acceleration[1] = -0.003f;
  t.updateObjectVelocityAtIndex(1, 20);
  EXPECT_EQ(ph.velocity[1], -2.0f);
  EXPECT_EQ(ph.acceleration[1], 0.003f);
  ph.angle[2] = 359;
  ph.velocity[2] = 2;
  t.updateObjectSpinAtIndex(2, 1);  // 361 -> 1
  EXPECT_EQ(ph.angle[2], 1);
  ph.angle[2] = -359;
  ph.velocity[2] = -2;
  // -359 - 2 = -361 wraps to -1 and not to 359, so the angle keeps its sign.
  t.updateObjectSpinAtIndex(2, 1);
  EXPECT_EQ(ph.angle[2], -1);
  t.updateObjectVelocityAtIndex(3, 20);  // out of range: ignored
  t.updateObjectSpinAtIndex(65535, 20);
}

// A compatibility-profile context current on this thread.
class CompatContext {
 public:
  CompatContext() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    surface_.setFormat(format);
    surface_.create();
    context_.setFormat(format);
    // The context is made current only if it could be created. Tests must check ok() before any
    // OpenGL call.
    ok_ = context_.create() && context_.makeCurrent(&surface_);
  }
  ~CompatContext() { context_.doneCurrent(); }
  bool ok() const { return ok_; }

 private:
  // Declared before the context, so it is destroyed after it.
  QOffscreenSurface surface_;
  QOpenGLContext context_;
  bool ok_ = false;
};

TEST(TransformsGLTest, MatricesMatchTheFrustumAndLookAt) {
  CompatContext gl;
  ASSERT_TRUE(gl.ok());
  OpenGLTransforms t;
  // Returns true when the bounds differ from the stored ones, which is why the identical second
  // call gives false.
  EXPECT_TRUE(t.updateView({0, 0, 400, 300}));
  EXPECT_FALSE(t.updateView({0, 0, 400, 300}));

  // glFrustum(l, r, b, t, n, f), column-major.
  const double n = 6.5, f = 13.5, top = kTan20 * 6.5, right = top * 4 / 3;
  double want[16] = {};
  // The frustum is symmetric, so the off-centre terms stay 0. The depth terms are -20 / 7 = -2.857
  // and -175.5 / 7 = -25.07.
  want[0] = 2 * n / (2 * right);
  want[5] = 2 * n / (2 * top);
  want[10] = -(f + n) / (f - n);
  want[11] = -1;
  want[14] = -2 * f * n / (f - n);
  double got[16];
  glGetDoublev(GL_PROJECTION_MATRIX, got);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << i;

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 400);
  EXPECT_EQ(viewport[3], 300);

  // Looking from (0, 0, -10) along +z with y up: x is mirrored, z flipped
  // and moved 10 forward.
  double mv[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  // Each group of four is a column. The world origin lands at z = -10, between the near and far
  // planes.
  const double lookAt[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -10, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(mv[i], lookAt[i], 1e-5) << i;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

class RecordingView : public OpenGLSceneView {
 public:
  OpenGLRect bounds() const override { return {0, 0, 320, 240}; }
  void drawRect(const OpenGLRect& dirty) override {
    ++draws;
    last = dirty;
  }
  int draws = 0;
  OpenGLRect last;
};

TEST(SceneTest, UpdateSpinsFromThePreviousTickAndDraws) {
  FakeClock clock;
  RecordingView view;
  // No events are processed in this test, so the timer cannot add a draw and the count stays
  // exact. View and clock are declared first because the scene keeps using them.
  OpenGLScene scene(&view, 1.0 / 30, clock.clock());
  EXPECT_EQ(scene.referenceTime(), 1000);
  clock.seconds += 0.05;  // t = 1
  // The spin is worked out from the old reference time, which moves to the present afterwards.
  // Moving it first would leave no elapsed time to spin by.
  scene.sceneUpdate();
  EXPECT_EQ(view.draws, 1);
  EXPECT_EQ(view.last.width, 320);
  EXPECT_NEAR(scene.record().object.physics.angle[0], 0.303, 1e-6);
  EXPECT_EQ(scene.referenceTime(), 1000.05);
  scene.stop();
  EXPECT_FALSE(scene.rotation());
  scene.setTimeInterval(2);
  EXPECT_EQ(scene.timeInterval(), 2);

  OpenGLScene blind(nullptr, 1.0, clock.clock());
  blind.sceneUpdate();  // no view: nothing to draw, no crash
}

TEST(SceneTest, TimerDrivesRedraws) {
  RecordingView view;
  OpenGLScene scene(&view, 0.01);
  EXPECT_TRUE(scene.timerActive());
  QElapsedTimer waited;
  waited.start();
  // Timer ticks arrive only while events are processed. The 5000 ms limit turns a dead timer into
  // a failed check instead of an endless loop.
  while (view.draws < 3 && waited.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  EXPECT_GE(view.draws, 3);
  scene.cleanUpTimer();
  EXPECT_FALSE(scene.timerActive());
  const int draws = view.draws;
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(view.draws, draws);
}

}  // namespace
