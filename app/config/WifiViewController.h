// The "Wi-Fi" page of cameras with Wi-Fi: the network name and key the
// camera joins with, the access points it reports (strongest first), a
// fresh scan, and a test of name and key before they are saved. Read 2073,
// save 2074, test 2133 (30 s), scan 2135 (its own context).
//
// The key stands in a masked field and is shown in clear only in the popup
// while the view button is held; it never reaches a log.
//
// Thread use: GUI thread, except the hooks the base names.
#pragma once

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QFrame;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTableView;

class WifiViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  explicit WifiViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  static constexpr int kReadCmd = 2073, kWriteCmd = 2074, kTestCmd = 2133, kScanCmd = 2135;
  static constexpr int kTestSeconds = 30;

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

  void startScanAp();
  void testButtonClicked();
  void saveButtonClicked();
  void tableViewDoubleActionRow(int row);
  // Rebuilds the shown list from the device's; false when it has none.
  bool refreshUdidList();

  QLineEdit* textFieldSSID() const { return textFieldSSID_; }
  QLineEdit* textFieldPassword() const { return textFieldPassword_; }
  QPushButton* scanButton() const { return scanButton_; }
  QPushButton* testButton() const { return testButton_; }
  QPushButton* viewPasswordButton() const { return viewPasswordButton_; }
  QTableView* tableView() const { return tableView_; }
  QFrame* popover() const { return popover_; }
  const tagQX_SCAN_AP& scanAp() const { return *scanAp_; }

 private:
  void reloadTable();
  void viewPassword(bool pressed);
  bool recordFromControls(tagQX_WIFI_CFG& out);

  // The device's record as last read or saved: the reference of a save.
  std::unique_ptr<tagQX_WIFI_CFG> wifiCfg_;
  std::unique_ptr<tagQX_WIFI_CFG> pending_;     // the record a save writes
  std::unique_ptr<tagQX_WIFI_CFG> cfgForTest_;  // the record a test sends
  std::unique_ptr<tagQX_SCAN_AP> scanAp_;
  bool isScaning_ = false;
  QLineEdit* textFieldSSID_;
  QLineEdit* textFieldPassword_;
  QPushButton* scanButton_;
  QPushButton* testButton_;
  QPushButton* viewPasswordButton_;
  QTableView* tableView_;
  QStandardItemModel* model_;
  QFrame* popover_;
  QLabel* textFieldPopover_;
};
