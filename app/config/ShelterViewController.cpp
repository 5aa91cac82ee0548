/*
 * Runs the mask page of one channel: it reads the channel's mask record, shows it in the editor
 * view and writes the edited record back. shelterCfg_ is the reference, replaced by a good read or
 * a successful write, while unsaved drawing lives in the view. A save builds pending_ from the two
 * in needRemoteWriteWithCmd, remoteWriteWithCmd sends it, and didRemoteWriteWithCmd makes it the
 * new reference. The bound channel_ supplies both the picture and the index for later reads and
 * saves, so it is switched before a request starts.
 */
#include "ShelterViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ChannelRenderObserver.h"
#include "ConfigPageSupport.h"
#include "AlarmPageRules.h"
#include "OpenGLShelterView.h"

using configpage::channelOf;

ShelterViewController::ShelterViewController(ConfigureWindowController* window, QWidget* parent)
    : ConfigViewWithSelectorController(window, parent) {
  auto* channelText = new QLabel(QStringLiteral("Channel:"), this);
  auto* channel = new QComboBox(this);
  channel->setObjectName(QStringLiteral("channelComBox"));
  setSelector(channel, channelText);
  useShelter_ = new QCheckBox(QStringLiteral("Enable"), this);
  useShelter_->setObjectName(QStringLiteral("useShelter"));
  shelterView_ = new OpenGLShelterView(this);
  shelterView_->setObjectName(QStringLiteral("shelterView"));
  cleanAll_ = new QPushButton(QStringLiteral("Clear All"), this);
  cleanAll_->setObjectName(QStringLiteral("cleanAll"));
  delete_ = new QPushButton(QStringLiteral("Delete"), this);
  delete_->setObjectName(QStringLiteral("delete"));
  setSaveButton(configpage::makeButton(QStringLiteral("Save"), QStringLiteral("saveButton"), this));
  setAlertMessage(configpage::makeAlertMessage(this));
  // The page offers no copy-to: the window is not its delegate.
  auto* copy = new QPushButton(QStringLiteral("Copy to"), this);
  copy->hide();
  setCopyToButton(copy);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cleanAll_);
  buttons->addWidget(delete_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(makeSelectorRow(useShelter_));
  layout->addWidget(shelterView_, 0, Qt::AlignLeft);
  layout->addLayout(buttons);
  layout->addStretch();
  layout->addLayout(configpage::makeBottomRow(alertMessage(), {saveButton()}));

  observer_ = std::make_unique<ChannelRenderObserver>(shelterView_);

  connect(channel, &QComboBox::activated, this, &ShelterViewController::channelComBoxSelected);
  connect(useShelter_, &QCheckBox::clicked, this, &ShelterViewController::enableButtonClicked);
  connect(cleanAll_, &QPushButton::clicked, this, &ShelterViewController::clearAllButtonClicked);
  connect(delete_, &QPushButton::clicked, this, &ShelterViewController::deleteButtonClicked);
  connect(saveButton(), &QPushButton::clicked, this, &ShelterViewController::saveButtonClicked);
  // Nothing can be edited until a read has supplied a record. This must follow the creation of the
  // controls, because setEnableView dereferences them.
  setEnableView(false);
}

// Unbinds while the view still exists: the view is a child widget, deleted by the QWidget base
// only after this body and the members are gone.
ShelterViewController::~ShelterViewController() { setChannel(nullptr); }

// Gives -1 when no channel is bound.
int ShelterViewController::boundIndex() const { return channel_ ? channel_->index() : -1; }

// Binding the same channel again is a no-op, so its picture is not cleared. Otherwise the observer
// is released first and the view cleared next, so that the old channel's picture does not stay
// under the new one. channel_ changes only after the unbind, since the observer was given the raw
// pointer.
void ShelterViewController::setChannel(const QXChannelPtr& channel) {
  if (channel == channel_) return;
  observer_->unbind();
  shelterView_->clear();
  channel_ = channel;
  if (channel_) observer_->bind(channel_.get(), ChannelRenderObserver::Stream::Preview);
}

void ShelterViewController::viewDidAppear_10_9() {
  // A running save still needs the controls and the binding as they are, so showing the page again
  // must not start a read.
  if (isSaving()) return;
  const QXDevicePtr d = device();
  reloadSelector(d ? alarmpage::cappedChannels(d->channelCount()) : 0);
  setSelectorShown(!(d && configpage::isCameraType(d->deviceInfo().eType)));
  // With no row selected the index is negative; channel 0 is then used.
  const int index = std::max(currentIndex(), 0);
  setChannel(channelOf(d, index));
  remoteReadWithWaitTimeout(kTimeout, kReadCmd, index);
}

void ShelterViewController::handleWindowWillClose() {
  ConfigViewWithSelectorController::handleWindowWillClose();
  setChannel(channelOf(device(), 0));
}

