/*
 * Edits one channel's weekly recording schedule as a grid of type values painted from a palette of
 * buttons. A read is cleaned and becomes recordSchedule_, the reference, while the grid works on
 * its own table in timeTableCfg_. Save joins that table and the enable switch to the reference and
 * writes only if the result differs; a copy sends the same kind of record to other channels. Both
 * travel through outgoing_, guarded by a mutex because the write hook may run on another thread.
 * shownIndex_ names the channel the reference belongs to, or is -1.
 */
#include "RecordPlanViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "ConfigPageSupport.h"
#include "QXChannel.h"

namespace {

constexpr int kReadSuccess = 2;
constexpr int kWriteSuccess = 6;

// The bytes are zeroed before the one field is set, so padding is defined when sameRecord compares
// whole records.
tagQX_RECORD_SCHEDULE_CFG emptyRecord() {
  tagQX_RECORD_SCHEDULE_CFG r;
  std::memset(&r, 0, sizeof r);
  r.iInvalid = RecordPlanViewController::kNoRecordBeforeRead;
  return r;
}

bool sameRecord(const tagQX_RECORD_SCHEDULE_CFG& a, const tagQX_RECORD_SCHEDULE_CFG& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Types 2, 4, 6 and 7 are cameras; 3 and 5, for example, are not.
bool isCamera(int eType) {
  const uint32_t t = static_cast<uint32_t>(eType);
  return t == 2 || t == 4 || t == 6 || t == 7;
}

TimeGridButton* paletteButton(const char* name, const QString& text, QWidget* parent) {
  auto* b = new TimeGridButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setMinimumWidth(96);
  return b;
}

}  // namespace

RecordPlanViewController::RecordPlanViewController(ConfigureWindowController* window)
    : ConfigViewWithSelectorController(window),
      recordSchedule_(emptyRecord()),
      pendingRecord_(emptyRecord()),
      copyToRecordSchedule_(emptyRecord()),
      outgoing_(emptyRecord()) {
  auto* channelText = new QLabel(QStringLiteral("Channel:"), this);
  auto* channel = new QComboBox(this);
  setSelector(channel, channelText);
  useRecordPlan_ = new QCheckBox(QStringLiteral("Enable Record Schedule"), this);
  scheduleView_ = new TimeGridView(this);
  normalButton_ = paletteButton("normalButton", QStringLiteral("Normal"), this);
  mdButton_ = paletteButton("mdButton", QStringLiteral("Motion"), this);
  alarmButton_ = paletteButton("alarmButton", QStringLiteral("Alarm"), this);
  alarmOrMdButton_ = paletteButton("alarmOrMdButton", QStringLiteral("Alarm | Motion"), this);
  noneButton_ = paletteButton("noneButton", QStringLiteral("None"), this);
  setObjectName(QStringLiteral("recordPlanView"));
  // The grid edits this separate table, so the reference stays untouched until a save succeeds.
  std::memcpy(timeTableCfg_.iTimeTable, recordSchedule_.iTimeTable, sizeof timeTableCfg_.iTimeTable);
  channelText->setObjectName(QStringLiteral("channelTextField"));
  channel->setObjectName(QStringLiteral("channelComBox"));
  channel->setMinimumWidth(120);
  useRecordPlan_->setObjectName(QStringLiteral("useRecordPlan"));
  scheduleView_->setObjectName(QStringLiteral("scheduleView"));
  scheduleView_->setMinimumSize(560, 240);

  auto* copyTo = configpage::makeButton(QStringLiteral("Copy to"), QStringLiteral("copyToButton"), this);
  setCopyToButton(copyTo);
  setSaveButton(configpage::makeButton(QStringLiteral("Save"), QStringLiteral("saveButton"), this));
  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("alertMessage"));
  message->setStyleSheet(QStringLiteral("color: red;"));
  message->hide();
  setAlertMessage(message);

  auto* top = new QHBoxLayout;
  top->addWidget(channelText);
  top->addWidget(channel);
  top->addSpacing(16);
  top->addWidget(useRecordPlan_);
  top->addStretch(1);
  top->addWidget(copyTo);
  auto* palette = new QHBoxLayout;
  for (TimeGridButton* b : {normalButton_, mdButton_, alarmButton_, alarmOrMdButton_, noneButton_}) {
    palette->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, b] { colorButtonMouseDownOrUp(b); });
  }
  palette->addStretch(1);
  auto* column = new QVBoxLayout(this);
  column->addLayout(top);
  column->addWidget(scheduleView_, 1);
  column->addLayout(palette);
  column->addLayout(configpage::makeBottomRow(message, {saveButton()}));

  connect(channel, &QComboBox::activated, this, [this](int) { channelComBoxSelected(); });
  // clicked reports user clicks only; the setChecked call after a read does not come through here,
  // so that path calls enableAfterRequest itself.
  connect(useRecordPlan_, &QCheckBox::clicked, this, [this] { enableButtonClicked(); });
  connect(saveButton(), &QPushButton::clicked, this, [this] { saveButtonClicked(); });
  setEnableView(false);
}

