// The copy-to sheet: the channels, alarm inputs or alarm outputs of the
// device being configured, one checkable row each, an "all" box, "OK" and
// "Cancel". The chosen flags live here, one per target, and the rows only
// show them: a row's click changes its own flag, the all box every flag,
// and the all box follows the flags, never the rows that happen to exist.
//
// The number of targets is read from the device each time it is needed
// and held to the model's bounds (32 channels, 64 inputs, 96 outputs).
// "OK" ends the sheet with kResultOK, "Cancel" with kResultCancel.
//
// Thread use: GUI thread.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "QXDevice.h"

class ChannelSelectTableCellView;
class QCheckBox;
class QPushButton;
class QTableWidget;

class CopyToWindow : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kResultOK = -1002;
  static constexpr int kResultCancel = -1000;
  static constexpr int kMaxTargets = 128;
  enum Type { Channels = 0, AlarmInputs = 1, AlarmOutputs = 2 };

  using DeviceSource = std::function<QXDevicePtr()>;
  explicit CopyToWindow(DeviceSource device, QWidget* parent = nullptr);

  // Clears every flag and the all box and reloads the rows.
  void cleanAll();
  // Copies the pointed-to type (null changes nothing); type() is where the
  // value is kept.
  void setType(const int* type);
  const int* type() const { return &type_; }

  // Targets of the current type, fresh from the device (0 for another type).
  int count() const;
  // The rows that get a view for a type: 32, 64, 96.
  static int viewRange(int type);
  // The chosen targets, ascending.
  std::vector<int> copyToIndexs() const;

  // The all box's action and a row's action.
  void allButtonClicked();
  void triggerCheckBox(int row, bool on);
  void okButtonClicked();
  void cancelButtonClicked();

  QCheckBox* allButton() const { return allButton_; }
  QTableWidget* copyToTableView() const { return copyToTableView_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  // The row's view; null beyond the rows.
  ChannelSelectTableCellView* rowView(int row) const;

  void reloadData();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int targets() const;  // min(count, 128)
  QString rowLabel(int row) const;
  void updateAllButton();

  DeviceSource device_;
  std::array<int64_t, kMaxTargets> copyToIndex_{};
  int type_ = Channels;
  QCheckBox* allButton_;
  QTableWidget* copyToTableView_;
  QPushButton* okButton_;
  QPushButton* cancelButton_;
};
