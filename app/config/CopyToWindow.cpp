/*
 * Lets the user tick the targets of a copy and returns them as indexes. copyToIndex_ holds the
 * truth: clicks write flags there, reloadData builds the rows from them, and copyToIndexs reads
 * them back after the sheet has ended. The caller runs cleanAll, then setType, then opens the
 * sheet. The number of rows is asked from the device source each time, so loops over the flags are
 * bounded by targets() and not by the table.
 */
#include "CopyToWindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ChannelSelectTableCellView.h"

CopyToWindow::CopyToWindow(DeviceSource device, QWidget* parent)
    : QDialog(parent),
      device_(std::move(device)),
      allButton_(new QCheckBox(QStringLiteral("All"), this)),
      copyToTableView_(new QTableWidget(this)),
      okButton_(new QPushButton(QStringLiteral("OK"), this)),
      cancelButton_(new QPushButton(QStringLiteral("Cancel"), this)) {
  setObjectName(QStringLiteral("copyToWindow"));
  setWindowTitle(QStringLiteral("Copy to"));
  setWindowModality(Qt::WindowModal);
  allButton_->setObjectName(QStringLiteral("allButton"));
  copyToTableView_->setObjectName(QStringLiteral("copyToTableView"));
  okButton_->setObjectName(QStringLiteral("okButton"));
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));

  copyToTableView_->setColumnCount(1);
  copyToTableView_->horizontalHeader()->setVisible(false);
  copyToTableView_->horizontalHeader()->setStretchLastSection(true);
  copyToTableView_->verticalHeader()->setVisible(false);
  copyToTableView_->verticalHeader()->setDefaultSectionSize(24);
  copyToTableView_->setSelectionMode(QAbstractItemView::NoSelection);
  copyToTableView_->setShowGrid(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(okButton_);
  auto* column = new QVBoxLayout(this);
  column->addWidget(allButton_);
  column->addWidget(copyToTableView_, 1);
  column->addLayout(buttons);
  resize(260, 360);

  connect(allButton_, &QCheckBox::clicked, this, [this] { allButtonClicked(); });
  connect(okButton_, &QPushButton::clicked, this, [this] { okButtonClicked(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
}

int CopyToWindow::viewRange(int type) {
  switch (type) {
    case Channels: return 32;
    case AlarmInputs: return 64;
    case AlarmOutputs: return 96;
    default: return 0;
  }
}

// Without a device there are no targets. The device's number is held to the type's range: 40
// announced channels give 32 rows, and a negative number gives 0.
int CopyToWindow::count() const {
  const QXDevicePtr device = device_ ? device_() : nullptr;
  if (!device) return 0;
  int n = 0;
  switch (type_) {
    case Channels: n = device->channelCount(); break;
    case AlarmInputs: n = device->deviceInfo().iAlarmInPortNum; break;
    case AlarmOutputs: n = device->deviceInfo().iAlarmOutPortNum; break;
    default: return 0;
  }
  // A device may announce more than the model keeps; rows beyond the
  // bound would be targets no one can see.
  return std::clamp(n, 0, viewRange(type_));
}

// kMaxTargets is also the size of copyToIndex_, so an index below this result stays inside the
// array even if a range in viewRange is raised.
int CopyToWindow::targets() const { return std::min(count(), kMaxTargets); }

QString CopyToWindow::rowLabel(int row) const {
  switch (type_) {
    case Channels: return QString::asprintf("Channel%02ld", long(row + 1));
    case AlarmInputs: return QString::asprintf("Input%ld", long(row + 1));
    default: return QString::asprintf("Output%ld", long(row + 1));
  }
}

void CopyToWindow::cleanAll() {
  copyToIndex_.fill(0);
  allButton_->setChecked(false);
  reloadData();
}

// Leaves the flags alone: flag 2 means the third channel under one type and the third input under
// another, so cleanAll belongs before a change of type.
void CopyToWindow::setType(const int* type) {
  if (!type) return;
  type_ = *type;
  reloadData();
}

void CopyToWindow::reloadData() {
  const int rows = targets();
  copyToTableView_->clearContents();
  copyToTableView_->setRowCount(rows);
  for (int row = 0; row < rows; ++row) {
    auto* cell = new ChannelSelectTableCellView;
    cell->textField()->setText(rowLabel(row));
    cell->checkButton()->setChecked(copyToIndex_[size_t(row)] != 0);
    // clicked is emitted for the user's clicks and not for setChecked, so filling the rows or
    // correcting a box does not come back into triggerCheckBox.
    connect(cell->checkButton(), &QCheckBox::clicked, this, [this, row](bool on) { triggerCheckBox(row, on); });
    copyToTableView_->setCellWidget(row, 0, cell);
  }
}

ChannelSelectTableCellView* CopyToWindow::rowView(int row) const {
  if (row < 0 || row >= copyToTableView_->rowCount()) return nullptr;
  return qobject_cast<ChannelSelectTableCellView*>(copyToTableView_->cellWidget(row, 0));
}

std::vector<int> CopyToWindow::copyToIndexs() const {
  std::vector<int> chosen;
  // Flags at or above the present number of targets are left out, so a target the device no longer
  // has is not returned.
  const int n = targets();
  for (int i = 0; i < n; ++i) {
    if (copyToIndex_[size_t(i)] > 0) chosen.push_back(i);
  }
  return chosen;
}

void CopyToWindow::allButtonClicked() {
  // The box has already switched when clicked arrives, so this is the new state. It also
  // overwrites flags the user had set row by row.
  const int on = allButton_->isChecked() ? 1 : 0;
  const int n = targets();
  for (int i = 0; i < n; ++i) copyToIndex_[size_t(i)] = on;
  reloadData();
}

void CopyToWindow::triggerCheckBox(int row, bool on) {
  // The row number was fixed when the row was built, and the device may report fewer targets by
  // now; such a click changes no flag.
  if (row >= 0 && row < targets()) copyToIndex_[size_t(row)] = on ? 1 : 0;
  if (ChannelSelectTableCellView* cell = rowView(row)) cell->checkButton()->setChecked(on);
  updateAllButton();
}

// On when every target's flag is on, also when there is no target.
void CopyToWindow::updateAllButton() {
  const int n = targets();
  bool all = true;
  // With 3 targets and flags 1, 1, 0 the box goes off; ticking the third turns it on.
  for (int i = 0; i < n; ++i) all = all && copyToIndex_[size_t(i)] != 0;
  allButton_->setChecked(all);
}

void CopyToWindow::okButtonClicked() { done(kResultOK); }

void CopyToWindow::cancelButtonClicked() { done(kResultCancel); }

void CopyToWindow::showEvent(QShowEvent* event) {
  // The device's number of targets may have changed since setType, so the rows are built again
  // just before they are seen; the flags carry the ticks over.
  reloadData();
  QDialog::showEvent(event);
}
