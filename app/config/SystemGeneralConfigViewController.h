// "General": video standard, time zone, date format, date and time, device
// name and, on cameras, the password-on-boot switch; and the clock
// synchronisation from the computer. The page's reference is the record as
// the device last confirmed it (read, or written with success) with the
// date as shown; a save sends year 0 when that date was left alone, so a
// later save never sets the device clock back to a stale time.
//
// Thread use: GUI thread, except the status hook (any thread) and the two
// request hooks (the device's request queue).
#pragma once

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class SystemGeneralConfigViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2021, kWriteCmd = 2022, kBootReadCmd = 2079, kBootWriteCmd = 2080;

  explicit SystemGeneralConfigViewController(ConfigureWindowController* window, QWidget* parent = nullptr);
  ~SystemGeneralConfigViewController() override;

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
  void syncTimeButtonClicked();

  QComboBox* normBox() const { return norm_; }
  QComboBox* timezoneBox() const { return timezone_; }
  QComboBox* dateFormatBox() const { return dateFormat_; }
  QDateTimeEdit* datePicker() const { return date_; }
  QLineEdit* deviceNameField() const { return deviceNameTextField_; }
  QCheckBox* bootPasswordBox() const { return enablePsw_; }
  QPushButton* syncTimeButton() const { return syncTime_; }
  const tagQX_SYS_GENERAL_CFG& reference() const { return sysGeneralCfg_; }

 private:
  void normChanged(int index);
  void nameChanged(const QString& text);
  void showRecord();
  void clearRecord();
  bool onCamera() const;

  tagQX_SYS_GENERAL_CFG sysGeneralCfg_{};  // as last confirmed by the device
  tagQX_SYS_GENERAL_CFG pending_{};        // what the running write makes the reference on success
  tagQX_SYS_GENERAL_CFG request_{};        // the bytes the running write sends
  tagQX_BootPWDState bootPwdState_{};
  tagQX_BootPWDState bootPending_{};
  int gettingCount_ = 0, gettingSuccessCount_ = 0;
  int savingCount_ = 0, savingSuccessCount_ = 0;
  bool isSynchronize_ = false;

  QComboBox* norm_ = nullptr;
  QComboBox* timezone_ = nullptr;
  QComboBox* dateFormat_ = nullptr;
  QDateTimeEdit* date_ = nullptr;
  QLineEdit* deviceNameTextField_ = nullptr;
  QCheckBox* enablePsw_ = nullptr;
  QLabel* enablePswTitle_ = nullptr;
  QPushButton* syncTime_ = nullptr;
  QPushButton* saveButton_ = nullptr;
};
