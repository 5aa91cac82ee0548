/*
 * Edits one alarm input at a time: name, type, schedule, triggers and PTZ action. A successful
 * read fills alarmIn_, the reference, and alarmInTmp_, the working copy; the schedule is edited in
 * timeTableCfg_, and other values stay in their controls until needed. buildEditedRecord joins
 * these into one record. A save compares it with the reference and sends it as pending_, while a
 * copy sends it to other inputs under their own numbers; copyRunning_ tells the write hook which
 * of the two is under way.
 */
#include "AlarmInViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "AlarmPageRules.h"
#include "AlarmScheduleBox.h"
#include "ConfigPageSupport.h"
#include "Gb18030.h"
#include "TriggerBox.h"

using configpage::copyRecord;
using configpage::flagBytes;

namespace {
// Stands in iInvalid whenever the records hold no input's data: from construction until the first
// good read, and again after a failed one.
constexpr int32_t kUnreadInvalid = -1001;
constexpr int kNameBytes = 31;

// Bytes that do not decode give an empty name. The page then shows nothing, and as long as the
// field is left alone buildEditedRecord keeps the device's original bytes.
QString nameOf(const tagQX_ALARM_IN& r) {
  const std::optional<std::string> utf8 = Gb18030::toUtf8(r.sAlarmInName, sizeof r.sAlarmInName);
  return utf8 ? QString::fromStdString(*utf8) : QString();
}

// The longest run of whole characters that fits in 31 GB18030 bytes, so a
// cut never leaves half a character at the end of the field.
std::string encodedName(const QString& text) {
  std::string best;
  // Cutting by code point rather than by QString unit keeps surrogate pairs whole. Each round
  // encodes a prefix one character longer and keeps the last that fits: of 20 Chinese characters
  // at two bytes each, 15 fit with 30 bytes, and the 16th would need 32.
  const QList<uint> points = text.toUcs4();
  for (qsizetype n = 1; n <= points.size(); ++n) {
    const QString prefix = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), n);
    const std::optional<std::string> g = Gb18030::fromUtf8(prefix.toStdString());
    if (!g || g->size() > size_t(kNameBytes)) break;
    best = *g;
  }
  return best;
}
}  // namespace

