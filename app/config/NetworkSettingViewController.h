// The "Network Setting" page: the device's LAN settings (fixed or DHCP
// address, fixed or automatic name servers, the four numbers of each
// address) on the "  LAN  " tab; the "PPPOE" and "   3G   " tabs drive
// nothing. Read 2037, written with 2038; selecting the LAN tab reads again.
//
// Thread use: GUI thread, except the hooks the base names.
#pragma once

#include <array>

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QComboBox;
class QLineEdit;
class QTabWidget;

class NetworkSettingViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  explicit NetworkSettingViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  static constexpr int kReadCmd = 2037, kWriteCmd = 2038;
  // The five addresses in the order of their fields.
  enum Address { Ip, Mask, Gateway, Dns1, Dns2, AddressCount };

  void viewDidAppear_10_9() override;
  int remoteConfigStatusWithCmd(int cmd, int index) override;
  void willRemoteReadWithCmd(int cmd, int index) override;
  bool remoteReadWithCmd(int cmd, int index) override;
  void didRemoteReadWithCmd(int cmd, int index) override;
  bool needRemoteWriteWithCmd(int cmd, int index) override;
  void willRemoteWriteWithCmd(int cmd, int index) override;
  bool remoteWriteWithCmd(int cmd, int index) override;
  void didRemoteWriteWithCmd(int cmd, int index) override;
  // All 22 LAN controls together.
  void setEnableView(bool enabled) override;
  // The mode rules: a fixed address forces fixed name servers; DHCP leaves
  // only Save, the two lists and, with fixed name servers, their fields.
  void setEnableLanView();

  void lanSaveButtonClicked();
  void dhcpOrAutoDnsChanged();

  QTabWidget* tabView() const { return tabView_; }
  QComboBox* dhcp() const { return dhcp_; }
  QComboBox* autoDns() const { return autoDns_; }
  QLineEdit* part(Address a, int i) const { return parts_[size_t(a)][size_t(i)]; }

 private:
  void tabSelected(int index);
  bool fieldsValid() const;
  tagQX_LOCAL_CFG recordFromControls() const;

  // The device's record as last read or saved: the reference of a save.
  tagQX_LOCAL_CFG localNetwork_{};
  tagQX_LOCAL_CFG pending_{};
  int shownDhcp_ = -1, shownAutoDns_ = -1;
  QTabWidget* tabView_;
  QComboBox* dhcp_;
  QComboBox* autoDns_;
  std::array<std::array<QLineEdit*, 4>, AddressCount> parts_{};
};
