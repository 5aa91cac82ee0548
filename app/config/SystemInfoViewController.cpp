/*
 * Builds a read-only form of seven device texts and fills it from the version record held by the
 * device object. Showing the page starts a read through the base class; the hooks then hide the
 * old alert, send the request and copy the record into versionInfo_, from which the fields are
 * set. The write hooks refuse or do nothing, and the destructor ends the requests before the
 * members go.
 */
#include "SystemInfoViewController.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstring>

#include "SystemGeneralRules.h"

SystemInfoViewController::SystemInfoViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  auto* form = new QFormLayout;
  auto field = [&](const char* title, const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setMinimumWidth(260);
    form->addRow(QString::fromLatin1(title), edit);
    return edit;
  };
  deviceName_ = field("Device Name:", "deviceName");
  deviceType_ = field("Device Type:", "deviceType");
  buildNumber_ = field("Build:", "buildNumber");
  hardwareVer_ = field("Hardware Version:", "hardwareVer");
  configVer_ = field("Configuration Version:", "configVer");
  firmwareVer_ = field("Firmware Version:", "firmwareVer");
  detail_ = field("Details:", "detail");
  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("alertMessage"));
  message->hide();
  setAlertMessage(message);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(message);
  layout->addStretch();
}

void SystemInfoViewController::viewDidAppear_10_9() { remoteReadWithWaitTimeout(6, kReadCmd, 0); }

int SystemInfoViewController::remoteConfigStatusWithCmd(int, int) {
  // The pointer is fetched once, so the test and the call below concern the same device; without a
  // device the status is 0.
  const QXDevicePtr d = device();
  return d ? d->versionInfoStatus() : 0;
}

void SystemInfoViewController::willRemoteReadWithCmd(int, int) { hideAlertMessage(); }

bool SystemInfoViewController::remoteReadWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteGetVersionInfo();
}

void SystemInfoViewController::didRemoteReadWithCmd(int cmd, int index) {
  // A result that arrives during a save or after a cancelled read leaves versionInfo_ and the
  // fields as they were.
  if (isSaving() || isReadCanceled()) return;
  const QXDevicePtr d = device();
  const auto cached = d ? d->versionInfo() : nullptr;
  // Both a success status and a record are needed. Otherwise the copy is zeroed, so that the texts
  // of an earlier read do not stay on the page after a failed one.
  if (remoteConfigStatusWithCmd(cmd, index) == QXRemoteConfigStatusReadSuccess && cached)
    std::memcpy(&versionInfo_, cached.get(), sizeof versionInfo_);
  else
    std::memset(&versionInfo_, 0, sizeof versionInfo_);
  showRecord();
}

QString SystemInfoViewController::shownText(int field) const {
  // The order here fixes the numbering for callers: 0 is the device name, 5 the firmware version
  // and 6 the details; -1 or 7 gives an empty string.
  const QLineEdit* fields[] = {deviceName_, deviceType_, buildNumber_, hardwareVer_, configVer_, firmwareVer_, detail_};
  return field >= 0 && field < 7 ? fields[field]->text() : QString();
}

void SystemInfoViewController::showRecord() {
  using SystemGeneralRules::textOfField;
  const tagQX_VERSION_INFO& v = versionInfo_;
  // Each field goes with its size, so that decoding can stop at the array's end even when no zero
  // byte ends the text.
  deviceName_->setText(textOfField(v.cName, sizeof v.cName));
  deviceType_->setText(textOfField(v.cType, sizeof v.cType));
  buildNumber_->setText(textOfField(v.cBuildDay, sizeof v.cBuildDay));
  hardwareVer_->setText(textOfField(v.cHardwareVer, sizeof v.cHardwareVer));
  configVer_->setText(textOfField(v.cCfgVer, sizeof v.cCfgVer));
  firmwareVer_->setText(textOfField(v.cFirmwareVer, sizeof v.cFirmwareVer));
  detail_->setText(textOfField(v.cDetail, sizeof v.cDetail));
}

bool SystemInfoViewController::needRemoteWriteWithCmd(int, int) { return false; }
void SystemInfoViewController::willRemoteWriteWithCmd(int, int) {}
bool SystemInfoViewController::remoteWriteWithCmd(int, int) { return false; }
void SystemInfoViewController::didRemoteWriteWithCmd(int, int) {}
void SystemInfoViewController::setEnableView(bool) {}

// No request of the page runs on another thread once its members go.
SystemInfoViewController::~SystemInfoViewController() { endRequests(); }