// Builds the page with the controls locked; they open once a read has brought a record. The
// steppers are narrow because the number itself is shown in the line edit beside them.
AlarmInViewController::AlarmInViewController(ConfigureWindowController* window, QWidget* parent)
    : ConfigViewWithSelectorController(window, parent), AlarmScheduleSource(kArmedHour, alarmpage::alarmColor()) {
  alarmIn_.iInvalid = kUnreadInvalid;
  alarmInTmp_.iInvalid = kUnreadInvalid;

  auto* input = new QComboBox(this);
  input->setObjectName(QStringLiteral("inputIdComBox"));
  setSelector(input);
  enable_ = new QCheckBox(QStringLiteral("Enable"), this);
  enable_->setObjectName(QStringLiteral("enable"));
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("name"));
  type_ = new QComboBox(this);
  type_->setObjectName(QStringLiteral("type"));
  type_->addItems({QStringLiteral("Low"), QStringLiteral("High")});
  schedule_ = new AlarmScheduleBox(QStringLiteral("Alarm"), this);
  sendEmail_ = new QCheckBox(QStringLiteral("Send Email"), this);
  sendEmail_->setObjectName(QStringLiteral("sendEmail"));
  audioText_ = new QLabel(QStringLiteral("Audio Alarm:"), this);
  audio_ = new QCheckBox(QStringLiteral("Audio"), this);
  audio_->setObjectName(QStringLiteral("audio"));
  triggerRecord_ = new TriggerBox(QStringLiteral("All Channel"), alarmpage::channelLabel, this);
  triggerRecord_->setObjectName(QStringLiteral("triggerRecord"));
  triggerAlarmOut_ = TriggerBox::makeAlarmOutBox(this, &alarmOutView_);
  channelComBox_ = new QComboBox(this);
  channelComBox_->setObjectName(QStringLiteral("channelComBox"));
  usePreset_ = new QCheckBox(QStringLiteral("Preset"), this);
  usePreset_->setObjectName(QStringLiteral("usePreset"));
  useCruise_ = new QCheckBox(QStringLiteral("Cruise"), this);
  useCruise_->setObjectName(QStringLiteral("useCruise"));
  presetTF_ = new QLineEdit(QStringLiteral("1"), this);
  presetTF_->setObjectName(QStringLiteral("presetTF"));
  cruiseTF_ = new QLineEdit(QStringLiteral("1"), this);
  cruiseTF_->setObjectName(QStringLiteral("cruiseTF"));
  presetStepper_ = new QSpinBox(this);
  presetStepper_->setRange(1, 64);
  cruiseStepper_ = new QSpinBox(this);
  cruiseStepper_->setRange(1, 1);
  for (QLineEdit* e : {presetTF_, cruiseTF_}) e->setFixedWidth(40);
  for (QSpinBox* s : {presetStepper_, cruiseStepper_}) s->setFixedWidth(18);

  setSaveButton(configpage::makeButton(QStringLiteral("Save"), QStringLiteral("saveButton"), this));
  setCopyToButton(configpage::makeButton(QStringLiteral("Copy to"), QStringLiteral("copyToButton"), this));
  setAlertMessage(configpage::makeAlertMessage(this));

  auto* head = new QGridLayout;
  head->addWidget(new QLabel(QStringLiteral("Alarm Input:"), this), 0, 0);
  head->addWidget(input, 0, 1);
  head->addWidget(enable_, 0, 2);
  head->addWidget(new QLabel(QStringLiteral("Name:"), this), 1, 0);
  head->addWidget(name_, 1, 1);
  head->addWidget(new QLabel(QStringLiteral("Type:"), this), 2, 0);
  head->addWidget(type_, 2, 1);
  head->setColumnStretch(3, 1);
  auto* ptz = new QGridLayout;
  ptz->addWidget(new QLabel(QStringLiteral("PTZ:"), this), 0, 0);
  ptz->addWidget(new QLabel(QStringLiteral("Channel:"), this), 0, 1);
  ptz->addWidget(channelComBox_, 0, 2);
  ptz->addWidget(usePreset_, 1, 1);
  ptz->addWidget(presetTF_, 1, 2);
  ptz->addWidget(presetStepper_, 1, 3);
  ptz->addWidget(useCruise_, 2, 1);
  ptz->addWidget(cruiseTF_, 2, 2);
  ptz->addWidget(cruiseStepper_, 2, 3);
  ptz->setColumnStretch(4, 1);
  auto* left = new QVBoxLayout;
  left->addLayout(head);
  left->addWidget(schedule_, 1);
  left->addLayout(ptz);
  auto* actions = new QGridLayout;
  actions->addWidget(sendEmail_, 0, 0, 1, 2);
  actions->addWidget(audioText_, 1, 0);
  actions->addWidget(audio_, 1, 1);
  auto* right = new QVBoxLayout;
  right->addLayout(actions);
  right->addWidget(new QLabel(QStringLiteral("Trigger Record:"), this));
  right->addWidget(triggerRecord_, 1);
  right->addWidget(alarmOutView_, 1);
  auto* middle = new QHBoxLayout;
  middle->addLayout(left, 3);
  middle->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(middle, 1);
  layout->addLayout(configpage::makeBottomRow(alertMessage(), {copyToButton(), saveButton()}));

  connect(input, &QComboBox::activated, this, [this] { readSelectedAfterChange(kTimeout, kReadCmd); });
  connect(enable_, &QCheckBox::clicked, this, &AlarmInViewController::enableButtonClicked);
  connect(channelComBox_, &QComboBox::activated, this, &AlarmInViewController::channelComBoxSelected);
  connect(usePreset_, &QCheckBox::clicked, this, [this] { ptzButtonClicked(usePreset_); });
  connect(useCruise_, &QCheckBox::clicked, this, [this] { ptzButtonClicked(useCruise_); });
  // textEdited reports typing but not setText, so the handlers can correct the text, and the
  // steppers can write into the fields, without calling the handlers again.
  connect(presetTF_, &QLineEdit::textEdited, this, &AlarmInViewController::presetTyped);
  connect(cruiseTF_, &QLineEdit::textEdited, this, &AlarmInViewController::cruiseTyped);
  connect(presetStepper_, &QSpinBox::valueChanged, presetTF_, [this](int v) { presetTF_->setText(QString::number(v)); });
  connect(cruiseStepper_, &QSpinBox::valueChanged, cruiseTF_, [this](int v) { cruiseTF_->setText(QString::number(v)); });
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (t.startsWith(QLatin1Char(' '))) name_->clear();
  });
  connect(saveButton(), &QPushButton::clicked, this, [this] { saveSelected(kTimeout, kWriteCmd); });
  bindTriggers();
  setEnableView(false);
}

