/*
 * Edits the encoder settings of the selected channel against that channel's own profile table. A
 * finished read copies the device record into a reference and a working record and fills the
 * selectors. The stream and resolution handlers keep the working record in step, and a save builds
 * the edited record from it and the selectors and sends it if it differs from the reference.
 * Copying to other channels goes through the same write hooks, which test copy_.running() to tell
 * the two jobs apart. The last-index fields hold what the selectors showed before the user's
 * current action, so a refill has to update them too.
 */
#include "EncodeConfigViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

#include "ConfigPageSupport.h"
#include "ConfigAlertSheet.h"
#include "QXChannel.h"
#include "RecordBytes.h"

using namespace EncodeProfiles;
using configpage::channelOf;

EncodeConfigViewController::EncodeConfigViewController(ConfigureWindowController* window, QWidget* parent)
    : ConfigViewWithSelectorController(window, parent) {
  RecordBytes::clear(encParamCached_);
  RecordBytes::clear(encParamCachedTmp_);
  RecordBytes::clear(pendingEncParam_);
  RecordBytes::clear(copyToEncParam_);

  auto* grid = new QGridLayout;
  auto* channel = new QComboBox;
  channel->setObjectName(QStringLiteral("channelComBox"));
  setSelector(channel, configpage::addRow(grid, 0, QStringLiteral("Channel:"), channel));
  streamTypeComBox_ = new QComboBox;
  streamTypeComBox_->setObjectName(QStringLiteral("streamTypeComBox"));
  streamTypeComBox_->addItems({QStringLiteral("Main Stream"), QStringLiteral("Sub Stream")});
  configpage::addRow(grid, 1, QStringLiteral("Stream Type:"), streamTypeComBox_);
  resolutionComBox_ = new QComboBox;
  resolutionComBox_->setObjectName(QStringLiteral("resolutionComBox"));
  configpage::addRow(grid, 2, QStringLiteral("Resolution:"), resolutionComBox_);
  frameRate_ = new QComboBox;
  frameRate_->setObjectName(QStringLiteral("frameRate"));
  configpage::addRow(grid, 3, QStringLiteral("Frame Rate:"), frameRate_);
  bitrate_ = new QComboBox;
  bitrate_->setObjectName(QStringLiteral("bitrate"));
  configpage::addRow(grid, 4, QStringLiteral("Bitrate:"), bitrate_);
  audio_ = new QCheckBox(QStringLiteral("Audio"));
  audio_->setObjectName(QStringLiteral("audio"));
  grid->addWidget(audio_, 5, 1);
  h264ProfileComBox_ = new QComboBox;
  h264ProfileComBox_->setObjectName(QStringLiteral("h264ProfileComBox"));
  h264ProfileComBox_->addItems({QStringLiteral("Baseline"), QStringLiteral("Main"), QStringLiteral("High")});
  h264ProfileTextField_ = configpage::addRow(grid, 6, QStringLiteral("H264 Profile:"), h264ProfileComBox_);
  grid->setColumnStretch(2, 1);

  setAlertMessage(configpage::makeFormAlertMessage());
  setSaveButton(configpage::makeButton(QStringLiteral("Save"), QStringLiteral("saveButton")));
  setCopyToButton(configpage::makeButton(QStringLiteral("Copy To"), QStringLiteral("copyToButton")));
  configpage::layOutFormPage(this, grid, configpage::makeBottomRow(alertMessage(), {copyToButton(), saveButton()}));

  // The activated signal comes only from a choice by the user, so the setCurrentIndex calls in
  // handlers and refills do not run these slots again. It also comes when the same item is picked
  // again, which is why the resolution and profile handlers compare with the last index.
  connect(channel, &QComboBox::activated, this, [this] { readSelectedAfterChange(kWaitSeconds, kReadCmd); });
  connect(streamTypeComBox_, &QComboBox::activated, this, [this] { streamTypeComBoxSelected(); });
  connect(resolutionComBox_, &QComboBox::activated, this, [this] { resolutionComBoxSelected(); });
  connect(h264ProfileComBox_, &QComboBox::activated, this, [this] { h264ProfileComBoxSelected(); });
  connect(saveButton(), &QPushButton::clicked, this, [this] { saveSelected(kWaitSeconds, kWriteCmd); });
  // The form starts disabled and is enabled by a read that fills it, so nothing is saved from
  // empty selectors.
  setEnableView(false);
}

