/*
 * Lists a device's disks in a table and erases either the ticked ones or all of them. A read fills
 * hddInfo_ and rebuilds the rows. The button turns the rows into hddInitCfg_, asks for
 * confirmation, and only then starts the write, which is followed by a fresh read on success.
 * hasLabelColumn_ selects between the two modes: with the column, the ticks count; without it,
 * every disk is meant.
 */
#include "HDDConfigViewController.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <vector>

#include "ConfigAlertSheet.h"
#include "ConfigPageLayout.h"
#include "HddDiskRules.h"

HDDConfigViewController::HDDConfigViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  model_ = new QStandardItemModel(0, ColumnCount, this);
  model_->setHorizontalHeaderLabels({QStringLiteral("Label"), QStringLiteral("Format"), QStringLiteral("Mount"),
                                     QStringLiteral("Capacity"), QStringLiteral("Free Space")});
  tableView_ = new QTableView(this);
  tableView_->setModel(model_);
  // Stops text editing only; the check boxes in the Label column can still be toggled.
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView_->setSelectionMode(QAbstractItemView::NoSelection);
  tableView_->verticalHeader()->hide();
  tableView_->setMinimumSize(480, 220);
  auto* init = new QPushButton(tr("Initialize"), this);
  auto* alert = new QLabel(this);
  setSaveButton(init);
  setAlertMessage(alert);
  auto* form = new QVBoxLayout;
  form->addWidget(tableView_);
  configpage::finishLayout(this, form, init, alert);
  connect(init, &QPushButton::clicked, this, &HDDConfigViewController::initButtonClicked);
  setEnableView(false);
}

// Acts only when the layout changes, so widths the user has dragged survive further visits. For a
// 480 pixel viewport, four columns get 118 each and five get 93.
void HDDConfigViewController::layoutColumns(bool recorder) {
  const int width = tableView_->viewport()->width();
  if (!recorder && hasLabelColumn_) {
    tableView_->setColumnHidden(Label, true);
    hasLabelColumn_ = false;
    for (int c = Format; c < ColumnCount; ++c) tableView_->setColumnWidth(c, int(width * 0.25) - 2);
  } else if (recorder && !hasLabelColumn_) {
    tableView_->setColumnHidden(Label, false);
    hasLabelColumn_ = true;
    for (int c = Label; c < ColumnCount; ++c) tableView_->setColumnWidth(c, width / 5 - 3);
  }
}

void HDDConfigViewController::viewDidAppear_10_9() {
  const QXDevicePtr d = device();
  if (isSaving() || !d) return;
  const uint32_t type = uint32_t(d->deviceInfo().eType);
  // Types 1, 3 and 5 get the Label column with its check boxes; every other type gets the camera
  // layout.
  layoutColumns(type == 1 || type == 3 || type == 5);
  remoteReadWithWaitTimeout(6, kReadCmd, 0);
}

// Reading and initialising share this one status.
int HDDConfigViewController::remoteConfigStatusWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d ? d->hddCfgStatus() : 0;
}

// keepAlertOnRead_ works once: it lets the success message of an initialisation survive the read
// that follows, and the next read clears the alert again.
void HDDConfigViewController::willRemoteReadWithCmd(int, int) {
  setEnableView(false);
  if (!keepAlertOnRead_) hideAlertMessage();
  keepAlertOnRead_ = false;
}

bool HDDConfigViewController::remoteReadWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteGetHDDCfgParam();
}

void HDDConfigViewController::didRemoteReadWithCmd(int, int) {
  // While an initialisation runs, an answer would rebuild the table and enable the button again.
  if (isSaving() || isReadCanceled()) return;
  const QXDevicePtr d = device();
  const auto cfg = d ? d->hddCfgParam() : nullptr;
  if (d && d->hddCfgStatus() == QXRemoteConfigStatusReadSuccess && cfg) {
    // The device's count is held to the 64 entries the record has.
    hddInfo_ = hdddisks::normalised(*cfg);
    reloadTable();
    setEnableView(true);
    // Must follow setEnableView(true), which would otherwise turn the button back on with no disk
    // to initialise.
    if (hddInfo_.iTotal <= 0) saveButton()->setEnabled(false);
    return;
  }
  // After a failure the table is emptied, and the controls stay disabled as
  // willRemoteReadWithCmd() left them.
  hddInfo_ = tagQX_HDD_CFG{};
  reloadTable();
}

