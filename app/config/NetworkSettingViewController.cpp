/*
 * Edits a device's LAN record through two mode lists and five addresses, each split into four
 * number boxes. A read fills the controls and keeps the record in localNetwork_; Save builds
 * pending_ from that copy and the controls, sends it if it differs, and makes it the new reference
 * once the write succeeds. shownDhcp_ and shownAutoDns_ remember which list entries stand for the
 * reference, so a mode the lists cannot show survives a save. Showing the page or its first tab
 * does not start a read while a save is running.
 */
#include "NetworkSettingViewController.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstring>

#include "ConfigFieldText.h"
#include "ConfigPageLayout.h"
#include "DottedQuad.h"

using configtext::Encoding;

namespace {

// Returns a writable pointer into r, so one mapping serves both filling the boxes and building the
// record. The array size is lost on the way, and callers pass 128 themselves.
char* addressField(tagQX_LOCAL_CFG& r, int a) {
  switch (a) {
    case NetworkSettingViewController::Ip: return r.cIp;
    case NetworkSettingViewController::Mask: return r.cMask;
    case NetworkSettingViewController::Gateway: return r.cGateway;
    case NetworkSettingViewController::Dns1: return r.cDns1;
    default: return r.cDns2;
  }
}

}  // namespace

NetworkSettingViewController::NetworkSettingViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  tabView_ = new QTabWidget(this);
  auto* lan = new QWidget;
  dhcp_ = new QComboBox(lan);
  dhcp_->addItems({tr("Static"), tr("DHCP")});
  autoDns_ = new QComboBox(lan);
  autoDns_->addItems({tr("Manual"), tr("Automatic")});
  auto* save = new QPushButton(tr("Save"), lan);
  auto* alert = new QLabel(lan);
  setSaveButton(save);
  setAlertMessage(alert);

  auto* form = new QFormLayout;
  form->addRow(tr("IP mode:"), dhcp_);
  const QString labels[AddressCount] = {tr("IP address:"), tr("Subnet mask:"), tr("Gateway:"), tr("DNS 1:"),
                                        tr("DNS 2:")};
  for (int a = 0; a < AddressCount; ++a) {
    if (a == Dns1) form->addRow(tr("DNS mode:"), autoDns_);
    auto* row = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
      auto* f = new QLineEdit(lan);
      // Four characters fit, so 1234 can be typed; fieldsValid checks the range at save time.
      f->setMaxLength(4);
      f->setMaximumWidth(56);
      f->setAlignment(Qt::AlignRight);
      parts_[size_t(a)][size_t(i)] = f;
      row->addWidget(f);
      if (i < 3) row->addWidget(new QLabel(QStringLiteral("."), lan));
    }
    row->addStretch(1);
    form->addRow(labels[a], row);
  }
  configpage::finishLayout(lan, form, save, alert);
  tabView_->addTab(lan, QStringLiteral("  LAN  "));
  // Neither takes settings from this client, so neither asks for a password.
  for (const QString& title : {QStringLiteral("PPPOE"), QStringLiteral("   3G   ")}) {
    auto* other = new QWidget;
    auto* l = new QVBoxLayout(other);
    l->addWidget(new QLabel(tr("This connection is set up on the device."), other));
    l->addStretch(1);
    tabView_->addTab(other, title);
  }
  auto* v = new QVBoxLayout(this);
  v->addWidget(tabView_);

  connect(save, &QPushButton::clicked, this, &NetworkSettingViewController::lanSaveButtonClicked);
  // activated fires on a choice by the user and not on setCurrentIndex, so setting the lists from
  // a record or in setEnableLanView does not run the mode rules again.
  connect(dhcp_, &QComboBox::activated, this, &NetworkSettingViewController::dhcpOrAutoDnsChanged);
  connect(autoDns_, &QComboBox::activated, this, &NetworkSettingViewController::dhcpOrAutoDnsChanged);
  // Connected after the tabs are added, because adding the first one already emits currentChanged
  // and would start a read from the constructor.
  connect(tabView_, &QTabWidget::currentChanged, this, &NetworkSettingViewController::tabSelected);
  setEnableView(false);
}