void EncodeConfigViewController::viewDidAppear_10_9() {
  auto d = device();
  const int count = d ? d->channelCount() : 0;
  reloadSelector(count);
  copyToButton()->setVisible(count >= 2);
  // A read during a save or copy would replace the working record and enable the controls before
  // the write has ended, so none is started.
  if (isSaving()) return;
  setSelectorShown(!(d && configpage::isCameraType(d->deviceInfo().eType)));
  remoteReadWithWaitTimeout(kWaitSeconds, kReadCmd, currentIndex());
}

int EncodeConfigViewController::remoteConfigStatusWithCmd(int, int index) {
  auto ch = channelOf(device(), index);
  return ch ? ch->encCfgStatus() : 0;
}

bool EncodeConfigViewController::remoteReadWithCmd(int, int index) {
  auto ch = channelOf(device(), index);
  return ch && ch->remoteGetEncCfgParam();
}

void EncodeConfigViewController::didRemoteReadWithCmd(int cmd, int index) {
  auto d = device();
  if (!readApplies(index, d ? d->channelCount() : 0)) return;
  auto ch = channelOf(d, index);
  auto record = ch ? ch->encCfgParam() : nullptr;
  const int liveStream = ch && ch->streamType() == 0 ? 1 : 0;  // the sub stream is live: show it first
  bool filled = false;
  if (ch && record && remoteConfigStatusWithCmd(cmd, index) == QXRemoteConfigStatusReadSuccess) {
    RecordBytes::copy(encParamCachedTmp_, *record);
    RecordBytes::copy(encParamCached_, *record);
    // The stream selector has to be set before refreshStreamInfos, which asks showingSub() whose
    // resolutions to list. lastStreamTypeIndex_ follows it, since the next stream change uses it
    // to tell whose values the selectors hold.
    streamTypeComBox_->setCurrentIndex(liveStream);
    audio_->setChecked(streamOf(encParamCachedTmp_, liveStream == 1).bAudio);
    lastStreamTypeIndex_ = liveStream;
    auto table = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
    ch->getLocalEncTable(table.get());
    totalStreamInfos_ = channelProfiles(*table);
    // A successful read with an empty table counts as not filled: there is no resolution to offer,
    // so the page is emptied and not enabled.
    if (!totalStreamInfos_.empty()) {
      refreshStreamInfos();
      filled = true;
    }
  }
  if (!filled) {
    RecordBytes::clear(encParamCachedTmp_);
    RecordBytes::clear(encParamCached_);
    totalStreamInfos_.clear();
    streamInfos_.clear();
    streamTypeComBox_->setCurrentIndex(-1);
    resolutionComBox_->clear();
    clearRates();
    lastResolutionIndex_ = -1;
    audio_->setChecked(false);
  }
  showProfileFor(streamOf(encParamCachedTmp_, liveStream == 1).eEncProfile);
  if (filled) setEnableView(true);
}

// Builds the record from the selectors and stages it for remoteWriteWithCmd if it differs from the
// reference. The working record takes the edits as well, so they outlive a failed save, while
// encParamCached_ stays behind and the next save still sees a difference.
bool EncodeConfigViewController::needRemoteWriteWithCmd(int, int) {
  // A copy goes to other channels, so a comparison with this page's reference has no say in
  // whether to write.
  if (copy_.running()) return true;
  const tagQX_CHN_ENC_INFO edited = editedRecord();
  if (RecordBytes::same(edited, encParamCached_)) return false;
  RecordBytes::copy(pendingEncParam_, edited);
  RecordBytes::copy(encParamCachedTmp_, edited);
  return true;
}

void EncodeConfigViewController::willRemoteWriteWithCmd(int, int) {
  // copyToChannnels has already locked the page before its first write.
  if (copy_.running()) return;
  setIsSaving(true);
  setEnableView(false);
}

