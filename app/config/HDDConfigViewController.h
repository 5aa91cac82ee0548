// The storage page, titled "HDD" on recorders and "SD Card" on cameras:
// the device's disks (number, formatted, mounted, capacity, free space) and
// their initialisation, on a recorder of the ticked disks, on a camera of
// all its storage. Read 2060; initialise 2059 (50 s), only after "OK".
//
// Thread use: GUI thread, except the hooks the base names.
#pragma once

#include <QMessageBox>
#include <QPointer>

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QStandardItemModel;
class QTableView;

class HDDConfigViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  explicit HDDConfigViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  static constexpr int kReadCmd = 2060, kInitCmd = 2059, kInitSeconds = 50;
  enum Column { Label, Format, Mount, Capacity, FreeSpace, ColumnCount };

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

  void initButtonClicked();

  QTableView* tableView() const { return tableView_; }
  QStandardItemModel* model() const { return model_; }
  QPushButton* initButton() const { return saveButton(); }
  // The camera layout: four columns, no "Label".
  bool hasLabelColumn() const { return hasLabelColumn_; }
  // The open confirmation, or null.
  QMessageBox* confirmation() const { return confirmation_; }
  const tagQX_HDD_CFG& hddInfo() const { return hddInfo_; }
  const tagQX_HDD_INIT_CFG& hddInitCfg() const { return hddInitCfg_; }

 private:
  void layoutColumns(bool recorder);
  void reloadTable();

  tagQX_HDD_CFG hddInfo_{};
  tagQX_HDD_INIT_CFG hddInitCfg_{};
  bool hasLabelColumn_ = true;
  bool keepAlertOnRead_ = false;  // the re-read after a successful initialisation
  QTableView* tableView_;
  QStandardItemModel* model_;
  QPointer<QMessageBox> confirmation_;  // deletes itself after answering
};
