/*
 * Changes the password of the user whose login the device object holds, and announces a reboot
 * once the device has accepted it. viewDidAppear_10_9 fills myUserCfg_ from the login;
 * saveButtonClicked checks the typed texts against it, asks for confirmation and builds request_,
 * which remoteWriteWithCmd sends. didRemoteWriteWithCmd clears both passwords and the fields
 * whatever the outcome. The read hooks do nothing, since the page takes its data from the device
 * object.
 */
#include "UserManageViewController.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cstring>

#include "ConfigAlertSheet.h"
#include "NotificationCenter.h"
#include "QXNotifications.h"
#include "UserPasswordRules.h"

namespace {
std::atomic<int> rebootPauseMs{1000};
}

// Zero is a valid pause; only a negative value restores the 1000 ms.
void UserManageViewController::setRebootPauseForTesting(int ms) { rebootPauseMs.store(ms < 0 ? 1000 : ms); }

UserManageViewController::UserManageViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  auto field = [this](const char* name, bool secret) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    if (secret) {
      edit->setEchoMode(QLineEdit::Password);
      // textEdited follows typing but not setText, so putting the filtered text back does not call
      // this handler again.
      connect(edit, &QLineEdit::textEdited, this, [edit](const QString& text) {
        const QString filtered = UserPasswordRules::filterPasswordField(text);
        if (filtered != text) edit->setText(filtered);
      });
    }
    return edit;
  };
  userTextField_ = field("userTextField", false);
  userTextField_->setReadOnly(true);
  passwordTextField_ = field("passwordTextField", true);
  newPasswordTextField_ = field("newPasswordTextField", true);
  confirmPasswordTextField_ = field("confirmPasswordTextField", true);
  saveButton_ = new QPushButton(QStringLiteral("Save"), this);
  saveButton_->setObjectName(QStringLiteral("saveButton"));
  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("alertMessage"));
  message->setStyleSheet(QStringLiteral("color: #c03030;"));
  message->hide();
  setAlertMessage(message);
  setSaveButton(saveButton_);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("User Name:"), userTextField_);
  form->addRow(QStringLiteral("Old Password:"), passwordTextField_);
  form->addRow(QStringLiteral("New Password:"), newPasswordTextField_);
  form->addRow(QStringLiteral("Confirm Password:"), confirmPasswordTextField_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(message);
  bottom->addStretch();
  bottom->addWidget(saveButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch();
  layout->addLayout(bottom);
  connect(saveButton_, &QPushButton::clicked, this, &UserManageViewController::saveButtonClicked);
}

UserManageViewController::~UserManageViewController() {
  // Requests end before the passwords are cleared, because a write on the request queue works with
  // the address of request_.
  endRequests();
  clearSecrets();
}

void UserManageViewController::clearSecrets() {
  UserPasswordRules::clearPassword(&myUserCfg_);
  UserPasswordRules::clearPassword(&request_);
}

void UserManageViewController::viewDidAppear_10_9() {
  // While a write is pending, the page keeps its records, its disabled controls and its alert as
  // they are.
  if (isSaving()) return;
  hideAlertMessage();
  const QXDevicePtr d = device();
  const QString user = d ? d->user() : QString();
  myUserCfg_ = UserPasswordRules::keptRecord(user, d ? d->pass() : QString());
  userTextField_->setText(user);
  passwordTextField_->clear();
  newPasswordTextField_->clear();
  confirmPasswordTextField_->clear();
  setEnableView(true);
}

void UserManageViewController::handleWindowWillClose() {
  // A pending write still needs request_, so its password stays until didRemoteWriteWithCmd clears
  // it. The typed texts can go at once, since request_ was built from them before the write began.
  if (!isSaving()) clearSecrets();
  passwordTextField_->clear();
  newPasswordTextField_->clear();
  confirmPasswordTextField_->clear();
}

void UserManageViewController::saveButtonClicked() {
  hideAlertMessage();
  // Cleared after an earlier request: take the login password again.
  if (myUserCfg_.cPassword[0] == 0) {
    const QXDevicePtr d = device();
    myUserCfg_ = UserPasswordRules::keptRecord(userTextField_->text(), d ? d->pass() : QString());
  }
  // The length ends at the first zero byte or at 31, so a missing terminator cannot carry the read
  // further.
  const QByteArray stored(myUserCfg_.cPassword, qsizetype(strnlen(myUserCfg_.cPassword, 31)));
  const QString failure = UserPasswordRules::checkChange(
      stored, passwordTextField_->text(), newPasswordTextField_->text(), confirmPasswordTextField_->text());
  if (!failure.isEmpty()) {
    showAlertMessage(failure);
    return;
  }
  // The answer arrives through the callback, and request_ is built only for the first button; any
  // other answer sends nothing and leaves the fields as typed.
  showAlertSheet(window(), QStringLiteral("System will logout after this operation. Continue?"), [this](int answer) {
    const bool ok = answer == kAlertFirstButton;
    if (!ok) return;
    request_ = UserPasswordRules::changeRequest(myUserCfg_, userTextField_->text(), confirmPasswordTextField_->text());
    remoteWriteWithWaitTimeout(6, kWriteCmd, 0);
  });
}

int UserManageViewController::remoteConfigStatusWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d ? d->userCfgStatus() : 0;
}