bool EncodeConfigViewController::remoteWriteWithCmd(int, int index) {
  auto ch = channelOf(device(), index);
  if (!ch) return false;
  return ch->remoteWriteEncParam(copy_.running() ? &copyToEncParam_ : &pendingEncParam_);
}

void EncodeConfigViewController::didRemoteWriteWithCmd(int cmd, int index) {
  const int status = remoteConfigStatusWithCmd(cmd, index);
  if (!copy_.running()) {
    // The saved record becomes the reference only once the device took it,
    // so a failed save can be sent again.
    if (status == QXRemoteConfigStatusWriteSuccess) RecordBytes::copy(encParamCached_, pendingEncParam_);
    finishSave(status);
    return;
  }
  if (status != QXRemoteConfigStatusWriteSuccess) {
    copy_.fail(index);
    showAlertMessage(copy_.failureText());
  }
  // finish() is called for failed writes too, so one failing channel does not keep the page
  // locked; the controls return once it reports true.
  if (copy_.finish()) {
    setIsSaving(false);
    setEnableView(true);
  }
}

void EncodeConfigViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{streamTypeComBox_, resolutionComBox_, frameRate_, bitrate_, audio_,
                                                    h264ProfileTextField_, h264ProfileComBox_, saveButton(),
                                                    copyToButton(), selector()}) {
    if (w) w->setEnabled(enabled);
  }
}

// Sends the record on screen, unsaved edits included, to the chosen channels. It is built once
// before the loop, so the targets get the same values. A channel whose profiles do not fit is
// noted as failed without a write; the writes that are issued end in didRemoteWriteWithCmd.
void EncodeConfigViewController::copyToChannnels(const std::vector<int>& indexes) {
  auto d = device();
  // The copy has to be running before the first write is issued, because the write hooks look at
  // it to take the copy's path and its record.
  copy_.start();
  hideAlertMessage();
  setIsSaving(true);
  setEnableView(false);
  RecordBytes::copy(copyToEncParam_, editedRecord());
  const int count = d ? d->channelCount() : 0;
  const int norm = d ? d->deviceInfo().iNorm : 0;
  for (int n : indexes) {
    // An index outside the device is passed over without counting as a failure: with 4 channels, 0
    // to 3 go on and 4 is skipped. Without a device the count is 0 and nothing is sent.
    if (n < 0 || n >= count) continue;
    // The source's resolution, frame rate or bitrate would be refused or
    // misapplied by a channel whose own profiles do not offer them.
    auto table = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
    // make_unique value-initialises the table, so a channel that is not found leaves it without
    // profiles; profilesOffer then answers false and the channel is listed as failed.
    if (auto target = channelOf(d, n)) target->getLocalEncTable(table.get());
    if (!profilesOffer(channelProfiles(*table), copyToEncParam_, copyToEncParam_.bNoTrans, norm)) {
      copy_.fail(n);
      continue;
    }
    // The write is counted before it is issued, so that its answer finds it in the count.
    copy_.add();
    remoteWriteWithWaitTimeout(kWaitSeconds, kWriteCmd, n);
  }
  if (copy_.anyFailed()) showAlertMessage(copy_.failureText());
  // With no write open, no answer will come to unlock the page through didRemoteWriteWithCmd, so
  // it is unlocked here.
  if (copy_.open() == 0) {
    copy_.end();
    setIsSaving(false);
    setEnableView(true);
  }
}

void EncodeConfigViewController::streamTypeComBoxSelected() {
  // The stream selector already shows the new item, but the resolution and rate selectors still
  // hold the old stream's values, so these are stored under the stream lastStreamTypeIndex_ names.
  // Going from item 0 to item 1, shownSub is false and the edits land in mainstream. This must
  // come before refreshStreamInfos, which empties those selectors and picks the sub stream's
  // entries by the main resolution just stored.
  const bool shownSub = lastStreamTypeIndex_ != 0;
  const tagQX_CHN_ENC_INFO stored =
      EncodeProfiles::editedRecord(encParamCachedTmp_, totalStreamInfos_, streamInfos_, selectionFor(shownSub, false));
  RecordBytes::copy(encParamCachedTmp_, stored);
  refreshStreamInfos();
  const bool sub = showingSub();
  audio_->setChecked(streamOf(encParamCachedTmp_, sub).bAudio);
  showProfileFor(streamOf(encParamCachedTmp_, sub).eEncProfile);
  lastStreamTypeIndex_ = streamTypeComBox_->currentIndex();
}