int AlarmInViewController::inputCount() const {
  const QXDevicePtr d = device();
  return d ? alarmpage::cappedInputs(d->deviceInfo().iAlarmInPortNum) : 0;
}

int AlarmInViewController::outputCount() const {
  const QXDevicePtr d = device();
  return d ? alarmpage::cappedOutputs(d->deviceInfo().iAlarmOutPortNum) : 0;
}

int AlarmInViewController::channelCount() const {
  const QXDevicePtr d = device();
  return d ? alarmpage::cappedChannels(d->channelCount()) : 0;
}

// Points both boxes at flag bytes inside alarmInTmp_, so ticks belong to the working copy and
// buildEditedRecord needs no step of its own for them. It is called again after each read, when
// the bytes and perhaps the row counts have changed.
void AlarmInViewController::bindTriggers() {
  triggerRecord_->bind(flagBytes(alarmInTmp_.byRelRecordChannel), channelCount());
  triggerAlarmOut_->bind(flagBytes(alarmInTmp_.struAlarmHandleType.byRelAlarmOut), outputCount());
}

void AlarmInViewController::viewDidAppear_10_9() {
  schedule_->prepare(alarmpage::alarmColor(), this, this);
  reloadSelector(inputCount(), alarmpage::inputLabel);
  const QXDevicePtr d = device();
  // The selector is filled before this exit, but nothing is read during a save: the answer would
  // replace the records being saved.
  if (isSaving() || !d) return;
  const bool camera = configpage::isCameraType(d->deviceInfo().eType);
  audioText_->setVisible(!camera);
  audio_->setVisible(!camera);
  const int channels = channelCount();
  // The list is rebuilt just when the number of channels differs, so the chosen channel survives
  // leaving the page and coming back.
  if (channelComBox_->count() != channels) {
    channelComBox_->clear();
    for (int i = 0; i < channels; ++i) channelComBox_->addItem(alarmpage::channelLabel(i));
  }
  remoteReadWithWaitTimeout(kTimeout, kReadCmd, currentIndex());
}

// Status is kept per input, so the index matters here and the command does not.
int AlarmInViewController::remoteConfigStatusWithCmd(int, int index) {
  const QXDevicePtr d = device();
  return d ? d->alarmInStatusWithInputId(index) : 0;
}

bool AlarmInViewController::remoteReadWithCmd(int, int index) {
  const QXDevicePtr d = device();
  return d && d->remoteGetAlarmIn(index);
}

void AlarmInViewController::didRemoteReadWithCmd(int, int index) {
  if (readCompletionIgnored()) return;
  const QXDevicePtr d = device();
  if (!d) return;
  const std::shared_ptr<const tagQX_ALARM_IN> cached =
      d->alarmInStatusWithInputId(index) == 2 ? d->alarmIn() : nullptr;
  // The device keeps one record for all inputs: only the selected input's counts.
  const bool ok = cached && index == currentIndex() && cached->iInputId == currentIndex();
  const int outputs = outputCount();
  if (ok) {
    copyRecord(&alarmIn_, *cached);
    // Hours the page cannot show are off in the reference too, so an
    // unedited Save writes nothing.
    alarmpage::cleanSchedule(alarmIn_.iTimeTable, kArmedHour, alarmIn_.iInvalid);
    // Copied after the schedule is cleaned, so that reference and working copy start out equal.
    copyRecord(&alarmInTmp_, alarmIn_);
    const int32_t type = alarmInTmp_.struAlarmHandleType.iHandleType;
    sendEmail_->setChecked(type & alarmpage::kRecordSnap);
    audio_->setChecked(type & alarmpage::kRecordBuzz);
    bindTriggers();
    alarmOutView_->setVisible(outputs > 0);
    // setCurrentIndex does not emit activated, so the PTZ controls of channel 0 have to be filled
    // by the explicit call that follows.
    if (channelComBox_->count() > 0) channelComBox_->setCurrentIndex(0);
    showPtzOf(0);
    // The switch must be set before the branch below and before setEnableView, as both go by it.
    enable_->setChecked(alarmInTmp_.byAlarmInHandle != 0);
    if (enable_->isChecked())
      setEnableView(true);
    else
      switchOffState();
  } else {
    configpage::zeroRecord(&alarmIn_);
    alarmIn_.iInvalid = kUnreadInvalid;
    copyRecord(&alarmInTmp_, alarmIn_);
    bindTriggers();
    alarmOutView_->hide();
    enable_->setChecked(false);
  }
  // Remembers the name as displayed. buildEditedRecord encodes the field again only if its text
  // differs from this.
  shownName_ = nameOf(alarmInTmp_);
  name_->setText(shownName_);
  const int type = alarmInTmp_.byAlarmType;
  // A type outside the list clears the selection: with Low and High as rows 0 and 1, a stored 2
  // gives -1.
  type_->setCurrentIndex(type >= 0 && type < type_->count() ? type : -1);
  // The schedule has its own working copy. It has to be filled before the grid is redrawn, and
  // buildEditedRecord takes the hours from here, not from alarmInTmp_.
  std::memcpy(timeTableCfg_.iTimeTable, alarmInTmp_.iTimeTable, sizeof timeTableCfg_.iTimeTable);
  schedule_->reloadGrid();
}

