/*
 * Edits three port numbers and the UPnP switch of a device, and shows its UID as text and as a QR
 * picture. One showing starts four reads whose completions fill the controls one by one; the page
 * is first unlocked when all four have succeeded. Save compares the controls with the records kept
 * from the last read or save, sends just those that differ, and adopts each as the new reference
 * when its write succeeds. Two pairs of counters, one for reads and one for writes, tie the
 * separate completions together.
 */
#include "NetOthersViewController.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <cstring>

#include "ConfigFieldText.h"
#include "ConfigPageLayout.h"
#include "QXDeviceManager.h"
#include "QuickMark.h"

using configtext::Encoding;

NetOthersViewController::NetOthersViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  survPort_ = new QLineEdit(this);
  httpPort_ = new QLineEdit(this);
  rtspPort_ = new QLineEdit(this);
  rtspPortNameString_ = new QLabel(tr("RTSP port:"), this);
  useUpnp_ = new QCheckBox(tr("Enable UPnP"), this);
  uid_ = new QLineEdit(this);
  uid_->setReadOnly(true);
  imageViewUid_ = new QLabel(this);
  imageViewUid_->setFixedSize(int(kUidImageSize), int(kUidImageSize));
  auto* save = new QPushButton(tr("Save"), this);
  auto* alert = new QLabel(this);
  setSaveButton(save);
  setAlertMessage(alert);
  for (QLineEdit* f : {survPort_, httpPort_, rtspPort_}) configpage::filterPort(f);

  auto* form = new QFormLayout;
  form->addRow(tr("Server port:"), survPort_);
  form->addRow(tr("HTTP port:"), httpPort_);
  form->addRow(rtspPortNameString_, rtspPort_);
  form->addRow(useUpnp_);
  form->addRow(tr("UID:"), uid_);
  form->addRow(QString(), imageViewUid_);
  configpage::finishLayout(this, form, save, alert);
  connect(save, &QPushButton::clicked, this, &NetOthersViewController::saveButtonClicked);
  // setEnableView goes through saveButton(), so this has to follow setSaveButton. The page stays
  // locked until a full read has succeeded.
  setEnableView(false);
}

void NetOthersViewController::viewDidAppear_10_9() {
  // A second batch would reset the counters of a running one, and late completions of the first
  // would be counted for the second.
  if (savingCount_ != 0 || gettingCount_ != 0) return;
  startReadBatch(false);
}

void NetOthersViewController::startReadBatch(bool keepAlert) {
  setEnableView(false);
  if (!keepAlert) hideAlertMessage();
  imageViewUid_->clear();
  uidImage_ = QImage();
  // Both start at four, one per record. gettingCount_ drops with each accepted completion,
  // gettingSuccessCount_ just with a good one, so after one failed read they end at 0 and 1 and
  // the controls stay disabled. They are set before the requests because the completions count
  // them down.
  gettingCount_ = gettingSuccessCount_ = 4;
  for (int cmd : {kPortsRead, kUpnpRead, kUidRead, kOnvifRead}) remoteReadWithWaitTimeout(6, cmd, 0);
  rtspPort_->show();
  rtspPortNameString_->show();
}

// A record has one status for both directions, so callers tell the outcome of a read from that of
// a write by the success value they compare with.
int NetOthersViewController::remoteConfigStatusWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return 0;
  switch (cmd) {
    case kPortsRead: case kPortsWrite: return d->netNormalPortStatus();
    case kOnvifRead: case kOnvifWrite: return d->netOnvifPortStatus();
    case kUpnpRead: case kUpnpWrite: return d->upnpCfgStatus();
    case kUidRead: return d->uidInfoStatus();
    default: return 0;
  }
}

// Nothing to prepare per command: startReadBatch has already locked the page for the whole batch.
void NetOthersViewController::willRemoteReadWithCmd(int, int) {}

