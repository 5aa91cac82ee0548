// The Motion page: motion detection of one channel. The switch, the area
// grid over the channel's live picture (it opens no stream: the picture
// moves while the live view is open elsewhere), the sensitivity of four
// periods of the day with their three boundaries, the week schedule, and
// what an alarm triggers. Commands 2007 (read) and 2008 (write); copies to
// other channels.
//
// Thread use: GUI thread, except the hooks the base runs elsewhere.
#pragma once

#include <atomic>

#include <array>
#include <memory>

#include "ConfigViewWithSelectorController.h"
#include "QXConfigRecords.h"
#include "AlarmScheduleSource.h"

class AlarmScheduleBox;
class ChannelRenderObserver;
class OpenGLMDGridView;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;
class QSpinBox;
class TriggerBox;

class MDViewController : public ConfigViewWithSelectorController, public AlarmScheduleSource {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2007;
  static constexpr int kWriteCmd = 2008;
  static constexpr int kTimeout = 6;
  static constexpr int32_t kActiveHour = 1;

  explicit MDViewController(ConfigureWindowController* window, QWidget* parent = nullptr);
  ~MDViewController() override;

  void viewDidAppear_10_9() override;
  void handleWindowWillClose() override;
  void copyToChannnels(const std::vector<int>& indexes) override;

  int remoteConfigStatusWithCmd(int cmd, int index) override;
  bool remoteReadWithCmd(int cmd, int index) override;
  void didRemoteReadWithCmd(int cmd, int index) override;
  bool needRemoteWriteWithCmd(int cmd, int index) override;
  bool remoteWriteWithCmd(int cmd, int index) override;
  void didRemoteWriteWithCmd(int cmd, int index) override;
  void setEnableView(bool enabled) override;
  void enableAfterRequest() override { applyEnableState(); }

  void setChannel(const QXChannelPtr& channel);
  QXChannelPtr channel() const { return channel_; }
  const tagQX_MOTION_CFG& motionCfg() const { return *motionCfg_; }
  const tagQX_MOTION_CFG& motionCfgTmp() const { return *motionCfgTmp_; }
  // The boundaries as the fields show them, for n = 1..3: hour text 1 and 2,
  // minute text 1 and 2.
  QLineEdit* hourText(int n, int copy) const { return hourText_[size_t((n - 1) * 2 + copy - 1)]; }
  QLineEdit* minuteText(int n, int copy) const { return minuteText_[size_t((n - 1) * 2 + copy - 1)]; }
  QSpinBox* hourStepper(int n, int copy) const { return hourStepper_[size_t((n - 1) * 2 + copy - 1)]; }
  QSpinBox* minuteStepper(int n, int copy) const { return minuteStepper_[size_t((n - 1) * 2 + copy - 1)]; }
  QSlider* slider(int k) const { return slider_[size_t(k - 1)]; }

  QComboBox* channelComBox() const { return selector(); }
  QCheckBox* enableBox() const { return enable_; }
  QCheckBox* sendEmail() const { return sendEmail_; }
  QCheckBox* audio() const { return audio_; }
  QCheckBox* pushButton() const { return push_; }
  TriggerBox* triggerRecord() const { return triggerRecord_; }
  TriggerBox* triggerAlarmOut() const { return triggerAlarmOut_; }
  QWidget* alarmOutView() const { return alarmOutView_; }
  OpenGLMDGridView* mdGridView() const { return mdGridView_; }
  AlarmScheduleBox* schedule() const { return schedule_; }
  QPushButton* selectAllButton() const { return selectAll_; }
  QPushButton* cleanAllButton() const { return cleanAll_; }

 private:
  AlarmScheduleBox* scheduleBox() const override { return schedule_; }
  bool scheduleEditable() const override;
  int64_t scheduleOffValue() const override { return motionCfg_->iInvalid; }
  void channelComBoxSelected(int row);
  void enableButtonClicked();
  void selectAllOrCleanAll(bool on);
  void refreshSensitivityView();
  void hourTyped(int n, int copy);
  void minuteTyped(int n, int copy);
  void bindTriggers();
  void applyEnableState();
  void buildEditedRecord(tagQX_MOTION_CFG* out) const;
  int outputCount() const;
  int channelCount() const;

  QXChannelPtr channel_;
  // Records are large; kept off the widget's own allocation.
  std::unique_ptr<tagQX_MOTION_CFG> motionCfg_, motionCfgTmp_, pending_, copyToMotionCfg_;
  // A copy runs: read by the write hook on the device queue, so not the
  // GUI thread's copy count.
  std::atomic<bool> copyRunning_{false};
  bool controlsEnabled_ = false;

  QCheckBox* enable_ = nullptr;
  OpenGLMDGridView* mdGridView_ = nullptr;
  QPushButton* selectAll_ = nullptr;
  QPushButton* cleanAll_ = nullptr;
  std::array<QLineEdit*, 6> hourText_{}, minuteText_{};
  std::array<QSpinBox*, 6> hourStepper_{}, minuteStepper_{};
  std::array<QLabel*, 2> fixedTimes_{};
  std::array<QSlider*, 4> slider_{};
  std::array<QLabel*, 4> sliderText_{};
  // What each slider showed after the read: a device value outside the
  // slider's range goes back unchanged unless the user moves the slider.
  std::array<int, 4> shownSensitivity_{};
  AlarmScheduleBox* schedule_ = nullptr;
  QCheckBox* sendEmail_ = nullptr;
  QLabel* audioText_ = nullptr;
  QCheckBox* audio_ = nullptr;
  QLabel* pushText_ = nullptr;
  QCheckBox* push_ = nullptr;
  TriggerBox* triggerRecord_ = nullptr;
  TriggerBox* triggerAlarmOut_ = nullptr;
  QWidget* alarmOutView_ = nullptr;
  std::unique_ptr<ChannelRenderObserver> observer_;
};
