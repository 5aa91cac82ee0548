/*
 * Shows and edits one channel's motion detection record. A read fills motionCfg_, the reference,
 * and motionCfgTmp_, the working copy; period times and trigger flags live in the working copy,
 * while sliders, schedule, grid and check boxes are gathered by buildEditedRecord. A save compares
 * that result with the reference and parks a changed one in pending_, which becomes the reference
 * only after a successful write. Copying to other channels sends copyToMotionCfg_ instead, and
 * copyRunning_ tells the write hook which record to use.
 */
#include "MDViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "AlarmPageRules.h"
#include "AlarmScheduleBox.h"
#include "ChannelRenderObserver.h"
#include "ConfigPageSupport.h"
#include "MDGridEditor.h"
#include "MotionPeriods.h"
#include "OpenGLMDGridView.h"
#include "TriggerBox.h"

using configpage::channelOf;
using configpage::copyRecord;
using configpage::flagBytes;

namespace {
// Marks a record that holds no device data: set before the first read and again after a read that
// yields none.
constexpr int32_t kUnreadInvalid = -1001;

QString fieldText(int v) { return QString::number(v); }
}  // namespace

MDViewController::MDViewController(ConfigureWindowController* window, QWidget* parent)
    : ConfigViewWithSelectorController(window, parent), AlarmScheduleSource(kActiveHour, alarmpage::motionColor()),
      motionCfg_(std::make_unique<tagQX_MOTION_CFG>()),
      motionCfgTmp_(std::make_unique<tagQX_MOTION_CFG>()),
      pending_(std::make_unique<tagQX_MOTION_CFG>()),
      copyToMotionCfg_(std::make_unique<tagQX_MOTION_CFG>()) {
  motionCfg_->iInvalid = kUnreadInvalid;
  motionCfgTmp_->iInvalid = kUnreadInvalid;

  auto* channelText = new QLabel(QStringLiteral("Channel:"), this);
  auto* channel = new QComboBox(this);
  channel->setObjectName(QStringLiteral("channelComBox"));
  setSelector(channel, channelText);
  enable_ = new QCheckBox(QStringLiteral("Enable"), this);
  enable_->setObjectName(QStringLiteral("enable"));
  mdGridView_ = new OpenGLMDGridView(this);
  mdGridView_->setObjectName(QStringLiteral("mdGridView"));
  mdGridView_->setFixedSize(352, 240);
  selectAll_ = new QPushButton(QStringLiteral("Select All"), this);
  cleanAll_ = new QPushButton(QStringLiteral("Clean All"), this);

  // Four periods: the first begins and the last ends at fixed times; the
  // three boundaries between them each show in two places.
  auto* periods = new QGridLayout;
  for (int i = 0; i < 6; ++i) {
    hourText_[size_t(i)] = new QLineEdit(this);
    minuteText_[size_t(i)] = new QLineEdit(this);
    hourStepper_[size_t(i)] = new QSpinBox(this);
    minuteStepper_[size_t(i)] = new QSpinBox(this);
    hourStepper_[size_t(i)]->setRange(0, 23);
    minuteStepper_[size_t(i)]->setRange(0, 59);
    for (QLineEdit* e : {hourText_[size_t(i)], minuteText_[size_t(i)]}) e->setFixedWidth(34);
    for (QSpinBox* s : {hourStepper_[size_t(i)], minuteStepper_[size_t(i)]}) {
      s->setFixedWidth(18);
      s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    }
  }
  fixedTimes_[0] = new QLabel(this);
  fixedTimes_[1] = new QLabel(this);
  // Builds one hour and minute editor for boundary n (1 to 3); copy tells apart the two places
  // where that boundary shows.
  auto timeCell = [this](int n, int copy) {
    auto* box = new QHBoxLayout;
    box->setSpacing(2);
    box->addWidget(hourText(n, copy));
    box->addWidget(hourStepper(n, copy));
    box->addWidget(new QLabel(QStringLiteral(":"), this));
    box->addWidget(minuteText(n, copy));
    box->addWidget(minuteStepper(n, copy));
    box->addStretch();
    return box;
  };
  // Row k starts at boundary k, copy 2, and ends at boundary k + 1, copy 1. For k = 1 that is
  // boundary 1 to boundary 2, so the end of one row and the start of the next edit the same time.
  for (int k = 0; k < 4; ++k) {
    periods->addWidget(new QLabel(QStringLiteral("Period %1").arg(k + 1), this), k, 0);
    if (k == 0)
      periods->addWidget(fixedTimes_[0], k, 1);
    else
      periods->addLayout(timeCell(k, 2), k, 1);
    periods->addWidget(new QLabel(QStringLiteral("-"), this), k, 2);
    if (k == 3)
      periods->addWidget(fixedTimes_[1], k, 3);
    else
      periods->addLayout(timeCell(k + 1, 1), k, 3);
    slider_[size_t(k)] = new QSlider(Qt::Horizontal, this);
    // The slider clamps to this range, so it cannot show every value a record might hold;
    // shownSensitivity_ exists to tell such a clamp from a move by the user.
    slider_[size_t(k)]->setRange(1, 50);
    sliderText_[size_t(k)] = new QLabel(this);
    sliderText_[size_t(k)]->setMinimumWidth(24);
    periods->addWidget(slider_[size_t(k)], k, 4);
    periods->addWidget(sliderText_[size_t(k)], k, 5);
    QLabel* text = sliderText_[size_t(k)];
    // The label is the context object, so the connection ends with it and the lambda cannot use a
    // deleted label.
    connect(slider_[size_t(k)], &QSlider::valueChanged, text, [text](int v) { text->setNum(v); });
  }

  periods->setColumnStretch(4, 1);
  schedule_ = new AlarmScheduleBox(QStringLiteral("Motion"), this);
  sendEmail_ = new QCheckBox(QStringLiteral("Send Email"), this);
  sendEmail_->setObjectName(QStringLiteral("sendEmail"));
  audioText_ = new QLabel(QStringLiteral("Audio Alarm:"), this);
  audio_ = new QCheckBox(QStringLiteral("Audio"), this);
  audio_->setObjectName(QStringLiteral("audio"));
  pushText_ = new QLabel(QStringLiteral("Push:"), this);
  push_ = new QCheckBox(QStringLiteral("Push"), this);
  push_->setObjectName(QStringLiteral("pushButton"));
  triggerRecord_ = new TriggerBox(QStringLiteral("All Channel"), alarmpage::channelLabel, this);
  triggerRecord_->setObjectName(QStringLiteral("triggerRecord"));
  // The call also sets alarmOutView_, the widget that is placed in the layout below and hidden
  // when the device has no outputs.
  triggerAlarmOut_ = TriggerBox::makeAlarmOutBox(this, &alarmOutView_);

  setSaveButton(configpage::makeButton(QStringLiteral("Save"), QStringLiteral("saveButton"), this));
  setCopyToButton(configpage::makeButton(QStringLiteral("Copy to"), QStringLiteral("copyToButton"), this));
  setAlertMessage(configpage::makeAlertMessage(this));

  auto* gridButtons = new QHBoxLayout;
  gridButtons->addWidget(selectAll_);
  gridButtons->addWidget(cleanAll_);
  gridButtons->addStretch();
  auto* left = new QVBoxLayout;
  left->addWidget(mdGridView_, 0, Qt::AlignLeft);
  left->addLayout(gridButtons);
  left->addLayout(periods);
  left->addWidget(schedule_, 1);
  auto* actions = new QGridLayout;
  actions->addWidget(sendEmail_, 0, 0, 1, 2);
  actions->addWidget(audioText_, 1, 0);
  actions->addWidget(audio_, 1, 1);
  actions->addWidget(pushText_, 2, 0);
  actions->addWidget(push_, 2, 1);
  auto* right = new QVBoxLayout;
  right->addLayout(actions);
  right->addWidget(new QLabel(QStringLiteral("Trigger Record:"), this));
  right->addWidget(triggerRecord_, 1);
  right->addWidget(alarmOutView_, 1);
  auto* middle = new QHBoxLayout;
  middle->addLayout(left, 3);
  middle->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(makeSelectorRow(enable_));
  layout->addLayout(middle, 1);
  layout->addLayout(configpage::makeBottomRow(alertMessage(), {copyToButton(), saveButton()}));

  observer_ = std::make_unique<ChannelRenderObserver>(mdGridView_);

  // activated fires on a choice by the user and not when code changes the index, so refilling the
  // selector does not start a read from here.
  connect(channel, &QComboBox::activated, this, &MDViewController::channelComBoxSelected);
  connect(enable_, &QCheckBox::clicked, this, &MDViewController::enableButtonClicked);
  connect(saveButton(), &QPushButton::clicked, this, [this] { saveSelected(kTimeout, kWriteCmd); });
  connect(selectAll_, &QPushButton::clicked, this, [this] { selectAllOrCleanAll(true); });
  connect(cleanAll_, &QPushButton::clicked, this, [this] { selectAllOrCleanAll(false); });
  for (int n = 1; n <= 3; ++n) {
    for (int c = 1; c <= 2; ++c) {
      // textEdited reports typing only, so the setText calls in refreshSensitivityView do not come
      // back here. The valueChanged signals of the steppers do fire on setValue, which is why that
      // method blocks them.
      connect(hourText(n, c), &QLineEdit::textEdited, this, [this, n, c] { hourTyped(n, c); });
      connect(minuteText(n, c), &QLineEdit::textEdited, this, [this, n, c] { minuteTyped(n, c); });
      connect(hourStepper(n, c), &QSpinBox::valueChanged, this, [this, n](int v) {
        motionperiods::setBoundaryHour(motionCfgTmp_.get(), n, v);
        refreshSensitivityView();
      });
      connect(minuteStepper(n, c), &QSpinBox::valueChanged, this, [this, n](int v) {
        motionperiods::setBoundaryMinute(motionCfgTmp_.get(), n, v);
        refreshSensitivityView();
      });
    }
  }
  // The trigger boxes get their flag arrays before setEnableView, which reloads both boxes.
  bindTriggers();
  setEnableView(false);
}

