// One animation of one view towards its frame, with an effect, a duration, a
// curve and a blocking mode. There is no plain constructor: an animation
// always names its view. Nothing in the program makes one yet.
//
// Thread use: GUI thread.
#pragma once

#include <QPointer>
#include <QRect>
#include <memory>

class QPropertyAnimation;
class QWidget;

class ViewAnimation {
 public:
  enum Effect { EffectNone = 0, EffectFadeIn = 1, EffectFadeOut = 2 };
  // Curves in the order of the platform's: ease in-out, ease in, ease out, linear.
  enum Curve : unsigned { CurveEaseInOut = 0, CurveEaseIn = 1, CurveEaseOut = 2, CurveLinear = 3 };

  ViewAnimation() = delete;
  // The end frame is the view's frame now (a zero rectangle without a view);
  // without a view no animation is made.
  ViewAnimation(QWidget* view, int effect, double durationSeconds, unsigned curve, unsigned blockingMode);
  ~ViewAnimation();
  ViewAnimation(const ViewAnimation&) = delete;
  ViewAnimation& operator=(const ViewAnimation&) = delete;

  void start();
  void stop();
  bool isStarted() const;
  bool isStopped() const { return !isStarted(); }

  void setDuration(double seconds);
  void setCurve(unsigned curve);
  void setBlockingMode(unsigned mode) { blockingMode_ = mode; }
  void setEffect(int effect);
  void cleanUpViewAnimation();

  // The description: target, end frame, effect.
  QWidget* target() const { return target_; }
  QRect endFrame() const { return endFrame_; }
  int effect() const { return effect_; }
  unsigned blockingMode() const { return blockingMode_; }
  QPropertyAnimation* animation() const { return animation_.get(); }

 private:
  void makeAnimation();

  QPointer<QWidget> target_;
  QRect endFrame_;
  int effect_ = EffectNone;
  unsigned blockingMode_ = 0;
  int durationMs_ = 0;
  unsigned curve_ = CurveEaseInOut;
  std::unique_ptr<QPropertyAnimation> animation_;
};
