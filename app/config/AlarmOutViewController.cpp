/*
 * The page holds one output's settings in three states: the reference last read or saved, the
 * working copy in page values, and the record a running save sends. A read fills the first two and
 * the grid's table. Save builds a record from the working copy, the grid and the delay box, and
 * sends it when it differs from the reference; a write that succeeds makes it the new reference. A
 * copy builds the same record, skips the comparison and changes only the output number for each
 * target.
 */
#include "AlarmOutViewController.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AlarmPageRules.h"
#include "AlarmScheduleBox.h"
#include "ConfigPageSupport.h"

using configpage::copyRecord;

AlarmOutViewController::AlarmOutViewController(ConfigureWindowController* window, QWidget* parent)
    : ConfigViewWithSelectorController(window, parent),
      AlarmScheduleSource(alarmpage::kAlarmOutPageActive, alarmpage::alarmColor()) {
  auto* output = new QComboBox(this);
  output->setObjectName(QStringLiteral("OutputIdComBox"));
  setSelector(output);
  delayComBox_ = new QComboBox(this);
  delayComBox_->setObjectName(QStringLiteral("delayComBox"));
  delayComBox_->addItems({QStringLiteral("5 Seconds"), QStringLiteral("10 Seconds"), QStringLiteral("20 Seconds"),
                          QStringLiteral("30 Seconds"), QStringLiteral("1 Minute"), QStringLiteral("2 Minutes"),
                          QStringLiteral("5 Minutes")});
  schedule_ = new AlarmScheduleBox(QStringLiteral("Alarm"), this);
  setSaveButton(configpage::makeButton(QStringLiteral("Save"), QStringLiteral("saveButton"), this));
  setCopyToButton(configpage::makeButton(QStringLiteral("Copy to"), QStringLiteral("copyToButton"), this));
  setAlertMessage(configpage::makeAlertMessage(this));

  auto* head = new QGridLayout;
  head->addWidget(new QLabel(QStringLiteral("Alarm Output:"), this), 0, 0);
  head->addWidget(output, 0, 1);
  head->addWidget(new QLabel(QStringLiteral("Delay:"), this), 1, 0);
  head->addWidget(delayComBox_, 1, 1);
  head->setColumnStretch(2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(schedule_, 1);
  layout->addLayout(configpage::makeBottomRow(alertMessage(), {copyToButton(), saveButton()}));

  // activated fires on a user's choice only, so filling the selector from code starts no read
  // here.
  connect(output, &QComboBox::activated, this, [this] { readSelectedAfterChange(kTimeout, kReadCmd); });
  connect(saveButton(), &QPushButton::clicked, this, [this] { saveSelected(kTimeout, kWriteCmd); });
  // The controls stay off until didRemoteReadWithCmd() accepts a record. This call needs schedule_
  // to exist already, since setEnableView() uses it without a null check.
  setEnableView(false);
}

int AlarmOutViewController::outputCount() const {
  const QXDevicePtr d = device();
  return d ? alarmpage::cappedOutputs(d->deviceInfo().iAlarmOutPortNum) : 0;
}

// The grid's table goes in before the conversion, so page values never reach the device: a cell of
// 4 leaves as 7, a cell of 0 stays 0. The delay is stored as the row number, so "20 Seconds" is
// sent as 2, while -1 keeps the delay already in the working copy.
tagQX_ALARM_OUT_CFG AlarmOutViewController::recordToSend(const tagQX_ALARM_OUT_CFG& working,
                                                         const TimeGridTimeTable& table, int delayIndex) {
  tagQX_ALARM_OUT_CFG r;
  copyRecord(&r, working);
  std::memcpy(r.iTimeTable, table.iTimeTable, sizeof r.iTimeTable);
  alarmpage::alarmOutScheduleForDevice(r.iTimeTable);
  if (delayIndex >= 0 && delayIndex < kDelayItems) r.iAlarmOutDelay = delayIndex;
  return r;
}

// Both sides are converted on local copies, so the arguments keep their values. An hour read as 1
// and the same hour sent as 7 compare equal, and no write follows from that alone.
bool AlarmOutViewController::differsForDevice(const tagQX_ALARM_OUT_CFG& a, const tagQX_ALARM_OUT_CFG& b) {
  tagQX_ALARM_OUT_CFG x, y;
  copyRecord(&x, a);
  copyRecord(&y, b);
  alarmpage::alarmOutScheduleForDevice(x.iTimeTable);
  alarmpage::alarmOutScheduleForDevice(y.iTimeTable);
  return !configpage::sameRecord(x, y);
}

void AlarmOutViewController::viewDidAppear_10_9() {
  schedule_->prepare(alarmpage::alarmColor(), this, this);
  // The selector is refilled before the read because the read takes its index from the current
  // selection.
  reloadSelector(outputCount(), alarmpage::outputLabel);
  if (!isSaving()) remoteReadWithWaitTimeout(kTimeout, kReadCmd, currentIndex());
}

int AlarmOutViewController::remoteConfigStatusWithCmd(int, int index) {
  const QXDevicePtr d = device();
  return d ? d->alarmOutStatusWithOutputId(index) : 0;
}

bool AlarmOutViewController::remoteReadWithCmd(int, int index) {
  const QXDevicePtr d = device();
  return d && d->remoteGetAlarmOut(index);
}

void AlarmOutViewController::didRemoteReadWithCmd(int, int index) {
  if (readCompletionIgnored()) return;
  const QXDevicePtr d = device();
  if (!d) return;
  // Holding the shared pointer keeps the cached record alive while it is copied. Only status 2
  // lets it be used.
  const std::shared_ptr<const tagQX_ALARM_OUT_CFG> cached =
      d->alarmOutStatusWithOutputId(index) == 2 ? d->alarmOut() : nullptr;
  // The user may have picked another output while the read ran, so both the index asked for and
  // the number inside the record must match the selection.
  if (cached && index == currentIndex() && cached->iOutputId == currentIndex()) {
    copyRecord(&alarmOut_, *cached);
    copyRecord(&alarmOutTmp_, alarmOut_);
    alarmpage::alarmOutScheduleForPage(alarmOutTmp_.iTimeTable);
    const int delay = alarmOutTmp_.iAlarmOutDelay;
    // A delay outside 0 to 6 shows as no choice; recordToSend() then sends the device's own value
    // back unchanged.
    delayComBox_->setCurrentIndex(delay >= 0 && delay < kDelayItems ? delay : -1);
    setEnableView(true);
  } else {
    // Without a matching record both copies become zero and the grid shows no active hours. The
    // controls are not enabled on this path.
    configpage::zeroRecord(&alarmOut_);
    copyRecord(&alarmOutTmp_, alarmOut_);
  }
  std::memcpy(timeTableCfg_.iTimeTable, alarmOutTmp_.iTimeTable, sizeof timeTableCfg_.iTimeTable);
  schedule_->reloadGrid();
}

// A copy always writes, because the comparison speaks only for the selected output. For a save,
// pending_ keeps the device form (7) for the write and for the later reference, while the working
// copy goes back to the page form (4).
bool AlarmOutViewController::needRemoteWriteWithCmd(int, int) {
  if (copyToCount() > 0) return true;
  const tagQX_ALARM_OUT_CFG r = recordToSend(alarmOutTmp_, timeTableCfg_, delayComBox_->currentIndex());
  if (!differsForDevice(r, alarmOut_)) return false;
  copyRecord(&pending_, r);
  copyRecord(&alarmOutTmp_, r);
  alarmpage::alarmOutScheduleForPage(alarmOutTmp_.iTimeTable);
  return true;
}

bool AlarmOutViewController::remoteWriteWithCmd(int, int index) {
  const QXDevicePtr d = device();
  if (!d) return false;
  if (copyRunning_.load()) {
    // Each target gets its own local record, so copyToAlarmOut_ stays the same for the targets
    // that follow.
    tagQX_ALARM_OUT_CFG r;
    copyRecord(&r, copyToAlarmOut_);
    r.iOutputId = index;
    return d->remoteWriteAlarmOut(&r);
  }
  return d->remoteWriteAlarmOut(&pending_);
}

void AlarmOutViewController::didRemoteWriteWithCmd(int, int index) {
  const QXDevicePtr d = device();
  const int status = d ? d->alarmOutStatusWithOutputId(index) : 0;
  // Status 6 marks the write as done. Any other status leaves the old reference, so the next Save
  // still finds a difference and sends again.
  if (copyToCount() == 0 && status == 6) copyRecord(&alarmOut_, pending_);
  finishWrite(index, status);
  if (copyToCount() == 0) copyRunning_.store(false);
}

void AlarmOutViewController::copyToChannnels(const std::vector<int>& indexes) {
  prepareCopy(QStringLiteral("Copy to outputId:"));
  // The record must be complete before copyRunning_ is set, and the flag set before the first
  // write starts, because the write hook may read both on another thread.
  copyToAlarmOut_ = recordToSend(alarmOutTmp_, timeTableCfg_, delayComBox_->currentIndex());
  copyRunning_.store(true);
  startCopyWrites(indexes, outputCount(), kTimeout, kWriteCmd);
  // When no write was started the flag is dropped at once; left on, the next Save would send the
  // copy's record instead of pending_.
  if (copyToCount() == 0) copyRunning_.store(false);
}

void AlarmOutViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton(), selector(), delayComBox_, copyToButton()})
    if (w) w->setEnabled(enabled);
  schedule_->setButtonsEnabled(enabled);
}

// The Save button's state stands for the whole page, so the grid can be edited exactly when
// setEnableView() has turned the page on.
bool AlarmOutViewController::scheduleEditable() const { return saveButton()->isEnabled(); }