// Requests end while the overrides, the mutex and the records they use still exist; after this
// body the members are destroyed.
RecordPlanViewController::~RecordPlanViewController() { endRequests(); }

QColor RecordPlanViewController::colorForRecordType(int64_t value, int32_t invalid) {
  // The record's own "no recording" value is tested first, so it is white even if it equals a type
  // number: with invalid 4, a cell of 4 is white and not orange.
  if (value == invalid) return Qt::white;
  switch (value) {
    case 0: return QColor(60, 191, 252);
    case 1: return QColor(163, 201, 74);
    case 4: return QColor(244, 104, 66);
    case 5: return QColor(Qt::yellow);
    default: return Qt::white;
  }
}

// Replaces cells the page cannot offer with the record's iInvalid. A 3 is replaced on any device,
// while 4 and 5 are replaced only if there are no alarm inputs, where their buttons are hidden. A
// cell already holding iInvalid keeps its value, unless that is a listed type, which then simply
// stays.
void RecordPlanViewController::cleanRecordSchedule(tagQX_RECORD_SCHEDULE_CFG* record, bool hasAlarmInputs) {
  for (auto& day : record->iTimeTable) {
    for (int32_t& v : day) {
      const bool known = v == 0 || v == 1 || v == 4 || v == 5;
      if (!known || (!hasAlarmInputs && (v == 4 || v == 5))) v = record->iInvalid;
    }
  }
}

// Steps a cell through none, 1, 0, 5, 4 and back to none, skipping types whose button is not
// shown. The flags in shown follow the order of kCycle, not the type numbers. With only the first
// two shown, none gives 1, 1 gives 0, and 0 gives none.
int64_t RecordPlanViewController::nextRecordType(int64_t current, int32_t invalid, const std::array<bool, 4>& shown) {
  static constexpr int64_t kCycle[4] = {1, 0, 5, 4};
  int from;
  if (current == invalid) {
    from = 0;
  } else {
    from = -1;
    for (int i = 0; i < 4; ++i) {
      // The search resumes after the current type; for 4 that is position 4, so the loop below
      // does not run and the cell returns to none.
      if (kCycle[i] == current) from = i + 1;
    }
    // A value outside the cycle goes to none instead of being guessed into a place.
    if (from < 0) return invalid;
  }
  for (int i = from; i < 4; ++i) {
    if (shown[size_t(i)]) return kCycle[i];
  }
  return invalid;
}

int RecordPlanViewController::channelCount() const {
  const QXDevicePtr d = device();
  return d ? d->channelCount() : 0;
}

// Starts from the reference, so only the switch and the table can differ and the remaining fields
// go back as they were read.
tagQX_RECORD_SCHEDULE_CFG RecordPlanViewController::editedRecord() const {
  tagQX_RECORD_SCHEDULE_CFG r = recordSchedule_;
  r.bEnable = useRecordPlan_->isChecked();
  std::memcpy(r.iTimeTable, timeTableCfg_.iTimeTable, sizeof r.iTimeTable);
  return r;
}

// The reference and the grid's table must change together; otherwise the next save would see a
// difference that the user did not make.
void RecordPlanViewController::setShownRecord(const tagQX_RECORD_SCHEDULE_CFG& record) {
  recordSchedule_ = record;
  std::memcpy(timeTableCfg_.iTimeTable, record.iTimeTable, sizeof timeTableCfg_.iTimeTable);
  scheduleView_->update();
}

void RecordPlanViewController::viewDidAppear_10_9() {
  scheduleView_->setDelegate(this);
  scheduleView_->setDataSource(this);

  // Each appearance starts with "None" selected, so a first stroke on the grid clears cells until
  // another type is chosen.
  colorButtonMouseDownOrUp(noneButton_);
  normalButton_->setColor(colorForRecordType(0, kNoRecordBeforeRead));
  mdButton_->setColor(colorForRecordType(1, kNoRecordBeforeRead));
  alarmButton_->setColor(colorForRecordType(4, kNoRecordBeforeRead));
  alarmOrMdButton_->setColor(colorForRecordType(5, kNoRecordBeforeRead));
  noneButton_->setColor(Qt::white);

  const int channels = channelCount();
  reloadSelector(channels);
  // With a single channel there is no other to copy to.
  copyToButton()->setVisible(channels > 1);

  const QXDevicePtr d = device();
  if (!d) return;
  const tagQX_DEVICE_INFO info = d->deviceInfo();
  const bool alarms = info.iAlarmInPortNum >= 1;
  // Hiding a button also takes its type out of the click cycle, which asks isHidden.
  alarmButton_->setVisible(alarms);
  alarmOrMdButton_->setVisible(alarms);
  const bool camera = isCamera(info.eType);
  // Cameras get neither the "Normal" type nor a channel selector.
  normalButton_->setVisible(!camera);
  setSelectorShown(!camera);
  // No read starts during a save; when that save ends, didRemoteWriteWithCmd reads the selected
  // channel if it is not the one shown.
  if (!isSaving()) remoteReadWithWaitTimeout(kTimeout, kReadCmd, currentIndex());
}