// Loads the PTZ settings of channel c from the working copy. Both rows are first reset to 1 and
// locked, then the one in use is filled; if a record has both preset and cruise switched on,
// preset wins through the early return.
void AlarmInViewController::showPtzOf(int c) {
  {
    // Blocked so that resetting the steppers does not also write into the line edits through
    // valueChanged.
    QSignalBlocker b1(presetStepper_), b2(cruiseStepper_);
    presetStepper_->setValue(1);
    cruiseStepper_->setValue(1);
  }
  presetTF_->setText(QStringLiteral("1"));
  cruiseTF_->setText(QStringLiteral("1"));
  presetTF_->setEnabled(false);
  presetStepper_->setEnabled(false);
  cruiseTF_->setEnabled(false);
  cruiseStepper_->setEnabled(false);
  // Presets exist for 64 channels and cruises for 16: no control reaches
  // past either array.
  const bool presetOk = c >= 0 && c < alarmpage::kMaxPresetChannels;
  const bool cruiseOk = c >= 0 && c < alarmpage::kMaxCruiseChannels;
  // Channel index 20, for instance, has a preset but no cruise entry, so its cruise controls are
  // hidden.
  useCruise_->setVisible(cruiseOk);
  cruiseTF_->setVisible(cruiseOk);
  cruiseStepper_->setVisible(cruiseOk);
  // Number fields open only on an unlocked page with the input switched on. During a read Save is
  // still locked, so they stay closed here and setEnableView(true) opens them afterwards.
  const bool controls = saveButton()->isEnabled() && enable_->isChecked();
  if (presetOk && alarmInTmp_.byEnablePreset[c] != 0) {
    usePreset_->setChecked(true);
    useCruise_->setChecked(false);
    // Keeps a stored number within the stepper's range: 0 is shown as 1, and 70 as 64.
    const int n = std::clamp<int>(alarmInTmp_.byPresetNo[c], 1, 64);
    {
      QSignalBlocker b(presetStepper_);
      presetStepper_->setValue(n);
    }
    presetTF_->setText(QString::number(n));
    presetTF_->setEnabled(controls);
    presetStepper_->setEnabled(controls);
    return;
  }
  usePreset_->setChecked(false);
  if (cruiseOk && alarmInTmp_.byEnableCruise[c] != 0) {
    useCruise_->setChecked(true);
    cruiseTF_->setText(QString::number(int(alarmInTmp_.byCruiseNo[c])));
    cruiseTF_->setEnabled(controls);
    cruiseStepper_->setEnabled(controls);
  } else {
    useCruise_->setChecked(false);
  }
}

void AlarmInViewController::channelComBoxSelected(int row) { showPtzOf(row); }

// Keeps preset and cruise exclusive: ticking one unticks the other, puts its number back to 1 and
// locks it, then opens the ticked one's own field and stepper.
void AlarmInViewController::ptzButtonClicked(QCheckBox* sender) {
  QCheckBox* other = sender == usePreset_ ? useCruise_ : usePreset_;
  QLineEdit* otherField = sender == usePreset_ ? cruiseTF_ : presetTF_;
  QSpinBox* otherStepper = sender == usePreset_ ? cruiseStepper_ : presetStepper_;
  QLineEdit* field = sender == usePreset_ ? presetTF_ : cruiseTF_;
  QSpinBox* stepper = sender == usePreset_ ? presetStepper_ : cruiseStepper_;
  if (!sender->isChecked()) return;
  other->setChecked(false);
  {
    QSignalBlocker b(otherStepper);
    otherStepper->setValue(1);
  }
  otherField->setText(QStringLiteral("1"));
  otherField->setEnabled(false);
  otherStepper->setEnabled(false);
  field->setEnabled(true);
  stepper->setEnabled(true);
}