void NetworkSettingViewController::viewDidAppear_10_9() {
  // Read and write report through the same networkCfgStatus, so a read started now could disturb
  // the result that the write completion looks at.
  if (isSaving()) return;
  remoteReadWithWaitTimeout(6, kReadCmd, 0);
}

void NetworkSettingViewController::tabSelected(int index) {
  // Index 0 is the LAN tab, as it is added first.
  if (index == 0 && !isSaving()) remoteReadWithWaitTimeout(6, kReadCmd, 0);
}

int NetworkSettingViewController::remoteConfigStatusWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  return d && (cmd == kReadCmd || cmd == kWriteCmd) ? d->networkCfgStatus() : 0;
}

// Locks the page for the time of the read. A good read unlocks it through setEnableLanView, a
// failed one leaves it locked.
void NetworkSettingViewController::willRemoteReadWithCmd(int cmd, int) {
  if (cmd != kReadCmd) return;
  setEnableView(false);
  hideAlertMessage();
}

bool NetworkSettingViewController::remoteReadWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  return d && cmd == kReadCmd && d->remoteGetNetworkCfg();
}

void NetworkSettingViewController::didRemoteReadWithCmd(int cmd, int) {
  if (cmd != kReadCmd || readCompletionIgnored()) return;
  const QXDevicePtr d = device();
  const auto cfg = d ? d->networkCfg() : nullptr;
  if (d && d->networkCfgStatus() == QXRemoteConfigStatusReadSuccess && cfg) {
    localNetwork_ = *cfg;
    for (int a = 0; a < AddressCount; ++a) {
      const QString text = configtext::fieldText(addressField(localNetwork_, a), 128, Encoding::Gb18030);
      if (text.isEmpty()) continue;
      const dottedquad::Quad q = dottedquad::parse(text);
      for (int i = 0; i < 4; ++i) parts_[size_t(a)][size_t(i)]->setText(QString::number(q[size_t(i)]));
    }
    // A mode outside the two items selects nothing and is kept on save.
    dhcp_->setCurrentIndex(localNetwork_.eIpObtain == 0 || localNetwork_.eIpObtain == 1 ? localNetwork_.eIpObtain : -1);
    autoDns_->setCurrentIndex(localNetwork_.eAutodns == 0 || localNetwork_.eAutodns == 1 ? localNetwork_.eAutodns : -1);
    // Taken before setEnableLanView, which may move the DNS list. For a device with a static
    // address and automatic DNS, shownAutoDns_ is 1 while the list is then forced to 0, so the
    // next save sees a change and writes manual DNS.
    shownDhcp_ = dhcp_->currentIndex();
    shownAutoDns_ = autoDns_->currentIndex();
    setEnableLanView();
    return;
  }
  // These zeros are for display: Save is still disabled by willRemoteReadWithCmd, so they cannot
  // be sent to the device.
  localNetwork_ = tagQX_LOCAL_CFG{};
  for (auto& row : parts_)
    for (QLineEdit* f : row) f->setText(QStringLiteral("0"));
  dhcp_->setCurrentIndex(0);
  autoDns_->setCurrentIndex(0);
  shownDhcp_ = shownAutoDns_ = 0;
}

// needRemoteWriteWithCmd calls this before it builds the record, so the addresses are formatted
// from numbers between 0 and 255; 256 is refused.
bool NetworkSettingViewController::fieldsValid() const {
  // Disabled fields too: whatever they hold is written.
  for (const auto& row : parts_)
    for (QLineEdit* f : row) {
      const long long v = configtext::leadingInteger(f->text());
      if (v < 0 || v > 255) return false;
    }
  return true;
}

