/*
 * Fills the OSD form from a channel's records and sends back what the user changed. startReads
 * requests the reads, didRemoteReadWithCmd caches each record and notes what the widgets then
 * showed, and saveButtonClicked compares the widgets with those references to decide which writes
 * to send. The write hooks take their data from the pending records during a save and from the
 * copy records while copy_ is running, so these must be filled before a write is requested.
 * Outstanding reads and writes are counted, and the counters decide when the form is usable again.
 */
#include "OsdConfigViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "ConfigLog.h"
#include "ConfigPageSupport.h"
#include "OsdPositions.h"
#include "QXChannel.h"
#include "RecordBytes.h"

using configpage::channelOf;

namespace {

// Item order is part of the data: item i stands for position i + 1 in the OsdPositions table, so
// "Bottom Left", item 3, is position 4. Reordering the texts without the table would send the
// wrong place to the device.
QComboBox* positionCombo(const char* name) {
  auto* combo = new QComboBox;
  combo->setObjectName(QString::fromLatin1(name));
  combo->addItems({QStringLiteral("Top Left"), QStringLiteral("Top Center"), QStringLiteral("Top Right"),
                   QStringLiteral("Bottom Left"), QStringLiteral("Bottom Center"), QStringLiteral("Bottom Right")});
  // Room for "Other Configuration".
  combo->setMinimumContentsLength(20);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return combo;
}

// Inverse of the "position - 1" in setPositions. With nothing selected the index is -1 and the
// result 0, which is not a position.
int positionOfItem(const QComboBox* combo) { return combo->currentIndex() + 1; }

}  // namespace

OsdConfigViewController::OsdConfigViewController(ConfigureWindowController* window, QWidget* parent)
    : ConfigViewWithSelectorController(window, parent) {
  RecordBytes::clear(osdCfgParamCached_);
  RecordBytes::clear(cameraCfgParam_);
  RecordBytes::clear(pendingOsdCfg_);
  RecordBytes::clear(pendingCameraCfg_);
  RecordBytes::clear(copyToOsdCfg_);
  RecordBytes::clear(copyToCameraCfg_);

  auto* grid = new QGridLayout;
  auto* channel = new QComboBox;
  channel->setObjectName(QStringLiteral("channelComBox"));
  setSelector(channel, configpage::addRow(grid, 0, QStringLiteral("Channel:"), channel));
  channelName_ = new QLineEdit;
  channelName_->setObjectName(QStringLiteral("channelName"));
  configpage::addRow(grid, 1, QStringLiteral("Channel Name:"), channelName_);
  isDisplayChannelName_ = new QCheckBox(QStringLiteral("Display Name"));
  isDisplayChannelName_->setObjectName(QStringLiteral("isDisplayChannelName"));
  grid->addWidget(isDisplayChannelName_, 2, 1);
  namePositionCombo_ = positionCombo("namePositionCombo");
  configpage::addRow(grid, 3, QStringLiteral("Name Position:"), namePositionCombo_);
  isDisplayDate_ = new QCheckBox(QStringLiteral("Display Date"));
  isDisplayDate_->setObjectName(QStringLiteral("isDisplayDate"));
  grid->addWidget(isDisplayDate_, 4, 1);
  datePositionCombo_ = positionCombo("datePositionCombo");
  configpage::addRow(grid, 5, QStringLiteral("Date Position:"), datePositionCombo_);
  cameraModeCombo_ = new QComboBox;
  cameraModeCombo_->setObjectName(QStringLiteral("cameraModeCombo"));
  // The item index is the eCameraMode value itself: 0 Auto, 1 TVI, 2 AHD. Reading and saving both
  // rely on this order.
  cameraModeCombo_->addItems({QStringLiteral("Auto"), QStringLiteral("TVI"), QStringLiteral("AHD")});
  cameraModeTextField_ = configpage::addRow(grid, 6, QStringLiteral("Camera Mode:"), cameraModeCombo_);
  grid->setColumnStretch(2, 1);

  setAlertMessage(configpage::makeFormAlertMessage());
  setSaveButton(configpage::makeButton(QStringLiteral("Save"), QStringLiteral("saveButton")));
  setCopyToButton(configpage::makeButton(QStringLiteral("Copy To"), QStringLiteral("copyToButton")));
  configpage::layOutFormPage(this, grid, configpage::makeBottomRow(alertMessage(), {copyToButton(), saveButton()}));

  // QComboBox::activated fires for a user's choice but not for setCurrentIndex, so changing the
  // selector from code starts no reads through this connection.
  connect(channel, &QComboBox::activated, this, [this] { channelComBoxSelected(); });
  connect(channelName_, &QLineEdit::textEdited, this, [this](const QString& t) { controlTextDidChange(t); });
  connect(saveButton(), &QPushButton::clicked, this, [this] { saveButtonClicked(); });
  // Nothing has been read yet, so the form starts disabled and without the camera-mode row;
  // startReads and a completed set of reads undo this.
  showCameraMode(false);
  setEnableView(false);
}

