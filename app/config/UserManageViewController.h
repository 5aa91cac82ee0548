// "User Manage": changes the password of the user the system is logged in
// with, after the old password, the new one twice and the logout question.
// The login password the page holds for its check stays in memory only and
// is cleared once the request has ended; the device's stored login password
// is not changed here, so the model's next login uses the old one.
//
// Thread use: GUI thread, except the status hook (any thread) and the write
// hook (the device's request queue).
#pragma once

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QLineEdit;
class QPushButton;

class UserManageViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  static constexpr int kWriteCmd = 2132;

  explicit UserManageViewController(ConfigureWindowController* window, QWidget* parent = nullptr);
  ~UserManageViewController() override;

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
  void setEnableView(bool enabled) override;

  void saveButtonClicked();

  QLineEdit* userField() const { return userTextField_; }
  QLineEdit* passwordField() const { return passwordTextField_; }
  QLineEdit* newPasswordField() const { return newPasswordTextField_; }
  QLineEdit* confirmPasswordField() const { return confirmPasswordTextField_; }

  // The pause between the two reboot notifications (tests shorten it).
  static void setRebootPauseForTesting(int ms);

 private:
  void clearSecrets();

  tagQX_USER myUserCfg_{};  // the login user and, until the request ends, its password
  tagQX_USER request_{};
  QLineEdit* userTextField_ = nullptr;
  QLineEdit* passwordTextField_ = nullptr;
  QLineEdit* newPasswordTextField_ = nullptr;
  QLineEdit* confirmPasswordTextField_ = nullptr;
  QPushButton* saveButton_ = nullptr;
};
