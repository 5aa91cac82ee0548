// A view that reports the pointer entering and leaving it. Each report is a
// target (not owned) and the name of one of its slots taking a QEvent*; the
// slot is called on the next turn of the event loop with a copy of the
// event, and only when the target still exists and has that slot.
//
// Thread use: GUI thread.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QWidget>

class CommonMouseEnterView : public QWidget {
 public:
  explicit CommonMouseEnterView(QWidget* parent = nullptr);

  // action: the slot's name, e.g. "mouseEntered" for mouseEntered(QEvent*).
  void setMouseEnterAction(const QByteArray& action, QObject* target);
  void setMouseExitAction(const QByteArray& action, QObject* target);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct Action {
    QByteArray name;
    QPointer<QObject> target;
  };
  static bool answers(const Action& action);
  void performLater(const Action& action, const QEvent* event);

  Action enter_, exit_;
};
