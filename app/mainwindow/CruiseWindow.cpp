/*
 * Edits a working copy of one cruise record, which setCruise fills and okBtnClicked hands to the
 * delegate. The table holds no data of its own: its model asks cellText, which reads the record,
 * so each change to the record is followed by a reload. A key position goes out to the key
 * position editor with the preset list and comes back through keyPosSetWindowKeyPosCfg. The name
 * lives in its text field and enters the record only on OK, so Cancel leaves the delegate
 * uncalled.
 */
#include "CruiseWindow.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <cstring>

#include "PresetWindow.h"
#include "PtzNameText.h"
#include "TextTableModel.h"

CruiseWindow::CruiseWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("cruiseWindow"));
  setWindowTitle(QStringLiteral("Cruise"));
  // A zeroed record would show preset 1 in every row, because preset id 0 counts as set.
  for (int k = 0; k < PtzKeyPos::kCount; ++k) PtzKeyPos::clear(cruise_, k);
  idTextField_ = new QLineEdit(this);
  idTextField_->setObjectName(QStringLiteral("idTextField"));
  idTextField_->setReadOnly(true);
  nameTextField_ = new QLineEdit(this);
  nameTextField_->setObjectName(QStringLiteral("nameTextField"));
  attachPtzNameFilter(nameTextField_);
  alertMessage_ = new QLabel(kEmptyNameAlert, this);
  alertMessage_->setObjectName(QStringLiteral("alertMessage"));
  alertMessage_->setStyleSheet(QStringLiteral("color: #c00000"));
  alertMessage_->hide();

  // The column order here must match the cases in cellText.
  model_ = new TextTableModel({QStringLiteral("KeyPos"), QStringLiteral("PresetId"), QStringLiteral("DwellTime"),
                               QStringLiteral("Speed")},
                              [] { return PtzKeyPos::kCount; },
                              [this](int row, int column) { return cellText(row, column); }, this);
  tableView_ = new QTableView(this);
  tableView_->setObjectName(QStringLiteral("tableView"));
  tableView_->setModel(model_);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView_->verticalHeader()->hide();
  tableView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  tableView_->verticalHeader()->setDefaultSectionSize(20);
  connect(tableView_, &QTableView::doubleClicked, this, [this] { setKeyPosBtnClicked(); });

  keyPosSetWindow_ = new KeyPosSetWindow(this);
  // A child widget would otherwise be embedded in this dialog; the flag makes it a window of its
  // own.
  keyPosSetWindow_->setWindowFlag(Qt::Dialog);
  keyPosSetWindow_->setKeyPosSetdelegate(this);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Id:"), idTextField_);
  form->addRow(QStringLiteral("Name:"), nameTextField_);
  auto* edits = new QHBoxLayout;
  // The object name given here is the key by which button() finds the button later.
  auto addButton = [this](QBoxLayout* row, const char* name, const QString& title, void (CruiseWindow::*slot)()) {
    auto* b = new QPushButton(title, this);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, slot);
    row->addWidget(b);
  };
  addButton(edits, "setKeyPosButton", QStringLiteral("Set"), &CruiseWindow::setKeyPosBtnClicked);
  addButton(edits, "clearKeyPosButton", QStringLiteral("Clear"), &CruiseWindow::clearKeyPosBtnClicked);
  addButton(edits, "clearAllButton", QStringLiteral("Clear All"), &CruiseWindow::clearAllBtnClicked);
  edits->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(alertMessage_, 1);
  addButton(buttons, "cancelButton", QStringLiteral("Cancel"), &CruiseWindow::cancelBtnClicked);
  addButton(buttons, "okButton", QStringLiteral("OK"), &CruiseWindow::okBtnClicked);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(tableView_, 1);
  layout->addLayout(edits);
  layout->addLayout(buttons);
  resize(380, 480);
}