void ShelterViewController::channelComBoxSelected(int row) {
  // The activated signal also fires when the user picks the row already shown; that must not
  // reload the record and discard unsaved drawing.
  if (row == boundIndex()) return;
  setChannel(channelOf(device(), row));
  // The read of the previous channel is cancelled before the new one starts. The new index comes
  // from boundIndex(), so setChannel has to run first.
  if (!isReadCanceled()) pulseReadCancel();
  remoteReadWithWaitTimeout(kTimeout, kReadCmd, boundIndex());
}

int ShelterViewController::remoteConfigStatusWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  return ch ? ch->shelterCfgStatus() : 0;
}

bool ShelterViewController::remoteReadWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  return ch && ch->remoteGetShelter();
}

void ShelterViewController::didRemoteReadWithCmd(int, int index) {
  if (readCompletionIgnored()) return;
  const QXChannelPtr ch = channelOf(device(), index);
  if (!ch) return;
  const tagQX_COVER_CFG none{};
  // The cached record counts only with status 2; any other status takes the failure path below,
  // even if an older record is still cached.
  const std::shared_ptr<const tagQX_COVER_CFG> cached = ch->shelterCfgStatus() == 2 ? ch->shelter() : nullptr;
  if (cached) {
    configpage::copyRecord(&shelterCfg_, *cached);
    const bool on = shelterCfg_.bEnable;
    useShelter_->setChecked(on);
    if (on) {
      shelterView_->setShelter(&shelterCfg_);
      setEnableView(true);
    } else {
      // The view gets an empty record, but shelterCfg_ keeps the device's rectangles, so ticking
      // the switch can bring them back.
      shelterView_->setShelter(&none);
      enableSwitchOnly();
    }
    return;
  }
  configpage::zeroRecord(&shelterCfg_);
  useShelter_->setChecked(false);
  shelterView_->setShelter(&none);
  // After a failed read this path enables only the selector, leaving the user able to choose
  // another channel.
  selector()->setEnabled(true);
}

void ShelterViewController::enableSwitchOnly() {
  // Must come first, as it disables the three controls that are enabled again below.
  setEnableView(false);
  selector()->setEnabled(true);
  useShelter_->setEnabled(true);
  saveButton()->setEnabled(true);
}

void ShelterViewController::enableButtonClicked() {
  if (useShelter_->isChecked()) {
    // Reloads from the reference, not from earlier drawing: draw a mask, untick and tick again,
    // and the view shows the last read or saved rectangles.
    shelterView_->setShelter(&shelterCfg_);
    setEnableView(true);
  } else {
    const tagQX_COVER_CFG none{};
    shelterView_->setShelter(&none);
    enableSwitchOnly();
  }
}

// Empties only the view. The device keeps its masks until Save, and the reference is untouched.
void ShelterViewController::clearAllButtonClicked() {
  const tagQX_COVER_CFG none{};
  shelterView_->setShelter(&none);
}

void ShelterViewController::deleteButtonClicked() { shelterView_->deleteSelectedShelter(); }

void ShelterViewController::saveButtonClicked() {
  hideAlertMessage();
  remoteWriteWithWaitTimeout(kTimeout, kWriteCmd, boundIndex());
}

bool ShelterViewController::needRemoteWriteWithCmd(int, int) {
  tagQX_COVER_CFG edited;
  // Starting from the reference keeps the fields this page does not edit.
  configpage::copyRecord(&edited, shelterCfg_);
  edited.bEnable = useShelter_->isChecked();
  // With the switch off the view is empty, so its areas are not taken. Unticking a record with two
  // masks sends bEnable off and both rectangles unchanged.
  if (edited.bEnable) {
    const tagQX_COVER_CFG* committed = shelterView_->shelter();
    std::memcpy(edited.area, committed->area, sizeof edited.area);
  }
  if (configpage::sameRecord(edited, shelterCfg_)) return false;
  // The reference changes only when the device took the record, so a failed
  // save can be tried again.
  configpage::copyRecord(&pending_, edited);
  return true;
}

bool ShelterViewController::remoteWriteWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  // Relies on needRemoteWriteWithCmd having filled pending_ for this save.
  return ch && ch->remoteWriteShelter(&pending_);
}

void ShelterViewController::didRemoteWriteWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  const int status = ch ? ch->shelterCfgStatus() : 0;
  // Status 6 is the success case here. Once the reference equals what was sent, a second Save
  // without edits finds no difference and writes nothing.
  if (status == 6) configpage::copyRecord(&shelterCfg_, pending_);
  finishSave(status);
}

// Restores the controls to suit the switch, so a request ending with masks off does not reopen the
// editor.
void ShelterViewController::enableAfterRequest() {
  if (useShelter_->isChecked())
    setEnableView(true);
  else
    enableSwitchOnly();
}

void ShelterViewController::setEnableView(bool enabled) {
  if (QPushButton* save = saveButton()) save->setEnabled(enabled);
  selector()->setEnabled(enabled);
  useShelter_->setEnabled(enabled);
  shelterView_->setEnable(enabled);
  cleanAll_->setEnabled(enabled);
  delete_->setEnabled(enabled);
}
