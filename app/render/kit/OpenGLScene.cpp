/*
 * A repeating QTimer drives sceneUpdate, which advances the rotation from the last reference time
 * and then has the view redraw. It starts in the constructor and runs until cleanUpTimer or
 * destruction.
 */
#include "OpenGLScene.h"

#include <QTimer>

#include <cmath>

OpenGLScene::OpenGLScene(OpenGLSceneView* view, double intervalSeconds, KitClock clock)
    : OpenGLTransforms(std::move(clock)), view_(view) {
  reference_ = now();
  interval_ = intervalSeconds;
  initSceneTimer(intervalSeconds);
}

OpenGLScene::~OpenGLScene() { cleanUpTimer(); }

void OpenGLScene::initSceneTimer(double seconds) {
  timer_ = std::make_unique<QTimer>();
  timer_->setTimerType(Qt::PreciseTimer);
  // Rounded to whole milliseconds: 1/60 s becomes 17.
  timer_->setInterval(static_cast<int>(std::lround(seconds * 1000.0)));
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { sceneUpdate(); });
  timer_->start();
}

void OpenGLScene::sceneUpdate() {
  updateRotation(reference_);
  // Moved on only after updateRotation has used the previous tick's time.
  reference_ = now();
  if (view_) view_->drawRect(view_->bounds());
}

bool OpenGLScene::timerActive() const { return timer_ && timer_->isActive(); }

void OpenGLScene::cleanUpTimer() {
  if (!timer_) return;
  timer_->stop();
  timer_.reset();
}
