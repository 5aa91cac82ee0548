// The Video Loss page (recorders): per channel, the alarm raised when a
// camera's signal is lost: the switch, the week schedule and what the alarm
// triggers (e-mail, the audible alarm, alarm outputs). Commands 2005 (read)
// and 2006 (write); copies to other channels.
//
// Thread use: GUI thread, except the hooks the base runs elsewhere.
#pragma once

#include <atomic>

#include "ConfigViewWithSelectorController.h"
#include "QXConfigRecords.h"
#include "AlarmScheduleSource.h"

class AlarmScheduleBox;
class QCheckBox;
class QComboBox;
class TriggerBox;

class VideoLossViewController : public ConfigViewWithSelectorController, public AlarmScheduleSource {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2005;
  static constexpr int kWriteCmd = 2006;
  static constexpr int kTimeout = 6;
  static constexpr int32_t kActiveHour = 2;

  explicit VideoLossViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  void viewDidAppear_10_9() override;
  void copyToChannnels(const std::vector<int>& indexes) override;

  int remoteConfigStatusWithCmd(int cmd, int index) override;
  bool remoteReadWithCmd(int cmd, int index) override;
  void didRemoteReadWithCmd(int cmd, int index) override;
  bool needRemoteWriteWithCmd(int cmd, int index) override;
  bool remoteWriteWithCmd(int cmd, int index) override;
  void didRemoteWriteWithCmd(int cmd, int index) override;
  void setEnableView(bool enabled) override;
  void enableAfterRequest() override { applyEnableState(); }

  const tagQX_VILOST_CFG& videoLoss() const { return videoLoss_; }
  const tagQX_VILOST_CFG& videoLossTmp() const { return videoLossTmp_; }
  QComboBox* channelComBox() const { return selector(); }
  QCheckBox* enableBox() const { return enable_; }
  QCheckBox* sendEmail() const { return sendEmail_; }
  QCheckBox* audio() const { return audio_; }
  TriggerBox* triggerAlarmOut() const { return triggerAlarmOut_; }
  QWidget* alarmOutView() const { return alarmOutView_; }
  AlarmScheduleBox* schedule() const { return schedule_; }

 private:
  AlarmScheduleBox* scheduleBox() const override { return schedule_; }
  bool scheduleEditable() const override;
  int64_t scheduleOffValue() const override { return videoLoss_.iInvalid; }
  void enableButtonClicked();
  void applyEnableState();
  void buildEditedRecord(tagQX_VILOST_CFG* out) const;
  int outputCount() const;
  int channelCount() const;

  tagQX_VILOST_CFG videoLoss_{};       // last read or saved: the reference
  tagQX_VILOST_CFG videoLossTmp_{};    // working copy
  tagQX_VILOST_CFG pending_{};         // what a running save sends
  tagQX_VILOST_CFG copyToVideoLoss_{};
  // A copy runs: read by the write hook on the device queue, so not the
  // GUI thread's copy count.
  std::atomic<bool> copyRunning_{false};

  AlarmScheduleBox* schedule_ = nullptr;
  QCheckBox* sendEmail_ = nullptr;
  QLabel* audioText_ = nullptr;
  QCheckBox* audio_ = nullptr;
  TriggerBox* triggerAlarmOut_ = nullptr;
  QWidget* alarmOutView_ = nullptr;
  QCheckBox* enable_ = nullptr;
};
