// The week grid of an alarm page with its two marking buttons: the page's
// "on" value in its colour, and none (white). Pressing one turns it on and
// the other off. The page is the grid's data source and delegate.
//
// Thread use: GUI thread.
#pragma once

#include <QColor>
#include <QWidget>

#include "TimeGridView.h"

class AlarmScheduleBox : public QWidget {
  Q_OBJECT
 public:
  AlarmScheduleBox(const QString& markTitle, QWidget* parent = nullptr);

  TimeGridView* grid() const { return grid_; }
  TimeGridButton* markButton() const { return mark_; }
  TimeGridButton* noneButton() const { return none_; }

  // None on and white, the mark off in its colour; the page becomes the
  // grid's data source and delegate (the grid reads its table again).
  void prepare(const QColor& markColor, TimeGridDataSource* source, TimeGridDelegate* delegate);
  // The grid reads the table from its data source again.
  void reloadGrid();
  void setButtonsEnabled(bool enabled);

 private:
  void pressed(TimeGridButton* sender);

  TimeGridView* grid_ = nullptr;
  TimeGridButton* mark_ = nullptr;
  TimeGridButton* none_ = nullptr;
};
