/*
 * Shows the device-wide recording settings and saves them when they differ from what was read.
 * Each appearance rebuilds the post-record list for the kind of device and, unless a save is
 * running, starts a read that fills recordGenConfig_ and the controls. Save merges the controls
 * into a copy of that record, and the write hooks send this copy from pendingRecordGenConfig_.
 * Combo rows are turned into times by position, so each combo and its list of times must stay in
 * step.
 */
#include "RecordConfigViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "ConfigPageSupport.h"
#include "RecordBytes.h"
#include "RecordTimes.h"

RecordConfigViewController::RecordConfigViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent), postRecordTimes_(RecordTimes::postRecordTimes(false)) {
  // Zeroing as bytes also defines the padding, which takes part in the later comparison.
  RecordBytes::clear(recordGenConfig_);
  RecordBytes::clear(pendingRecordGenConfig_);
  auto* grid = new QGridLayout;
  overwrite_ = new QCheckBox(QStringLiteral("Overwrite"));
  overwrite_->setObjectName(QStringLiteral("overwrite"));
  grid->addWidget(overwrite_, 0, 1);
  preRecord_ = new QCheckBox(QStringLiteral("Pre-Record"));
  preRecord_->setObjectName(QStringLiteral("preRecord"));
  grid->addWidget(preRecord_, 1, 1);
  postRecord_ = new QComboBox;
  postRecord_->setObjectName(QStringLiteral("postRecord"));
  configpage::addRow(grid, 2, QStringLiteral("Post-Record:"), postRecord_);
  packDuration_ = new QComboBox;
  packDuration_->setObjectName(QStringLiteral("packDuration"));
  // These rows must follow the order of RecordTimes::packageTimes(), because reading and saving
  // match them by position.
  packDuration_->addItems({QStringLiteral("30 Minutes"), QStringLiteral("45 Minutes"), QStringLiteral("60 Minutes")});
  packTextField_ = configpage::addRow(grid, 3, QStringLiteral("Pack Duration:"), packDuration_);
  grid->setColumnStretch(2, 1);

  setAlertMessage(configpage::makeFormAlertMessage());
  setSaveButton(configpage::makeButton(QStringLiteral("Save"), QStringLiteral("saveButton")));
  configpage::layOutFormPage(this, grid, configpage::makeBottomRow(alertMessage(), {saveButton()}));
  connect(saveButton(), &QPushButton::clicked, this, [this] { saveButtonClicked(); });
  // The page stays locked until a read succeeds, so an unread, zeroed record cannot be edited and
  // saved.
  setEnableView(false);
}

void RecordConfigViewController::viewDidAppear_10_9() {
  auto d = device();
  const bool camera = d && configpage::isCameraType(d->deviceInfo().eType);
  // The times and the combo rows are rebuilt together: needRemoteWriteWithCmd uses the row number
  // as an index into postRecordTimes_.
  postRecordTimes_ = RecordTimes::postRecordTimes(camera);
  // Cameras do not show the pack duration, yet the hidden combo is still filled by a read, so
  // saving sends the stored duration back unchanged.
  packTextField_->setVisible(!camera);
  packDuration_->setVisible(!camera);
  postRecord_->clear();
  for (int t : postRecordTimes_) postRecord_->addItem(RecordTimes::postRecordTimeText(t));
  if (isSaving()) return;
  remoteReadWithWaitTimeout(kWaitSeconds, kReadCmd, 0);
}

int RecordConfigViewController::remoteConfigStatusWithCmd(int, int) {
  auto d = device();
  return d ? d->recordGenCfgStatus() : 0;
}

void RecordConfigViewController::willRemoteReadWithCmd(int, int) {
  setEnableView(false);
  hideAlertMessage();
}

bool RecordConfigViewController::remoteReadWithCmd(int, int) {
  auto d = device();
  return d && d->remoteGetRecordGenConfig();
}

