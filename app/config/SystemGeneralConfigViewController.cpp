/*
 * Runs the general settings page: it loads one record from the device, plus the boot password
 * state on cameras, shows them in the controls and writes back what changed. Reads and writes each
 * keep a pair of counters, one for requests still open and one that falls only on success, so that
 * the last completion can judge the whole group. A save turns the controls into an edited record
 * with the SystemGeneralRules functions. pending_ and request_ are filled before the write starts,
 * and pending_ becomes the reference only when the device accepts it.
 */
#include "SystemGeneralConfigViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cstring>

#include "ConfigAlertSheet.h"
#include "SystemGeneralRules.h"

using namespace SystemGeneralRules;

namespace {
// Case matters in Qt date patterns: MM is the month, mm the minutes.
const char kDateFormat[] = "yyyy-MM-dd HH:mm:ss";
}

SystemGeneralConfigViewController::SystemGeneralConfigViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  norm_ = new QComboBox(this);
  norm_->setObjectName(QStringLiteral("norm"));
  norm_->addItems({QStringLiteral("PAL"), QStringLiteral("NTSC")});
  timezone_ = new QComboBox(this);
  timezone_->setObjectName(QStringLiteral("timezone"));
  // Rows are added in table order, so a row number is also the table index that recordFromControls
  // looks up.
  for (int i = 0; i < int(kTimezoneTable.size()); ++i) timezone_->addItem(timezoneTitle(i));
  dateFormat_ = new QComboBox(this);
  dateFormat_->setObjectName(QStringLiteral("dateFormat"));
  for (const char* item : kDateFormatItems) dateFormat_->addItem(QString::fromLatin1(item));
  date_ = new QDateTimeEdit(this);
  date_->setObjectName(QStringLiteral("date"));
  date_->setDisplayFormat(QLatin1String(kDateFormat));
  // Local time matches what dateOfRecord builds, so an untouched picker compares equal to the
  // record's date.
  date_->setTimeSpec(Qt::LocalTime);
  syncTime_ = new QPushButton(QStringLiteral("Synchronize"), this);
  syncTime_->setObjectName(QStringLiteral("syncTime"));
  deviceNameTextField_ = new QLineEdit(this);
  deviceNameTextField_->setObjectName(QStringLiteral("deviceName"));
  enablePsw_ = new QCheckBox(QStringLiteral("Enable"), this);
  enablePsw_->setObjectName(QStringLiteral("enablePsw"));
  enablePswTitle_ = new QLabel(QStringLiteral("Password on boot:"), this);
  saveButton_ = new QPushButton(QStringLiteral("Save"), this);
  saveButton_->setObjectName(QStringLiteral("saveButton"));
  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("alertMessage"));
  message->setStyleSheet(QStringLiteral("color: #c03030;"));
  message->hide();
  setAlertMessage(message);
  setSaveButton(saveButton_);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Video Standard:"), norm_);
  form->addRow(QStringLiteral("Time Zone:"), timezone_);
  form->addRow(QStringLiteral("Date Format:"), dateFormat_);
  auto* dateRow = new QHBoxLayout;
  dateRow->addWidget(date_);
  dateRow->addWidget(syncTime_);
  form->addRow(QStringLiteral("System Time:"), dateRow);
  form->addRow(QStringLiteral("Device Name:"), deviceNameTextField_);
  form->addRow(enablePswTitle_, enablePsw_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(message);
  bottom->addStretch();
  bottom->addWidget(saveButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch();
  layout->addLayout(bottom);

  // The activated signal comes only from user choices, so filling the box from a record does not
  // raise the reboot question.
  connect(norm_, &QComboBox::activated, this, &SystemGeneralConfigViewController::normChanged);
  // textEdited is not emitted by setText, so nameChanged can correct the text without calling
  // itself.
  connect(deviceNameTextField_, &QLineEdit::textEdited, this, &SystemGeneralConfigViewController::nameChanged);
  connect(syncTime_, &QPushButton::clicked, this, &SystemGeneralConfigViewController::syncTimeButtonClicked);
  connect(saveButton_, &QPushButton::clicked, this, &SystemGeneralConfigViewController::saveButtonClicked);
  setEnableView(false);
}

bool SystemGeneralConfigViewController::onCamera() const {
  const QXDevicePtr d = device();
  return d && d->isIPC();
}

void SystemGeneralConfigViewController::viewDidAppear_10_9() {
  // Starting again while requests are open would reset counters that their completions still have
  // to count down.
  if (gettingCount_ != 0 || savingCount_ != 0 || isSaving()) return;
  if (onCamera()) {
    // Both counters are set before the first request. If both reads succeed, the success counter
    // goes 2, 1, 0 and the page opens; if one fails it stops at 1 and the controls stay disabled.
    gettingCount_ = gettingSuccessCount_ = 2;
    enablePsw_->show();
    enablePswTitle_->show();
    remoteReadWithWaitTimeout(6, kBootReadCmd, 0);
  } else {
    gettingCount_ = gettingSuccessCount_ = 1;
    enablePsw_->hide();
    enablePswTitle_->hide();
  }
  remoteReadWithWaitTimeout(6, kReadCmd, 0);
}

int SystemGeneralConfigViewController::remoteConfigStatusWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return 0;
  if (cmd == kBootReadCmd || cmd == kBootWriteCmd) return d->bootPwdStateStatus();
  if (cmd == kReadCmd || cmd == kWriteCmd) return d->sysGeneralCfgStatus();
  return 0;
}