bool OsdConfigViewController::channelHasCameraMode(int index) const {
  auto ch = channelOf(device(), index);
  return ch && ch->hasCameraMode();
}

// Runs at each showing of the page. The selector and the Copy To button are brought up to date
// even during a save, but no reads start then, because their results would overwrite the edits
// being written.
void OsdConfigViewController::viewDidAppear_10_9() {
  auto d = device();
  const int count = d ? d->channelCount() : 0;
  reloadSelector(count);
  copyToButton()->setVisible(count >= 2);
  if (isSaving()) return;
  setSelectorShown(!(d && d->isIPC()));
  startReads(true);
}

// cameraFirst sets just the order of the two requests; a channel with a camera mode gets both
// either way. Showing the page reads the camera mode first, choosing another channel reads the OSD
// record first.
void OsdConfigViewController::startReads(bool cameraFirst) {
  const int index = currentIndex();
  const bool cameraMode = channelHasCameraMode(index);
  // The camera-mode controls follow the channel shown.
  showCameraMode(cameraMode);
  // gettingSucessCount_ counts down the reads that have yet to succeed. With a camera mode it goes
  // to 2 and reaches 0 after two successes; one failure leaves it at 1 or more, so
  // didRemoteReadWithCmd does not enable the form.
  gettingCount_ = gettingSucessCount_ = 0;
  auto read = [this, index](int cmd) {
    ++gettingCount_;
    ++gettingSucessCount_;
    remoteReadWithWaitTimeout(kWaitSeconds, cmd, index);
  };
  if (cameraMode && cameraFirst) read(kReadCameraCmd);
  read(kReadOsdCmd);
  if (cameraMode && !cameraFirst) read(kReadCameraCmd);
}

void OsdConfigViewController::showCameraMode(bool shown) {
  cameraModeTextField_->setVisible(shown);
  cameraModeCombo_->setVisible(shown);
}

// Reading and writing a record share one status in the channel; the completion hooks tell them
// apart by comparing with the read or the write success value. A missing channel or an unknown
// command gives 0.
int OsdConfigViewController::remoteConfigStatusWithCmd(int cmd, int index) {
  auto ch = channelOf(device(), index);
  if (!ch) return 0;
  if (cmd == kReadOsdCmd || cmd == kWriteOsdCmd) return ch->osdCfgStatus();
  if (cmd == kReadCameraCmd || cmd == kWriteCameraCmd) return ch->cameraCfgStatus();
  return 0;
}

bool OsdConfigViewController::remoteReadWithCmd(int cmd, int index) {
  auto ch = channelOf(device(), index);
  if (!ch) return false;
  if (cmd == kReadOsdCmd) return ch->remoteGetOsdCfgParam();
  if (cmd == kReadCameraCmd) return ch->remoteGetCameraCfgParam();
  return false;
}

// Takes positions 1 to 6 and selects item position - 1. The placeholders are reset first, since a
// QComboBox shows its placeholder whenever no item is selected and an old text would otherwise
// return later.
void OsdConfigViewController::setPositions(int name, int date) {
  namePositionCombo_->setPlaceholderText(QString());
  datePositionCombo_->setPlaceholderText(QString());
  if (name != date) {
    namePositionCombo_->setCurrentIndex(name - 1);
    datePositionCombo_->setCurrentIndex(date - 1);
    return;
  }
  // Both overlays at one place: the page cannot show it as a choice.
  namePositionCombo_->setCurrentIndex(-1);
  datePositionCombo_->setCurrentIndex(-1);
  namePositionCombo_->setPlaceholderText(QStringLiteral("Other Configuration"));
  datePositionCombo_->setPlaceholderText(QStringLiteral("Other Configuration"));
}

