/*
 * Displays a device's network record in six read-only fields. Each showing starts one read, and
 * its completion replaces the kept record and refills all the fields; the write hooks are inert.
 */
#include "NetworkStatusViewController.h"

#include <QFormLayout>
#include <QLineEdit>

#include "ConfigFieldText.h"
#include "ConfigPageLayout.h"

using configtext::Encoding;

NetworkStatusViewController::NetworkStatusViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  auto* form = new QFormLayout;
  // Has to keep the order of the Field enum and of texts in didRemoteReadWithCmd, since all three
  // are matched by index alone.
  const QString labels[FieldCount] = {tr("IP address:"), tr("Subnet mask:"), tr("Gateway:"),
                                      tr("MAC address:"), tr("DNS 1:"),      tr("DNS 2:")};
  for (size_t i = 0; i < fields_.size(); ++i) {
    fields_[i] = new QLineEdit(this);
    fields_[i]->setReadOnly(true);
    form->addRow(labels[i], fields_[i]);
  }
  // The page has neither a Save button nor an alert label, hence the two null pointers.
  configpage::finishLayout(this, form, nullptr, nullptr);
}

void NetworkStatusViewController::viewDidAppear_10_9() { remoteReadWithWaitTimeout(6, kReadCmd, 0); }

int NetworkStatusViewController::remoteConfigStatusWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d ? d->networkCfgStatus() : 0;
}

void NetworkStatusViewController::willRemoteReadWithCmd(int, int) {}

bool NetworkStatusViewController::remoteReadWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteGetNetworkCfg();
}

void NetworkStatusViewController::didRemoteReadWithCmd(int, int) {
  // A canceled read leaves the fields as they are.
  if (isReadCanceled()) return;
  const QXDevicePtr d = device();
  const auto cfg = d ? d->networkCfg() : nullptr;
  const bool ok = d && d->networkCfgStatus() == QXRemoteConfigStatusReadSuccess && cfg;
  // A failed read, or one without a record, shows a zeroed record, so addresses from an earlier
  // showing do not pass for current ones.
  localNetwork_ = ok ? *cfg : tagQX_LOCAL_CFG{};
  const char* texts[FieldCount] = {localNetwork_.cIp,  localNetwork_.cMask, localNetwork_.cGateway,
                                   localNetwork_.cMac, localNetwork_.cDns1, localNetwork_.cDns2};
  for (size_t i = 0; i < fields_.size(); ++i) fields_[i]->setText(configtext::fieldText(texts[i], 128, Encoding::Gb18030));
}

bool NetworkStatusViewController::needRemoteWriteWithCmd(int, int) { return false; }
void NetworkStatusViewController::willRemoteWriteWithCmd(int, int) {}
bool NetworkStatusViewController::remoteWriteWithCmd(int, int) { return false; }
void NetworkStatusViewController::didRemoteWriteWithCmd(int, int) {}
// Nothing to switch: the fields are read only and there is no Save button.
void NetworkStatusViewController::setEnableView(bool) {}