void SystemGeneralConfigViewController::willRemoteReadWithCmd(int, int) {
  // Besides blocking edits, the disabled Save button tells didRemoteReadWithCmd that the page is
  // still waiting for its data.
  setEnableView(false);
  hideAlertMessage();
}

bool SystemGeneralConfigViewController::remoteReadWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return false;
  if (cmd == kBootReadCmd) return d->remoteGetBootPwdState();
  if (cmd == kReadCmd) return d->remoteGetSysGeneralCfg();
  return false;
}

void SystemGeneralConfigViewController::didRemoteReadWithCmd(int cmd, int index) {
  // A completion that arrives once the page is open, during a save or after a cancel is dropped,
  // so that it cannot overwrite the user's edits or the reference.
  if (isSaving() || saveButton_->isEnabled() || isReadCanceled()) return;
  if (gettingCount_ > 0) --gettingCount_;
  const QXDevicePtr d = device();
  const bool ok = remoteConfigStatusWithCmd(cmd, index) == QXRemoteConfigStatusReadSuccess;
  if (cmd == kBootReadCmd) {
    const auto cached = d ? d->bootPwdState() : nullptr;
    if (ok && cached) {
      bootPwdState_ = *cached;
      enablePsw_->setChecked(bootPwdState_.bPwdState);
      if (--gettingSuccessCount_ == 0) setEnableView(true);
    } else {
      bootPwdState_ = tagQX_BootPWDState{};
    }
  } else if (cmd == kReadCmd) {
    const auto cached = d ? d->sysGeneralCfg() : nullptr;
    if (ok && cached) {
      // Copies every byte, any padding included, because saveRequest later compares whole records
      // with memcmp.
      std::memcpy(&sysGeneralCfg_, cached.get(), sizeof sysGeneralCfg_);
      showRecord();
      if (--gettingSuccessCount_ == 0) setEnableView(true);
    } else {
      clearRecord();
    }
  }
}

void SystemGeneralConfigViewController::showRecord() {
  const tagQX_SYS_GENERAL_CFG& r = sysGeneralCfg_;
  const QSignalBlocker b1(norm_), b2(timezone_), b3(dateFormat_);
  // A value without a row selects -1, which leaves the box blank. recordFromControls treats a
  // negative row as no choice and keeps the device's value.
  norm_->setCurrentIndex(r.eTS >= 0 && r.eTS < norm_->count() ? r.eTS : -1);
  // A device value outside the table leaves the box as it was; the save
  // then keeps the device's value (see recordFromControls).
  const int zone = timezoneIndex(r.iTimeZone);
  timezone_->setCurrentIndex(zone);
  dateFormat_->setCurrentIndex(r.eDateFormat >= 0 && r.eDateFormat < dateFormat_->count() ? r.eDateFormat : -1);
  const QDateTime shown = dateOfRecord(r);
  if (shown.isValid()) date_->setDateTime(shown);
  deviceNameTextField_->setText(textOfField(r.cDeviceName, sizeof r.cDeviceName));
}

void SystemGeneralConfigViewController::clearRecord() {
  std::memset(&sysGeneralCfg_, 0, sizeof sysGeneralCfg_);
  norm_->setCurrentIndex(-1);
  timezone_->setCurrentIndex(-1);
  dateFormat_->setCurrentIndex(-1);
  deviceNameTextField_->clear();
}

// Only asks for confirmation; the new standard is sent by Save. Choosing the standard the device
// already has needs no question, and any answer but the first button puts the box back to the
// reference.
void SystemGeneralConfigViewController::normChanged(int index) {
  if (index == sysGeneralCfg_.eTS) return;
  showAlertSheet(window(), QStringLiteral("System will reboot after changing video standard. Continue?"),
                 [this](int answer) {
                   const bool ok = answer == kAlertFirstButton;
                   if (ok) return;
                   const QSignalBlocker b(norm_);
                   norm_->setCurrentIndex(sysGeneralCfg_.eTS < norm_->count() ? sysGeneralCfg_.eTS : -1);
                 });
}

void SystemGeneralConfigViewController::nameChanged(const QString& text) {
  const QString filtered = filterDeviceName(text);
  // setText moves the cursor to the end, so it is called only when the filter really changed
  // something.
  if (filtered != text) deviceNameTextField_->setText(filtered);
}

