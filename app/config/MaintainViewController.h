// "Maintenance": the automatic reboot, the factory default (after its
// confirmation) and the doors to the firmware upgrade and configuration file
// windows, each made on first use and shown application-modal above the
// configuration window.
//
// Thread use: GUI thread, except the status hook (any thread) and the two
// request hooks (the device's request queue).
#pragma once

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class ConfigFileWindowController;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimeEdit;
class UpgradeWindowController;

class MaintainViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2061, kWriteCmd = 2062, kFactoryDefaultCmd = 2103;

  explicit MaintainViewController(ConfigureWindowController* window, QWidget* parent = nullptr);
  ~MaintainViewController() override;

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
  void factoryDefaultButtonClicked();
  void firmwareUpgradeButtonClicked();
  void exportOrImportButtonClicked();

  // The factory default record for a device type (the Wi-Fi cameras keep
  // their Wi-Fi settings).
  static tagQX_RESTORE_CFG restoreRecordForType(uint32_t deviceType, bool haveInfo);

  QCheckBox* autoRebootBox() const { return isAutoReboot_; }
  QComboBox* dayBox() const { return dayIndex_; }
  QTimeEdit* timePicker() const { return time_; }
  QPushButton* factoryDefaultButton() const { return factoryDefault_; }
  QPushButton* upgradeButton() const { return btnUpgrade_; }
  QLabel* upgradeLabel() const { return labelUpgrade_; }
  QPushButton* configFileButton() const { return btnConfigFile_; }
  UpgradeWindowController* upgradeWindow() const { return upgradeWC_; }
  ConfigFileWindowController* configFileWindow() const { return configFileWC_; }

 private:
  tagQX_AUTOREBOOT_CFG autoRebootCfg_{};  // as last confirmed by the device
  tagQX_AUTOREBOOT_CFG pending_{};
  tagQX_RESTORE_CFG restoreCfg_{};

  QCheckBox* isAutoReboot_ = nullptr;
  QComboBox* dayIndex_ = nullptr;
  QTimeEdit* time_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* factoryDefault_ = nullptr;
  QPushButton* btnUpgrade_ = nullptr;
  QLabel* labelUpgrade_ = nullptr;
  QPushButton* btnConfigFile_ = nullptr;
  UpgradeWindowController* upgradeWC_ = nullptr;        // child of the page, made on first use
  ConfigFileWindowController* configFileWC_ = nullptr;  // likewise
};
