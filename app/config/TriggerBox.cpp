/*
 * Joins an "all" check box with a list of checkable rows over one byte array that is not owned
 * here. A row click reaches the all box through the model's flagToggled, while a click on the all
 * box writes every flag and has the model announce the change. Both ways end in flagsEdited; bind
 * and reload refresh the display without emitting it.
 */
#include "TriggerBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

#include "AlarmPageRules.h"

TriggerBox::TriggerBox(const QString& allTitle, TriggerListModel::Label label, QWidget* parent) : QWidget(parent) {
  all_ = new QCheckBox(allTitle, this);
  model_ = new TriggerListModel(std::move(label), this);
  table_ = new QListView(this);
  table_->setModel(model_);
  table_->setUniformItemSizes(true);
  table_->setMinimumHeight(90);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(all_);
  layout->addWidget(table_, 1);
  // setChecked does not emit clicked, so refreshAllBox can change the box without the flags being
  // written again.
  connect(all_, &QCheckBox::clicked, this, &TriggerBox::allClicked);
  connect(model_, &TriggerListModel::flagToggled, this, [this] {
    refreshAllBox();
    emit flagsEdited();
  });
}

void TriggerBox::bind(uint8_t* flags, int rows) {
  flags_ = flags;
  // Null flags count as no rows, whatever number was passed.
  rows_ = flags ? rows : 0;
  model_->bind(flags, rows_);
  refreshAllBox();
}

void TriggerBox::reload() {
  model_->reload();
  refreshAllBox();
}

void TriggerBox::setCheckable(bool checkable) { model_->setCheckable(checkable); }

void TriggerBox::setControlsEnabled(bool enabled) {
  all_->setEnabled(enabled);
  table_->setEnabled(enabled);
}

void TriggerBox::allClicked(bool on) {
  if (!flags_) return;
  alarmpage::setAllFlags(flags_, rows_, on);
  model_->reload();
  emit flagsEdited();
}

void TriggerBox::refreshAllBox() { all_->setChecked(flags_ && alarmpage::allFlagsSet(flags_, rows_)); }

TriggerBox* TriggerBox::makeAlarmOutBox(QWidget* page, QWidget** view) {
  *view = new QWidget(page);
  auto* box = new TriggerBox(QStringLiteral("All Output"), alarmpage::outputLabel, *view);
  box->setObjectName(QStringLiteral("triggerAlarmOut"));
  auto* layout = new QVBoxLayout(*view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("Trigger Alarm Out:"), *view));
  layout->addWidget(box);
  return box;
}
