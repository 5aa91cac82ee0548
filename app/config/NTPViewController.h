// The "NTP" page: how the device sets its clock from a time server, and a
// button that makes it synchronise at once. Read 2043; 2044 (30 s) serves
// both the save and the synchronisation, which sends the last read or
// saved values with interval 0.
//
// Thread use: GUI thread, except the hooks the base names.
#pragma once

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class NTPViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  explicit NTPViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  static constexpr int kReadCmd = 2043, kWriteCmd = 2044, kWriteSeconds = 30;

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
  void correctingTimeButtonClicked();

  QComboBox* serverName() const { return serverName_; }
  QCheckBox* automatically() const { return automatically_; }
  QLineEdit* port() const { return port_; }
  QLineEdit* interval() const { return interval_; }
  QPushButton* correctingTime() const { return correctingTime_; }

 private:
  // The device's record as last read or saved: the reference of a save and
  // what a synchronisation sends.
  tagQX_NTPPARA ntpConfig_{};
  tagQX_NTPPARA pending_{};
  bool isSynchronize_ = false;
  QComboBox* serverName_;
  QCheckBox* automatically_;
  QLineEdit* port_;
  QLineEdit* interval_;
  QPushButton* correctingTime_;
};
