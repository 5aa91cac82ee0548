// "System Information": the device's identity and version texts, read each
// time the page is shown. The page never writes.
//
// Thread use: GUI thread, except the status hook (any thread) and the read
// hook (the device's request queue).
#pragma once

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QLineEdit;

class SystemInfoViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2023;

  explicit SystemInfoViewController(ConfigureWindowController* window, QWidget* parent = nullptr);
  ~SystemInfoViewController() override;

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

  // The seven shown fields, in the record's order without the serial number.
  QLineEdit* deviceName() const { return deviceName_; }
  QLineEdit* firmwareVer() const { return firmwareVer_; }
  QString shownText(int field) const;

 private:
  void showRecord();

  tagQX_VERSION_INFO versionInfo_{};
  QLineEdit* deviceName_ = nullptr;
  QLineEdit* deviceType_ = nullptr;
  QLineEdit* buildNumber_ = nullptr;
  QLineEdit* hardwareVer_ = nullptr;
  QLineEdit* configVer_ = nullptr;
  QLineEdit* firmwareVer_ = nullptr;
  QLineEdit* detail_ = nullptr;
};
