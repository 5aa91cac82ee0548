// The "Search Settings" page of the preferences window: the user name and
// password offered to devices that auto-add finds, and the auto-add switch.
// The password lives in the secret store only; the page shows it in clear
// only while the view button is held. Stored when the window closes.
//
// Thread use: GUI thread only.
#pragma once

#include "PageViewController.h"
#include "PreferencesServices.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class SearchSettingsViewController : public PageViewController {
  Q_OBJECT
 public:
  explicit SearchSettingsViewController(PreferencesServices services, QWidget* parent = nullptr);

  void viewDidAppear_10_9() override;
  void validSettings();
  // Down: the popover under the password field shows the password; up: it closes.
  void viewPassword(bool down);
  // "admin", no password, auto-add off, then the page again.
  void btnDefaultClick();

  QCheckBox* autoAddButton() const { return useAutoAddButton_; }
  QLineEdit* usernameField() const { return usernameTextField_; }
  QLineEdit* passwordField() const { return passwordTextField_; }
  QPushButton* viewPasswordButton() const { return viewPasswordButton_; }
  QWidget* popover() const { return popover_; }
  QLabel* viewPasswordField() const { return viewPasswordTextField_; }

 private:
  PreferencesServices services_;
  QCheckBox* useAutoAddButton_ = nullptr;
  QLineEdit* usernameTextField_ = nullptr;
  QLineEdit* passwordTextField_ = nullptr;
  QPushButton* viewPasswordButton_ = nullptr;
  QWidget* popover_ = nullptr;
  QLabel* viewPasswordTextField_ = nullptr;
};
