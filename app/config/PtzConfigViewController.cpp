/*
 * Shows one channel's decoder record as combo positions and an address, and writes edits back to
 * that channel or copies them to others. A read fills ptzDecoder_ and the controls; Save merges
 * the controls into that record and sends the result as pendingPtzDecoder_ only if a byte differs.
 * A successful write makes the pending record the new reference. Copies pass through the same
 * write hooks, where copying_ selects copyToPtzDecoder_ instead.
 */
#include "PtzConfigViewController.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ConfigPageSupport.h"
#include "QXChannel.h"
#include "RecordBytes.h"

using configpage::channelOf;

namespace {

QComboBox* itemsCombo(const char* name, const QStringList& items) {
  auto* combo = new QComboBox;
  combo->setObjectName(QString::fromLatin1(name));
  combo->addItems(items);
  return combo;
}

// An index outside the list becomes -1, the empty selection: with two stop bit items, a stored 2
// selects nothing.
void selectItem(QComboBox* combo, int item) { combo->setCurrentIndex(item >= 0 && item < combo->count() ? item : -1); }

}  // namespace

PtzConfigViewController::PtzConfigViewController(ConfigureWindowController* window, QWidget* parent)
    : ConfigViewWithSelectorController(window, parent) {
  // The records are zeroed as bytes so that their padding is defined too, since RecordBytes::same
  // compares it.
  RecordBytes::clear(ptzDecoder_);
  RecordBytes::clear(pendingPtzDecoder_);
  RecordBytes::clear(copyToPtzDecoder_);
  auto* grid = new QGridLayout;
  auto* channel = new QComboBox;
  channel->setObjectName(QStringLiteral("channelComBox"));
  setSelector(channel, configpage::addRow(grid, 0, QStringLiteral("Channel:"), channel));
  // The position of an item is the value stored in the record, so reordering or inserting items
  // would change what is sent: "9600" is stored as 3.
  baudrate_ = itemsCombo("baudrate", {"1200", "2400", "4800", "9600"});
  configpage::addRow(grid, 1, QStringLiteral("Baud Rate:"), baudrate_);
  dataBit_ = itemsCombo("dataBit", {"8", "7", "6", "5"});
  configpage::addRow(grid, 2, QStringLiteral("Data Bit:"), dataBit_);
  stopBit_ = itemsCombo("stopBit", {"1", "2"});
  configpage::addRow(grid, 3, QStringLiteral("Stop Bit:"), stopBit_);
  parity_ = itemsCombo("parity", {"None", "Odd", "Even"});
  configpage::addRow(grid, 4, QStringLiteral("Parity:"), parity_);
  flowControl_ = itemsCombo("flowControl", {"None", "Hardware", "Xon/Xoff"});
  configpage::addRow(grid, 5, QStringLiteral("Flow Control:"), flowControl_);
  decoderType_ = itemsCombo("decoderType", PtzDecoderItems::protocolItems(0));
  configpage::addRow(grid, 6, QStringLiteral("Protocol:"), decoderType_);
  decoderAddr_ = new QLineEdit;
  decoderAddr_->setObjectName(QStringLiteral("decoderAddr"));
  configpage::addRow(grid, 7, QStringLiteral("Address:"), decoderAddr_);
  grid->setColumnStretch(2, 1);

  setAlertMessage(configpage::makeFormAlertMessage());
  setSaveButton(configpage::makeButton(QStringLiteral("Save"), QStringLiteral("saveButton")));
  setCopyToButton(configpage::makeButton(QStringLiteral("Copy To"), QStringLiteral("copyToButton")));
  configpage::layOutFormPage(this, grid, configpage::makeBottomRow(alertMessage(), {copyToButton(), saveButton()}));

  // activated fires on a user's choice only, so filling or resetting the selector from code does
  // not start a read through this connection.
  connect(channel, &QComboBox::activated, this, [this] { readSelectedAfterChange(kWaitSeconds, kReadCmd); });
  connect(saveButton(), &QPushButton::clicked, this, [this] { saveSelected(kWaitSeconds, kWriteCmd); });
  // Nothing can be edited or saved until a read has supplied a reference record.
  setEnableView(false);
}

void PtzConfigViewController::viewDidAppear_10_9() {
  auto d = device();
  reloadSelector(d ? d->channelCount() : 0);
  // During a save only the channel list is refreshed; a read started now could replace the
  // reference record before the write completes.
  if (isSaving()) return;
  // Without a device the page is treated as not being a camera's, so the selector is shown.
  setSelectorShown(!(d && configpage::isCameraType(d->deviceInfo().eType)));
  remoteReadWithWaitTimeout(kWaitSeconds, kReadCmd, currentIndex());
}

int PtzConfigViewController::remoteConfigStatusWithCmd(int, int index) {
  auto ch = channelOf(device(), index);
  return ch ? ch->ptzCfgStatus() : 0;
}

bool PtzConfigViewController::remoteReadWithCmd(int, int index) {
  auto ch = channelOf(device(), index);
  return ch && ch->remoteGetPtzCfg();
}

// The list depends on the record just read, so ptzDecoder_ must be filled first and the protocol
// selected afterwards. With the old two-item list, a stored protocol of 2 would find no item and
// be left unselected.
void PtzConfigViewController::reloadDecoderType() {
  decoderType_->clear();
  decoderType_->addItems(PtzDecoderItems::protocolItems(ptzDecoder_.iSupportPELCO_C));
}