int RecordPlanViewController::remoteConfigStatusWithCmd(int, int index) {
  const QXDevicePtr d = device();
  const QXChannelPtr channel = d ? d->channelAt(index) : nullptr;
  // Without a channel the status is 0, which matches neither success code.
  return channel ? channel->recSheduleStatus() : 0;
}

void RecordPlanViewController::willRemoteReadWithCmd(int, int) {
  disableAllButSelector();
  // The flag spares the message for one read only: the one started after a save, whose outcome
  // should stay visible. It is reset at once so that later reads clear the message again.
  if (!keepMessageOnRead_) hideAlertMessage();
  keepMessageOnRead_ = false;
}

bool RecordPlanViewController::remoteReadWithCmd(int, int index) {
  const QXDevicePtr d = device();
  const QXChannelPtr channel = d ? d->channelAt(index) : nullptr;
  return channel && channel->remoteGetRecordSchedule();
}

void RecordPlanViewController::didRemoteReadWithCmd(int cmd, int index) {
  // An answer for a channel no longer selected never fills the page.
  if (!readApplies(index, channelCount())) return;
  const QXDevicePtr d = device();
  if (!d) return;
  const QXChannelPtr channel = d->channelAt(index);
  std::shared_ptr<const tagQX_RECORD_SCHEDULE_CFG> cached = channel ? channel->recordSchedule() : nullptr;
  if (remoteConfigStatusWithCmd(cmd, index) == kReadSuccess && cached) {
    // Cleaning works on a local copy, because the channel's cached record is shared and const.
    tagQX_RECORD_SCHEDULE_CFG record = *cached;
    // The cleaned record becomes the reference, so cleaning alone does not count as an edit and
    // causes no write.
    cleanRecordSchedule(&record, d->deviceInfo().iAlarmInPortNum > 0);
    shownIndex_ = index;
    setShownRecord(record);
    useRecordPlan_->setChecked(record.bEnable);
    enableAfterRequest();
  } else {
    // With -1 no channel counts as shown, so a late write completion cannot move the reference,
    // and the controls are not enabled.
    shownIndex_ = -1;
    setShownRecord(emptyRecord());
  }
}

bool RecordPlanViewController::needRemoteWriteWithCmd(int, int) {
  // A copy is sent without a comparison: the targets may differ from the shown channel even when
  // nothing was edited here.
  if (copyToCount() > 0) {
    std::lock_guard<std::mutex> lock(outgoingMutex_);
    outgoing_ = copyToRecordSchedule_;
    return true;
  }
  const tagQX_RECORD_SCHEDULE_CFG edited = editedRecord();
  if (sameRecord(edited, recordSchedule_)) return false;
  // The reference stays until the device takes the edit.
  pendingRecord_ = edited;
  // remoteWriteWithCmd reads outgoing_ under the same lock, so it cannot see a half-copied record.
  std::lock_guard<std::mutex> lock(outgoingMutex_);
  outgoing_ = edited;
  return true;
}

bool RecordPlanViewController::remoteWriteWithCmd(int, int index) {
  const QXDevicePtr d = device();
  const QXChannelPtr channel = d ? d->channelAt(index) : nullptr;
  if (!channel) return false;
  tagQX_RECORD_SCHEDULE_CFG record;
  {
    // The record is copied out inside this block, so the lock is not held while the channel is
    // called.
    std::lock_guard<std::mutex> lock(outgoingMutex_);
    record = outgoing_;
  }
  return channel->remoteWriteRecordSchedule(&record);
}

