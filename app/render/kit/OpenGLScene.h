#pragma once
// Transforms with a repeating timer that advances the automatic spin and
// asks its view to redraw.
//
// Owned and called on the GUI thread, whose event loop runs the timer; a
// QTimer keeps firing in modal loops and during mouse drags, as the spin
// must.

#include <memory>

#include "OpenGLTransforms.h"

class QTimer;

// What the scene draws into; not owned by the scene.
class OpenGLSceneView {
 public:
  virtual ~OpenGLSceneView() = default;
  virtual OpenGLRect bounds() const = 0;
  virtual void drawRect(const OpenGLRect& dirty) = 0;
};

class OpenGLScene : public OpenGLTransforms {
 public:
  // view may be null: the spin still advances, nothing is drawn.
  OpenGLScene(OpenGLSceneView* view, double intervalSeconds, KitClock clock = kitSteadySeconds);
  ~OpenGLScene() override;

  void sceneUpdate();
  void start() { setRotation(true); }
  void stop() { setRotation(false); }
  // Stored only; the running timer keeps its period.
  void setTimeInterval(double seconds) { interval_ = seconds; }
  double timeInterval() const { return interval_; }
  double referenceTime() const { return reference_; }
  bool timerActive() const;
  void cleanUpTimer();

 private:
  void initSceneTimer(double seconds);

  OpenGLSceneView* view_;
  std::unique_ptr<QTimer> timer_;
  double reference_ = 0;
  double interval_ = 0;
};