void OsdConfigViewController::didRemoteReadWithCmd(int cmd, int index) {
  auto d = device();
  // A completion that does not belong to the reading now shown must touch neither the widgets nor
  // the counters.
  if (!readApplies(index, d ? d->channelCount() : 0)) return;
  --gettingCount_;
  auto ch = channelOf(d, index);
  const bool ok = ch && remoteConfigStatusWithCmd(cmd, index) == QXRemoteConfigStatusReadSuccess;
  if (cmd == kReadCameraCmd) {
    auto record = ok ? ch->cameraCfgParam() : nullptr;
    if (!record) {
      RecordBytes::clear(cameraCfgParam_);
      // A failed camera read leaves no mode selected, and Save skips the camera write while the
      // index is negative. Returning here also keeps the success counter above 0.
      cameraModeCombo_->setCurrentIndex(-1);
      return;
    }
    RecordBytes::copy(cameraCfgParam_, *record);
    const int mode = cameraCfgParam_.eCameraMode;
    // A mode without an item, such as 3, shows as no selection instead of a wrong one. The read
    // still counts as successful and the rest of the form can be used.
    cameraModeCombo_->setCurrentIndex(mode >= 0 && mode < cameraModeCombo_->count() ? mode : -1);
    qCInfo(lcConfig, "cameraMode----%d", mode);
    --gettingSucessCount_;
  } else if (cmd == kReadOsdCmd) {
    auto record = ok ? ch->osdCfgParam() : nullptr;
    if (record) {
      RecordBytes::copy(osdCfgParamCached_, *record);
      const int name = OsdPositions::positionForPair(osdCfgParamCached_.channelName.iX, osdCfgParamCached_.channelName.iY)
                           .value_or(OsdPositions::kNamePositionWhenUnknown);
      const int date = OsdPositions::positionForPair(osdCfgParamCached_.time.iX, osdCfgParamCached_.time.iY)
                           .value_or(OsdPositions::kDatePositionWhenUnknown);
      setPositions(name, date);
      --gettingSucessCount_;
    } else {
      // After a failed read the cleared record feeds the common lines below, so the name and check
      // boxes of the previously shown channel do not stay on screen.
      RecordBytes::clear(osdCfgParamCached_);
      namePositionCombo_->setPlaceholderText(QString());
      datePositionCombo_->setPlaceholderText(QString());
      namePositionCombo_->setCurrentIndex(-1);
      datePositionCombo_->setCurrentIndex(-1);
    }
    // These references must be taken after the positions are set, because Save and Copy To detect
    // a moved overlay by comparing the combo's item with them. The item may be -1 for both when
    // the page shows "Other Configuration".
    shownName_ = OsdPositions::nameFromField(osdCfgParamCached_.byChannelName);
    shownNameItem_ = namePositionCombo_->currentIndex();
    shownDateItem_ = datePositionCombo_->currentIndex();
    // setText does not emit textEdited, so a device name longer than the 16 bytes allowed for
    // typing is shown uncut and still equals shownName_.
    channelName_->setText(shownName_);
    isDisplayChannelName_->setChecked(osdCfgParamCached_.channelName.bShow);
    isDisplayDate_->setChecked(osdCfgParamCached_.time.bShow);
    if (!record) return;
  } else {
    return;
  }
  // Enabled only once every read of this showing succeeded.
  if (gettingSucessCount_ == 0) setEnableView(true);
}

// Nothing is filtered here: Save has already dropped unchanged records, and a copy has to reach
// its targets even if the shown channel has no edits.
bool OsdConfigViewController::needRemoteWriteWithCmd(int, int) { return true; }

void OsdConfigViewController::willRemoteWriteWithCmd(int, int) {
  // copyToChannnels has already marked the page as saving and disabled it before its first write.
  if (copy_.running()) return;
  setIsSaving(true);
  setEnableView(false);
}

