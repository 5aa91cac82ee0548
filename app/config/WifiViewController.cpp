/*
 * Edits the device's Wi-Fi name and key, offers scanned networks to pick from and can test the
 * settings before they are saved. Reading, scanning, saving and testing share the base's request
 * hooks and are told apart by the command number. wifiCfg_ is the reference from the last read or
 * successful save, while a save and a test each send a record of their own. Those records are
 * filled from the controls in needRemoteWriteWithCmd, which must run before remoteWriteWithCmd
 * hands them to the device.
 */
#include "WifiViewController.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <cstring>

#include "ConfigFieldText.h"
#include "ConfigPageLayout.h"
#include "WifiAccessPoints.h"

// The images live in this static library; the resource must be registered
// by name from outside any namespace.
static void initConfigImages() { Q_INIT_RESOURCE(ConfigImages); }

using configtext::Encoding;

WifiViewController::WifiViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent),
      wifiCfg_(std::make_unique<tagQX_WIFI_CFG>()),
      pending_(std::make_unique<tagQX_WIFI_CFG>()),
      cfgForTest_(std::make_unique<tagQX_WIFI_CFG>()),
      scanAp_(std::make_unique<tagQX_SCAN_AP>()) {
  initConfigImages();
  textFieldSSID_ = new QLineEdit(this);
  textFieldPassword_ = new QLineEdit(this);
  textFieldPassword_->setEchoMode(QLineEdit::Password);
  configpage::limitBytes(textFieldSSID_, 127, Encoding::Gb18030);
  configpage::limitBytes(textFieldPassword_, 127, Encoding::Gb18030);
  viewPasswordButton_ = new QPushButton(tr("View"), this);
  scanButton_ = new QPushButton(tr("Scan"), this);
  testButton_ = new QPushButton(tr("Test"), this);
  auto* save = new QPushButton(tr("Save"), this);
  auto* alert = new QLabel(this);
  setSaveButton(save);
  setAlertMessage(alert);

  model_ = new QStandardItemModel(0, 3, this);
  model_->setHorizontalHeaderLabels({QStringLiteral("Index"), QStringLiteral("SSID"), QStringLiteral("Signal")});
  tableView_ = new QTableView(this);
  tableView_->setModel(model_);
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->verticalHeader()->hide();
  tableView_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  tableView_->setMinimumHeight(160);

  // The key in clear, only while the button is held.
  popover_ = new QFrame(this, Qt::ToolTip);
  popover_->setFrameShape(QFrame::Box);
  textFieldPopover_ = new QLabel(popover_);
  (new QHBoxLayout(popover_))->addWidget(textFieldPopover_);

  auto* keyRow = new QHBoxLayout;
  keyRow->addWidget(textFieldPassword_, 1);
  keyRow->addWidget(viewPasswordButton_);
  auto* form = new QFormLayout;
  form->addRow(tr("SSID:"), textFieldSSID_);
  form->addRow(tr("Password:"), keyRow);
  form->addRow(tableView_);
  configpage::finishLayout(this, form, save, alert, {scanButton_, testButton_});

  connect(save, &QPushButton::clicked, this, &WifiViewController::saveButtonClicked);
  connect(scanButton_, &QPushButton::clicked, this, &WifiViewController::startScanAp);
  connect(testButton_, &QPushButton::clicked, this, &WifiViewController::testButtonClicked);
  connect(viewPasswordButton_, &QPushButton::pressed, this, [this] { viewPassword(true); });
  connect(viewPasswordButton_, &QPushButton::released, this, [this] { viewPassword(false); });
  connect(tableView_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { tableViewDoubleActionRow(index.row()); });
  // The page stays disabled until a configuration read succeeds.
  setEnableView(false);
}

void WifiViewController::viewDidAppear_10_9() {
  if (isSaving()) return;
  const QXDevicePtr d = device();
  testButton_->setVisible(d && d->canWifiTest());
  // Both go through the same read path, so a scan under way is cancelled before the configuration
  // is requested; one already cancelled is not pulsed again.
  if (isScaning_ && !isReadCanceled()) pulseReadCancel();
  remoteReadWithWaitTimeout(6, kReadCmd, 0);
}