bool NetOthersViewController::remoteReadWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return false;
  switch (cmd) {
    case kPortsRead: return d->remoteGetNetNormalPort();
    case kUpnpRead: return d->remoteGetUpnpCfg();
    case kUidRead: return d->remoteGetUidInfo();
    case kOnvifRead: return d->remoteGetNetOnvifPort();
    default: return false;
  }
}

void NetOthersViewController::didRemoteReadWithCmd(int cmd, int) {
  // An enabled Save button means the user may be editing, so a late answer must not overwrite the
  // fields.
  if (savingCount_ != 0 || saveButton()->isEnabled() || gettingCount_ <= 0 || isReadCanceled()) return;
  --gettingCount_;
  const QXDevicePtr d = device();
  const bool readOk = d && remoteConfigStatusWithCmd(cmd, 0) == QXRemoteConfigStatusReadSuccess;
  // Turns true when the status is good and the record is there. Otherwise each case below falls
  // back to a zeroed record, so values of an earlier read do not stay on show as current ones.
  bool ok = false;
  switch (cmd) {
    case kUpnpRead: {
      const auto r = readOk ? d->upnpCfg() : nullptr;
      ok = r != nullptr;
      upnpCfg_ = ok ? *r : tagQX_UPNP_CFG{};
      useUpnp_->setChecked(upnpCfg_.iEnable != 0);
      break;
    }
    case kPortsRead: {
      const auto r = readOk ? d->netNormalPort() : nullptr;
      ok = r != nullptr;
      netNormalPort_ = ok ? *r : tagQX_NET_NORMAL_PORT{};
      survPort_->setText(QString::number(netNormalPort_.iSurvPort));
      httpPort_->setText(QString::number(netNormalPort_.iHttpPort));
      break;
    }
    case kOnvifRead: {
      const auto r = readOk ? d->netOnvifPort() : nullptr;
      ok = r != nullptr;
      netOnvifPort_ = ok ? *r : tagQX_NET_ONVIF_PORT{};
      rtspPort_->setText(QString::number(netOnvifPort_.iRtspPort));
      break;
    }
    case kUidRead: {
      const auto r = readOk ? d->uidInfo() : nullptr;
      ok = r != nullptr;
      uidInfo_ = ok ? *r : tagQX_UID_INFO{};
      uid_->setText(configtext::fieldText(uidInfo_.cUid, Encoding::Utf8));
      // Without UID text there is nothing to encode; the null image then clears the label, so no
      // earlier QR code remains beside an empty UID.
      uidImage_ = uid_->text().isEmpty() ? QImage() : QuickMark::qrImageForString(uid_->text(), kUidImageSize);
      if (uidImage_.isNull())
        imageViewUid_->clear();
      else
        imageViewUid_->setPixmap(QPixmap::fromImage(uidImage_));
      break;
    }
    default: break;
  }
  if (ok && --gettingSuccessCount_ == 0) setEnableView(true);
}

void NetOthersViewController::saveButtonClicked() {
  hideAlertMessage();
  // All three are checked before the first write, so a bad RTSP port cannot leave the other ports
  // already changed. 1 and 65535 pass, 0 and 65536 are refused, which also keeps the narrowing to
  // int32_t below exact.
  for (QLineEdit* f : {survPort_, httpPort_, rtspPort_}) {
    const long long p = configtext::leadingInteger(f->text());
    if (p < 1 || p > 65535) {
      showAlertMessage(QStringLiteral("Invalid port."));
      return;
    }
  }
  savingCount_ = savingSuccessCount_ = 0;
  // Starting from the reference keeps whatever else the record holds and lets memcmp see just the
  // edited ports. If no record differs, no write starts and the page stays enabled.
  pendingPorts_ = netNormalPort_;
  pendingPorts_.iSurvPort = int32_t(configtext::leadingInteger(survPort_->text()));
  pendingPorts_.iHttpPort = int32_t(configtext::leadingInteger(httpPort_->text()));
  if (std::memcmp(&pendingPorts_, &netNormalPort_, sizeof pendingPorts_) != 0) startWrite(kPortsWrite);
  pendingOnvif_ = netOnvifPort_;
  pendingOnvif_.iRtspPort = int32_t(configtext::leadingInteger(rtspPort_->text()));
  if (std::memcmp(&pendingOnvif_, &netOnvifPort_, sizeof pendingOnvif_) != 0) startWrite(kOnvifWrite);
  pendingUpnp_ = upnpCfg_;
  // With 2 read from the device and the box left ticked this gives 1, yet both values count as on
  // and no write is sent.
  pendingUpnp_.iEnable = useUpnp_->isChecked() ? 1 : 0;
  // A device value other than 0 and 1 that the box shows as on stays.
  if ((pendingUpnp_.iEnable != 0) != (upnpCfg_.iEnable != 0)) startWrite(kUpnpWrite);
}