// The hook hands over the address of a member record, chosen by whether a copy is running. A save
// and a copy therefore keep separate records.
bool OsdConfigViewController::remoteWriteWithCmd(int cmd, int index) {
  auto ch = channelOf(device(), index);
  if (!ch) return false;
  const bool copying = copy_.running();
  if (cmd == kWriteOsdCmd) return ch->remoteWriteOsdConfig(copying ? &copyToOsdCfg_ : &pendingOsdCfg_);
  if (cmd == kWriteCameraCmd) return ch->remoteWriteCameraCfg(copying ? &copyToCameraCfg_ : &pendingCameraCfg_);
  return false;
}

void OsdConfigViewController::didRemoteWriteWithCmd(int cmd, int index) {
  const int status = remoteConfigStatusWithCmd(cmd, index);
  // Sampled before finish() is called below, so that the last completion of a copy is still
  // handled as part of the copy.
  const bool copying = copy_.running();
  if (savingCount_ > 0) --savingCount_;
  if (status == QXRemoteConfigStatusWriteSuccess) {
    --savingSuccessCount_;
    // A saved record becomes the new reference, so pressing Save again without edits sends
    // nothing. A copy's completion concerns a target channel and must leave the references of the
    // shown channel alone.
    if (!copying && cmd == kWriteOsdCmd) {
      RecordBytes::copy(osdCfgParamCached_, pendingOsdCfg_);
      shownName_ = OsdPositions::nameFromField(osdCfgParamCached_.byChannelName);
      shownNameItem_ = namePositionCombo_->currentIndex();
      shownDateItem_ = datePositionCombo_->currentIndex();
    }
    if (!copying && cmd == kWriteCameraCmd) RecordBytes::copy(cameraCfgParam_, pendingCameraCfg_);
  } else {
    if (copying) {
      // The failed target is recorded first so that the text shown next includes it.
      copy_.fail(index);
      showAlertMessage(copy_.failureText());
    } else {
      showAlertMessage(QStringLiteral("Save failed."));
    }
    setEnableView(true);
  }
  // A save ends when savingCount_ reaches 0, for instance after both the OSD and the camera write.
  // A copy does not raise that counter and ends when copy_ reports it.
  const bool copyEnded = copying ? copy_.finish() : true;
  if (savingCount_ == 0 && copyEnded) {
    setIsSaving(false);
    setEnableView(true);
  }
}

// The channel selector is switched together with the fields, so the user cannot change channel
// while a write for the current one is under way.
void OsdConfigViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton(), selector(), cameraModeCombo_, channelName_,
                                                    namePositionCombo_, datePositionCombo_, isDisplayChannelName_,
                                                    isDisplayDate_, copyToButton()}) {
    if (w) w->setEnabled(enabled);
  }
}

// Puts positions and check boxes into out, which the caller has filled from the cached record; the
// name bytes are not touched. If name and date were read at one place, both items are -1; picking
// "Top Left" for the name alone gives 0 against -1 and writes (0x10001, 1), while the date still
// matches -1 and keeps its pair.
void OsdConfigViewController::buildCopyRecord(tagQX_OSD_CFG& out) const {
  // A position the user left as the read showed it keeps the device's pair,
  // also a pair outside the table that is only shown as position 6 or 1.
  if (namePositionCombo_->currentIndex() != shownNameItem_) {
    const auto name = OsdPositions::pairForPosition(positionOfItem(namePositionCombo_));
    out.channelName.iX = name.first;
    out.channelName.iY = name.second;
  }
  if (datePositionCombo_->currentIndex() != shownDateItem_) {
    const auto date = OsdPositions::pairForPosition(positionOfItem(datePositionCombo_));
    out.time.iX = date.first;
    out.time.iY = date.second;
  }
  out.channelName.bShow = isDisplayChannelName_->isChecked();
  out.time.bShow = isDisplayDate_->isChecked();
}

