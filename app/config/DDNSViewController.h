// The "DDNS" page: the device's dynamic-DNS registration (on or off, the
// service, the host name and the account at the service). Read with 2045,
// written with 2046 (15 s).
//
// Thread use: GUI thread, except the hooks the base names.
#pragma once

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class DDNSViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  explicit DDNSViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  static constexpr int kReadCmd = 2045, kWriteCmd = 2046, kWriteSeconds = 15;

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

  QCheckBox* useDdns() const { return useDdns_; }
  QComboBox* type() const { return type_; }
  QLineEdit* serverDomain() const { return serverDomain_; }
  QLineEdit* userName() const { return userName_; }
  QLineEdit* password() const { return password_; }

 private:
  tagQX_DDNS_CFG recordFromControls() const;

  // The device's record as last read or saved: the reference of a save,
  // replaced only when the device took the write.
  tagQX_DDNS_CFG ddnsConfig_{};
  tagQX_DDNS_CFG pending_{};  // the record being written
  int shownType_ = -1;        // the service item the read selected
  QCheckBox* useDdns_;
  QComboBox* type_;
  QLineEdit* serverDomain_;
  QLineEdit* userName_;
  QLineEdit* password_;
};
