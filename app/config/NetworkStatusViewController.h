// The "Network Status" page: shows the device's LAN address, mask,
// gateway, MAC address and name servers (read 2037 on every showing); it
// writes nothing.
//
// Thread use: GUI thread, except the hooks the base names.
#pragma once

#include <array>

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QLineEdit;

class NetworkStatusViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  explicit NetworkStatusViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  static constexpr int kReadCmd = 2037;
  enum Field { Ip, Mask, Gateway, Mac, Dns1, Dns2, FieldCount };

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

  QLineEdit* field(Field f) const { return fields_[size_t(f)]; }

 private:
  tagQX_LOCAL_CFG localNetwork_{};
  std::array<QLineEdit*, FieldCount> fields_{};
};
