#pragma once
// Camera, clipping, object rotation and mouse state of one view, loaded into
// the fixed-function projection and model-view matrices; dolly, pan,
// aperture and a slow automatic spin.
//
// Owned and called on the thread that owns the view's GL context; the
// update* calls that load matrices need that context current.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KitClock.h"
#include "OpenGLTrackball.h"
#include "OpenGLTransformsData.h"

class OpenGLTransforms : public OpenGLTrackball {
 public:
  explicit OpenGLTransforms(KitClock clock = kitSteadySeconds);
  // Defaults, then at most 280 bytes of the given image.
  OpenGLTransforms(const uint8_t* bytes, size_t length, KitClock clock = kitSteadySeconds);

  std::vector<uint8_t> data() const;
  // Copies at most 280 bytes; false for no data.
  bool setData(const uint8_t* bytes, size_t length);
  const OpenGLTransformsData& record() const { return data_; }
  OpenGLTransformsData& record() { return data_; }

  bool rotation() const { return data_.states.rotation != 0; }
  void setRotation(bool on) { data_.states.rotation = on ? 1 : 0; }

  void updateClippingPlanes();
  void updateProjection();
  void updateModelView();
  // True when the size changed; the matrices are reloaded either way.
  bool updateView(const OpenGLRect& bounds);
  bool updateCameraAperture(double delta);
  // One spin step for the time since start; false when none was taken.
  bool updateRotation(double startSeconds);
  void updateObjectVelocityAtIndex(uint16_t index, float time);
  void updateObjectSpinAtIndex(uint16_t index, float time);
  void updateObjectTrackingSpin();

  // Points in view coordinates; y is flipped to the viewport's.
  void mouseIsDown(OpenGLPoint& p);
  void rightMouseIsDown(OpenGLPoint& p);
  void otherMouseIsDown(OpenGLPoint& p);
  void mouseIsDragged(OpenGLPoint& p);
  void mouseIsUp();
  // Points already flipped.
  void mouseDolly(const OpenGLPoint& p);
  void mousePan(const OpenGLPoint& p);

 protected:
  double now() const { return clock_(); }

 private:
  void flip(OpenGLPoint& p) const { p.y = data_.camera.viewport.height - p.y; }
  void foldDrag();
  void buttonDown(OpenGLPoint& p, bool dolly);

  OpenGLTransformsData data_;
  KitClock clock_;
};
