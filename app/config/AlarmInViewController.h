// The Alarm Input page: one alarm input at a time: its name, input type,
// enable switch, arming schedule, and what it triggers (e-mail, sound,
// recording on chosen channels, chosen outputs, and per channel a PTZ preset
// or cruise). Commands 2075 (read) and 2076 (write) with the input number as
// index; copies to other inputs. A read counts only when the record that
// came back is the selected input's.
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
class QLineEdit;
class QSpinBox;
class TriggerBox;

class AlarmInViewController : public ConfigViewWithSelectorController, public AlarmScheduleSource {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2075;
  static constexpr int kWriteCmd = 2076;
  static constexpr int kTimeout = 6;
  static constexpr int32_t kArmedHour = 4;

  explicit AlarmInViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  void viewDidAppear_10_9() override;
  void copyToChannnels(const std::vector<int>& indexes) override;

  int remoteConfigStatusWithCmd(int cmd, int index) override;
  bool remoteReadWithCmd(int cmd, int index) override;
  void didRemoteReadWithCmd(int cmd, int index) override;
  bool needRemoteWriteWithCmd(int cmd, int index) override;
  bool remoteWriteWithCmd(int cmd, int index) override;
  void didRemoteWriteWithCmd(int cmd, int index) override;
  void setEnableView(bool enabled) override;
  void enableAfterRequest() override;

  const tagQX_ALARM_IN& alarmIn() const { return alarmIn_; }
  const tagQX_ALARM_IN& alarmInTmp() const { return alarmInTmp_; }
  const tagQX_ALARM_IN& copyToAlarmIn() const { return copyToAlarmIn_; }

  QComboBox* inputIdComBox() const { return selector(); }
  QCheckBox* enableBox() const { return enable_; }
  QLineEdit* nameField() const { return name_; }
  QComboBox* typeBox() const { return type_; }
  QCheckBox* sendEmail() const { return sendEmail_; }
  QCheckBox* audio() const { return audio_; }
  TriggerBox* triggerRecord() const { return triggerRecord_; }
  TriggerBox* triggerAlarmOut() const { return triggerAlarmOut_; }
  QWidget* alarmOutView() const { return alarmOutView_; }
  QComboBox* channelComBox() const { return channelComBox_; }
  QCheckBox* usePreset() const { return usePreset_; }
  QCheckBox* useCruise() const { return useCruise_; }
  QLineEdit* presetField() const { return presetTF_; }
  QLineEdit* cruiseField() const { return cruiseTF_; }
  AlarmScheduleBox* schedule() const { return schedule_; }

 private:
  AlarmScheduleBox* scheduleBox() const override { return schedule_; }
  bool scheduleEditable() const override;
  int64_t scheduleOffValue() const override { return alarmIn_.iInvalid; }
  void enableButtonClicked();
  void channelComBoxSelected(int row);
  void ptzButtonClicked(QCheckBox* sender);
  void presetTyped();
  void cruiseTyped();
  void switchOffState();
  void showPtzOf(int channel);
  void buildEditedRecord(tagQX_ALARM_IN* out) const;
  void bindTriggers();
  void updateRowsCheckable();
  int inputCount() const;
  int outputCount() const;
  int channelCount() const;

  tagQX_ALARM_IN alarmIn_{};       // last read or saved: the reference
  tagQX_ALARM_IN alarmInTmp_{};    // working copy
  tagQX_ALARM_IN pending_{};       // what a running save sends
  tagQX_ALARM_IN copyToAlarmIn_{};
  // A copy runs: read by the write hook on the device queue, so not the
  // GUI thread's copy count.
  std::atomic<bool> copyRunning_{false};
  QString shownName_;  // the name as read, to tell an edit from none

  QCheckBox* enable_ = nullptr;
  QLineEdit* name_ = nullptr;
  QComboBox* type_ = nullptr;
  AlarmScheduleBox* schedule_ = nullptr;
  QCheckBox* sendEmail_ = nullptr;
  QLabel* audioText_ = nullptr;
  QCheckBox* audio_ = nullptr;
  TriggerBox* triggerRecord_ = nullptr;
  TriggerBox* triggerAlarmOut_ = nullptr;
  QWidget* alarmOutView_ = nullptr;
  QComboBox* channelComBox_ = nullptr;
  QCheckBox* usePreset_ = nullptr;
  QCheckBox* useCruise_ = nullptr;
  QLineEdit* presetTF_ = nullptr;
  QLineEdit* cruiseTF_ = nullptr;
  QSpinBox* presetStepper_ = nullptr;
  QSpinBox* cruiseStepper_ = nullptr;
};
