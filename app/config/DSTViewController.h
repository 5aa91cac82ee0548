// The "DST" page: the device's daylight-saving rule (on or off, the shift,
// start and end as month, week, weekday and time of day). Read 2015,
// written with 2016 (15 s). Only the time of day of the pickers counts, so
// no time-zone rule of this computer can move it.
//
// Thread use: GUI thread, except the hooks the base names.
#pragma once

#include <QTime>

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QCheckBox;
class QComboBox;
class QTimeEdit;

class DSTViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  explicit DSTViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  static constexpr int kReadCmd = 2015, kWriteCmd = 2016, kWriteSeconds = 15;

  void viewDidAppear_10_9() override;
  int remoteConfigStatusWithCmd(int cmd, int index) override;
  void willRemoteReadWithCmd(int cmd, int index) override;
  bool remoteReadWithCmd(int cmd, int index) override;
  void didRemoteReadWithCmd(int cmd, int index) override;
  bool needRemoteWriteWithCmd(int cmd, int index) override;
  void willRemoteWriteWithCmd(int cmd, int index) override;
  bool remoteWriteWithCmd(int cmd, int index) override;
  void didRemoteWriteWithCmd(int cmd, int index) override;
  void setEnableView(bool enabled) override;

  void saveButtonClicked();

  QCheckBox* useDst() const { return useDst_; }
  QComboBox* offset() const { return offset_; }
  QComboBox* startMonth() const { return lists_[StartMonth]; }
  QComboBox* startWeekIndex() const { return lists_[StartWeek]; }
  QComboBox* startWeekday() const { return lists_[StartWeekday]; }
  QComboBox* endMonth() const { return lists_[EndMonth]; }
  QComboBox* endWeekIndex() const { return lists_[EndWeek]; }
  QComboBox* endWeekday() const { return lists_[EndWeekday]; }
  QTimeEdit* startTime() const { return startTime_; }
  QTimeEdit* endTime() const { return endTime_; }

 private:
  enum List { StartMonth, StartWeek, StartWeekday, EndMonth, EndWeek, EndWeekday, ListCount };
  void fillLists();
  tagQX_DST recordFromControls() const;
  void rememberShown();

  // The device's record as last read or saved: the reference of a save.
  tagQX_DST dstConfig_{};
  tagQX_DST pending_{};
  // What the read showed; an unchanged control keeps the device's value.
  int shownOffset_ = -1;
  int shownLists_[ListCount] = {-1, -1, -1, -1, -1, -1};
  QTime shownStart_, shownEnd_;
  QCheckBox* useDst_;
  QComboBox* offset_;
  QComboBox* lists_[ListCount] = {};
  QTimeEdit* startTime_;
  QTimeEdit* endTime_;
};