void EncodeConfigViewController::resolutionComBoxSelected() {
  const int r = resolutionComBox_->currentIndex();
  // The item for a resolution the table does not offer sits at streamInfos_.size(), so picking it
  // ends here: with 3 entries, items 0 to 2 are real choices and item 3 changes nothing.
  if (r < 0 || size_t(r) >= streamInfos_.size() || r == lastResolutionIndex_) return;
  auto ch = channelOf(device(), currentIndex());
  if (!ch || !ch->needRestartWhenResChanged()) {
    doAfterResolutionChanged(r);
    return;
  }
  // Until the answer arrives the working record is unchanged although the selector shows the new
  // item; lastResolutionIndex_ still names the old one for going back.
  showAlertSheet(window(), QStringLiteral("System will reboot after changing resolution. Continue?"), [this, r](int answer) {
    if (answer == kAlertFirstButton) {
      doAfterResolutionChanged(r);
      return;
    }
    if (lastResolutionIndex_ >= 0 && lastResolutionIndex_ < resolutionComBox_->count()) {
      resolutionComBox_->setCurrentIndex(lastResolutionIndex_);
    }
    lastResolutionIndex_ = resolutionComBox_->currentIndex();
  });
}

void EncodeConfigViewController::doAfterResolutionChanged(int r) {
  // The index is checked again, since the sheet's answer comes after the caller's check.
  if (r < 0 || size_t(r) >= streamInfos_.size()) return;
  const tagQX_ENC_PROFILE& entry = totalStreamInfos_[size_t(streamInfos_[size_t(r)])];
  // The working record changes at once, and for the main stream the sub stream's settings change
  // with it. The lists shown are those of the new entry, with the rates it settled on selected.
  fillRates(applyResolution(encParamCachedTmp_, entry, showingSub()));
  // The device's own resolution, shown after the entries, is left behind.
  if (resolutionComBox_->count() > int(streamInfos_.size())) {
    // With 3 entries and the extra item the count is 4 and item 3 is removed; the chosen item lies
    // before it and keeps its index.
    QSignalBlocker block(resolutionComBox_);
    resolutionComBox_->removeItem(int(streamInfos_.size()));
  }
  lastResolutionIndex_ = resolutionComBox_->currentIndex();
}

void EncodeConfigViewController::h264ProfileComBoxSelected() {
  const int item = h264ProfileComBox_->currentIndex();
  if (item < 0 || item > 2 || item == lastH264ProfileIndex_) return;
  showAlertSheet(window(), QStringLiteral("System will reboot after changing H264 Profile. Continue?"),
                    [this, item](int answer) {
                      if (answer == kAlertFirstButton) {
                        // Only the index is noted here; the profile enters a record when
                        // editedRecord reads the selector.
                        lastH264ProfileIndex_ = item;
                        return;
                      }
                      // A declined change never reaches the record, not even
                      // when nothing was selected before.
                      h264ProfileComBox_->setCurrentIndex(lastH264ProfileIndex_);
                    });
}