MDViewController::~MDViewController() {
  // The observer was bound with a raw channel pointer, so it lets go before channel_ gives up its
  // share of the channel.
  observer_->unbind();
  channel_.reset();
}

int MDViewController::channelCount() const {
  const QXDevicePtr d = device();
  return d ? alarmpage::cappedChannels(d->channelCount()) : 0;
}

int MDViewController::outputCount() const {
  const QXDevicePtr d = device();
  return d ? alarmpage::cappedOutputs(d->deviceInfo().iAlarmOutPortNum) : 0;
}

void MDViewController::bindTriggers() {
  // buildEditedRecord takes the trigger flags from motionCfgTmp_ without asking the boxes, so the
  // bytes bound here are the ones a save sends. Binding is repeated after each read because the
  // flags and the device's counts may have changed.
  triggerRecord_->bind(flagBytes(motionCfgTmp_->byRelRecordChannel), channelCount());
  triggerAlarmOut_->bind(flagBytes(motionCfgTmp_->alarmOut.bAlarmout), outputCount());
}

void MDViewController::setChannel(const QXChannelPtr& channel) {
  // Setting the same channel again keeps the running preview; otherwise the old binding ends
  // before channel_ is replaced, since the observer holds only a raw pointer. A null channel
  // leaves the view cleared and unbound.
  if (channel == channel_) return;
  observer_->unbind();
  mdGridView_->clear();
  channel_ = channel;
  if (channel_) observer_->bind(channel_.get(), ChannelRenderObserver::Stream::Preview);
}

