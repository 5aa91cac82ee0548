/*
 * Reads the device's reboot schedule into the page, writes the edited one back, sends the factory
 * default and opens two further windows. A button handler first fills the record to send and then
 * starts a timed request; the write hook later sends that record, and the completion hook reads
 * the device's status to decide the outcome. autoRebootCfg_ is the reference that edits are
 * compared with, and it changes only on a read completion or a successful save. The saving flag
 * and the enabled state of the Save button together decide whether a read may touch the fields.
 */
#include "MaintainViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cstring>

#include "ConfigAlertSheet.h"
#include "ConfigFileWindowController.h"
#include "NotificationCenter.h"
#include "QXNotifications.h"
#include "UpgradeWindowController.h"

namespace {

// Decides only whether the upgrade row is shown. Types 4 and 7 are also singled out in
// restoreRecordForType.
bool isCameraType(uint32_t type) { return type == 2 || type == 4 || type == 6 || type == 7; }

void showModal(QWidget* window) {
  // Modality has to be set before show(), since Qt does not apply a change to a window that is
  // already visible. Raising and activating matter when the window is open behind another one.
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

MaintainViewController::MaintainViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  isAutoReboot_ = new QCheckBox(QStringLiteral("Auto Reboot"), this);
  isAutoReboot_->setObjectName(QStringLiteral("isAutoReboot"));
  dayIndex_ = new QComboBox(this);
  dayIndex_->setObjectName(QStringLiteral("dayIndex"));
  // The position in this list is the eDay value of the record: 0 is every day, 1 Sunday, up to 7
  // for Saturday. Reordering or inserting entries would change what is sent to the device.
  dayIndex_->addItems({QStringLiteral("Everyday"), QStringLiteral("Sunday"), QStringLiteral("Monday"),
                       QStringLiteral("Tuesday"), QStringLiteral("Wednesday"), QStringLiteral("Thursday"),
                       QStringLiteral("Friday"), QStringLiteral("Saturday")});
  time_ = new QTimeEdit(this);
  time_->setObjectName(QStringLiteral("time"));
  time_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  saveButton_ = new QPushButton(QStringLiteral("Save"), this);
  saveButton_->setObjectName(QStringLiteral("saveButton"));
  factoryDefault_ = new QPushButton(QStringLiteral("Factory Default"), this);
  factoryDefault_->setObjectName(QStringLiteral("factoryDefault"));
  btnUpgrade_ = new QPushButton(QStringLiteral("Upgrade..."), this);
  btnUpgrade_->setObjectName(QStringLiteral("btnUpgrade"));
  labelUpgrade_ = new QLabel(QStringLiteral("Firmware Upgrade:"), this);
  btnConfigFile_ = new QPushButton(QStringLiteral("Export/Import..."), this);
  btnConfigFile_->setObjectName(QStringLiteral("btnConfigFile"));
  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("alertMessage"));
  message->setStyleSheet(QStringLiteral("color: #c03030;"));
  message->hide();
  setAlertMessage(message);
  setSaveButton(saveButton_);

