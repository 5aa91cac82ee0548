/*
 * Moves a view to the frame it had at construction, using a Qt property animation on its geometry.
 * The stored settings outlive the animation object, so makeAnimation can build it afresh from
 * them. Without a view, or after cleanup, starting and stopping do nothing.
 */
#include "ViewAnimation.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QWidget>
#include <cmath>

namespace {

QEasingCurve easing(unsigned curve) {
  switch (curve) {
    case ViewAnimation::CurveEaseIn: return QEasingCurve::InQuad;
    case ViewAnimation::CurveEaseOut: return QEasingCurve::OutQuad;
    case ViewAnimation::CurveLinear: return QEasingCurve::Linear;
    // Takes ease in-out and also unknown curve values.
    default: return QEasingCurve::InOutQuad;
  }
}

int milliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  // Capped at one day, which keeps the result within int: 0.25 s gives 250 and 100000 s gives
  // 86400000.
  return seconds > 86400 ? 86400000 : int(std::lround(seconds * 1000));
}

}  // namespace

ViewAnimation::ViewAnimation(QWidget* view, int effect, double durationSeconds, unsigned curve, unsigned blockingMode)
    : target_(view),
      endFrame_(view ? view->geometry() : QRect()),
      effect_(effect),
      blockingMode_(blockingMode),
      durationMs_(milliseconds(durationSeconds)),
      curve_(curve) {
  makeAnimation();
}

ViewAnimation::~ViewAnimation() { cleanUpViewAnimation(); }

void ViewAnimation::makeAnimation() {
  animation_.reset();
  if (!target_) return;
  // No start value is set, so Qt uses the geometry at start(): a view moved from x 0 to 50
  // beforehand slides back to 0.
  animation_ = std::make_unique<QPropertyAnimation>(target_.data(), "geometry");
  animation_->setEndValue(endFrame_);
  animation_->setDuration(durationMs_);
  animation_->setEasingCurve(easing(curve_));
}

void ViewAnimation::start() {
  if (animation_ && target_) animation_->start();
}

void ViewAnimation::stop() {
  if (animation_) animation_->stop();
}

bool ViewAnimation::isStarted() const { return animation_ && animation_->state() == QAbstractAnimation::Running; }

void ViewAnimation::setDuration(double seconds) {
  durationMs_ = milliseconds(seconds);
  if (animation_) animation_->setDuration(durationMs_);
}

void ViewAnimation::setCurve(unsigned curve) {
  curve_ = curve;
  if (animation_) animation_->setEasingCurve(easing(curve));
}

void ViewAnimation::setEffect(int effect) {
  effect_ = effect;
  // The animation takes the description again.
  const bool running = isStarted();
  // This destroys the old animation, so the running state had to be read first.
  makeAnimation();
  if (running) start();
}

void ViewAnimation::cleanUpViewAnimation() {
  if (animation_) animation_->stop();
  animation_.reset();
  // Without a target, a later setEffect cannot build a new animation.
  target_ = nullptr;
}
