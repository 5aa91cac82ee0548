/*
 * The box joins the week grid to a pair of buttons that act as an exclusive choice. It keeps no
 * schedule itself: the grid takes its table from the data source given to prepare(), which must be
 * called before the grid has anything to show.
 */
#include "AlarmScheduleBox.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

AlarmScheduleBox::AlarmScheduleBox(const QString& markTitle, QWidget* parent) : QWidget(parent) {
  grid_ = new TimeGridView(this);
  grid_->setObjectName(QStringLiteral("timeGridView"));
  grid_->setMinimumSize(420, 150);
  mark_ = new TimeGridButton(markTitle, this);
  mark_->setObjectName(QStringLiteral("markButton"));
  none_ = new TimeGridButton(QStringLiteral("None"), this);
  none_->setObjectName(QStringLiteral("noneButton"));
  for (TimeGridButton* b : {mark_, none_}) b->setMinimumWidth(80);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(mark_);
  buttons->addWidget(none_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_, 1);
  layout->addLayout(buttons);
  connect(mark_, &QPushButton::clicked, this, [this] { pressed(mark_); });
  connect(none_, &QPushButton::clicked, this, [this] { pressed(none_); });
}

void AlarmScheduleBox::prepare(const QColor& markColor, TimeGridDataSource* source, TimeGridDelegate* delegate) {
  // The delegate goes first so that it is in place when setting the data source makes the grid
  // read its table.
  grid_->setDelegate(delegate);
  grid_->setDataSource(source);
  none_->setChecked(true);
  none_->setColor(Qt::white);
  mark_->setChecked(false);
  mark_->setColor(markColor);
}

// Setting the same source again is what makes the grid read it anew.
void AlarmScheduleBox::reloadGrid() { grid_->setDataSource(grid_->dataSource()); }

void AlarmScheduleBox::setButtonsEnabled(bool enabled) {
  mark_->setEnabled(enabled);
  none_->setEnabled(enabled);
}

// Both states are set outright, so pressing the button that is already on leaves it on.
void AlarmScheduleBox::pressed(TimeGridButton* sender) {
  mark_->setChecked(sender == mark_);
  none_->setChecked(sender == none_);
}
