/*
 * Shows the device's time server settings and sends them back, either as a save or as an immediate
 * synchronisation. Both use the same write command, and isSynchronize_ tells the hooks which of
 * the two is running. needRemoteWriteWithCmd builds pending_, remoteWriteWithCmd sends it, and the
 * completion makes it the new reference only for a save.
 */
#include "NTPViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>

#include "ConfigFieldText.h"
#include "ConfigPageLayout.h"

using configtext::Encoding;

NTPViewController::NTPViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  serverName_ = new QComboBox(this);
  serverName_->setEditable(true);
  serverName_->addItems({QStringLiteral("pool.ntp.org"), QStringLiteral("time.nist.gov")});
  // A server typed by hand is used for the save but does not join the list of suggestions.
  serverName_->setInsertPolicy(QComboBox::NoInsert);
  automatically_ = new QCheckBox(tr("Synchronize automatically"), this);
  port_ = new QLineEdit(this);
  interval_ = new QLineEdit(this);
  correctingTime_ = new QPushButton(tr("Synchronize now"), this);
  auto* save = new QPushButton(tr("Save"), this);
  auto* alert = new QLabel(this);
  setSaveButton(save);
  setAlertMessage(alert);
  configpage::filterPort(port_);
  configpage::filterPort(interval_);

  auto* form = new QFormLayout;
  form->addRow(automatically_);
  form->addRow(tr("Server:"), serverName_);
  form->addRow(tr("Port:"), port_);
  form->addRow(tr("Interval:"), interval_);
  configpage::finishLayout(this, form, save, alert, {correctingTime_});
  connect(save, &QPushButton::clicked, this, &NTPViewController::saveButtonClicked);
  connect(correctingTime_, &QPushButton::clicked, this, &NTPViewController::correctingTimeButtonClicked);
  setEnableView(false);
}

void NTPViewController::viewDidAppear_10_9() {
  if (isSaving()) return;
  remoteReadWithWaitTimeout(6, kReadCmd, 0);
}

int NTPViewController::remoteConfigStatusWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d ? d->ntpCfgStatus() : 0;
}

void NTPViewController::willRemoteReadWithCmd(int, int) {
  setEnableView(false);
  hideAlertMessage();
}

bool NTPViewController::remoteReadWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteGetNtp();
}

void NTPViewController::didRemoteReadWithCmd(int, int) {
  if (readCompletionIgnored()) return;
  const QXDevicePtr d = device();
  const auto cfg = d ? d->ntpCfg() : nullptr;
  const bool ok = d && d->ntpCfgStatus() == QXRemoteConfigStatusReadSuccess && cfg;
  // A failed read shows an empty record and leaves the controls disabled, since only success
  // enables them.
  ntpConfig_ = ok ? *cfg : tagQX_NTPPARA{};
  serverName_->setEditText(configtext::fieldText(ntpConfig_.cServer, Encoding::Utf8));
  automatically_->setChecked(ntpConfig_.bEnable);
  port_->setText(QString::number(ntpConfig_.iPort));
  interval_->setText(QString::number(ntpConfig_.iInterval));
  if (ok) setEnableView(true);
}

bool NTPViewController::needRemoteWriteWithCmd(int, int) {
  // A synchronisation ignores the fields, so unsaved edits are not sent along, and it skips the
  // comparison because it must go out even when nothing has changed.
  if (isSynchronize_) {
    pending_ = ntpConfig_;
    pending_.iInterval = 0;
    return true;
  }
  const long long interval = configtext::leadingInteger(interval_->text());
  // The range keeps 0 out of a save, as that interval is what marks a synchronisation: 59 is
  // refused, 60 and 65535 are accepted.
  if (interval < 60 || interval > 65535) {
    showAlertMessage(QStringLiteral("Invalid parameters."));
    return false;
  }
  // Starting from the reference sends back unchanged whatever the page does not show.
  pending_ = ntpConfig_;
  configtext::setFieldText(pending_.cServer, serverName_->currentText(), Encoding::Utf8);
  pending_.bEnable = automatically_->isChecked();
  pending_.iPort = int32_t(configtext::leadingInteger(port_->text()));
  pending_.iInterval = int32_t(interval);
  return std::memcmp(&pending_, &ntpConfig_, sizeof pending_) != 0;
}

void NTPViewController::willRemoteWriteWithCmd(int, int) {
  setIsSaving(true);
  setEnableView(false);
}

bool NTPViewController::remoteWriteWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteWriteNtp(&pending_);
}

void NTPViewController::didRemoteWriteWithCmd(int, int) {
  const QXDevicePtr d = device();
  const int status = d ? d->ntpCfgStatus() : 0;
  setIsSaving(false);
  setEnableView(true);
  if (status == QXRemoteConfigStatusWriteSuccess) {
    // After a synchronisation pending_ holds interval 0, which must not replace the device's real
    // interval in the reference.
    if (!isSynchronize_) ntpConfig_ = pending_;
  } else {
    showAlertMessage(isSynchronize_ ? QStringLiteral("Synchronize failed.") : QStringLiteral("Save failed."));
  }
  // Cleared last, because the choice of reference and of message above still depends on it. Left
  // set, the next save would be sent as a synchronisation.
  isSynchronize_ = false;
}

void NTPViewController::setEnableView(bool enabled) {
  for (QWidget* w :
       std::initializer_list<QWidget*>{saveButton(), serverName_, automatically_, port_, interval_, correctingTime_})
    w->setEnabled(enabled);
}

void NTPViewController::saveButtonClicked() {
  hideAlertMessage();
  remoteWriteWithWaitTimeout(kWriteSeconds, kWriteCmd, 0);
}

void NTPViewController::correctingTimeButtonClicked() {
  hideAlertMessage();
  // Has to be set before the request, since needRemoteWriteWithCmd reads it to choose what to
  // send.
  isSynchronize_ = true;
  remoteWriteWithWaitTimeout(kWriteSeconds, kWriteCmd, 0);
}