bool UserManageViewController::needRemoteWriteWithCmd(int, int) { return true; }

void UserManageViewController::willRemoteWriteWithCmd(int, int) {
  // From here until the result arrives, the flag keeps viewDidAppear_10_9 from replacing
  // myUserCfg_ and handleWindowWillClose from clearing request_.
  setIsSaving(true);
  setEnableView(false);
}

bool UserManageViewController::remoteWriteWithCmd(int, int) {
  const QXDevicePtr d = device();
  // The device receives a pointer to the member, so request_ must not change while this call runs.
  return d && d->remoteWriteModifyUser(&request_);
}

void UserManageViewController::didRemoteWriteWithCmd(int cmd, int index) {
  setIsSaving(false);
  setEnableView(true);
  const int status = remoteConfigStatusWithCmd(cmd, index);
  // Cleared after a failure too. The next save then finds cPassword empty and takes the login
  // password from the device again.
  clearSecrets();
  passwordTextField_->clear();
  newPasswordTextField_->clear();
  confirmPasswordTextField_->clear();
  if (status != QXRemoteConfigStatusWriteSuccess) {
    // A time-out too: the user cannot tell whether the password changed.
    showAlertMessage(QStringLiteral("Save failed."));
    return;
  }
  const QXDevicePtr d = device();
  const QVariantMap info = userInfoWithDevice(d);
  NotificationCenter::defaultCenter().post(QLatin1String(QXNotification::DeviceWillReboot), this, info);
  // The sender and info are captured by value, so the second message names the same sender and
  // device as the first, even if device() gives another one by then.
  const void* sender = this;
  // With the page as the timer's context, the call is dropped if the page is destroyed during the
  // pause.
  QTimer::singleShot(rebootPauseMs.load(), this, [sender, info] {
    NotificationCenter::defaultCenter().post(QLatin1String(QXNotification::DeviceDidReboot), sender, info);
  });
}

void UserManageViewController::setEnableView(bool enabled) {
  // The user name field is left out, as the constructor makes it read-only for good.
  for (QWidget* w : std::initializer_list<QWidget*>{passwordTextField_, newPasswordTextField_,
                                                    confirmPasswordTextField_, saveButton_})
    w->setEnabled(enabled);
}

void UserManageViewController::willRemoteReadWithCmd(int, int) {}
bool UserManageViewController::remoteReadWithCmd(int, int) { return false; }
void UserManageViewController::didRemoteReadWithCmd(int, int) {}