int WifiViewController::remoteConfigStatusWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return 0;
  // Reading, saving and testing share one status on the device, so a test's outcome is found here
  // too.
  if (cmd == kReadCmd || cmd == kWriteCmd || cmd == kTestCmd) return d->wifiCfgStatus();
  if (cmd == kScanCmd) return d->scanApStatus();
  return 0;
}

void WifiViewController::willRemoteReadWithCmd(int cmd, int) {
  if (cmd == kReadCmd) {
    setEnableView(false);
    hideAlertMessage();
  } else if (cmd == kScanCmd) {
    scanButton_->setEnabled(false);
  }
  *scanAp_ = tagQX_SCAN_AP{};
  // The list was just emptied for either command, so the table does not show old networks while
  // the request runs.
  reloadTable();
}

bool WifiViewController::remoteReadWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return false;
  if (cmd == kReadCmd) return d->remoteGetWifiCfg();
  if (cmd == kScanCmd) return d->remoteGetScanAp();
  return false;
}

void WifiViewController::didRemoteReadWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (cmd == kScanCmd) {
    // Lowered before the early return, or a cancelled scan would still count as running in
    // viewDidAppear_10_9.
    isScaning_ = false;
    // Save's state stands for the whole page: while that is disabled, Scan stays off too, and
    // setEnableView(true) brings both back.
    if (isReadCanceled() || !saveButton()->isEnabled()) return;
    scanButton_->setEnabled(true);
    if (!(d && d->scanApStatus() == QXRemoteConfigStatusReadSuccess && refreshUdidList())) *scanAp_ = tagQX_SCAN_AP{};
    reloadTable();
    return;
  }
  if (cmd != kReadCmd || readCompletionIgnored()) return;
  const auto cfg = d ? d->wifiCfg() : nullptr;
  // Includes the null test on cfg, which is dereferenced only when this holds. Otherwise the
  // record is zeroed, the fields become empty and the page is not enabled.
  const bool ok = d && d->wifiCfgStatus() == QXRemoteConfigStatusReadSuccess && cfg;
  *wifiCfg_ = ok ? *cfg : tagQX_WIFI_CFG{};
  if (ok) setEnableView(true);
  textFieldSSID_->setText(configtext::fieldText(wifiCfg_->essid, Encoding::Gb18030));
  textFieldPassword_->setText(configtext::fieldText(wifiCfg_->key, Encoding::Gb18030));
  // The size only decides whether to refresh; the entries shown come from the device's scanAp()
  // list.
  if (wifiCfg_->udidList.size > 0) {
    refreshUdidList();
    reloadTable();
  }
}

bool WifiViewController::recordFromControls(tagQX_WIFI_CFG& out) {
  // Refused before out is touched, so the target record keeps its earlier content.
  if (!wifiaccesspoints::keyLengthAccepted(textFieldPassword_->text())) {
    showAlertMessage(QStringLiteral("The password should be at least 8 charaters, please try agian."));
    return false;
  }
  // Copying the reference first preserves the settings that have no control on this page.
  out = *wifiCfg_;
  configtext::setFieldText(out.essid, textFieldSSID_->text(), Encoding::Gb18030);
  configtext::setFieldText(out.key, textFieldPassword_->text(), Encoding::Gb18030);
  return true;
}

bool WifiViewController::needRemoteWriteWithCmd(int cmd, int) {
  // A test is sent even when nothing was edited, whereas a save needs a difference from the
  // reference.
  if (cmd == kTestCmd) {
    if (!recordFromControls(*cfgForTest_)) return false;
    showAlertMessage(QStringLiteral("Wi-Fi testing..."));
    return true;
  }
  if (cmd != kWriteCmd || !recordFromControls(*pending_)) return false;
  // pending_ began as a copy of wifiCfg_, so a difference comes from the name or key field.
  return std::memcmp(pending_.get(), wifiCfg_.get(), sizeof(tagQX_WIFI_CFG)) != 0;
}

void WifiViewController::willRemoteWriteWithCmd(int, int) {
  // Set for a test as well, so viewDidAppear_10_9 starts no read during either write.
  setIsSaving(true);
  setEnableView(false);
}

