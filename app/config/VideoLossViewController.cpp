/*
 * Edits the video loss alarm of one channel at a time. A read fills a reference and a working
 * copy, while the week table the user edits sits separately in timeTableCfg_. Saving gathers
 * working copy, controls and table into one record and writes it only if it differs from the
 * reference. Copying gathers the same record but sends it to other channels without that
 * comparison. The write hook runs on the device queue, so the record it sends is filled before the
 * write starts.
 */
#include "VideoLossViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AlarmPageRules.h"
#include "AlarmScheduleBox.h"
#include "ConfigPageSupport.h"
#include "TriggerBox.h"

using configpage::channelOf;
using configpage::copyRecord;
using configpage::flagBytes;

namespace {
// Goes into iInvalid at construction and after a failed read, and so serves as the schedule's off
// value until a device record replaces it.
constexpr int32_t kUnreadInvalid = -1001;
}

VideoLossViewController::VideoLossViewController(ConfigureWindowController* window, QWidget* parent)
    : ConfigViewWithSelectorController(window, parent), AlarmScheduleSource(kActiveHour, alarmpage::alarmColor()) {
  videoLoss_.iInvalid = kUnreadInvalid;
  videoLossTmp_.iInvalid = kUnreadInvalid;

  auto* channelText = new QLabel(QStringLiteral("Channel:"), this);
  auto* channel = new QComboBox(this);
  channel->setObjectName(QStringLiteral("channelComBox"));
  setSelector(channel, channelText);
  enable_ = new QCheckBox(QStringLiteral("Enable"), this);
  enable_->setObjectName(QStringLiteral("enable"));
  schedule_ = new AlarmScheduleBox(QStringLiteral("Alarm"), this);
  sendEmail_ = new QCheckBox(QStringLiteral("Send Email"), this);
  sendEmail_->setObjectName(QStringLiteral("sendEmail"));
  audioText_ = new QLabel(QStringLiteral("Audio Alarm:"), this);
  audio_ = new QCheckBox(QStringLiteral("Audio"), this);
  audio_->setObjectName(QStringLiteral("audio"));
  triggerAlarmOut_ = TriggerBox::makeAlarmOutBox(this, &alarmOutView_);
  setSaveButton(configpage::makeButton(QStringLiteral("Save"), QStringLiteral("saveButton"), this));
  setCopyToButton(configpage::makeButton(QStringLiteral("Copy to"), QStringLiteral("copyToButton"), this));
  setAlertMessage(configpage::makeAlertMessage(this));

  auto* actions = new QGridLayout;
  actions->addWidget(sendEmail_, 0, 0, 1, 2);
  actions->addWidget(audioText_, 1, 0);
  actions->addWidget(audio_, 1, 1);
  auto* right = new QVBoxLayout;
  right->addLayout(actions);
  right->addWidget(alarmOutView_, 1);
  right->addStretch();
  auto* middle = new QHBoxLayout;
  middle->addWidget(schedule_, 3);
  middle->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(makeSelectorRow(enable_));
  layout->addLayout(middle, 1);
  layout->addLayout(configpage::makeBottomRow(alertMessage(), {copyToButton(), saveButton()}));

  // activated fires only on a user's choice, so an index set from code starts no read here.
  connect(channel, &QComboBox::activated, this, [this] { readSelectedAfterChange(kTimeout, kReadCmd); });
  connect(enable_, &QCheckBox::clicked, this, &VideoLossViewController::enableButtonClicked);
  connect(saveButton(), &QPushButton::clicked, this, [this] { saveSelected(kTimeout, kWriteCmd); });
  // Bound with no outputs until a read brings the count. buildEditedRecord takes the output flags
  // from this record, not from the box, so the binding must stay on videoLossTmp_.
  triggerAlarmOut_->bind(flagBytes(videoLossTmp_.alarmOut.bAlarmout), 0);
  setEnableView(false);
}

int VideoLossViewController::channelCount() const {
  const QXDevicePtr d = device();
  return d ? alarmpage::cappedChannels(d->channelCount()) : 0;
}

int VideoLossViewController::outputCount() const {
  const QXDevicePtr d = device();
  return d ? alarmpage::cappedOutputs(d->deviceInfo().iAlarmOutPortNum) : 0;
}

void VideoLossViewController::viewDidAppear_10_9() {
  schedule_->prepare(alarmpage::alarmColor(), this, this);
  reloadSelector(channelCount());
  const QXDevicePtr d = device();
  copyToButton()->setVisible(d && d->channelCount() > 1);
  const bool camera = d && configpage::isCameraType(d->deviceInfo().eType);
  audioText_->setVisible(!camera);
  audio_->setVisible(!camera);
  setSelectorShown(!camera);
  // A finished read overwrites both records and the controls, so none is started while a save
  // runs.
  if (!isSaving()) remoteReadWithWaitTimeout(kTimeout, kReadCmd, currentIndex());
}

int VideoLossViewController::remoteConfigStatusWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  return ch ? ch->videoLossStatus() : 0;
}

bool VideoLossViewController::remoteReadWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  return ch && ch->remoteGetVideoLoss();
}

