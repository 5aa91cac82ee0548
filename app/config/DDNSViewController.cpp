/*
 * Keeps one dynamic-DNS record in step between the device and a form. A read copies the device's
 * record into ddnsConfig_ and fills the controls from it. A save goes the other way:
 * recordFromControls lays the controls over a copy of ddnsConfig_, the result waits in pending_,
 * and that is what gets sent. Only a reported write success turns pending_ into the new
 * ddnsConfig_, so after a failed save the next comparison still uses the last record known to be
 * on the device.
 */
#include "DDNSViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "ConfigFieldText.h"
#include "ConfigPageLayout.h"

using configtext::Encoding;

DDNSViewController::DDNSViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  useDdns_ = new QCheckBox(tr("Enable DDNS"), this);
  type_ = new QComboBox(this);
  type_->addItems({QStringLiteral("3322"), QStringLiteral("dyndns")});
  serverDomain_ = new QLineEdit(this);
  userName_ = new QLineEdit(this);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  // The fields take only what fits their record field, cut at whole
  // characters, so what is saved is what the user sees.
  configpage::limitBytes(serverDomain_, 127, Encoding::Utf8);
  configpage::limitBytes(userName_, 31, Encoding::Utf8);
  configpage::limitBytes(password_, 31, Encoding::Utf8);

  auto* form = new QFormLayout;
  form->addRow(useDdns_);
  form->addRow(tr("Service:"), type_);
  form->addRow(tr("Domain name:"), serverDomain_);
  form->addRow(tr("User name:"), userName_);
  form->addRow(tr("Password:"), password_);
  auto* save = new QPushButton(tr("Save"), this);
  auto* alert = new QLabel(this);
  setSaveButton(save);
  setAlertMessage(alert);
  configpage::finishLayout(this, form, save, alert);
  connect(saveButton(), &QPushButton::clicked, this, &DDNSViewController::saveButtonClicked);
  // No record has been read yet, and a save now would be built on the zeroed ddnsConfig_.
  setEnableView(false);
}

void DDNSViewController::viewDidAppear_10_9() {
  // During a save the controls hold the user's input, which a new read would overwrite.
  if (isSaving()) return;
  remoteReadWithWaitTimeout(6, kReadCmd, 0);
}

int DDNSViewController::remoteConfigStatusWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d ? d->ddnsCfgStatus() : 0;
}

void DDNSViewController::willRemoteReadWithCmd(int, int) {
  setEnableView(false);
  hideAlertMessage();
}

bool DDNSViewController::remoteReadWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteGetDdns();
}

void DDNSViewController::didRemoteReadWithCmd(int, int) {
  if (readCompletionIgnored()) return;
  const QXDevicePtr d = device();
  const auto cfg = d ? d->ddnsCfg() : nullptr;
  const bool ok = d && d->ddnsCfgStatus() == QXRemoteConfigStatusReadSuccess && cfg;
  // After a failed read the zeroed record resets the controls, so values of an earlier read do not
  // stay on show.
  ddnsConfig_ = ok ? *cfg : tagQX_DDNS_CFG{};
  useDdns_->setChecked(ddnsConfig_.bEnable);
  // A service this page does not offer selects nothing and is kept on save.
  type_->setCurrentIndex(ddnsConfig_.eType == 1 ? 1 : ddnsConfig_.eType == 3 ? 0 : -1);
  // Taken after the selection is set. With eType 2 nothing is selected and this is -1; at a save
  // the index is still -1, so eType stays 2.
  shownType_ = type_->currentIndex();
  serverDomain_->setText(configtext::fieldText(ddnsConfig_.cDomainName, Encoding::Utf8));
  userName_->setText(configtext::fieldText(ddnsConfig_.cUserName, Encoding::Utf8));
  password_->setText(configtext::fieldText(ddnsConfig_.cPassword, Encoding::Utf8));
  if (ok) setEnableView(true);
}

tagQX_DDNS_CFG DDNSViewController::recordFromControls() const {
  // Starting from the last known record carries over whatever the controls do not set.
  tagQX_DDNS_CFG r = ddnsConfig_;
  r.bEnable = useDdns_->isChecked();
  // The device's service stays unless the user picked another.
  if (type_->currentIndex() != shownType_) r.eType = type_->currentIndex() == 1 ? 1 : 3;
  configtext::setFieldText(r.cDomainName, serverDomain_->text(), Encoding::Utf8);
  configtext::setFieldText(r.cUserName, userName_->text(), Encoding::Utf8);
  configtext::setFieldText(r.cPassword, password_->text(), Encoding::Utf8);
  return r;
}

bool DDNSViewController::needRemoteWriteWithCmd(int, int) {
  const tagQX_DDNS_CFG r = recordFromControls();
  // The whole record is compared byte by byte; pending_ is replaced only when something differs.
  if (std::memcmp(&r, &ddnsConfig_, sizeof r) == 0) return false;
  // Kept in a member because remoteWriteWithCmd passes its address on and didRemoteWriteWithCmd
  // still needs the content afterwards.
  pending_ = r;
  return true;
}

void DDNSViewController::willRemoteWriteWithCmd(int, int) {
  setIsSaving(true);
  setEnableView(false);
}

bool DDNSViewController::remoteWriteWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteWriteDdns(&pending_);
}

void DDNSViewController::didRemoteWriteWithCmd(int, int) {
  const QXDevicePtr d = device();
  const int status = d ? d->ddnsCfgStatus() : 0;
  if (status == QXRemoteConfigStatusWriteSuccess) {
    ddnsConfig_ = pending_;
    // Must move along with ddnsConfig_. Say the read selected item 1 and the user saved item 0,
    // eType 3: with shownType_ left at 1, picking item 1 again would look untouched and eType
    // would stay 3.
    shownType_ = type_->currentIndex();
  }
  finishSave(status);
}

void DDNSViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton(), useDdns_, type_, serverDomain_, userName_, password_})
    w->setEnabled(enabled);
}

void DDNSViewController::saveButtonClicked() {
  hideAlertMessage();
  remoteWriteWithWaitTimeout(kWriteSeconds, kWriteCmd, 0);
}