void MDViewController::viewDidAppear_10_9() {
  schedule_->prepare(alarmpage::motionColor(), this, this);
  reloadSelector(channelCount());
  const QXDevicePtr d = device();
  // The index can be negative when nothing is selected; the preview then uses channel 0.
  setChannel(channelOf(d, std::max(currentIndex(), 0)));
  copyToButton()->setVisible(d && d->channelCount() > 1);
  // A camera gets neither the audio row nor the channel selector, and Push shows only where the
  // device supports it.
  const bool camera = d && d->isIPC();
  audioText_->setVisible(!camera);
  audio_->setVisible(!camera);
  setSelectorShown(!camera);
  const bool push = d && d->canPush();
  pushText_->setVisible(push);
  push_->setVisible(push);
  // A completed read overwrites the working copy and the controls, so none is started while a save
  // is running.
  if (!isSaving()) remoteReadWithWaitTimeout(kTimeout, kReadCmd, currentIndex());
}

void MDViewController::handleWindowWillClose() {
  ConfigViewWithSelectorController::handleWindowWillClose();
  setChannel(channelOf(device(), 0));
}

void MDViewController::channelComBoxSelected(int row) {
  // Choosing the channel already shown does nothing, so edits not yet saved are not lost to a new
  // read.
  if (channel_ && row == channel_->index()) return;
  setChannel(channelOf(device(), row));
  readSelectedAfterChange(kTimeout, kReadCmd);
}