void SystemGeneralConfigViewController::saveButtonClicked() {
  hideAlertMessage();
  savingCount_ = savingSuccessCount_ = 0;
  isSynchronize_ = false;
  // Other devices never had their boot state read, so the checkbox is compared only on cameras.
  const bool bootChanged = onCamera() && enablePsw_->isChecked() != bootPwdState_.bPwdState;
  GeneralControls c;
  c.norm = norm_->currentIndex();
  c.timezone = timezone_->currentIndex();
  c.dateFormat = dateFormat_->currentIndex();
  c.date = date_->dateTime();
  c.name = deviceNameTextField_->text();
  const tagQX_SYS_GENERAL_CFG edited = recordFromControls(sysGeneralCfg_, c);
  // Empty when the edited record equals the reference. If the boot switch is unchanged too, no
  // write starts and the counters stay 0.
  const auto request = saveRequest(sysGeneralCfg_, edited);
  // Both counters first: the two writes may end in either order.
  if (bootChanged) ++savingCount_, ++savingSuccessCount_;
  if (request) ++savingCount_, ++savingSuccessCount_;
  if (bootChanged) {
    bootPending_.bPwdState = enablePsw_->isChecked();
    remoteWriteWithWaitTimeout(6, kBootWriteCmd, 0);
  }
  if (request) {
    // The two can differ: with an untouched date, request_ carries year 0 while pending_ keeps the
    // real date, so the reference never takes over the 0.
    pending_ = edited;
    request_ = *request;
    remoteWriteWithWaitTimeout(20, kWriteCmd, 0);
  }
}

void SystemGeneralConfigViewController::syncTimeButtonClicked() {
  hideAlertMessage();
  savingCount_ = savingSuccessCount_ = 1;
  // Built from the reference, not from the controls, so unsaved edits to the name or formats are
  // not sent along.
  const tagQX_SYS_GENERAL_CFG synced = synchronizedRecord(sysGeneralCfg_, QDateTime::currentDateTime());
  const int zone = timezoneIndex(synced.iTimeZone);
  // A computer offset that the table lacks leaves the box as it was, though the record still
  // carries the offset.
  if (zone >= 0) timezone_->setCurrentIndex(zone);
  date_->setDateTime(dateOfRecord(synced));
  pending_ = synced;
  // Here the date is meant to be set, so the request keeps its real year.
  request_ = synced;
  isSynchronize_ = true;
  remoteWriteWithWaitTimeout(20, kWriteCmd, 0);
}

// saveButtonClicked has already compared the records before it starts a write, and a
// synchronisation is sent even if nothing differs.
bool SystemGeneralConfigViewController::needRemoteWriteWithCmd(int, int) { return true; }

void SystemGeneralConfigViewController::willRemoteWriteWithCmd(int, int) {
  // The saving flag holds off new reads from viewDidAppear_10_9 and makes late read completions
  // return early.
  setIsSaving(true);
  setEnableView(false);
}

bool SystemGeneralConfigViewController::remoteWriteWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return false;
  // The device may have been replaced since the click, so its type is checked again; a boot write
  // to anything but a camera counts as not started.
  if (cmd == kBootWriteCmd && d->isIPC()) return d->remoteWriteBootPwdState(&bootPending_);
  if (cmd == kWriteCmd) return d->remoteWriteSysGeneralCfg(&request_);
  return false;
}

void SystemGeneralConfigViewController::didRemoteWriteWithCmd(int cmd, int index) {
  const bool ok = remoteConfigStatusWithCmd(cmd, index) == QXRemoteConfigStatusWriteSuccess;
  // The reference moves only with what the device took, so a failed save
  // can be tried again.
  if (ok && cmd == kBootWriteCmd) bootPwdState_ = bootPending_;
  // Takes pending_, not request_, whose year may be 0.
  if (ok && cmd == kWriteCmd) sysGeneralCfg_ = pending_;
  if (savingCount_ > 0) {
    --savingCount_;
    // Falls only on success, so anything left at the end means a failure. With two writes and one
    // failure, savingCount_ goes 2, 1, 0 but this stops at 1 and the message appears.
    if (ok) --savingSuccessCount_;
  }
  // The controls stay locked until the last write of the group has ended.
  if (savingCount_ != 0) return;
  setIsSaving(false);
  setEnableView(true);
  if (savingSuccessCount_ != 0)
    showAlertMessage(isSynchronize_ ? QStringLiteral("Synchronize failed.") : QStringLiteral("Save failed."));
  isSynchronize_ = false;
}

void SystemGeneralConfigViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton_, norm_, timezone_, dateFormat_, date_, syncTime_,
                                                    enablePsw_, deviceNameTextField_})
    w->setEnabled(enabled);
}

// No request of the page runs on another thread once its members go.
SystemGeneralConfigViewController::~SystemGeneralConfigViewController() { endRequests(); }
