// The "Search Settings" page of the preferences window: the user name and
// password offered to devices that auto-add finds, and the auto-add switch.
// The password lives in the secret store only; the page shows it in clear
// only while the view button is held. Stored when the window closes.
// The keyring may ask its user and take its time: the password is read and
// stored on the secret store's queue, and the page waits for the answer
// ("Reading the keyring...", "Saving the password in the keyring...") with
// its controls disabled, while the window keeps painting. A store the
// keyring refused is told in an alert, and nothing is written elsewhere.
//
// Thread use: GUI thread only.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "PageViewController.h"
#include "PreferencesServices.h"
#include "SecretStore.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class SearchSettingsViewController : public PageViewController {
  Q_OBJECT
 public:
  explicit SearchSettingsViewController(PreferencesServices services, QWidget* parent = nullptr);

  // Fills the page; the password comes when the keyring answers.
  void viewDidAppear_10_9() override;
  // Stores the user name and the switch at once, and a password that
  // differs from the one read. True when the page waits for the keyring:
  // finished(true) then runs once the password is stored, or once the user
  // chose to close without it; finished(false) when they chose to go back
  // to the page. False (finished not called) when nothing was left to wait for.
  using Finished = std::function<void(bool close)>;
  bool validSettings(Finished finished);
  // Down: the popover under the password field shows the password; up: it closes.
  void viewPassword(bool down);
  // "admin", no password, auto-add off, then the page again.
  void btnDefaultClick();

  bool isReadingPassword() const { return reading_; }
  bool isSavingPassword() const { return saving_; }

  QCheckBox* autoAddButton() const { return useAutoAddButton_; }
  QLineEdit* usernameField() const { return usernameTextField_; }
  QLineEdit* passwordField() const { return passwordTextField_; }
  QPushButton* viewPasswordButton() const { return viewPasswordButton_; }
  QWidget* popover() const { return popover_; }
  QLabel* viewPasswordField() const { return viewPasswordTextField_; }

 private:
  void readPassword();
  void passwordRead(const QString& password);
  void storePassword(const QString& password);
  void passwordStoreEnded(const QString& password, const SecretStoreResult& result);
  void updateControls();

  PreferencesServices services_;
  QCheckBox* useAutoAddButton_ = nullptr;
  QLineEdit* usernameTextField_ = nullptr;
  QLineEdit* passwordTextField_ = nullptr;
  QPushButton* viewPasswordButton_ = nullptr;
  QPushButton* defaultsButton_ = nullptr;
  QLabel* keyringLabel_ = nullptr;
  QWidget* popover_ = nullptr;
  QLabel* viewPasswordTextField_ = nullptr;

  bool reading_ = false;
  bool saving_ = false;
  int readTicket_ = 0;                    // answers of older reads are dropped
  std::optional<QString> storedPassword_;  // what the keyring holds, once known
  Finished finished_;                      // the close waiting for the store
};
