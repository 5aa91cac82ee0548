/*
 * Turns enter and leave events into delayed slot calls by name. Setting an action replaces the
 * earlier one, and an action that cannot be answered is dropped silently.
 */
#include "CommonMouseEnterView.h"

#include <QEnterEvent>
#include <QMetaMethod>
#include <QTimer>
#include <memory>

CommonMouseEnterView::CommonMouseEnterView(QWidget* parent) : QWidget(parent) {
  // Enter and leave arrive without a button held, like a tracking area.
  setAttribute(Qt::WA_Hover, true);
}

void CommonMouseEnterView::setMouseEnterAction(const QByteArray& action, QObject* target) { enter_ = {action, target}; }
void CommonMouseEnterView::setMouseExitAction(const QByteArray& action, QObject* target) { exit_ = {action, target}; }

void CommonMouseEnterView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  performLater(enter_, event);
}

void CommonMouseEnterView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  performLater(exit_, event);
}

bool CommonMouseEnterView::answers(const Action& action) {
  if (!action.target || action.name.isEmpty()) return false;
  // The name "mouseEntered" is looked up as "mouseEntered(QEvent*)", so a slot with other
  // parameters does not count.
  const QByteArray signature = QMetaObject::normalizedSignature(action.name + "(QEvent*)");
  return action.target->metaObject()->indexOfMethod(signature.constData()) >= 0;
}

void CommonMouseEnterView::performLater(const Action& action, const QEvent* event) {
  if (!answers(action)) return;
  // The event is gone after this call; the target gets its own copy.
  std::shared_ptr<QEvent> copy(event->clone());
  // With the target as context, the call is dropped if the target is destroyed first. The lambda
  // holds its own action, so a later change of action does not affect a report under way. The
  // event copy dies with the lambda, so the slot must not keep the pointer.
  QTimer::singleShot(0, action.target.data(), [action, copy] {
    if (!answers(action)) return;
    QMetaObject::invokeMethod(action.target.data(), action.name.constData(), Qt::DirectConnection,
                              Q_ARG(QEvent*, copy.get()));
  });
}
