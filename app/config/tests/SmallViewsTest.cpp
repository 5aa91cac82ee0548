// The small shared views: enter and leave reach only a target that answers,
// on the next turn of the event loop; an animation not started is stopped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPropertyAnimation>
#include <QTest>

#include "CommonFlipView.h"
#include "CommonMouseEnterView.h"
#include "ViewAnimation.h"

namespace {

class Target : public QObject {
  Q_OBJECT
 public:
  int entered = 0, exited = 0;
  QEvent::Type lastType = QEvent::None;
 public slots:
  void pointerIn(QEvent* e) {
    ++entered;
    lastType = e->type();
  }
  void pointerOut(QEvent* e) {
    ++exited;
    lastType = e->type();
  }
};

// sendEvent delivers before it returns, so both events have been handled by the view when this
// ends. Whatever the target has not yet received is then waiting for the event loop.
void enterAndLeave(QWidget* view) {
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(view, &enter);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view, &leave);
}

}  // namespace

TEST(SmallViews, EnterAndLeaveReachOnlyATargetThatAnswersOnTheNextTurn) {
  CommonMouseEnterView view;
  enterAndLeave(&view);  // no targets: nothing happens
  QCoreApplication::processEvents();

  Target target;
  view.setMouseEnterAction("pointerIn", &target);
  view.setMouseExitAction("noSuchSlot", &target);
  enterAndLeave(&view);
  EXPECT_EQ(target.entered, 0) << "called before the next turn";
  QTRY_COMPARE_WITH_TIMEOUT(target.entered, 1, 2000);
  EXPECT_EQ(target.lastType, QEvent::Enter);
  // The leave event was sent too, but "noSuchSlot" names no slot of Target, so it is dropped
  // without a call.
  EXPECT_EQ(target.exited, 0);

  view.setMouseExitAction("pointerOut", &target);
  enterAndLeave(&view);
  QTRY_COMPARE_WITH_TIMEOUT(target.exited, 1, 2000);
  EXPECT_EQ(target.lastType, QEvent::Leave);

  // A target gone before the next turn is not called.
  auto* gone = new Target;
  view.setMouseEnterAction("pointerIn", gone);
  enterAndLeave(&view);
  delete gone;
  QCoreApplication::processEvents();

  EXPECT_TRUE(CommonFlipView().isFlipped());
}

TEST(SmallViews, AnimationIsStoppedUntilStartedAndRunsTowardsTheViewsFrame) {
  QWidget view;
  view.setGeometry(10, 20, 100, 50);
  // The duration is given in seconds, while Qt's animation counts milliseconds: 0.5 becomes the
  // 500 checked below.
  ViewAnimation animation(&view, ViewAnimation::EffectFadeIn, 0.5, ViewAnimation::CurveLinear, 1);
  EXPECT_TRUE(animation.isStopped());
  EXPECT_EQ(animation.endFrame(), QRect(10, 20, 100, 50));
  ASSERT_NE(animation.animation(), nullptr);
  EXPECT_EQ(animation.animation()->duration(), 500);
  animation.start();
  EXPECT_TRUE(animation.isStarted());
  // Changing the effect of a running animation must not stop it.
  animation.setEffect(ViewAnimation::EffectFadeOut);
  EXPECT_EQ(animation.effect(), ViewAnimation::EffectFadeOut);
  EXPECT_TRUE(animation.isStarted());
  animation.stop();
  EXPECT_TRUE(animation.isStopped());

  // Without a view there is no animation object and the end frame is a null rectangle; start()
  // then has nothing to run and the state stays stopped.
  ViewAnimation none(nullptr, 0, 1.0, 0, 0);
  EXPECT_EQ(none.animation(), nullptr);
  EXPECT_EQ(none.endFrame(), QRect());
  none.start();
  EXPECT_TRUE(none.isStopped());
}

#include "SmallViewsTest.moc"