void OsdConfigViewController::saveButtonClicked() {
  hideAlertMessage();
  savingCount_ = savingSuccessCount_ = 0;
  // Two equal items mean the same place for both overlays. This includes -1 and -1, so a page
  // showing "Other Configuration" cannot be saved until one of the positions is picked.
  if (namePositionCombo_->currentIndex() == datePositionCombo_->currentIndex()) {
    showAlertMessage(QStringLiteral("Save failed."));
    return;
  }
  const int index = currentIndex();
  tagQX_OSD_CFG edited = RecordBytes::copyOf(osdCfgParamCached_);
  // An untouched name goes back as the device's bytes; an edited one is
  // written whole characters only and NUL-terminated inside the field.
  if (channelName_->text() != shownName_) OsdPositions::nameToField(channelName_->text(), edited.byChannelName);
  buildCopyRecord(edited);
  // Compared as a whole record after the widgets are applied, so an edit that was taken back
  // before Save causes no write.
  const bool osdChanged = !RecordBytes::same(edited, osdCfgParamCached_);
  const int mode = cameraModeCombo_->currentIndex();
  // A negative mode means no known mode is selected, which is not an edit to send.
  const bool cameraChanged = channelHasCameraMode(index) && mode >= 0 && mode != cameraCfgParam_.eCameraMode;
  // Both writes are counted before either is sent. If the first were sent while the counter stood
  // at 1, its completion could bring it to 0 and end the save with the second still to come.
  if (osdChanged) {
    ++savingCount_;
    ++savingSuccessCount_;
    // The edits go to a separate record and reach the cache once the write succeeds; after a
    // failure the cache still holds the device's values and Save finds the difference again.
    RecordBytes::copy(pendingOsdCfg_, edited);
  }
  if (cameraChanged) {
    ++savingCount_;
    ++savingSuccessCount_;
    RecordBytes::clear(pendingCameraCfg_);
    pendingCameraCfg_.eCameraMode = mode;
  }
  if (osdChanged) {
    setEnableView(false);
    remoteWriteWithWaitTimeout(kWaitSeconds, kWriteOsdCmd, index);
  }
  if (cameraChanged) {
    setEnableView(false);
    remoteWriteWithWaitTimeout(kWaitSeconds, kWriteCameraCmd, index);
  }
}

// Copies the positions, flags and camera mode as the widgets show them now, saved or not. The name
// in the record is the one last read or saved, not text typed since. Targets outside the device's
// channel range are skipped.
void OsdConfigViewController::copyToChannnels(const std::vector<int>& indexes) {
  auto d = device();
  hideAlertMessage();
  // Both overlays at one place would be written to every target.
  if (namePositionCombo_->currentIndex() == datePositionCombo_->currentIndex()) {
    showAlertMessage(QStringLiteral("Save failed."));
    return;
  }
  // copy_ must be running before the first write is requested, because the write hooks use that
  // state to choose the record and the way a completion is counted.
  copy_.start();
  setIsSaving(true);
  setEnableView(false);
  RecordBytes::copy(copyToOsdCfg_, osdCfgParamCached_);
  copyToOsdCfg_.isCopyTo = true;
  buildCopyRecord(copyToOsdCfg_);
  const int mode = cameraModeCombo_->currentIndex();
  RecordBytes::clear(copyToCameraCfg_);
  copyToCameraCfg_.eCameraMode = mode;
  const int count = d ? d->channelCount() : 0;
  for (int n : indexes) {
    if (n < 0 || n >= count) continue;
    // Each write is counted before it is requested. Targets 1 and 3, with a camera mode on channel
    // 3 alone, give three counted writes.
    copy_.add();
    remoteWriteWithWaitTimeout(kWaitSeconds, kWriteOsdCmd, n);
    // No camera mode is written without a mode to write.
    if (mode >= 0 && channelHasCameraMode(n)) {
      copy_.add();
      remoteWriteWithWaitTimeout(kWaitSeconds, kWriteCameraCmd, n);
    }
  }
  // With no write open, for example when no target was valid, no completion will come to end the
  // copy, so the page is released here.
  if (copy_.open() == 0) {
    copy_.end();
    setIsSaving(false);
    setEnableView(true);
  }
}

// Reads for the former channel are given up before the new ones start. Unsaved edits are not kept:
// the arriving records overwrite the widgets.
void OsdConfigViewController::channelComBoxSelected() {
  pulseReadCancel();
  startReads(false);
}

void OsdConfigViewController::controlTextDidChange(const QString& text) {
  const QString limited = OsdPositions::limitName(text);
  // Set only when the text was cut, because setText moves the cursor to the end and would disturb
  // typing in the middle. It emits no textEdited, so this slot does not call itself.
  if (limited != text) channelName_->setText(limited);
}
