// The "Email" page: the account with which the device sends its alarm
// mails, and a test mail with the values on screen. Read 2017, save 2018,
// test 2104 (15 s); all three share the device's mail context.
//
// The password stands in a masked field and never reaches a log.
//
// Thread use: GUI thread, except the hooks the base names.
#pragma once

#include <array>

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class EmailConfigViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  explicit EmailConfigViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  static constexpr int kReadCmd = 2017, kWriteCmd = 2018, kTestCmd = 2104, kTestSeconds = 15;
  static constexpr std::array<int8_t, 4> kIntervals{3, 6, 30, 60};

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
  void emailTestButtonClicked();
  void attachmentSelected();

  QCheckBox* sslOrTls() const { return sslOrTls_; }
  QLineEdit* smtpServer() const { return smtpServer_; }
  QLineEdit* smtpPort() const { return smtpPort_; }
  QLineEdit* senderAddress() const { return senderAddress_; }
  QLineEdit* password() const { return password_; }
  QLineEdit* receiveAddress(int i) const { return receiveAddress_[size_t(i)]; }
  QComboBox* attachment() const { return attachment_; }
  QCheckBox* picOnlyButton() const { return picOnlyButton_; }
  QComboBox* interval() const { return interval_; }
  QPushButton* emailTestButton() const { return btnEmailTest_; }

 private:
  tagQX_EMAIL_CFG recordFromControls() const;
  void showPicOnly();

  // The device's record as last read or saved: the reference of a save.
  tagQX_EMAIL_CFG emailConfig_{};
  tagQX_EMAIL_CFG pending_{};
  tagQX_EMAIL_CFG cfgForTest_{};
  // What the read put into the two lists; an unchanged list keeps the
  // device's value, so a value the user did not choose is never written.
  int shownAttachment_ = -1;
  int shownInterval_ = -1;
  bool shownPicOnly_ = false;
  QCheckBox* sslOrTls_;
  QLineEdit* smtpServer_;
  QLineEdit* smtpPort_;
  QLineEdit* senderAddress_;
  QLineEdit* password_;
  std::array<QLineEdit*, 3> receiveAddress_{};
  QComboBox* attachment_;
  QLabel* picOnlyTextField_;
  QCheckBox* picOnlyButton_;
  QComboBox* interval_;
  QPushButton* btnEmailTest_;
};