// Rebuilds the resolution list for the shown stream from the working record and selects the
// record's resolution. Item i stands for streamInfos_[i], itself an index into totalStreamInfos_:
// with streamInfos_ {0, 2}, item 1 is entry 2 of the table. The resolution handlers and
// editedRecord rely on this order.
void EncodeConfigViewController::refreshStreamInfos() {
  auto d = device();
  const int norm = d ? d->deviceInfo().iNorm : 0;
  const bool sub = showingSub();
  streamInfos_ = streamEntries(totalStreamInfos_, sub, encParamCachedTmp_.mainstream.eResolution,
                               encParamCachedTmp_.bNoTrans, norm);
  QSignalBlocker block(resolutionComBox_);
  resolutionComBox_->clear();
  clearRates();
  lastResolutionIndex_ = -1;
  const int current = streamOf(encParamCachedTmp_, sub).eResolution;
  for (size_t i = 0; i < streamInfos_.size(); ++i) {
    const tagQX_ENC_PROFILE& entry = totalStreamInfos_[size_t(streamInfos_[i])];
    resolutionComBox_->addItem(resolutionName(streamOf(entry, sub).eResolution));
  }
  resolutionComBox_->setCurrentIndex(-1);
  for (size_t i = 0; i < streamInfos_.size(); ++i) {
    const tagQX_ENC_PROFILE& entry = totalStreamInfos_[size_t(streamInfos_[i])];
    // Several entries of one main resolution can share a sub resolution; the first match is
    // selected.
    if (streamOf(entry, sub).eResolution != current) continue;
    resolutionComBox_->setCurrentIndex(int(i));
    lastResolutionIndex_ = int(i);
    fillRates(withRecordsRates(ratesFor(entry, sub, encParamCachedTmp_), streamOf(encParamCachedTmp_, sub)));
    return;
  }
  // The device runs at a resolution its table does not offer here: it is
  // shown all the same, as an item after the entries with the record's own
  // rates, which keeps the record's values until another entry is chosen.
  resolutionComBox_->addItem(resolutionName(current));
  resolutionComBox_->setCurrentIndex(int(streamInfos_.size()));
  lastResolutionIndex_ = int(streamInfos_.size());
  fillRates(withRecordsRates(RateChoice{}, streamOf(encParamCachedTmp_, sub)));
}

void EncodeConfigViewController::fillRates(const RateChoice& choice) {
  clearRates();
  for (int64_t v : choice.frameRates) frameRate_->addItem(QString::number(v));
  for (int64_t v : choice.bitRates) bitrate_->addItem(QString::number(v));
  // A combo box selects its first added item by itself, so the index is set even when it is -1. An
  // empty selector makes editedRecord keep the record's rate.
  frameRate_->setCurrentIndex(choice.frameIndex);
  bitrate_->setCurrentIndex(choice.bitIndex);
}

void EncodeConfigViewController::clearRates() {
  frameRate_->clear();
  bitrate_->clear();
}

// A value of 0 hides the selector; selectionFor then reports it as not shown and editedRecord
// leaves eEncProfile alone.
void EncodeConfigViewController::showProfileFor(int value) {
  const bool shown = value != 0;
  h264ProfileTextField_->setVisible(shown);
  h264ProfileComBox_->setVisible(shown);
  if (!shown) return;
  // A value without an item leaves the selector empty, so Save keeps it.
  h264ProfileComBox_->setCurrentIndex(profileItemForValue(value));
  // Read back from the selector, so a value without an item is remembered as -1 and a declined
  // change returns to the empty selector.
  lastH264ProfileIndex_ = h264ProfileComBox_->currentIndex();
}

// No selection, as after a failed read, counts as the main stream.
bool EncodeConfigViewController::showingSub() const { return streamTypeComBox_->currentIndex() == 1; }

StreamSelection EncodeConfigViewController::selectionFor(bool sub, bool withProfile) const {
  StreamSelection s;
  s.sub = sub;
  s.resolution = resolutionComBox_->currentIndex();
  s.frameRate = frameRate_->currentIndex();
  s.bitRate = bitrate_->currentIndex();
  s.audio = audio_->isChecked();
  // isHidden() tells whether showProfileFor hid the selector itself, whereas isVisible() would
  // also be false while the page is not on show and would drop the profile.
  s.profileShown = withProfile && !h264ProfileComBox_->isHidden();
  s.profileItem = h264ProfileComBox_->currentIndex();
  return s;
}

// Works on a copy and leaves the working record as it is, so a comparison or a channel copy can
// call it without storing anything.
tagQX_CHN_ENC_INFO EncodeConfigViewController::editedRecord() const {
  return EncodeProfiles::editedRecord(encParamCachedTmp_, totalStreamInfos_, streamInfos_,
                                      selectionFor(showingSub(), true));
}