// Row i stands for hdd[i], and initButtonClicked() relies on this when it passes the ticks by row
// number. Rebuilding clears all ticks.
void HDDConfigViewController::reloadTable() {
  model_->removeRows(0, model_->rowCount());
  for (int32_t i = 0; i < hddInfo_.iTotal; ++i) {
    const tagQX_HDD& disk = hddInfo_.hdd[i];
    auto* label = new QStandardItem(hdddisks::labelText(disk));
    label->setCheckable(true);
    label->setCheckState(Qt::Unchecked);
    model_->appendRow({label, new QStandardItem(hdddisks::yesNo(disk.bFormat)),
                       new QStandardItem(hdddisks::yesNo(disk.bMount)), new QStandardItem(hdddisks::capacityText(disk)),
                       new QStandardItem(hdddisks::freeSpaceText(disk))});
  }
}

void HDDConfigViewController::initButtonClicked() {
  tagQX_HDD_INIT_CFG r{};
  // The Label column is hidden in this mode, so its check boxes cannot be used and are not
  // consulted.
  if (!hasLabelColumn_) {
    r = hdddisks::initRecordForAll(hddInfo_);
  } else {
    // The choice is the model's, so rows never scrolled into view count too.
    std::vector<bool> chosen(size_t(model_->rowCount()));
    for (int row = 0; row < model_->rowCount(); ++row)
      chosen[size_t(row)] = model_->item(row, Label)->checkState() == Qt::Checked;
    r = hdddisks::initRecordForRows(hddInfo_, chosen);
  }
  // An empty record stops here, before any question is asked.
  if (r.iTotal == 0) {
    showAlertMessage(QStringLiteral("Please select at least one disk."));
    return;
  }
  hddInitCfg_ = r;
  // One confirmation at a time. The QPointer also turns null if the box is destroyed without an
  // answer.
  if (confirmation_) return;
  const QString question =
      hasLabelColumn_ ? QStringLiteral("Device will delete all the recording files in the selected disks. Continue?")
                      : QStringLiteral("Camera will delete all the recording files and reboot. Continue?");
  // Nothing is sent unless the user answers "OK".
  confirmation_ = showAlertSheet(window(), question, [this](int result) {
    confirmation_ = nullptr;
    if (result != kAlertFirstButton) return;
    showAlertMessage(QStringLiteral("Initing ..."));
    remoteWriteWithWaitTimeout(kInitSeconds, kInitCmd, 0);
  });
}

// There is no reference to compare with: initialising the same disks again is a valid request.
bool HDDConfigViewController::needRemoteWriteWithCmd(int, int) { return true; }

void HDDConfigViewController::willRemoteWriteWithCmd(int, int) {
  // While this is set, viewDidAppear_10_9() starts no read and read answers are ignored.
  setIsSaving(true);
  setEnableView(false);
}

bool HDDConfigViewController::remoteWriteWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteInitHdd(&hddInitCfg_);
}

void HDDConfigViewController::didRemoteWriteWithCmd(int, int) {
  const QXDevicePtr d = device();
  const int status = d ? d->hddCfgStatus() : 0;
  // Cleared before the read below, whose answer didRemoteReadWithCmd() would otherwise drop. After
  // a failure the table is not rebuilt, so the ticks remain for another try.
  setIsSaving(false);
  setEnableView(true);
  if (status != QXRemoteConfigStatusWriteSuccess) {
    showAlertMessage(QStringLiteral("Initialization is failed."));
    return;
  }
  showAlertMessage(QStringLiteral("Initialization is successful."));
  // Set before the read is requested, because willRemoteReadWithCmd() consumes it.
  keepAlertOnRead_ = true;
  remoteReadWithWaitTimeout(6, kReadCmd, 0);
}

void HDDConfigViewController::setEnableView(bool enabled) {
  tableView_->setEnabled(enabled);
  saveButton()->setEnabled(enabled);
}
