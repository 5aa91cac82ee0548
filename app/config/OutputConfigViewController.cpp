/*
 * Shows the device's single output record in a form and writes it back after the user has
 * confirmed the reboot. A read fills outputCfg_ and the widgets, Save builds an edited copy in
 * pendingOutputCfg_, and a successful write makes that copy the new reference. Slider positions
 * are remembered separately, because a slider may be unable to show the device's real value.
 */
#include "OutputConfigViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <limits>

#include "ConfigPageSupport.h"
#include "ConfigAlertSheet.h"
#include "OutputResolutions.h"
#include "RecordBytes.h"

namespace {

// The record's values are 64 bits wide and QSlider takes int; a plain cast could wrap a large
// value to a negative one, clamping stops at the nearest limit.
int sliderValue(int64_t v) {
  return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QSlider* makeSlider(const char* name, QLabel** value) {
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName(QString::fromLatin1(name));
  slider->setTickPosition(QSlider::TicksBelow);
  *value = new QLabel(QStringLiteral("0"));
  (*value)->setMinimumWidth(40);
  // The value beside a slider follows it while the user drags.
  QObject::connect(slider, &QSlider::valueChanged, *value, [label = *value](int v) { label->setNum(v); });
  return slider;
}

}  // namespace

OutputConfigViewController::OutputConfigViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  RecordBytes::clear(outputCfg_);
  RecordBytes::clear(pendingOutputCfg_);
  auto* grid = new QGridLayout;
  resolution_ = new QComboBox;
  resolution_->setObjectName(QStringLiteral("resolution"));
  configpage::addRow(grid, 0, QStringLiteral("Resolution:"), resolution_);
  transparency_ = makeSlider("transparency", &transparencyValue_);
  configpage::addRow(grid, 1, QStringLiteral("Transparency:"), transparency_);
  grid->addWidget(transparencyValue_, 1, 2);
  mouseSens_ = makeSlider("mouseSens", &mouseSensValue_);
  configpage::addRow(grid, 2, QStringLiteral("Mouse Sensitivity:"), mouseSens_);
  grid->addWidget(mouseSensValue_, 2, 2);
  audio_ = new QCheckBox(QStringLiteral("Audio"));
  audio_->setObjectName(QStringLiteral("audio"));
  grid->addWidget(audio_, 3, 1);
  grid->setColumnStretch(1, 1);

  setAlertMessage(configpage::makeFormAlertMessage());
  setSaveButton(configpage::makeButton(QStringLiteral("Save"), QStringLiteral("saveButton")));
  configpage::layOutFormPage(this, grid, configpage::makeBottomRow(alertMessage(), {saveButton()}));
  connect(saveButton(), &QPushButton::clicked, this, [this] { saveButtonClicked(); });
  setEnableView(false);
}

// A read during a save would replace the edits that are being written.
void OutputConfigViewController::viewDidAppear_10_9() {
  if (isSaving()) return;
  remoteReadWithWaitTimeout(kWaitSeconds, kReadCmd, 0);
}

int OutputConfigViewController::remoteConfigStatusWithCmd(int, int) {
  auto d = device();
  return d ? d->outputCfgStatus() : 0;
}

// The form stays disabled from here until a read delivers a usable record, so a failed read leaves
// it disabled.
void OutputConfigViewController::willRemoteReadWithCmd(int, int) {
  setEnableView(false);
  hideAlertMessage();
}

bool OutputConfigViewController::remoteReadWithCmd(int, int) {
  auto d = device();
  return d && d->remoteGetOutputCfg();
}