int MDViewController::remoteConfigStatusWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  return ch ? ch->motionCfgStatus() : 0;
}

bool MDViewController::remoteReadWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  return ch && ch->remoteGetMotionCfg();
}

void MDViewController::didRemoteReadWithCmd(int, int index) {
  if (readCompletionIgnored()) return;
  const QXDevicePtr d = device();
  const QXChannelPtr ch = channelOf(d, index);
  if (!ch) return;
  // Only status 2 hands over the cached record; with any other the page falls back to an empty
  // one. The shared pointer keeps the record alive while it is copied.
  const std::shared_ptr<const tagQX_MOTION_CFG> cached = ch->motionCfgStatus() == 2 ? ch->motionCfg() : nullptr;
  const int outputs = outputCount();
  if (cached) {
    copyRecord(motionCfg_.get(), *cached);
    // The schedule is cleaned before the working copy is taken, so both records hold the cleaned
    // table and the cleaning itself does not count as an edit in needRemoteWriteWithCmd.
    alarmpage::cleanSchedule(motionCfg_->iTimeTable, kActiveHour, motionCfg_->iInvalid);
    copyRecord(motionCfgTmp_.get(), *motionCfg_);
    enable_->setChecked(configpage::byteOn(motionCfgTmp_->bEnable));
    refreshSensitivityView();
    for (int k = 0; k < 4; ++k) {
      const int s = motionCfgTmp_->sensitivityInfo[k].iSensitivity;
      // With the signal blocked the label is not updated by the slider, so it is set by hand to
      // the record's own value, even one outside the slider's range.
      QSignalBlocker block(slider_[size_t(k)]);
      slider_[size_t(k)]->setValue(s);
      sliderText_[size_t(k)]->setNum(s);
      // Read back after clamping. A record value of 80 puts the slider at 50 and stores 50 here,
      // so an untouched slider later compares equal and the 80 is kept.
      shownSensitivity_[size_t(k)] = slider_[size_t(k)]->value();
    }
    const int32_t type = motionCfgTmp_->alarmOut.iType;
    sendEmail_->setChecked(type & alarmpage::kRecordSnap);
    audio_->setChecked(type & alarmpage::kRecordBuzz);
    push_->setChecked(type & alarmpage::kRecordPush);
    bindTriggers();
    alarmOutView_->setVisible(outputs > 0);
    applyEnableState();
  } else {
    // Both records become the same blank one, so nothing of the previously shown channel remains
    // in them.
    configpage::zeroRecord(motionCfg_.get());
    motionCfg_->iInvalid = kUnreadInvalid;
    copyRecord(motionCfgTmp_.get(), *motionCfg_);
    bindTriggers();
    alarmOutView_->setVisible(outputs > 0);
    enable_->setChecked(false);
    refreshSensitivityView();
  }
  // Runs for both outcomes: the schedule and the grid keep their own data outside motionCfgTmp_
  // and must follow it, blank or not.
  std::memcpy(timeTableCfg_.iTimeTable, motionCfgTmp_->iTimeTable, sizeof timeTableCfg_.iTimeTable);
  const MDScopeRecord grid = mdgrid::scopeOfMotion(*motionCfgTmp_);
  mdGridView_->setMdScope(&grid);
  schedule_->reloadGrid();
}

void MDViewController::applyEnableState() {
  if (enable_->isChecked()) {
    setEnableView(true);
    return;
  }
  // Everything is switched off first and four controls are then given back, so that with detection
  // off the user can still change channel, tick Enable again, copy, or save the disabled state.
  setEnableView(false);
  selector()->setEnabled(true);
  enable_->setEnabled(true);
  copyToButton()->setEnabled(true);
  saveButton()->setEnabled(true);
}