  auto* reboot = new QGroupBox(QStringLiteral("Auto Reboot"), this);
  auto* rebootForm = new QFormLayout(reboot);
  rebootForm->addRow(isAutoReboot_);
  rebootForm->addRow(QStringLiteral("Day:"), dayIndex_);
  rebootForm->addRow(QStringLiteral("Time:"), time_);
  auto* saveRow = new QHBoxLayout;
  saveRow->addStretch();
  saveRow->addWidget(saveButton_);
  rebootForm->addRow(saveRow);
  auto* system = new QGroupBox(QStringLiteral("System Maintenance"), this);
  auto* systemForm = new QFormLayout(system);
  systemForm->addRow(QStringLiteral("Restore Settings:"), factoryDefault_);
  systemForm->addRow(labelUpgrade_, btnUpgrade_);
  systemForm->addRow(QStringLiteral("Configuration File:"), btnConfigFile_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(reboot);
  layout->addWidget(system);
  layout->addWidget(message);
  layout->addStretch();

  connect(saveButton_, &QPushButton::clicked, this, &MaintainViewController::saveButtonClicked);
  connect(factoryDefault_, &QPushButton::clicked, this, &MaintainViewController::factoryDefaultButtonClicked);
  connect(btnUpgrade_, &QPushButton::clicked, this, &MaintainViewController::firmwareUpgradeButtonClicked);
  connect(btnConfigFile_, &QPushButton::clicked, this, &MaintainViewController::exportOrImportButtonClicked);
  // The fields stay locked until a read succeeds, so defaults that never came from the device
  // cannot be saved.
  setEnableView(false);
}

tagQX_RESTORE_CFG MaintainViewController::restoreRecordForType(uint32_t type, bool haveInfo) {
  tagQX_RESTORE_CFG r;
  // Clears the whole record, padding included, before the flags are set.
  std::memset(&r, 0, sizeof r);
  r.bDisplay = r.bRecording = r.bNetwork = r.bAlarm = r.bDevice = r.bSystem = r.bIPC = true;
  // Wi-Fi is left out only when the type is known: type 4 with information gives false, type 4
  // without it gives true, and type 2 gives true either way.
  r.bWifi = !(haveInfo && (type == 4 || type == 7));
  return r;
}

void MaintainViewController::viewDidAppear_10_9() {
  // A new read would disable and refill the controls while a write is still under way.
  if (isSaving()) return;
  const QXDevicePtr d = device();
  const tagQX_DEVICE_INFO info = d ? d->deviceInfo() : tagQX_DEVICE_INFO{};
  // No information yet (type 0): offer the upgrade rather than hide it.
  const bool upgrade = info.eType == 0 || isCameraType(uint32_t(info.eType));
  btnUpgrade_->setVisible(upgrade);
  labelUpgrade_->setVisible(upgrade);
  remoteReadWithWaitTimeout(6, kReadCmd, 0);
}

int MaintainViewController::remoteConfigStatusWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return 0;
  // The factory default reports through its own status, while the read and the write of the
  // schedule share one and differ only by its value.
  return cmd == kFactoryDefaultCmd ? d->restartStatus() : d->autoRebootCfgStatus();
}

void MaintainViewController::willRemoteReadWithCmd(int, int) {
  setEnableView(false);
  hideAlertMessage();
}

bool MaintainViewController::remoteReadWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteGetAutoRebootCfg();
}

void MaintainViewController::didRemoteReadWithCmd(int cmd, int index) {
  // An enabled Save button means the fields are already filled and may hold the user's edits, so a
  // further completion must not overwrite them. willRemoteReadWithCmd disables the button before
  // each read, which lets the first completion through.
  if (isSaving() || saveButton_->isEnabled() || isReadCanceled()) return;
  const QXDevicePtr d = device();
  const auto cached = d ? d->autoRebootCfg() : nullptr;
  if (remoteConfigStatusWithCmd(cmd, index) == QXRemoteConfigStatusReadSuccess && cached) {
    std::memcpy(&autoRebootCfg_, cached.get(), sizeof autoRebootCfg_);
    const tagQX_AUTOREBOOT_CFG& r = autoRebootCfg_;
    // A day outside the list shows as an empty box: 3 selects Tuesday, 8 selects nothing.
    // saveButtonClicked relies on that -1 to keep the device's value.
    dayIndex_->setCurrentIndex(r.eDay >= 0 && r.eDay < dayIndex_->count() ? r.eDay : -1);
    time_->setTime(QTime(r.iHour, r.iMin, r.iSecond));
    setEnableView(true);
    isAutoReboot_->setChecked(r.bEnable);
  } else {
    // After a failed read the controls remain disabled, so this zeroed record cannot become the
    // base of a save.
    std::memset(&autoRebootCfg_, 0, sizeof autoRebootCfg_);
    dayIndex_->setCurrentIndex(-1);
    isAutoReboot_->setChecked(false);
  }
}

