// The disk alert's popover: a popup under the alert button with one line of
// text. A click outside closes it. While the button that opened it is held,
// the popup has the mouse, so the button's release arrives here and is
// passed on as releasedOverOpener().
//
// Thread use: GUI thread.
#pragma once

#include <QFrame>

class QLabel;

class DiskAlertPopover : public QFrame {
  Q_OBJECT
 public:
  explicit DiskAlertPopover(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const;
  // Shows it centred under the widget; pressed: opened by a press on it.
  void showRelativeTo(QWidget* anchor, bool pressed);
  bool isShown() const { return isVisible(); }

 signals:
  void releasedOverOpener();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QLabel* label_ = nullptr;
  bool openedByPress_ = false;
};