tagQX_LOCAL_CFG NetworkSettingViewController::recordFromControls() const {
  // The copy carries along members this page does not show, such as cMac, so a save sends them
  // back unchanged.
  tagQX_LOCAL_CFG r = localNetwork_;
  // A list left alone does not touch the record. If the device sent mode 2, the list and
  // shownDhcp_ are both -1 and the 2 stays; picking DHCP stores 1.
  if (dhcp_->currentIndex() >= 0 && dhcp_->currentIndex() != shownDhcp_) r.eIpObtain = dhcp_->currentIndex();
  if (autoDns_->currentIndex() >= 0 && autoDns_->currentIndex() != shownAutoDns_) r.eAutodns = autoDns_->currentIndex();
  for (int a = 0; a < AddressCount; ++a) {
    dottedquad::Quad q{};
    for (int i = 0; i < 4; ++i) q[size_t(i)] = configtext::leadingInteger(parts_[size_t(a)][size_t(i)]->text());
    const QString text = dottedquad::format(q);
    char* field = addressField(r, a);
    // The device's own spelling of an unchanged address stays ("010.0.0.1").
    if (dottedquad::parse(configtext::fieldText(field, 128, Encoding::Gb18030)) == q &&
        !configtext::fieldText(field, 128, Encoding::Gb18030).isEmpty())
      continue;
    // Reached when a number differs, or when the record's field was empty and so has no spelling
    // to keep.
    configtext::setFieldText(field, 128, text, Encoding::Gb18030);
  }
  return r;
}

// Builds the pending_ that remoteWriteWithCmd sends and didRemoteWriteWithCmd adopts. An unchanged
// record returns false without an alert.
bool NetworkSettingViewController::needRemoteWriteWithCmd(int cmd, int) {
  if (cmd != kWriteCmd) return false;
  if (!fieldsValid()) {
    showAlertMessage(QStringLiteral("Invalid parameters."));
    return false;
  }
  pending_ = recordFromControls();
  return std::memcmp(&pending_, &localNetwork_, sizeof pending_) != 0;
}

void NetworkSettingViewController::willRemoteWriteWithCmd(int cmd, int) {
  if (cmd != kWriteCmd) return;
  // Holds back the reads of viewDidAppear_10_9 and tabSelected until the write has completed.
  setIsSaving(true);
  setEnableView(false);
}

bool NetworkSettingViewController::remoteWriteWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  return d && cmd == kWriteCmd && d->remoteWriteNetworkCfg(&pending_);
}

void NetworkSettingViewController::didRemoteWriteWithCmd(int cmd, int) {
  if (cmd != kWriteCmd) return;
  const QXDevicePtr d = device();
  const int status = d ? d->networkCfgStatus() : 0;
  setIsSaving(false);
  setEnableLanView();
  if (status == QXRemoteConfigStatusWriteSuccess) {
    // The shown modes have to move together with the record. If shownDhcp_ stayed 0 after a saved
    // change from Static to DHCP, a later switch back to Static would look unchanged and the
    // record would keep 1.
    localNetwork_ = pending_;
    shownDhcp_ = dhcp_->currentIndex();
    shownAutoDns_ = autoDns_->currentIndex();
  } else {
    // The reference and the shown modes stay as they were, so pressing Save again compares and
    // sends the same edits.
    showAlertMessage(QStringLiteral("Save failed."));
  }
}

void NetworkSettingViewController::setEnableView(bool enabled) {
  saveButton()->setEnabled(enabled);
  dhcp_->setEnabled(enabled);
  autoDns_->setEnabled(enabled);
  for (auto& row : parts_)
    for (QLineEdit* f : row) f->setEnabled(enabled);
}

void NetworkSettingViewController::setEnableLanView() {
  if (dhcp_->currentIndex() == 0) {
    setEnableView(true);
    autoDns_->setCurrentIndex(0);
    autoDns_->setEnabled(false);
    return;
  }
  // Index -1, a mode outside the list, takes this path too: Save and both lists stay usable, so
  // the user can still pick a listed mode.
  setEnableView(false);
  saveButton()->setEnabled(true);
  dhcp_->setEnabled(true);
  autoDns_->setEnabled(true);
  if (autoDns_->currentIndex() == 0)
    for (Address a : {Dns1, Dns2})
      for (QLineEdit* f : parts_[size_t(a)]) f->setEnabled(true);
}

void NetworkSettingViewController::dhcpOrAutoDnsChanged() { setEnableLanView(); }

void NetworkSettingViewController::lanSaveButtonClicked() {
  // Cleared first, because the checks in needRemoteWriteWithCmd may put up a new alert.
  hideAlertMessage();
  remoteWriteWithWaitTimeout(6, kWriteCmd, 0);
}