void RecordConfigViewController::didRemoteReadWithCmd(int cmd, int index) {
  if (readCompletionIgnored()) return;
  auto d = device();
  auto record = d ? d->recordGenCfg() : nullptr;
  // Both are required: a record may be present while the status reports something other than a
  // successful read.
  const bool ok = record && remoteConfigStatusWithCmd(cmd, index) == QXRemoteConfigStatusReadSuccess;
  if (ok) {
    RecordBytes::copy(recordGenConfig_, *record);
    // A value the selector does not list leaves it empty (not on the item
    // of an earlier read), and Save then keeps the device's value.
    postRecord_->setCurrentIndex(RecordTimes::itemOf(postRecordTimes_, recordGenConfig_.iPostRecordTime));
    packDuration_->setCurrentIndex(RecordTimes::itemOf(RecordTimes::packageTimes(), recordGenConfig_.iPackageTime));
  } else {
    // A failed read leaves a zeroed reference, empty combos and cleared check boxes. The controls
    // stay disabled, as willRemoteReadWithCmd left them.
    RecordBytes::clear(recordGenConfig_);
    postRecord_->setCurrentIndex(-1);
    packDuration_->setCurrentIndex(-1);
  }
  overwrite_->setChecked(recordGenConfig_.bOverWrite);
  preRecord_->setChecked(recordGenConfig_.bPreRecord);
  if (ok) setEnableView(true);
}

// Builds the record to send from a byte copy of the reference, so fields without a control and the
// padding cannot show up as differences. A combo without a selection, or with a row beyond its
// list, leaves the stored time in place.
bool RecordConfigViewController::needRemoteWriteWithCmd(int, int) {
  tagQX_RECORD_GENERAL_CFG edited = RecordBytes::copyOf(recordGenConfig_);
  const int post = postRecord_->currentIndex();
  if (post >= 0 && size_t(post) < postRecordTimes_.size()) edited.iPostRecordTime = postRecordTimes_[size_t(post)];
  const int pack = packDuration_->currentIndex();
  const auto& packs = RecordTimes::packageTimes();
  if (pack >= 0 && size_t(pack) < packs.size()) edited.iPackageTime = packs[size_t(pack)];
  edited.bOverWrite = overwrite_->isChecked();
  edited.bPreRecord = preRecord_->isChecked();
  // Returning false means there is nothing to write, and the pending record keeps its earlier
  // content.
  if (RecordBytes::same(edited, recordGenConfig_)) return false;
  RecordBytes::copy(pendingRecordGenConfig_, edited);
  return true;
}

void RecordConfigViewController::willRemoteWriteWithCmd(int, int) {
  setIsSaving(true);
  setEnableView(false);
}

bool RecordConfigViewController::remoteWriteWithCmd(int, int) {
  auto d = device();
  // Sends the record prepared by needRemoteWriteWithCmd and reads no control, since the base may
  // run this hook off the GUI thread.
  return d && d->remoteWriteRecordGenConfig(&pendingRecordGenConfig_);
}

void RecordConfigViewController::didRemoteWriteWithCmd(int cmd, int index) {
  const int status = remoteConfigStatusWithCmd(cmd, index);
  // The reference moves only when the device took the record, so that a
  // failed save is sent again by the next Save.
  if (status == QXRemoteConfigStatusWriteSuccess) RecordBytes::copy(recordGenConfig_, pendingRecordGenConfig_);
  finishSave(status);
}

void RecordConfigViewController::setEnableView(bool enabled) {
  // The hidden pack duration is switched along with the rest; enabling it does not make it
  // visible.
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton(), overwrite_, preRecord_, postRecord_, packDuration_}) {
    if (w) w->setEnabled(enabled);
  }
}

void RecordConfigViewController::saveButtonClicked() {
  // A message from an earlier save is removed first, so it cannot be taken for the outcome of this
  // one.
  hideAlertMessage();
  remoteWriteWithWaitTimeout(kWaitSeconds, kWriteCmd, 0);
}
