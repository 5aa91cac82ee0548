/*
 * Shows and saves one exception setting at a time; the row chosen in the event box picks the
 * command pair, the device call and the status. A read fills exceptionCfg_, the reference, and
 * exceptionCfgTmp_, the working copy that the output list is bound to. A save lays the three check
 * boxes over the working copy, stops if the result equals the reference, and otherwise sends it as
 * pending_. Once the device reports success, pending_ becomes the new reference.
 * needRemoteWriteWithCmd must therefore run before remoteWriteWithCmd, as it fills pending_.
 */
#include "AbnormalViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AlarmPageRules.h"
#include "ConfigPageSupport.h"
#include "TriggerBox.h"

using configpage::copyRecord;
using configpage::flagBytes;

namespace {

// Gives 0 without a device or for an unknown event, which matches neither the 2 a finished read is
// tested for nor the 6 of a finished write.
int statusOf(const QXDevicePtr& d, int event) {
  if (!d) return 0;
  switch (event) {
    case 0: return d->hddFullStatus();
    case 1: return d->hddErrorStatus();
    case 2: return d->netDisconnectStatus();
    case 3: return d->ipConflictStatus();
    default: return 0;
  }
}

// Unlike statusOf this does not test d: the caller must hold a device, as didRemoteReadWithCmd
// ensures by returning early.
std::shared_ptr<const tagQX_EXCEPTION_CFG> cachedOf(const QXDevicePtr& d, int event) {
  switch (event) {
    case 0: return d->HDDFull();
    case 1: return d->HDDError();
    case 2: return d->netDisconnect();
    case 3: return d->ipConflict();
    default: return nullptr;
  }
}

}  // namespace

int AbnormalViewController::eventOfCmd(int cmd) {
  // Integer division puts a read and its write on the same event: 2053 and 2054 give 4 / 2 and 5 /
  // 2, both 2. The range test is still needed, since 2048 gives -1 / 2, which C++ rounds to 0, a
  // valid event.
  const int event = (cmd - 2049) / 2;
  return cmd >= 2049 && cmd <= 2056 ? event : -1;
}

AbnormalViewController::AbnormalViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  abnormalType_ = new QComboBox(this);
  abnormalType_->setObjectName(QStringLiteral("AbnormalType"));
  // The row order is the event number that readCmdOf, statusOf and cachedOf work with, so moving a
  // row here needs the same change there.
  abnormalType_->addItems({QStringLiteral("HDD Full"), QStringLiteral("HDD Error"),
                           QStringLiteral("Network Disconnected"), QStringLiteral("IP Conflict")});
  // Filling an empty combo box selects row 0. Going back to -1 lets viewDidAppear_10_9 recognise
  // the first showing.
  abnormalType_->setCurrentIndex(-1);
  sendEmail_ = new QCheckBox(QStringLiteral("Send Email"), this);
  sendEmail_->setObjectName(QStringLiteral("sendEmail"));
  audioText_ = new QLabel(QStringLiteral("Audio Alarm:"), this);
  audio_ = new QCheckBox(QStringLiteral("Audio"), this);
  audio_->setObjectName(QStringLiteral("audio"));
  showDetail_ = new QCheckBox(QStringLiteral("Show on Screen"), this);
  showDetail_->setObjectName(QStringLiteral("showDetail"));
  triggerAlarmOut_ = TriggerBox::makeAlarmOutBox(this, &alarmOutView_);
  setSaveButton(configpage::makeButton(QStringLiteral("Save"), QStringLiteral("saveButton"), this));
  setAlertMessage(configpage::makeAlertMessage(this));

  auto* head = new QGridLayout;
  head->addWidget(new QLabel(QStringLiteral("Event Type:"), this), 0, 0);
  head->addWidget(abnormalType_, 0, 1);
  head->addWidget(sendEmail_, 1, 1);
  head->addWidget(audioText_, 2, 0);
  head->addWidget(audio_, 2, 1);
  head->addWidget(showDetail_, 3, 1);
  head->setColumnStretch(2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(alarmOutView_, 1);
  layout->addStretch();
  layout->addLayout(configpage::makeBottomRow(alertMessage(), {saveButton()}));

  // activated fires when the user picks a row but not on setCurrentIndex, so index changes made in
  // code start no read of their own.
  connect(abnormalType_, &QComboBox::activated, this, &AbnormalViewController::abnormalTypeComBoxSelected);
  connect(saveButton(), &QPushButton::clicked, this, &AbnormalViewController::saveButtonClicked);
  triggerAlarmOut_->bind(flagBytes(exceptionCfgTmp_.alarmOut.bAlarmout), 0);
  alarmOutView_->hide();
  setEnableView(false);
}

int AbnormalViewController::currentIndex() const { return abnormalType_->currentIndex(); }

int AbnormalViewController::outputCount() const {
  const QXDevicePtr d = device();
  return d ? alarmpage::cappedOutputs(d->deviceInfo().iAlarmOutPortNum) : 0;
}

void AbnormalViewController::viewDidAppear_10_9() {
  if (currentIndex() < 0) abnormalType_->setCurrentIndex(0);
  // No read starts during a save, because its answer would replace the records the save still
  // works with.
  if (!isSaving()) remoteReadWithWaitTimeout(kTimeout, readCmdOf(currentIndex()), 0);
}

void AbnormalViewController::handleWindowWillClose() { abnormalType_->setCurrentIndex(0); }

void AbnormalViewController::abnormalTypeComBoxSelected(int) {
  if (!isReadCanceled()) pulseReadCancel();
  remoteReadWithWaitTimeout(kTimeout, readCmdOf(currentIndex()), 0);
}

