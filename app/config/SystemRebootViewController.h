// "Reboot": shown only after the configuration window's own confirmation,
// it reboots the device each time it is shown while no reboot of its own
// is on its way, and tells the model, which closes the device.
//
// Thread use: GUI thread, except the status hook (any thread) and the write
// hook (the device's request queue).
#pragma once

#include "RemoteConfigItemViewController.h"

class SystemRebootViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  static constexpr int kRebootCmd = 2101;

  explicit SystemRebootViewController(ConfigureWindowController* window, QWidget* parent = nullptr);
  ~SystemRebootViewController() override;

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
};