// savingSuccessCount_ holds the writes not yet confirmed. Locking the page here keeps the pending
// records unchanged until the completions adopt them.
void NetOthersViewController::startWrite(int cmd) {
  ++savingCount_;
  ++savingSuccessCount_;
  setEnableView(false);
  remoteWriteWithWaitTimeout(6, cmd, 0);
}

// saveButtonClicked has already compared the records, so a write that gets this far is wanted.
bool NetOthersViewController::needRemoteWriteWithCmd(int, int) { return true; }
void NetOthersViewController::willRemoteWriteWithCmd(int, int) {}

bool NetOthersViewController::remoteWriteWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  if (!d) return false;
  switch (cmd) {
    case kPortsWrite: return d->remoteWriteNetNormalPort(&pendingPorts_);
    case kOnvifWrite: return d->remoteWriteNetOnvifPort(&pendingOnvif_);
    case kUpnpWrite: return d->remoteWriteUpnpCfg(&pendingUpnp_);
    default: return false;
  }
}

void NetOthersViewController::didRemoteWriteWithCmd(int cmd, int) {
  if (savingCount_ < 1) return;
  --savingCount_;
  if (remoteConfigStatusWithCmd(cmd, 0) == QXRemoteConfigStatusWriteSuccess) {
    --savingSuccessCount_;
    switch (cmd) {
      case kPortsWrite:
        // Has to come before the assignment below, which overwrites the old port it needs.
        followServicePort(netNormalPort_.iSurvPort, pendingPorts_.iSurvPort);
        netNormalPort_ = pendingPorts_;
        break;
      case kOnvifWrite: netOnvifPort_ = pendingOnvif_; break;
      case kUpnpWrite: upnpCfg_ = pendingUpnp_; break;
      default: break;
    }
  }
  // The last completion decides for the whole save. If one of two writes fails, the counters go
  // from 2 and 2 to 0 and 1, which brings the alert and a fresh read.
  if (savingCount_ != 0) return;
  setEnableView(true);
  if (savingSuccessCount_ != 0) {
    showAlertMessage(QStringLiteral("Save failed."));
    // Some writes may have been applied: show what the device holds now.
    if (gettingCount_ == 0) startReadBatch(true);
  }
}

void NetOthersViewController::followServicePort(int32_t oldPort, int32_t newPort) {
  const QXDevicePtr d = device();
  if (!d || oldPort == newPort || d->connectType() != 0) return;
  // Changes the stored port just when it equals the old service port: when 8000 becomes 8100, a
  // stored 8000 follows, while a stored 9000 stays.
  if (d->port().trimmed() != QString::number(oldPort)) return;
  d->setPort(QString::number(newPort));
  QXDeviceManager::shared().scheduleWriteUserDevicesMessageToFile();
}

// uid_ is left out: it is read only anyway, and while enabled its text can still be selected and
// copied.
void NetOthersViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton(), survPort_, httpPort_, rtspPort_, useUpnp_})
    w->setEnabled(enabled);
}
