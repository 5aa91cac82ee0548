// The "FTP" page, two independent halves. The server half: the server the
// device uploads to (2064 read, 2065 save, 2134 test with 30 s). The
// schedule half: per channel, the week of hours in which the channel
// uploads and on which event (2066 read, 2067 save), edited on the week
// grid. Each half has its own busy flag and status line, so both may run
// at once.
//
// The password stands in a masked field and never reaches a log.
//
// Thread use: GUI thread, except the hooks the base names.
#pragma once

#include <array>

#include "ConfigViewWithCopyToController.h"
#include "QXConfigRecords.h"
#include "TimeGridView.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class FtpViewController : public ConfigViewWithCopyToController, public TimeGridDataSource, public TimeGridDelegate {
  Q_OBJECT
 public:
  explicit FtpViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  static constexpr int kCfgRead = 2064, kCfgWrite = 2065, kCfgTest = 2134, kTaskRead = 2066, kTaskWrite = 2067;
  static constexpr int kTestSeconds = 30;
  static constexpr int32_t kNoUploadAtCreation = -1001;
  // The type buttons in the order of their row.
  enum Type { None, Motion, Normal, AlarmOrMotion, Alarm, TypeCount };

  void viewDidAppear_10_9() override;
  void handleWindowWillClose() override;
  int remoteConfigStatusWithCmd(int cmd, int index) override;
  void willRemoteReadWithCmd(int cmd, int index) override;
  bool remoteReadWithCmd(int cmd, int index) override;
  void didRemoteReadWithCmd(int cmd, int index) override;
  bool needRemoteWriteWithCmd(int cmd, int index) override;
  void willRemoteWriteWithCmd(int cmd, int index) override;
  bool remoteWriteWithCmd(int cmd, int index) override;
  void didRemoteWriteWithCmd(int cmd, int index) override;
  // The schedule half (the half a copy works on).
  void setEnableView(bool enabled) override;
  void copyToChannnels(const std::vector<int>& indexes) override;

  void configTestButtonClicked();
  void configSaveButtonClicked();
  void taskSaveButtonClicked();
  void channelComBoxSelected(int index);
  void colorButtonMouseDownOrUp(Type type);
  int currentIndex() const;

  void setConfigView(bool enabled);
  void setTaskView(bool enabled);

  // TimeGridDataSource, TimeGridDelegate.
  std::optional<bool> isEnabledForTimeGridView(TimeGridView*) override;
  std::optional<TimeGridTimeTable> timeTableCfgForTimeGridView(TimeGridView*) override;
  std::optional<QColor> colorForTypeValue(TimeGridView*, int64_t value) override;
  std::optional<int64_t> selectedTypeForTimeGridView(TimeGridView*) override;
  std::optional<int64_t> stepIntoNextTypeForCurrentType(TimeGridView*, int64_t current) override;
  void timeGridViewChangedWithTimeTable(TimeGridView*, TimeGridTimeTable table) override;

  // Server half.
  QLineEdit* ftpServerTextField() const { return ftpServer_; }
  QLineEdit* ftpPortTextField() const { return ftpPort_; }
  QLineEdit* usernameTextField() const { return username_; }
  QLineEdit* passwordTextField() const { return password_; }
  QLineEdit* directoryTextField() const { return directory_; }
  QLineEdit* maxFileLengthTextField() const { return maxFileLength_; }
  QCheckBox* anonymousButton() const { return anonymous_; }
  QPushButton* ftpTestButton() const { return ftpTest_; }
  QPushButton* configSaveButton() const { return configSave_; }
  QLabel* alertFtpCfg() const { return alertFtpCfg_; }
  bool isSavingFtpCfg() const { return isSavingFtpCfg_; }
  // Schedule half.
  QComboBox* channelComBox() const { return channelComBox_; }
  QCheckBox* useFtpSchedule() const { return useFtpSchedule_; }
  TimeGridView* scheduleView() const { return scheduleView_; }
  TimeGridButton* typeButton(Type t) const { return typeButtons_[size_t(t)]; }
  QPushButton* taskSaveButton() const { return saveButton(); }
  QLabel* alertFtpTask() const { return alertMessage(); }
  bool isSavingFtpTask() const { return isSaving(); }
  const TimeGridTimeTable& timeTableCfg() const { return timeTableCfg_; }

 private:
  tagQX_FTP_CFG cfgFromControls();
  void restoreTaskView();
  bool validChannel(int index) const;
  bool hasAlarmInput() const;
  int32_t typeValue(Type t) const;
  void showCfgAlert(const QString& text);

  // Server half: the device's record as last read or saved (the reference
  // of a save), the record being saved and the one a test sends.
  tagQX_FTP_CFG ftpCfg_{}, pendingCfg_{}, cfgForTest_{};
  // Schedule half: the shown channel's record, the one being saved, a copy's.
  tagQX_FTP_TASK ftpTask_{}, pendingTask_{}, copyToFtpTask_{};
  TimeGridTimeTable timeTableCfg_{};
  bool isSavingFtpCfg_ = false;

  QLineEdit* ftpServer_;
  QLineEdit* ftpPort_;
  QLineEdit* username_;
  QLineEdit* password_;
  QLineEdit* directory_;
  QLineEdit* maxFileLength_;
  QCheckBox* anonymous_;
  QPushButton* ftpTest_;
  QPushButton* configSave_;
  QLabel* alertFtpCfg_;
  QLabel* channelTextField_;
  QComboBox* channelComBox_;
  QCheckBox* useFtpSchedule_;
  TimeGridView* scheduleView_;
  std::array<TimeGridButton*, TypeCount> typeButtons_{};
};