void RecordPlanViewController::didRemoteWriteWithCmd(int cmd, int index) {
  const int status = remoteConfigStatusWithCmd(cmd, index);
  // Taken before finishWrite, which can bring the count to zero with the last target; that write
  // would then look like an ordinary save.
  const bool copy = copyToCount() > 0;
  // The reference moves only for a successful save of the channel it belongs to. A copy's
  // completion or another channel's must not replace it with pendingRecord_.
  if (!copy && status == kWriteSuccess && index == shownIndex_) recordSchedule_ = pendingRecord_;
  finishWrite(index, status);
  // A channel chosen while the page was busy is read now; the outcome of
  // the save stays on show.
  if (!isSaving() && currentIndex() >= 0 && currentIndex() != shownIndex_) {
    // Set before the read starts, because willRemoteReadWithCmd consumes it.
    keepMessageOnRead_ = true;
    remoteReadWithWaitTimeout(kTimeout, kReadCmd, currentIndex());
  }
}

void RecordPlanViewController::setEnableView(bool enabled) {
  saveButton()->setEnabled(enabled);
  useRecordPlan_->setEnabled(enabled);
  for (TimeGridButton* b : {normalButton_, mdButton_, alarmButton_, alarmOrMdButton_, noneButton_}) {
    b->setEnabled(enabled);
  }
  if (copyToButton()) copyToButton()->setEnabled(enabled);
  // The grid asks isEnabledForTimeGridView for its state, so it is repainted after the controls
  // have changed.
  scheduleView_->update();
}

// With the schedule off only the switch and Save stay usable, so that the
// switch itself can be saved.
void RecordPlanViewController::enableAfterRequest() {
  if (useRecordPlan_->isChecked()) {
    setEnableView(true);
    return;
  }
  // Everything is disabled first and the two exceptions are enabled afterwards; in the reverse
  // order they would be switched off again.
  setEnableView(false);
  useRecordPlan_->setEnabled(true);
  saveButton()->setEnabled(true);
}

void RecordPlanViewController::channelComBoxSelected() { readSelectedAfterChange(kTimeout, kReadCmd); }

void RecordPlanViewController::colorButtonMouseDownOrUp(TimeGridButton* sender) {
  for (TimeGridButton* b : {normalButton_, mdButton_, alarmButton_, alarmOrMdButton_, noneButton_}) {
    // Keeps one type selected: the sender is set again even if the click has just unchecked it,
    // and the others are cleared.
    b->setChecked(b == sender);
  }
}

void RecordPlanViewController::enableButtonClicked() { enableAfterRequest(); }

void RecordPlanViewController::saveButtonClicked() { saveSelected(kTimeout, kWriteCmd); }

void RecordPlanViewController::copyToChannnels(const std::vector<int>& indexes) {
  const QXDevicePtr d = device();
  if (!d) return;
  prepareCopy();
  // Built before the writes start, because needRemoteWriteWithCmd takes it from here. Unsaved
  // edits of the shown channel are included.
  copyToRecordSchedule_ = editedRecord();
  startCopyWrites(indexes, d->channelCount(), kTimeout, kWriteCmd);
}

std::optional<bool> RecordPlanViewController::isEnabledForTimeGridView(TimeGridView*) {
  // The Save button stands for the page's enabled state. With the schedule off it stays enabled so
  // the switch can be saved, hence the second test, which locks the grid.
  return saveButton()->isEnabled() && useRecordPlan_->isChecked();
}

std::optional<TimeGridTimeTable> RecordPlanViewController::timeTableCfgForTimeGridView(TimeGridView*) {
  return timeTableCfg_;
}

std::optional<QColor> RecordPlanViewController::colorForTypeValue(TimeGridView*, int64_t value) {
  // Cells are judged by the record's own iInvalid, while the palette buttons are coloured against
  // kNoRecordBeforeRead.
  return colorForRecordType(value, recordSchedule_.iInvalid);
}

std::optional<int64_t> RecordPlanViewController::selectedTypeForTimeGridView(TimeGridView*) {
  if (alarmButton_->isChecked()) return 4;
  if (alarmOrMdButton_->isChecked()) return 5;
  if (normalButton_->isChecked()) return 0;
  if (mdButton_->isChecked()) return 1;
  // "None" paints the record's own iInvalid, so cleared cells carry the value this record uses for
  // no recording.
  return recordSchedule_.iInvalid;
}

std::optional<int64_t> RecordPlanViewController::stepIntoNextTypeForCurrentType(TimeGridView*, int64_t current) {
  // The flags must be listed in the order of kCycle: 1, 0, 5, 4. isHidden reports what setVisible
  // chose for the button itself, whereas isVisible would also be false while the page is off
  // screen.
  return nextRecordType(current, recordSchedule_.iInvalid,
                        {!mdButton_->isHidden(), !normalButton_->isHidden(), !alarmOrMdButton_->isHidden(),
                         !alarmButton_->isHidden()});
}

void RecordPlanViewController::timeGridViewChangedWithTimeTable(TimeGridView*, TimeGridTimeTable table) {
  // Only the working table changes; whether it differs from the reference is decided when Save is
  // pressed.
  timeTableCfg_ = table;
}