void AlarmInViewController::presetTyped() {
  const QString t = presetTF_->text();
  if (t.startsWith(QLatin1Char(' '))) {
    presetTF_->clear();
    return;
  }
  // toInt gives 0 for text that is no number, so an emptied field or letters become 1, while 99
  // becomes 64.
  const int v = std::clamp(t.toInt(), 1, 64);
  presetTF_->setText(QString::number(v));
  QSignalBlocker b(presetStepper_);
  presetStepper_->setValue(v);
}

// The cruise stepper's range is 1 to 1, so whatever is typed turns into 1, apart from a leading
// space, which empties the field.
void AlarmInViewController::cruiseTyped() {
  const QString t = cruiseTF_->text();
  if (t.startsWith(QLatin1Char(' '))) {
    cruiseTF_->clear();
    return;
  }
  cruiseTF_->setText(QStringLiteral("1"));
  QSignalBlocker b(cruiseStepper_);
  cruiseStepper_->setValue(1);
}

void AlarmInViewController::enableButtonClicked() {
  // Has to come before setEnableView(true), which does not set this flag itself but lets
  // updateRowsCheckable read it; with the old 0 the trigger rows could not be ticked.
  alarmInTmp_.byAlarmInHandle = enable_->isChecked() ? 1 : 0;
  if (enable_->isChecked())
    setEnableView(true);
  else
    switchOffState();
}

// Locks everything, then reopens what a switched-off input still needs: choosing another input,
// name, type, the switch, Copy to and Save. Saving must stay possible, or switching an input off
// could never reach the device.
void AlarmInViewController::switchOffState() {
  setEnableView(false);
  selector()->setEnabled(true);
  name_->setEnabled(true);
  type_->setEnabled(true);
  enable_->setEnabled(true);
  copyToButton()->setEnabled(true);
  saveButton()->setEnabled(true);
}

// Overlays the controls on the working copy without changing it. Fields that have no control on
// the page, and the PTZ settings of channels other than the one shown, keep the values in
// alarmInTmp_.
void AlarmInViewController::buildEditedRecord(tagQX_ALARM_IN* out) const {
  copyRecord(out, alarmInTmp_);
  // No selection (a device value the box does not list) keeps the device's.
  if (type_->currentIndex() >= 0) out->byAlarmType = int8_t(type_->currentIndex());
  // The switch comes from the check box, because setEnableView(false) zeroes the flag in
  // alarmInTmp_ even when the input is on.
  out->byAlarmInHandle = enable_->isChecked() ? 1 : 0;
  if (name_->text() != shownName_) {
    const std::string bytes = encodedName(name_->text());
    // Cleared first so that a shorter name leaves no bytes of the longer one behind it.
    std::memset(out->sAlarmInName, 0, sizeof out->sAlarmInName);
    std::memcpy(out->sAlarmInName, bytes.data(), bytes.size());
  }
  std::memcpy(out->iTimeTable, timeTableCfg_.iTimeTable, sizeof out->iTimeTable);
  alarmpage::RecordActions a;
  a.snap = sendEmail_->isChecked();
  a.buzz = audio_->isChecked();
  tagQX_HANDLEEXCEPTION& h = out->struAlarmHandleType;
  h.iHandleType = alarmpage::buildRecordActions(h.iHandleType, a, outputCount(), flagBytes(h.byRelAlarmOut));
  const int c = channelComBox_->currentIndex();
  if (c >= 0 && c < alarmpage::kMaxPresetChannels) {
    // The number is written only together with its tick, so unticking leaves the stored preset
    // number in the record.
    out->byEnablePreset[c] = usePreset_->isChecked() ? 1 : 0;
    if (usePreset_->isChecked()) out->byPresetNo[c] = int8_t(std::clamp(presetTF_->text().toInt(), 1, 64));
  }
  if (c >= 0 && c < alarmpage::kMaxCruiseChannels) {
    out->byEnableCruise[c] = useCruise_->isChecked() ? 1 : 0;
    if (useCruise_->isChecked()) out->byCruiseNo[c] = int8_t(std::clamp(cruiseTF_->text().toInt(), 1, 1));
  }
}

