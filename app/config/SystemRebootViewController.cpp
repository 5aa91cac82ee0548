/*
 * Sends a reboot request when the page appears, unless one is still pending, and reports on it in
 * a single centred label. viewDidAppear_10_9 sets the saving flag and starts the base class's
 * write, remoteWriteWithCmd sends it, and didRemoteWriteWithCmd clears the flag and either posts
 * DeviceDidReboot or shows a failure text. The read hooks do nothing.
 */
#include "SystemRebootViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "NotificationCenter.h"
#include "QXNotifications.h"

SystemRebootViewController::SystemRebootViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("alertMessage"));
  message->setAlignment(Qt::AlignCenter);
  QFont f = message->font();
  f.setPointSize(f.pointSize() + 4);
  message->setFont(f);
  message->hide();
  setAlertMessage(message);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(message);
  layout->addStretch();
}

void SystemRebootViewController::viewDidAppear_10_9() {
  if (isSaving()) return;
  showAlertMessage(QStringLiteral("Rebooting..."));
  // Set before the write starts, so that showing the page again in the meantime returns at the
  // check above and sends no second reboot.
  setIsSaving(true);
  remoteWriteWithWaitTimeout(6, kRebootCmd, 0);
}

int SystemRebootViewController::remoteConfigStatusWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d ? d->restartStatus() : 0;
}

bool SystemRebootViewController::needRemoteWriteWithCmd(int, int) { return true; }

bool SystemRebootViewController::remoteWriteWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteReboot();
}

void SystemRebootViewController::didRemoteWriteWithCmd(int cmd, int index) {
  // Cleared on success and failure alike; otherwise the next showing of the page would return
  // early and send nothing.
  setIsSaving(false);
  if (remoteConfigStatusWithCmd(cmd, index) == QXRemoteConfigStatusWriteSuccess) {
    NotificationCenter::defaultCenter().post(QLatin1String(QXNotification::DeviceDidReboot), this,
                                             userInfoWithDevice(device()));
  } else {
    showAlertMessage(QStringLiteral("Reboot failed."));
  }
}

void SystemRebootViewController::willRemoteReadWithCmd(int, int) {}
bool SystemRebootViewController::remoteReadWithCmd(int, int) { return false; }
void SystemRebootViewController::didRemoteReadWithCmd(int, int) {}
void SystemRebootViewController::willRemoteWriteWithCmd(int, int) {}
void SystemRebootViewController::setEnableView(bool) {}

// No request of the page runs on another thread once its members go.
SystemRebootViewController::~SystemRebootViewController() { endRequests(); }
