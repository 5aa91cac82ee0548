#include "SearchSettingsViewController.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppDelegateSettings.h"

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
  auto* defaults = new QPushButton("Defaults", this);
  defaults->setObjectName("btnDefault");
  connect(defaults, &QPushButton::clicked, this, &SearchSettingsViewController::btnDefaultClick);
  grid->addWidget(defaults, 3, 2);
  grid->setRowStretch(4, 1);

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
  passwordTextField_->setText(s.passwordForAutoAdd());
  useAutoAddButton_->setChecked(s.isAutoAddDevice());
}

void SearchSettingsViewController::validSettings() {
  const AppDelegateSettings& s = *services_.settings;
  s.setUsernameForAutoAdd(usernameTextField_->text());
  s.setPasswordForAutoAdd(passwordTextField_->text());
  s.setIsAutoAddDevice(useAutoAddButton_->isChecked());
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
  const AppDelegateSettings& s = *services_.settings;
  s.setUsernameForAutoAdd("admin");
  s.setPasswordForAutoAdd(QString(""));
  s.setIsAutoAddDevice(false);
  viewDidAppear_10_9();
}