bool AlarmInViewController::needRemoteWriteWithCmd(int, int) {
  // Copies skip the comparison: the reference describes the shown input and says nothing about
  // what the target inputs hold.
  if (copyToCount() > 0) return true;
  if (!device()) return false;
  tagQX_ALARM_IN edited;
  buildEditedRecord(&edited);
  if (configpage::sameRecord(edited, alarmIn_)) return false;
  // pending_ is what gets sent and, on success, becomes the reference. The working copy takes the
  // edits too, so they are still there if the write fails.
  copyRecord(&pending_, edited);
  copyRecord(&alarmInTmp_, edited);
  return true;
}

bool AlarmInViewController::remoteWriteWithCmd(int, int index) {
  const QXDevicePtr d = device();
  if (!d) return false;
  if (copyRunning_.load()) {
    tagQX_ALARM_IN r;
    // Each target gets a local copy with its own number, so copyToAlarmIn_ stays the same for the
    // targets that follow.
    copyRecord(&r, copyToAlarmIn_);
    r.iInputId = index;
    return d->remoteWriteAlarmIn(&r);
  }
  return d->remoteWriteAlarmIn(&pending_);
}

void AlarmInViewController::didRemoteWriteWithCmd(int, int index) {
  const QXDevicePtr d = device();
  const int status = d ? d->alarmInStatusWithInputId(index) : 0;
  // Done for a plain save alone. A copy writes other inputs, and its success must not change the
  // reference of the one shown.
  if (copyToCount() == 0 && status == 6) copyRecord(&alarmIn_, pending_);
  finishWrite(index, status);
  // The count is asked again after finishWrite, and once it is zero the next write sends pending_
  // again.
  if (copyToCount() == 0) copyRunning_.store(false);
}

// Reopens the page to match the switch. The flag is put back to 1 before setEnableView(true),
// since an earlier setEnableView(false) has zeroed it and the trigger rows would stay locked.
void AlarmInViewController::enableAfterRequest() {
  if (enable_->isChecked()) {
    // The rows follow the switch as shown, also after a failed save.
    alarmInTmp_.byAlarmInHandle = 1;
    setEnableView(true);
  } else {
    switchOffState();
  }
}

// Copies the page as it stands, unsaved edits included, to the given inputs.
void AlarmInViewController::copyToChannnels(const std::vector<int>& indexes) {
  prepareCopy(QStringLiteral("Copy to inputId:"));
  buildEditedRecord(&copyToAlarmIn_);
  copyToAlarmIn_.bCopyTo = true;
  // Set before the writes start, because remoteWriteWithCmd reads it to choose between the copied
  // record and pending_.
  copyRunning_.store(true);
  startCopyWrites(indexes, inputCount(), kTimeout, kWriteCmd);
  // If no write is outstanding, no completion will come to clear the flag, so it is cleared here.
  if (copyToCount() == 0) copyRunning_.store(false);
}

// Rows can be ticked only while the working copy has the input switched on; both boxes are then
// reloaded to show the new state.
void AlarmInViewController::updateRowsCheckable() {
  const bool rows = alarmInTmp_.byAlarmInHandle != 0;
  triggerRecord_->setCheckable(rows);
  triggerAlarmOut_->setCheckable(rows);
  triggerRecord_->reload();
  triggerAlarmOut_->reload();
}

void AlarmInViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton(), selector(), name_, type_, enable_, sendEmail_,
                                                    audio_, channelComBox_, usePreset_, useCruise_, copyToButton()})
    if (w) w->setEnabled(enabled);
  schedule_->setButtonsEnabled(enabled);
  triggerRecord_->setControlsEnabled(enabled);
  triggerAlarmOut_->setControlsEnabled(enabled);
  // A number field opens only if its own box is ticked, so enabling the page does not open the
  // preset and cruise fields together.
  presetTF_->setEnabled(enabled && usePreset_->isChecked());
  presetStepper_->setEnabled(enabled && usePreset_->isChecked());
  cruiseTF_->setEnabled(enabled && useCruise_->isChecked());
  cruiseStepper_->setEnabled(enabled && useCruise_->isChecked());
  // Locks the trigger rows through updateRowsCheckable. Enabling does not undo it: whoever calls
  // with true must have set the flag to 1 already, as enableButtonClicked and enableAfterRequest
  // do.
  if (!enabled) alarmInTmp_.byAlarmInHandle = 0;
  updateRowsCheckable();
}

// Both tests are needed: Save is unlocked for a switched-off input too, and the switch can be on
// while a request has the page locked.
bool AlarmInViewController::scheduleEditable() const { return saveButton()->isEnabled() && enable_->isChecked(); }
