// "Log Search": fetches the device's log into "log.log" under the cache
// folder (2098, through the write path, 30 s), turns its records into rows,
// deletes the file, and lists the rows that pass a search by type text and
// an inclusive time span.
//
// Thread use: GUI thread, except the status hook (any thread) and the write
// hook (the device's request queue).
#pragma once

#include <vector>

#include "DeviceLogReader.h"
#include "RemoteConfigItemViewController.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

class LogSearchViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  static constexpr int kFetchCmd = 2098;

  explicit LogSearchViewController(ConfigureWindowController* window, QWidget* parent = nullptr);
  ~LogSearchViewController() override;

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

  void allTimeButtonClicked();
  void startLogSearch();

  const std::vector<DeviceLogRow>& allLogs() const { return allLogs_; }
  const std::vector<DeviceLogRow>& showLogs() const { return showLogs_; }
  QTableView* tableView() const { return tableView_; }
  QComboBox* typeBox() const { return typeComBox_; }
  QComboBox* userBox() const { return userComBox_; }
  QDateTimeEdit* startDate() const { return startDate_; }
  QDateTimeEdit* endDate() const { return endDate_; }
  QCheckBox* allTimeBox() const { return allTimeButton_; }
  QPushButton* searchButton() const { return searchButton_; }
  bool isGetting() const { return isGetting_; }

 private:
  void reloadTable();

  std::vector<DeviceLogRow> allLogs_, showLogs_;
  QDateTime logStartTime_, logEndTime_;
  bool isGetting_ = false;

  QTableView* tableView_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  QComboBox* userComBox_ = nullptr;
  QComboBox* typeComBox_ = nullptr;
  QDateTimeEdit* startDate_ = nullptr;
  QDateTimeEdit* endDate_ = nullptr;
  QCheckBox* allTimeButton_ = nullptr;
  QPushButton* searchButton_ = nullptr;
};