// Looks at direct children only, so buttons inside the key position editor, itself a child of this
// dialog, are not matched. Null when no button has the name.
QPushButton* CruiseWindow::button(const char* name) const {
  return findChild<QPushButton*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

// Positions and presets are stored from 0 and shown from 1: row 0 with preset id 4 reads "1" and
// "5". A negative preset id marks an unset position, whose other cells stay blank whatever its
// time and speed hold.
QString CruiseWindow::cellText(int row, int column) const {
  if (row < 0 || row >= PtzKeyPos::kCount) return QString();
  if (column == 0) return QString::number(row + 1);
  if (cruise_.iPresetId[row] < 0) return QString();
  switch (column) {
    case 1:
      return QString::number(cruise_.iPresetId[row] + 1);
    case 2:
      return QString::number(cruise_.iTime[row]);
    case 3:
      return QString::number(cruise_.iSpeed[row]);
    default:
      return QString();
  }
}

int CruiseWindow::selectedRow() const {
  const QModelIndexList rows = tableView_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// The row is noted before the model reloads and selected again after, so Set and Clear can be used
// repeatedly on the same position.
void CruiseWindow::reload() {
  const int row = selectedRow();
  model_->reload();
  if (row >= 0) tableView_->selectRow(row);
}

// Replaces the whole record, dropping unsaved edits, and hides an alert left from an earlier OK.
// It reloads the model directly, so the former row is not selected again.
bool CruiseWindow::setCruise(const tagQX_PTZ_CRUISE& cruise) {
  alertMessage_->hide();
  cruise_ = cruise;
  idTextField_->setText(QString::number(cruise.iPatrolId + 1));
  nameTextField_->setText(PtzNameText::fromField(cruise.name, sizeof cruise.name));
  keyPosSetWindow_->setKeyPosSetdelegate(this);
  model_->reload();
  return true;
}

// Only stored: the key position editor receives the list when setKeyPosBtnClicked next opens it.
bool CruiseWindow::setPreset(const PtzPresetList& presets) {
  preset_ = presets;
  return true;
}

void CruiseWindow::setKeyPosBtnClicked() {
  // With no row selected this is -1 and nothing opens.
  const int row = selectedRow();
  if (row < 0 || row >= PtzKeyPos::kCount) return;
  keyPosSetWindow_->setKeyPos(cruise_, preset_, row);
  keyPosSetWindow_->show();
  keyPosSetWindow_->raise();
  keyPosSetWindow_->activateWindow();
}

void CruiseWindow::clearKeyPosBtnClicked() {
  const int row = selectedRow();
  if (row < 0 || row >= PtzKeyPos::kCount) return;
  PtzKeyPos::clear(cruise_, row);
  reload();
}

void CruiseWindow::clearAllBtnClicked() {
  for (int k = 0; k < PtzKeyPos::kCount; ++k) PtzKeyPos::clear(cruise_, k);
  // Zeroes the whole field, so no bytes of the old name remain. With the name gone, OK shows the
  // alert until a new one is typed.
  std::memset(cruise_.name, 0, sizeof cruise_.name);
  nameTextField_->clear();
  reload();
}

// Takes over only the three values of the given position; the rest of the returned record is
// ignored, so the name and other positions here stay as they are.
void CruiseWindow::keyPosSetWindowKeyPosCfg(KeyPosSetWindow*, tagQX_PTZ_CRUISE cruise, int index) {
  if (index < 0 || index >= PtzKeyPos::kCount) return;
  cruise_.iPresetId[index] = cruise.iPresetId[index];
  cruise_.iTime[index] = cruise.iTime[index];
  cruise_.iSpeed[index] = cruise.iSpeed[index];
  reload();
}

void CruiseWindow::okBtnClicked() {
  // An empty name keeps the dialog open with the record untouched and the delegate uncalled.
  if (nameTextField_->text().isEmpty()) {
    alertMessage_->show();
    return;
  }
  PtzNameText::toField(nameTextField_->text(), cruise_.name, sizeof cruise_.name);
  // Worked out afresh on each OK: the cruise is valid when at least one position has a preset, so
  // one with all positions cleared goes out with 0.
  cruise_.iValid = 0;
  for (int k = 0; k < PtzKeyPos::kCount; ++k) {
    if (cruise_.iPresetId[k] >= 0) cruise_.iValid = 1;
  }
  // The delegate gets the record before close() runs, hence before windowWillClose is emitted.
  if (cruiseDelegate_) cruiseDelegate_->cruiseWindowCruise(this, cruise_);
  close();
}

// OK and Cancel both end in close(), so listeners hear of either here, while the window still
// exists.
void CruiseWindow::closeEvent(QCloseEvent* event) {
  emit windowWillClose(this);
  QDialog::closeEvent(event);
}