bool WifiViewController::remoteWriteWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return false;
  if (cmd == kWriteCmd) return d->remoteWriteWifiCfg(pending_.get());
  if (cmd == kTestCmd) return d->remoteWifiTest(cfgForTest_.get());
  return false;
}

void WifiViewController::didRemoteWriteWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  const int status = d ? d->wifiCfgStatus() : 0;
  const bool ok = status == QXRemoteConfigStatusWriteSuccess;
  // A test leaves wifiCfg_ alone, so edits still count as unsaved and a later Save sends them.
  if (cmd == kTestCmd) {
    setIsSaving(false);
    setEnableView(true);
    showAlertMessage(ok ? QStringLiteral("Wi-Fi test is successful.") : QStringLiteral("Wi-Fi test is failed."));
    return;
  }
  // The reference moves only on success; after a failure the same edit still differs and can be
  // saved again.
  if (ok) *wifiCfg_ = *pending_;
  finishSave(status);
}

void WifiViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton(), textFieldSSID_, textFieldPassword_, testButton_,
                                                    tableView_, viewPasswordButton_, scanButton_})
    w->setEnabled(enabled);
}

void WifiViewController::startScanAp() {
  // Raised before the request, so the page knows of the scan until its completion lowers the flag.
  isScaning_ = true;
  remoteReadWithWaitTimeout(6, kScanCmd, 0);
}

void WifiViewController::testButtonClicked() {
  // Done before the request, because needRemoteWriteWithCmd may put up a message of its own.
  hideAlertMessage();
  remoteWriteWithWaitTimeout(kTestSeconds, kTestCmd, 0);
}

void WifiViewController::saveButtonClicked() {
  hideAlertMessage();
  remoteWriteWithWaitTimeout(6, kWriteCmd, 0);
}

void WifiViewController::tableViewDoubleActionRow(int row) {
  // Table rows follow scanAp_ entry by entry, so the row number indexes the list directly once it
  // is within both bounds.
  if (row < 0 || row >= QX_UDID_LIST_MAX || row >= scanAp_->udidList.size) return;
  textFieldSSID_->setText(configtext::fieldText(scanAp_->udidList.udids[row].udid, 127, Encoding::Utf8));
  // The old key belonged to another network. While the field is empty, the length rule refuses
  // both Save and Test.
  textFieldPassword_->clear();
}

bool WifiViewController::refreshUdidList() {
  const QXDevicePtr d = device();
  const auto list = d ? d->scanAp() : nullptr;
  if (!list) return false;
  *scanAp_ = wifiaccesspoints::refreshedList(*list);
  return true;
}

void WifiViewController::reloadTable() {
  // Removing the rows, unlike clear(), keeps the header labels.
  model_->removeRows(0, model_->rowCount());
  const int n = std::clamp<int32_t>(scanAp_->udidList.size, 0, QX_UDID_LIST_MAX);
  for (int row = 0; row < n; ++row) {
    const tagQX_UDID& ap = scanAp_->udidList.udids[row];
    auto* signal = new QStandardItem;
    signal->setIcon(QIcon(QStringLiteral(":/config/") + wifiaccesspoints::signalImageName(ap.iSignal)));
    // The icon shows only a range, so the exact level is kept with the item.
    signal->setData(ap.iSignal, Qt::UserRole);
    model_->appendRow({new QStandardItem(QString::number(row + 1)),
                       new QStandardItem(configtext::fieldText(ap.udid, 127, Encoding::Utf8)), signal});
  }
}

void WifiViewController::viewPassword(bool pressed) {
  if (!pressed) {
    popover_->hide();
    // Emptied on release, so the readable key does not linger in the hidden label.
    textFieldPopover_->clear();
    return;
  }
  textFieldPopover_->setText(textFieldPassword_->text());
  // Resized after the text is set and before showing, so the frame fits this key.
  popover_->adjustSize();
  // A tool tip frame is a window of its own, so its place just below the key field is given in
  // screen coordinates.
  popover_->move(textFieldPassword_->mapToGlobal(QPoint(0, textFieldPassword_->height())));
  popover_->show();
}