void MaintainViewController::saveButtonClicked() {
  hideAlertMessage();
  tagQX_AUTOREBOOT_CFG r;
  // Starting from a byte copy keeps whatever the page does not edit and makes the padding equal
  // too, so the memcmp below reacts only to changed fields.
  std::memcpy(&r, &autoRebootCfg_, sizeof r);
  r.bEnable = isAutoReboot_->isChecked();
  // No day chosen (a device value outside the box) keeps the device's.
  if (dayIndex_->currentIndex() >= 0) r.eDay = dayIndex_->currentIndex();
  const QTime t = time_->time();
  r.iHour = t.hour();
  r.iMin = t.minute();
  r.iSecond = t.second();
  if (std::memcmp(&r, &autoRebootCfg_, sizeof r) == 0) return;
  // Must be filled before the request starts, because the write hook takes it from here on the
  // device's request queue.
  pending_ = r;
  remoteWriteWithWaitTimeout(6, kWriteCmd, 0);
}

void MaintainViewController::factoryDefaultButtonClicked() {
  showAlertSheet(window(), QStringLiteral("System will restore factory configuration after rebooting. Continue?"),
                 [this](int answer) {
                   const bool ok = answer == kAlertFirstButton;
                   if (!ok) return;
                   hideAlertMessage();
                   const QXDevicePtr d = device();
                   // Without a device the type is 0, which counts as no information and so selects
                   // every restore flag.
                   const tagQX_DEVICE_INFO info = d ? d->deviceInfo() : tagQX_DEVICE_INFO{};
                   restoreCfg_ = restoreRecordForType(uint32_t(info.eType), info.eType != 0);
                   remoteWriteWithWaitTimeout(6, kFactoryDefaultCmd, 0);
                 });
}

void MaintainViewController::firmwareUpgradeButtonClicked() {
  // The window is created once, owned by the page, and reused. The device is handed over on each
  // opening because the page may show another one by then.
  if (!upgradeWC_) upgradeWC_ = new UpgradeWindowController(this);
  upgradeWC_->setDevice(device());
  showModal(upgradeWC_);
}

void MaintainViewController::exportOrImportButtonClicked() {
  if (!configFileWC_) configFileWC_ = new ConfigFileWindowController(this);
  configFileWC_->setDevice(device());
  showModal(configFileWC_);
}

// The comparison has already been made in saveButtonClicked, and a factory default has to go out
// even when nothing was edited.
bool MaintainViewController::needRemoteWriteWithCmd(int, int) { return true; }

void MaintainViewController::willRemoteWriteWithCmd(int, int) {
  // From here until the completion, viewDidAppear_10_9 starts no read and a late read completion
  // is dropped.
  setIsSaving(true);
  setEnableView(false);
}

bool MaintainViewController::remoteWriteWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return false;
  if (cmd == kWriteCmd) return d->remoteWriteAutoRebootCfg(&pending_);
  if (cmd == kFactoryDefaultCmd) return d->remoteFactoryDefault(&restoreCfg_);
  return false;
}

void MaintainViewController::didRemoteWriteWithCmd(int cmd, int index) {
  setIsSaving(false);
  // Controls come back on failure as well, with the user's edits still in them, so the save can be
  // repeated.
  setEnableView(true);
  const bool ok = remoteConfigStatusWithCmd(cmd, index) == QXRemoteConfigStatusWriteSuccess;
  if (cmd == kWriteCmd) {
    // The sent record becomes the reference only once the device has confirmed it; pressing Save
    // again without edits then sends nothing. After a failure the old reference stays, and the
    // same edits still count as a change.
    if (ok)
      autoRebootCfg_ = pending_;
    else
      showAlertMessage(QStringLiteral("Save failed."));
  } else if (cmd == kFactoryDefaultCmd) {
    if (ok) {
      // Restoring makes the device restart, so the rest of the program is told which device is
      // going down.
      NotificationCenter::defaultCenter().post(QLatin1String(QXNotification::DeviceDidReboot), nullptr,
                                               userInfoWithDevice(device()));
    } else {
      showAlertMessage(QStringLiteral("Restoring to factory default settings failed."));
    }
  }
}

// The upgrade and configuration file buttons are left out on purpose of this list's effect: they
// stay usable while a read or write runs or after a read has failed.
void MaintainViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton_, isAutoReboot_, dayIndex_, time_, factoryDefault_})
    w->setEnabled(enabled);
}

// No request of the page runs on another thread once its members go.
MaintainViewController::~MaintainViewController() { endRequests(); }
