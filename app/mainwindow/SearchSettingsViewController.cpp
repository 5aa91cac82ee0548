#include "SearchSettingsViewController.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppDelegateSettings.h"
#include "PasswordNotKeptAlert.h"

namespace {
const char* kReadingText = "Reading the keyring...";
const char* kSavingText = "Saving the password in the keyring...";
}  // namespace

SearchSettingsViewController::SearchSettingsViewController(PreferencesServices services, QWidget* parent)
    : PageViewController(parent), services_(std::move(services)) {
  setObjectName("searchSettingsViewController");
  auto* grid = new QGridLayout(this);
  useAutoAddButton_ = new QCheckBox("Add devices found on the LAN automatically", this);
  useAutoAddButton_->setObjectName("useAutoAddButton");
  grid->addWidget(useAutoAddButton_, 0, 0, 1, 3);
  grid->addWidget(new QLabel("User name:", this), 1, 0);
  usernameTextField_ = new QLineEdit(this);
  usernameTextField_->setObjectName("usernameTextField");
  grid->addWidget(usernameTextField_, 1, 1);
  grid->addWidget(new QLabel("Password:", this), 2, 0);
  passwordTextField_ = new QLineEdit(this);
  passwordTextField_->setObjectName("passwordTextField");
  passwordTextField_->setEchoMode(QLineEdit::Password);
  grid->addWidget(passwordTextField_, 2, 1);
  viewPasswordButton_ = new QPushButton("View", this);
  viewPasswordButton_->setObjectName("viewPasswordButton");
  connect(viewPasswordButton_, &QPushButton::pressed, this, [this] { viewPassword(true); });
  connect(viewPasswordButton_, &QPushButton::released, this, [this] { viewPassword(false); });
  grid->addWidget(viewPasswordButton_, 2, 2);
  defaultsButton_ = new QPushButton("Defaults", this);
  defaultsButton_->setObjectName("btnDefault");
  connect(defaultsButton_, &QPushButton::clicked, this, &SearchSettingsViewController::btnDefaultClick);
  grid->addWidget(defaultsButton_, 3, 2);
  keyringLabel_ = new QLabel(this);
  keyringLabel_->setObjectName("keyringStateLabel");
  keyringLabel_->hide();
  grid->addWidget(keyringLabel_, 4, 0, 1, 3);
  grid->setRowStretch(5, 1);

  // A tool window does not take the mouse from the held button.
  popover_ = new QFrame(this, Qt::ToolTip);
  popover_->setObjectName("popover");
  static_cast<QFrame*>(popover_)->setFrameShape(QFrame::Box);
  auto* inner = new QVBoxLayout(popover_);
  viewPasswordTextField_ = new QLabel(popover_);
  viewPasswordTextField_->setObjectName("viewPasswordTextField");
  viewPasswordTextField_->setTextInteractionFlags(Qt::NoTextInteraction);
  inner->addWidget(viewPasswordTextField_);
}

void SearchSettingsViewController::viewDidAppear_10_9() {
  const AppDelegateSettings& s = *services_.settings;
  usernameTextField_->setText(s.usernameForAutoAdd());
  useAutoAddButton_->setChecked(s.isAutoAddDevice());
  // A store under way keeps what the user typed.
  if (!saving_) readPassword();
}

void SearchSettingsViewController::readPassword() {
  reading_ = true;
  storedPassword_.reset();
  passwordTextField_->clear();
  updateControls();
  const int ticket = ++readTicket_;
  QPointer<SearchSettingsViewController> self(this);
  services_.settings->lookUpPasswordForAutoAdd([self, ticket](const QString& password) {
    if (self && ticket == self->readTicket_) self->passwordRead(password);
  });
}

void SearchSettingsViewController::passwordRead(const QString& password) {
  reading_ = false;
  storedPassword_ = password;
  passwordTextField_->setText(password);
  updateControls();
}

bool SearchSettingsViewController::validSettings(Finished finished) {
  const AppDelegateSettings& s = *services_.settings;
  s.setUsernameForAutoAdd(usernameTextField_->text());
  s.setIsAutoAddDevice(useAutoAddButton_->isChecked());
  if (saving_) {
    finished_ = std::move(finished);
    return true;
  }
  // Unread, the field holds nothing the user typed over the stored one.
  const QString typed = passwordTextField_->text();
  if (!storedPassword_ || typed == *storedPassword_) return false;
  finished_ = std::move(finished);
  storePassword(typed);
  return true;
}

void SearchSettingsViewController::storePassword(const QString& password) {
  saving_ = true;
  // A read still under way would answer with the old password.
  ++readTicket_;
  reading_ = false;
  updateControls();
  QPointer<SearchSettingsViewController> self(this);
  services_.settings->storePasswordForAutoAdd(password, [self, password](const SecretStoreResult& result) {
    if (self) self->passwordStoreEnded(password, result);
  });
}

void SearchSettingsViewController::passwordStoreEnded(const QString& password, const SecretStoreResult& result) {
  saving_ = false;
  updateControls();
  Finished finished = std::move(finished_);
  finished_ = nullptr;
  if (result.ok()) {
    storedPassword_ = password;
    if (finished) finished(true);
    return;
  }
  // Never a copy in clear anywhere: the keyring keeps what it held.
  QMessageBox alert(this);
  preparePasswordNotKeptAlert(
      alert, result,
      finished ? QStringLiteral("Auto-add goes on with the password stored before. Cancel goes back to the page to "
                                "try again.")
               : QStringLiteral("Auto-add goes on with the password stored before."));
  QPushButton* close = nullptr;
  if (finished) {
    close = alert.addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(close);
  } else {
    alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  }
  alert.exec();
  if (finished) {
    finished(alert.clickedButton() == close);
  } else if (storedPassword_) {
    passwordTextField_->setText(*storedPassword_);  // what auto-add still offers
  }
}

void SearchSettingsViewController::updateControls() {
  const bool waiting = reading_ || saving_;
  keyringLabel_->setText(saving_ ? kSavingText : kReadingText);
  keyringLabel_->setVisible(waiting);
  for (QWidget* w : std::initializer_list<QWidget*>{useAutoAddButton_, usernameTextField_, passwordTextField_,
                                                    viewPasswordButton_, defaultsButton_})
    w->setEnabled(!saving_);
  // The password field waits for the read too: typing there would be lost.
  passwordTextField_->setEnabled(!waiting);
  viewPasswordButton_->setEnabled(!waiting);
}

void SearchSettingsViewController::viewPassword(bool down) {
  if (!down) {
    popover_->hide();
    viewPasswordTextField_->clear();
    return;
  }
  viewPasswordTextField_->setText(passwordTextField_->text());
  popover_->adjustSize();
  popover_->move(passwordTextField_->mapToGlobal(QPoint(0, passwordTextField_->height())));
  popover_->show();
}

void SearchSettingsViewController::btnDefaultClick() {
  if (saving_) return;
  const AppDelegateSettings& s = *services_.settings;
  s.setUsernameForAutoAdd("admin");
  s.setIsAutoAddDevice(false);
  usernameTextField_->setText(s.usernameForAutoAdd());
  useAutoAddButton_->setChecked(s.isAutoAddDevice());
  passwordTextField_->setText(QString(""));
  if (storedPassword_ && storedPassword_->isEmpty()) return;
  storePassword(QString(""));
}