void MDViewController::refreshSensitivityView() {
  const tagQX_MOTION_CFG& cfg = *motionCfgTmp_;
  for (int n = 1; n <= 3; ++n) {
    const motionperiods::BoundaryTime t = motionperiods::boundary(cfg, n);
    for (int c = 1; c <= 2; ++c) {
      // Without the blockers setValue would emit valueChanged, whose handler writes the boundary
      // and calls this method again while the fields are only partly updated.
      QSignalBlocker b1(hourStepper(n, c)), b2(minuteStepper(n, c));
      hourText(n, c)->setText(fieldText(t.hour));
      minuteText(n, c)->setText(fieldText(t.minute));
      hourStepper(n, c)->setValue(t.hour);
      minuteStepper(n, c)->setValue(t.minute);
    }
  }
  fixedTimes_[0]->setText(
      QString::asprintf("%02d:%02d", cfg.sensitivityInfo[0].byBeginHour, cfg.sensitivityInfo[0].byBeginMinute));
  fixedTimes_[1]->setText(
      QString::asprintf("%02d:%02d", cfg.sensitivityInfo[3].byEndHour, cfg.sensitivityInfo[3].byEndMinute));
}

void MDViewController::hourTyped(int n, int copy) {
  QLineEdit* field = hourText(n, copy);
  const std::optional<int> v = motionperiods::typedHour(field->text());
  if (!v) {
    // Rejected text clears this field only; the stored boundary and its other copy keep their
    // value until an accepted entry refreshes them all.
    field->clear();
    return;
  }
  // Refreshing after the change brings the second copy of the boundary, the steppers and the text
  // into line with what was stored.
  motionperiods::setBoundaryHour(motionCfgTmp_.get(), n, *v);
  refreshSensitivityView();
}

void MDViewController::minuteTyped(int n, int copy) {
  QLineEdit* field = minuteText(n, copy);
  const std::optional<int> v = motionperiods::typedMinute(field->text());
  if (!v) {
    field->clear();
    return;
  }
  motionperiods::setBoundaryMinute(motionCfgTmp_.get(), n, *v);
  refreshSensitivityView();
}

void MDViewController::enableButtonClicked() {
  // The box is written to the working copy before applyEnableState decides which controls stay
  // usable.
  motionCfgTmp_->bEnable = enable_->isChecked();
  applyEnableState();
}

void MDViewController::selectAllOrCleanAll(bool on) {
  MDScopeRecord grid = mdgrid::scopeOfMotion(*motionCfgTmp_);
  // Fills all 64 x 96 cells, including those beyond the record's current width and height, which
  // are left as they are. The result goes to the view alone and reaches a record through
  // buildEditedRecord.
  std::memset(grid.bMotionScope, on ? 1 : 0, sizeof grid.bMotionScope);
  mdGridView_->setMdScope(&grid);
}

void MDViewController::buildEditedRecord(tagQX_MOTION_CFG* out) const {
  // Starts from the working copy, which already holds the period times and trigger flags, and lays
  // the values kept in other controls over it. The working copy itself is not changed.
  copyRecord(out, *motionCfgTmp_);
  out->bEnable = enable_->isChecked();
  for (int k = 0; k < 4; ++k) {
    const int v = slider_[size_t(k)]->value();
    // Only a slider that has moved replaces the stored sensitivity; otherwise a value the slider
    // had to clamp would be altered by a save that never touched it.
    if (v != shownSensitivity_[size_t(k)]) out->sensitivityInfo[k].iSensitivity = v;
  }
  std::memcpy(out->iTimeTable, timeTableCfg_.iTimeTable, sizeof out->iTimeTable);
  // Takes the cells only; the grid's width and height stay those of the working copy.
  std::memcpy(out->bMotionScope, mdGridView_->mdScope()->bMotionScope, sizeof out->bMotionScope);
  alarmpage::RecordActions a;
  a.snap = sendEmail_->isChecked();
  a.buzz = audio_->isChecked();
  a.push = push_->isChecked();
  // push_ is loaded from the record even when it is hidden, so its tick can be passed on for every
  // device.
  a.hasPush = true;
  out->alarmOut.iType =
      alarmpage::buildRecordActions(out->alarmOut.iType, a, outputCount(), flagBytes(out->alarmOut.bAlarmout));
}