void PtzConfigViewController::didRemoteReadWithCmd(int cmd, int index) {
  auto d = device();
  if (!readApplies(index, d ? d->channelCount() : 0)) return;
  auto ch = channelOf(d, index);
  // A record counts only together with the read-success status; a cached one left after a failed
  // read is treated as none.
  auto record = ch && remoteConfigStatusWithCmd(cmd, index) == QXRemoteConfigStatusReadSuccess ? ch->ptzCfg() : nullptr;
  if (record) {
    RecordBytes::copy(ptzDecoder_, *record);
    // A value with no item leaves its combo empty; Save then keeps it.
    selectItem(baudrate_, ptzDecoder_.iBaudRate);
    selectItem(dataBit_, ptzDecoder_.iDataBit);
    selectItem(stopBit_, ptzDecoder_.iStopBit);
    selectItem(parity_, ptzDecoder_.eParity);
    selectItem(flowControl_, ptzDecoder_.eFlowcontrol);
    reloadDecoderType();
    selectItem(decoderType_, ptzDecoder_.eDecoderType);
  } else {
    // After a failed read the reference is all zeros, the combos are empty and the address shows
    // 0. The controls are not enabled on this path, so these zeros are not offered for saving.
    RecordBytes::clear(ptzDecoder_);
    for (QComboBox* c : {baudrate_, dataBit_, stopBit_, parity_, flowControl_, decoderType_}) c->setCurrentIndex(-1);
  }
  decoderAddr_->setText(QString::number(ptzDecoder_.iDecoderAddress));
  if (record) setEnableView(true);
}

bool PtzConfigViewController::selection(PtzDecoderItems::Selection* out) {
  const auto address = PtzDecoderItems::parseDecoderAddress(decoderAddr_->text());
  if (!address) {
    showAlertMessage(QStringLiteral("Invalid parameters."));
    return false;
  }
  // An empty combo passes on its -1, which editedRecord takes as "keep the stored value".
  out->dataBit = dataBit_->currentIndex();
  out->stopBit = stopBit_->currentIndex();
  out->baudRate = baudrate_->currentIndex();
  out->parity = parity_->currentIndex();
  out->flowControl = flowControl_->currentIndex();
  out->decoderType = decoderType_->currentIndex();
  out->address = *address;
  return true;
}

// Decides whether a write is needed and prepares its record. A copy goes ahead without a
// comparison, because its record is already built and the targets may hold other settings than the
// channel shown. A normal save stops here on a bad address or when nothing differs, leaving
// pendingPtzDecoder_ as it was.
bool PtzConfigViewController::needRemoteWriteWithCmd(int, int) {
  if (copying_.load()) return true;
  PtzDecoderItems::Selection s;
  if (!selection(&s)) return false;
  const tagQX_PTZ_DECODER edited = PtzDecoderItems::editedRecord(ptzDecoder_, s);
  if (RecordBytes::same(edited, ptzDecoder_)) return false;
  RecordBytes::copy(pendingPtzDecoder_, edited);
  return true;
}

void PtzConfigViewController::willRemoteWriteWithCmd(int, int) {
  if (copying_.load()) return;
  setIsSaving(true);
  setEnableView(false);
}

bool PtzConfigViewController::remoteWriteWithCmd(int, int index) {
  auto ch = channelOf(device(), index);
  // The record comes from a member prepared beforehand and no control is read, which matters
  // because the base may run hooks outside the GUI thread.
  return ch && ch->remoteWritePtzCfg(copying_.load() ? &copyToPtzDecoder_ : &pendingPtzDecoder_);
}

void PtzConfigViewController::didRemoteWriteWithCmd(int cmd, int index) {
  const int status = remoteConfigStatusWithCmd(cmd, index);
  if (copyToCount() > 0) {
    // The count is tested again after finishWrite: copying_ must stay set while targets remain, or
    // the next one would be sent pendingPtzDecoder_. The reference does not move, since a copy
    // does not save the shown channel.
    finishWrite(index, status);
    if (copyToCount() == 0) copying_.store(false);
    return;
  }
  // A failed write leaves the reference alone, so the same edit still differs and the next Save
  // sends it again.
  if (status == QXRemoteConfigStatusWriteSuccess) RecordBytes::copy(ptzDecoder_, pendingPtzDecoder_);
  finishWrite(index, status);
}

void PtzConfigViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton(), selector(), baudrate_, dataBit_, stopBit_, parity_,
                                                    flowControl_, decoderType_, decoderAddr_, copyToButton()}) {
    if (w) w->setEnabled(enabled);
  }
}

void PtzConfigViewController::copyToChannnels(const std::vector<int>& indexes) {
  hideAlertMessage();
  PtzDecoderItems::Selection s;
  // An address outside 0 to 255 goes to no target.
  if (!selection(&s)) return;
  prepareCopy();
  // The copy is built from the controls, so edits not yet saved to the shown channel are copied as
  // well.
  RecordBytes::copy(copyToPtzDecoder_, PtzDecoderItems::editedRecord(ptzDecoder_, s));
  auto d = device();
  // The flag and the record must both be set before the writes start, because the write hooks read
  // them.
  copying_.store(true);
  startCopyWrites(indexes, d ? d->channelCount() : 0, kWaitSeconds, kWriteCmd);
  // If no write was started, no completion will clear the flag, and a later Save would send the
  // copy's record.
  if (copyToCount() == 0) copying_.store(false);
}
