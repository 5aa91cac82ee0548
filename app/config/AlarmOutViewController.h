// The Alarm Output page: one alarm output (relay) at a time: how long it
// stays on after an alarm and the weekly schedule in which it may be
// driven. The page shows active hours as 4, the device stores them as 7.
// Commands 2077 (read) and 2078 (write) with the output number as index;
// copies to other outputs. A read counts only when the record that came
// back is the selected output's.
//
// Thread use: GUI thread, except the hooks the base runs elsewhere.
#pragma once

#include <atomic>

#include "ConfigViewWithSelectorController.h"
#include "QXConfigRecords.h"
#include "AlarmScheduleSource.h"

class AlarmScheduleBox;
class QComboBox;

class AlarmOutViewController : public ConfigViewWithSelectorController, public AlarmScheduleSource {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2077;
  static constexpr int kWriteCmd = 2078;
  static constexpr int kTimeout = 6;
  static constexpr int kDelayItems = 7;

  explicit AlarmOutViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  void viewDidAppear_10_9() override;
  void copyToChannnels(const std::vector<int>& indexes) override;

  int remoteConfigStatusWithCmd(int cmd, int index) override;
  bool remoteReadWithCmd(int cmd, int index) override;
  void didRemoteReadWithCmd(int cmd, int index) override;
  bool needRemoteWriteWithCmd(int cmd, int index) override;
  bool remoteWriteWithCmd(int cmd, int index) override;
  void didRemoteWriteWithCmd(int cmd, int index) override;
  void setEnableView(bool enabled) override;

  const tagQX_ALARM_OUT_CFG& alarmOut() const { return alarmOut_; }
  const tagQX_ALARM_OUT_CFG& alarmOutTmp() const { return alarmOutTmp_; }
  QComboBox* outputIdComBox() const { return selector(); }
  QComboBox* delayComBox() const { return delayComBox_; }
  AlarmScheduleBox* schedule() const { return schedule_; }

  // The record a save or copy sends: the working copy with the grid's table
  // (active cells as 7) and the chosen delay (none chosen: the device's).
  static tagQX_ALARM_OUT_CFG recordToSend(const tagQX_ALARM_OUT_CFG& working, const TimeGridTimeTable& table,
                                          int delayIndex);
  // A save is needed when the records differ in more than the value that
  // marks an active hour.
  static bool differsForDevice(const tagQX_ALARM_OUT_CFG& a, const tagQX_ALARM_OUT_CFG& b);

 private:
  AlarmScheduleBox* scheduleBox() const override { return schedule_; }
  bool scheduleEditable() const override;
  int64_t scheduleOffValue() const override { return 0; }
  int outputCount() const;

  tagQX_ALARM_OUT_CFG alarmOut_{};     // last read or saved (7 in active hours)
  tagQX_ALARM_OUT_CFG alarmOutTmp_{};  // working copy (4 in active hours)
  tagQX_ALARM_OUT_CFG pending_{};
  tagQX_ALARM_OUT_CFG copyToAlarmOut_{};
  // A copy runs: read by the write hook on the device queue, so not the
  // GUI thread's copy count.
  std::atomic<bool> copyRunning_{false};

  QComboBox* delayComBox_ = nullptr;
  AlarmScheduleBox* schedule_ = nullptr;
};