bool MDViewController::needRemoteWriteWithCmd(int, int) {
  // A copy run has its record ready already, so it skips the comparison that decides whether a
  // plain save has anything to send.
  if (copyToCount() > 0) return true;
  if (!device()) return false;
  auto edited = std::make_unique<tagQX_MOTION_CFG>();
  buildEditedRecord(edited.get());
  if (configpage::sameRecord(*edited, *motionCfg_)) return false;
  // The reference changes only when the device took the record, so a failed
  // save can be tried again.
  copyRecord(pending_.get(), *edited);
  copyRecord(motionCfgTmp_.get(), *edited);
  // The working copy now holds the slider values, so the baseline must move too. If 20 was loaded
  // and 30 saved, moving back to 20 has to differ from the baseline; against the old 20 it would
  // look untouched and the 30 would stay.
  for (size_t k = 0; k < 4; ++k) shownSensitivity_[k] = slider_[k]->value();
  return true;
}

bool MDViewController::remoteWriteWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  if (!ch) return false;
  // A save sends pending_ and not the working copy, so an edit made after needRemoteWriteWithCmd
  // does not alter the record being written.
  return ch->remoteWriteMotionCfg(copyRunning_.load() ? copyToMotionCfg_.get() : pending_.get());
}

void MDViewController::didRemoteWriteWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  const int status = ch ? ch->motionCfgStatus() : 0;
  // Status 6 is the success case. The copy count is tested as well, because a finished copy sent
  // copyToMotionCfg_ and says nothing about pending_.
  if (copyToCount() == 0 && status == 6) copyRecord(motionCfg_.get(), *pending_);
  finishWrite(index, status);
  // The count is read again after finishWrite; while copies remain the flag must stay up, or the
  // next one would send pending_.
  if (copyToCount() == 0) copyRunning_.store(false);
}

void MDViewController::copyToChannnels(const std::vector<int>& indexes) {
  prepareCopy();
  // The record and the flag must both be in place before startCopyWrites, because
  // remoteWriteWithCmd reads them. The copy includes edits that have not been saved.
  buildEditedRecord(copyToMotionCfg_.get());
  copyToMotionCfg_->isCopyTo = true;
  copyRunning_.store(true);
  startCopyWrites(indexes, channelCount(), kTimeout, kWriteCmd);
  // When no write was started, no completion will lower the flag, and a later save would send the
  // copy record instead of its own.
  if (copyToCount() == 0) copyRunning_.store(false);
}

void MDViewController::setEnableView(bool enabled) {
  controlsEnabled_ = enabled;
  if (QPushButton* save = saveButton()) save->setEnabled(enabled);
  enable_->setEnabled(enabled);
  selector()->setEnabled(enabled);
  for (size_t i = 0; i < 6; ++i) {
    hourText_[i]->setEnabled(enabled);
    minuteText_[i]->setEnabled(enabled);
    hourStepper_[i]->setEnabled(enabled);
    minuteStepper_[i]->setEnabled(enabled);
  }
  for (QSlider* s : slider_) s->setEnabled(enabled);
  schedule_->setButtonsEnabled(enabled);
  sendEmail_->setEnabled(enabled);
  audio_->setEnabled(enabled);
  push_->setEnabled(enabled);
  triggerRecord_->setControlsEnabled(enabled);
  triggerAlarmOut_->setControlsEnabled(enabled);
  if (QPushButton* copy = copyToButton()) copy->setEnabled(enabled);
  selectAll_->setEnabled(enabled);
  cleanAll_->setEnabled(enabled);
  mdGridView_->setEnable(enabled);
  // The trigger rows can be ticked only when the page is enabled and detection is on. The flag is
  // set before the reloads below so that the rebuilt rows take it up.
  const bool rows = enabled && enable_->isChecked();
  triggerRecord_->setCheckable(rows);
  triggerAlarmOut_->setCheckable(rows);
  triggerRecord_->reload();
  triggerAlarmOut_->reload();
}

// The save button stands for the page not being locked. It stays enabled when detection is off, as
// applyEnableState gives it back, so the check box has to be tested too.
bool MDViewController::scheduleEditable() const { return saveButton()->isEnabled() && enable_->isChecked(); }