void VideoLossViewController::didRemoteReadWithCmd(int, int index) {
  if (readCompletionIgnored()) return;
  const QXChannelPtr ch = channelOf(device(), index);
  if (!ch) return;
  // The cached record counts only at status 2; otherwise the page falls back to zeroed records.
  // The shared pointer keeps the record alive while it is copied.
  const std::shared_ptr<const tagQX_VILOST_CFG> cached = ch->videoLossStatus() == 2 ? ch->videoLoss() : nullptr;
  const int outputs = outputCount();
  if (cached) {
    copyRecord(&videoLoss_, *cached);
    // The reference is cleaned like the working copy, so hours the page
    // cannot show do not make an unedited Save write.
    alarmpage::cleanSchedule(videoLoss_.iTimeTable, kActiveHour, videoLoss_.iInvalid);
    copyRecord(&videoLossTmp_, videoLoss_);
    const int32_t type = videoLossTmp_.alarmOut.iType;
    sendEmail_->setChecked(type & alarmpage::kRecordSnap);
    audio_->setChecked(type & alarmpage::kRecordBuzz);
    triggerAlarmOut_->bind(flagBytes(videoLossTmp_.alarmOut.bAlarmout), outputs);
    alarmOutView_->setVisible(outputs > 0);
    enable_->setChecked(configpage::byteOn(videoLossTmp_.bEnable));
    // Must follow setChecked, because applyEnableState looks at the box and not at the record.
    applyEnableState();
  } else {
    // Zeroing clears iInvalid too, so it is set again before the working copy is taken.
    configpage::zeroRecord(&videoLoss_);
    videoLoss_.iInvalid = kUnreadInvalid;
    copyRecord(&videoLossTmp_, videoLoss_);
    triggerAlarmOut_->bind(flagBytes(videoLossTmp_.alarmOut.bAlarmout), outputs);
    alarmOutView_->hide();
    enable_->setChecked(false);
  }
  // Filled before the grid reloads, in both branches, so a later save starts from this channel's
  // table and not the previous one's.
  std::memcpy(timeTableCfg_.iTimeTable, videoLossTmp_.iTimeTable, sizeof timeTableCfg_.iTimeTable);
  schedule_->reloadGrid();
}

// With the alarm off, everything is disabled first and then the selector, switch, Copy to and Save
// come back. That way the off state can still be saved and another channel chosen.
void VideoLossViewController::applyEnableState() {
  if (enable_->isChecked()) {
    setEnableView(true);
    return;
  }
  setEnableView(false);
  selector()->setEnabled(true);
  enable_->setEnabled(true);
  copyToButton()->setEnabled(true);
  saveButton()->setEnabled(true);
}

void VideoLossViewController::enableButtonClicked() {
  videoLossTmp_.bEnable = enable_->isChecked();
  applyEnableState();
}

// Starts from the working copy, so fields without a control are sent back as they were read. The
// switch, the week table and the actions are then laid over it.
void VideoLossViewController::buildEditedRecord(tagQX_VILOST_CFG* out) const {
  copyRecord(out, videoLossTmp_);
  out->bEnable = enable_->isChecked();
  std::memcpy(out->iTimeTable, timeTableCfg_.iTimeTable, sizeof out->iTimeTable);
  alarmpage::RecordActions a;
  a.snap = sendEmail_->isChecked();
  a.buzz = audio_->isChecked();
  out->alarmOut.iType =
      alarmpage::buildRecordActions(out->alarmOut.iType, a, outputCount(), flagBytes(out->alarmOut.bAlarmout));
}

bool VideoLossViewController::needRemoteWriteWithCmd(int, int) {
  // Equality with this channel's reference says nothing about the target channels, so a copy is
  // written regardless.
  if (copyToCount() > 0) return true;
  if (!device()) return false;
  tagQX_VILOST_CFG edited;
  buildEditedRecord(&edited);
  if (configpage::sameRecord(edited, videoLoss_)) return false;
  // pending_ is a separate snapshot, so later changes to the working copy cannot alter what the
  // device queue sends.
  copyRecord(&pending_, edited);
  copyRecord(&videoLossTmp_, edited);
  return true;
}

bool VideoLossViewController::remoteWriteWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  return ch && ch->remoteWriteVideoLoss(copyRunning_.load() ? &copyToVideoLoss_ : &pending_);
}

void VideoLossViewController::didRemoteWriteWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  const int status = ch ? ch->videoLossStatus() : 0;
  // A plain save that ends in status 6 makes the sent record the new reference, so saving again
  // without an edit writes nothing. During a copy pending_ is not what was sent, so the reference
  // stays.
  if (copyToCount() == 0 && status == 6) copyRecord(&videoLoss_, pending_);
  finishWrite(index, status);
  // Asked again after finishWrite: while copies remain the flag stays up, and the next write still
  // takes copyToVideoLoss_.
  if (copyToCount() == 0) copyRunning_.store(false);
}

void VideoLossViewController::copyToChannnels(const std::vector<int>& indexes) {
  if (!device()) return;
  prepareCopy();
  buildEditedRecord(&copyToVideoLoss_);
  // Raised before the writes start, since the hook may run on the device queue at once and would
  // otherwise send pending_.
  copyRunning_.store(true);
  startCopyWrites(indexes, channelCount(), kTimeout, kWriteCmd);
  // If no copy is outstanding, no write completion will follow to lower the flag.
  if (copyToCount() == 0) copyRunning_.store(false);
}

void VideoLossViewController::setEnableView(bool enabled) {
  if (QPushButton* save = saveButton()) save->setEnabled(enabled);
  selector()->setEnabled(enabled);
  enable_->setEnabled(enabled);
  sendEmail_->setEnabled(enabled);
  audio_->setEnabled(enabled);
  schedule_->setButtonsEnabled(enabled);
  triggerAlarmOut_->setControlsEnabled(enabled);
  if (QPushButton* copy = copyToButton()) copy->setEnabled(enabled);
  // Depends on the switch as well, so the box must hold its new state before setEnableView is
  // called.
  triggerAlarmOut_->setCheckable(enabled && enable_->isChecked());
  triggerAlarmOut_->reload();
}

// Save's enabled state stands for the page as a whole. applyEnableState leaves Save enabled with
// the alarm off, so the switch has to be tested too.
bool VideoLossViewController::scheduleEditable() const { return saveButton()->isEnabled() && enable_->isChecked(); }
