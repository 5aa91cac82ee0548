// A page button of the main window's head bar: an on/off button whose title
// is drawn left-aligned in white, 16 px, over a black shadow one pixel left
// and two down, with its icon in the room the title's leading spaces leave.
//
// Thread use: GUI thread.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class HeadBarTabButton : public QAbstractButton {
  Q_OBJECT
 public:
  HeadBarTabButton(const QString& title, const QPixmap& icon, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap icon_;
};
