#include "ShelterViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ChannelRenderObserver.h"
#include "ConfigPageSupport.h"
#include "AlarmPageRules.h"
#include "OpenGLShelterView.h"

using configpage::channelOf;

ShelterViewController::ShelterViewController(ConfigureWindowController* window, QWidget* parent)
    : ConfigViewWithCopyToController(window, parent) {
  channelTextField_ = new QLabel(QStringLiteral("Channel:"), this);
  channelComBox_ = new QComboBox(this);
  channelComBox_->setObjectName(QStringLiteral("channelComBox"));
  useShelter_ = new QCheckBox(QStringLiteral("Enable"), this);
  useShelter_->setObjectName(QStringLiteral("useShelter"));
  shelterView_ = new OpenGLShelterView(this);
  shelterView_->setObjectName(QStringLiteral("shelterView"));
  cleanAll_ = new QPushButton(QStringLiteral("Clear All"), this);
  cleanAll_->setObjectName(QStringLiteral("cleanAll"));
  delete_ = new QPushButton(QStringLiteral("Delete"), this);
  delete_->setObjectName(QStringLiteral("delete"));
  auto* save = new QPushButton(QStringLiteral("Save"), this);
  save->setObjectName(QStringLiteral("saveButton"));
  setSaveButton(save);
  setAlertMessage(configpage::makeAlertMessage(this));
  // The page offers no copy-to: the window is not its delegate.
  auto* copy = new QPushButton(QStringLiteral("Copy to"), this);
  copy->hide();
  setCopyToButton(copy);

  auto* top = new QHBoxLayout;
  top->addWidget(channelTextField_);
  top->addWidget(channelComBox_);
  top->addSpacing(16);
  top->addWidget(useShelter_);
  top->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cleanAll_);
  buttons->addWidget(delete_);
  buttons->addStretch();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(alertMessage());
  bottom->addStretch(1);
  bottom->addWidget(save);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(shelterView_, 0, Qt::AlignLeft);
  layout->addLayout(buttons);
  layout->addStretch();
  layout->addLayout(bottom);

  observer_ = std::make_unique<ChannelRenderObserver>(shelterView_);

  connect(channelComBox_, &QComboBox::activated, this, &ShelterViewController::channelComBoxSelected);
  connect(useShelter_, &QCheckBox::clicked, this, &ShelterViewController::enableButtonClicked);
  connect(cleanAll_, &QPushButton::clicked, this, &ShelterViewController::clearAllButtonClicked);
  connect(delete_, &QPushButton::clicked, this, &ShelterViewController::deleteButtonClicked);
  connect(save, &QPushButton::clicked, this, &ShelterViewController::saveButtonClicked);
  setEnableView(false);
}

ShelterViewController::~ShelterViewController() { setChannel(nullptr); }

int ShelterViewController::boundIndex() const { return channel_ ? channel_->index() : -1; }

void ShelterViewController::setChannel(const QXChannelPtr& channel) {
  if (channel == channel_) return;
  observer_->unbind();
  shelterView_->clear();
  channel_ = channel;
  if (channel_) observer_->bind(channel_.get(), ChannelRenderObserver::Stream::Preview);
}

void ShelterViewController::reloadChannelCombo() {
  const QXDevicePtr d = device();
  const int count = d ? alarmpage::cappedChannels(d->channelCount()) : 0;
  const int selected = channelComBox_->currentIndex();
  if (channelComBox_->count() != count) {
    channelComBox_->clear();
    for (int i = 0; i < count; ++i) channelComBox_->addItem(alarmpage::channelLabel(i));
    if (selected >= 0 && selected < count) channelComBox_->setCurrentIndex(selected);
  }
}

void ShelterViewController::viewDidAppear_10_9() {
  if (isSaving()) return;
  reloadChannelCombo();
  const QXDevicePtr d = device();
  const bool camera = d && configpage::isCameraType(d->deviceInfo().eType);
  channelTextField_->setVisible(!camera);
  channelComBox_->setVisible(!camera);
  int index = channelComBox_->currentIndex();
  if (index < 0 || index >= channelComBox_->count()) {
    index = 0;
    if (channelComBox_->count() > 0) channelComBox_->setCurrentIndex(0);
  }
  setChannel(channelOf(d, index));
  remoteReadWithWaitTimeout(kTimeout, kReadCmd, index);
}

void ShelterViewController::handleWindowWillClose() {
  if (channelComBox_->count() > 0) channelComBox_->setCurrentIndex(0);
  setChannel(channelOf(device(), 0));
}

void ShelterViewController::channelComBoxSelected(int row) {
  if (row == boundIndex()) return;
  setChannel(channelOf(device(), row));
  if (!isReadCanceled()) pulseReadCancel();
  remoteReadWithWaitTimeout(kTimeout, kReadCmd, boundIndex());
}

int ShelterViewController::remoteConfigStatusWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  return ch ? ch->shelterCfgStatus() : 0;
}

void ShelterViewController::willRemoteReadWithCmd(int, int) {
  setEnableView(false);
  channelComBox_->setEnabled(true);
  hideAlertMessage();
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
  const std::shared_ptr<const tagQX_COVER_CFG> cached = ch->shelterCfgStatus() == 2 ? ch->shelter() : nullptr;
  if (cached) {
    configpage::copyRecord(&shelterCfg_, *cached);
    const bool on = shelterCfg_.bEnable;
    useShelter_->setChecked(on);
    if (on) {
      shelterView_->setShelter(&shelterCfg_);
      setEnableView(true);
    } else {
      shelterView_->setShelter(&none);
      enableSwitchOnly();
    }
    return;
  }
  configpage::zeroRecord(&shelterCfg_);
  useShelter_->setChecked(false);
  shelterView_->setShelter(&none);
  channelComBox_->setEnabled(true);
}

void ShelterViewController::enableSwitchOnly() {
  setEnableView(false);
  channelComBox_->setEnabled(true);
  useShelter_->setEnabled(true);
  saveButton()->setEnabled(true);
}

void ShelterViewController::enableButtonClicked() {
  if (useShelter_->isChecked()) {
    shelterView_->setShelter(&shelterCfg_);
    setEnableView(true);
  } else {
    const tagQX_COVER_CFG none{};
    shelterView_->setShelter(&none);
    enableSwitchOnly();
  }
}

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
  configpage::copyRecord(&edited, shelterCfg_);
  edited.bEnable = useShelter_->isChecked();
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

void ShelterViewController::willRemoteWriteWithCmd(int, int) {
  setIsSaving(true);
  setEnableView(false);
}

bool ShelterViewController::remoteWriteWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  return ch && ch->remoteWriteShelter(&pending_);
}

void ShelterViewController::didRemoteWriteWithCmd(int, int index) {
  const QXChannelPtr ch = channelOf(device(), index);
  const int status = ch ? ch->shelterCfgStatus() : 0;
  if (status == 6) configpage::copyRecord(&shelterCfg_, pending_);
  finishSave(status);
}

void ShelterViewController::enableAfterRequest() {
  if (useShelter_->isChecked())
    setEnableView(true);
  else
    enableSwitchOnly();
}

void ShelterViewController::setEnableView(bool enabled) {
  if (QPushButton* save = saveButton()) save->setEnabled(enabled);
  channelComBox_->setEnabled(enabled);
  useShelter_->setEnabled(enabled);
  shelterView_->setEnable(enabled);
  cleanAll_->setEnabled(enabled);
  delete_->setEnabled(enabled);
}
