// A trigger table with its "all" box: one checkable row per channel or
// output over the flag bytes of a page's working record. The all box sets
// or clears every row's flag; it shows on exactly when every row is on.
//
// Thread use: GUI thread.
#pragma once

#include <QWidget>
#include <cstdint>

#include "TriggerListModel.h"

class QCheckBox;
class QListView;

class TriggerBox : public QWidget {
  Q_OBJECT
 public:
  TriggerBox(const QString& allTitle, TriggerListModel::Label label, QWidget* parent = nullptr);

  // The alarm outputs' box of an alarm page: "Trigger Alarm Out:" over the
  // outputs, in a view of their own (*view) that the page hides when the
  // device has no outputs.
  static TriggerBox* makeAlarmOutBox(QWidget* page, QWidget** view);

  // The flags (not owned) and the row count, already capped.
  void bind(uint8_t* flags, int rows);
  // Rows and the all box read the flags again.
  void reload();
  void setCheckable(bool checkable);
  void setControlsEnabled(bool enabled);

  QCheckBox* allBox() const { return all_; }
  QListView* table() const { return table_; }
  TriggerListModel* model() const { return model_; }

 signals:
  // The user changed flags, by a row or by the all box.
  void flagsEdited();

 private:
  void allClicked(bool on);
  void refreshAllBox();

  QCheckBox* all_ = nullptr;
  QListView* table_ = nullptr;
  TriggerListModel* model_ = nullptr;
  uint8_t* flags_ = nullptr;
  int rows_ = 0;
};