int AbnormalViewController::remoteConfigStatusWithCmd(int cmd, int) { return statusOf(device(), eventOfCmd(cmd)); }

// setEnableView(false) locks the event box too; it is unlocked again so that another event can be
// picked while this read is still running.
void AbnormalViewController::willRemoteReadWithCmd(int, int) {
  setEnableView(false);
  abnormalType_->setEnabled(true);
  hideAlertMessage();
}

bool AbnormalViewController::remoteReadWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return false;
  switch (cmd) {
    case 2049: return d->remoteGetHDDFull();
    case 2051: return d->remoteGetHDDError();
    case 2053: return d->remoteGetNetDisconnect();
    case 2055: return d->remoteGetIpConflict();
    default: return false;
  }
}

void AbnormalViewController::lockEmailForNetworkEvents() {
  // A disconnected or conflicting network cannot send mail: the box shows
  // the stored state but stays locked.
  if (currentIndex() == 2 || currentIndex() == 3) sendEmail_->setEnabled(false);
}

void AbnormalViewController::didRemoteReadWithCmd(int cmd, int) {
  if (readCompletionIgnored()) return;
  const QXDevicePtr d = device();
  const int event = eventOfCmd(cmd);
  if (!d) return;
  // The answer of an event no longer selected is not shown as this one's.
  const bool mine = event >= 0 && cmd == readCmdOf(event) && event == currentIndex();
  const std::shared_ptr<const tagQX_EXCEPTION_CFG> cached =
      mine && statusOf(d, event) == 2 ? cachedOf(d, event) : nullptr;
  const int outputs = outputCount();
  // Without a usable record the page is emptied and left early. The controls locked by
  // willRemoteReadWithCmd, Save among them, stay locked, so the zeros cannot be saved over the
  // device's setting.
  if (!cached) {
    configpage::zeroRecord(&exceptionCfg_);
    configpage::zeroRecord(&exceptionCfgTmp_);
    triggerAlarmOut_->bind(flagBytes(exceptionCfgTmp_.alarmOut.bAlarmout), outputs);
    alarmOutView_->hide();
    sendEmail_->setChecked(false);
    audio_->setChecked(false);
    showDetail_->setChecked(false);
    return;
  }
  copyRecord(&exceptionCfg_, *cached);
  // Both copies start equal, so a Save without edits finds no difference and sends nothing.
  copyRecord(&exceptionCfgTmp_, exceptionCfg_);
  const int32_t type = exceptionCfgTmp_.alarmOut.iType;
  sendEmail_->setChecked(type & alarmpage::kProtocolSnap);
  audio_->setChecked(type & alarmpage::kProtocolBuzz);
  showDetail_->setChecked(type & alarmpage::kProtocolScreen);
  triggerAlarmOut_->bind(flagBytes(exceptionCfgTmp_.alarmOut.bAlarmout), outputs);
  alarmOutView_->setVisible(outputs > 0);
  setEnableView(true);
  // Must follow setEnableView(true), which would otherwise unlock the e-mail box again.
  lockEmailForNetworkEvents();
}

void AbnormalViewController::saveButtonClicked() {
  hideAlertMessage();
  remoteWriteWithWaitTimeout(kTimeout, readCmdOf(currentIndex()) + 1, 0);
}

// Starts from the working copy, which already holds the output ticks, and replaces just the three
// action bits, so other bits in iType go back to the device as they came.
bool AbnormalViewController::needRemoteWriteWithCmd(int, int) {
  tagQX_EXCEPTION_CFG edited;
  copyRecord(&edited, exceptionCfgTmp_);
  int32_t bits = edited.alarmOut.iType;
  bits = alarmpage::withFlag(bits, alarmpage::kProtocolSnap, sendEmail_->isChecked());
  bits = alarmpage::withFlag(bits, alarmpage::kProtocolBuzz, audio_->isChecked());
  bits = alarmpage::withFlag(bits, alarmpage::kProtocolScreen, showDetail_->isChecked());
  edited.alarmOut.iType = bits;
  if (configpage::sameRecord(edited, exceptionCfg_)) return false;
  copyRecord(&pending_, edited);
  copyRecord(&exceptionCfgTmp_, edited);
  return true;
}

// The event box is locked as well: the records belong to the selected event, and a new choice
// during the save would start a read into them.
void AbnormalViewController::willRemoteWriteWithCmd(int, int) {
  setIsSaving(true);
  setEnableView(false);
}

bool AbnormalViewController::remoteWriteWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return false;
  switch (cmd) {
    case 2050: return d->remoteWriteHDDFull(&pending_);
    case 2052: return d->remoteWriteHDDError(&pending_);
    case 2054: return d->remoteWriteNetDisconnect(&pending_);
    case 2056: return d->remoteWriteIpConflict(&pending_);
    default: return false;
  }
}

void AbnormalViewController::didRemoteWriteWithCmd(int cmd, int) {
  const int status = statusOf(device(), eventOfCmd(cmd));
  // After a failed write the reference stays as it was, so the edits still count as a difference
  // and the next Save sends them again.
  if (status == 6) copyRecord(&exceptionCfg_, pending_);
  finishSave(status);
}

void AbnormalViewController::enableAfterRequest() {
  setEnableView(true);
  lockEmailForNetworkEvents();
}

void AbnormalViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton(), sendEmail_, audio_, showDetail_, abnormalType_})
    if (w) w->setEnabled(enabled);
  triggerAlarmOut_->setControlsEnabled(enabled);
  triggerAlarmOut_->setCheckable(enabled);
  triggerAlarmOut_->reload();
}
