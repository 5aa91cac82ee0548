#pragma once
// A page of a window (the live view, the playback view, a preferences or
// settings page). Its window tells it when it is shown and hidden; pages
// start reads, observations and streams there.
//
// Thread use: GUI thread only.
#include <QWidget>

class PageViewController : public QWidget {
  Q_OBJECT
 public:
  explicit PageViewController(QWidget* parent = nullptr) : QWidget(parent) {}

  virtual void viewWillAppear_10_9() {}
  virtual void viewDidAppear_10_9() {}
  virtual void viewWillDisappear_10_9() {}
  virtual void viewDidDisappear_10_9() {}
};