void OutputConfigViewController::didRemoteReadWithCmd(int cmd, int index) {
  if (readCompletionIgnored()) return;
  auto d = device();
  auto record = d ? d->outputCfg() : nullptr;
  bool filled = false;
  // Emptying and refilling the combo would otherwise emit index changes for items the user did not
  // choose.
  QSignalBlocker block(resolution_);
  resolution_->clear();
  if (record && remoteConfigStatusWithCmd(cmd, index) == QXRemoteConfigStatusReadSuccess) {
    RecordBytes::copy(outputCfg_, *record);
    resolution_->addItems(OutputResolutions::names(outputCfg_));
    resolution_->setCurrentIndex(OutputResolutions::currentItem(outputCfg_));
    // Without valid ranges the record is treated like a failed read: it is cleared below, the
    // selection is removed and the form stays disabled, even though the resolutions were already
    // listed.
    if (OutputResolutions::validRanges(outputCfg_)) {
      transparency_->setRange(sliderValue(outputCfg_.trans.lMin), sliderValue(outputCfg_.trans.lMax));
      mouseSens_->setRange(sliderValue(outputCfg_.mouseSense.lMin), sliderValue(outputCfg_.mouseSense.lMax));
      mouseSens_->setTickInterval(1);
      filled = true;
    }
  }
  if (!filled) {
    RecordBytes::clear(outputCfg_);
    resolution_->setCurrentIndex(-1);
  }
  // The ranges are set before the values because QSlider forces a value into its current range.
  transparency_->setValue(sliderValue(outputCfg_.trans.lCur));
  // The label is set directly as well: valueChanged is not emitted when the slider does not move,
  // and the label should show the device's own value. With a range of 0 to 100 and a current value
  // of 120, the slider stands at 100 and the label reads 120.
  transparencyValue_->setNum(sliderValue(outputCfg_.trans.lCur));
  mouseSens_->setValue(sliderValue(outputCfg_.mouseSense.lCur));
  mouseSensValue_->setNum(sliderValue(outputCfg_.mouseSense.lCur));
  audio_->setChecked(outputCfg_.bAudio);
  // Taken from the slider and not from the record, so it is the value after clamping, 100 in that
  // example. Save then finds the slider unmoved and keeps 120.
  shownTransparency_ = transparency_->value();
  shownMouseSense_ = mouseSens_->value();
  if (filled) setEnableView(true);
}

// Save compares and asks before it writes.
bool OutputConfigViewController::needRemoteWriteWithCmd(int, int) { return true; }

// Reached after the user has confirmed; until then the form stays editable.
void OutputConfigViewController::willRemoteWriteWithCmd(int, int) {
  setIsSaving(true);
  setEnableView(false);
}

bool OutputConfigViewController::remoteWriteWithCmd(int, int) {
  auto d = device();
  return d && d->remoteWriteOutputCfg(&pendingOutputCfg_);
}

void OutputConfigViewController::didRemoteWriteWithCmd(int cmd, int index) {
  const int status = remoteConfigStatusWithCmd(cmd, index);
  // The reference and the slider positions move on together. After a failed write both stay as
  // they were, so the same edits still count as changes.
  if (status == QXRemoteConfigStatusWriteSuccess) {
    RecordBytes::copy(outputCfg_, pendingOutputCfg_);
    shownTransparency_ = transparency_->value();
    shownMouseSense_ = mouseSens_->value();
  }
  finishSave(status);
}

void OutputConfigViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton(), resolution_, transparency_, mouseSens_, audio_}) {
    if (w) w->setEnabled(enabled);
  }
}

void OutputConfigViewController::saveButtonClicked() {
  hideAlertMessage();
  const int item = resolution_->currentIndex();
  // A slider the user left alone keeps the device's value, even one outside
  // the range the slider could show.
  const int64_t trans = transparency_->value() == shownTransparency_ ? outputCfg_.trans.lCur : transparency_->value();
  const int64_t sense = mouseSens_->value() == shownMouseSense_ ? outputCfg_.mouseSense.lCur : mouseSens_->value();
  tagQX_OUTPUT_CFG edited = OutputResolutions::editedRecord(outputCfg_, item, trans, sense, audio_->isChecked());
  // Without a change there is neither a question nor a write, and so no needless reboot.
  if (RecordBytes::same(edited, outputCfg_)) return;
  // Done after the comparison, so whatever this adds to the record cannot count as an edit by
  // itself.
  OutputResolutions::takeWholeEntry(edited, item);
  // Stored before the question is asked, because the write hook reads this member after the
  // answer, when the local record is gone.
  RecordBytes::copy(pendingOutputCfg_, edited);
  showAlertSheet(window(), QStringLiteral("System will reboot after changing parameters. Continue?"), [this](int answer) {
    // "Cancel" sends nothing; the controls keep the edits.
    if (answer != kAlertFirstButton || isSaving()) return;
    remoteWriteWithWaitTimeout(kWaitSeconds, kWriteCmd, 0);
  });
}
