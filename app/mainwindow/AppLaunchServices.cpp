#include "AppLaunchServices.h"

#include <QDesktopServices>

#include "DeviceConnectionHelper.h"
#include "MainWindowLog.h"
#include "QXDeviceManager.h"
#include "QXModelStartup.h"

void AppLaunchServices::startModel(std::shared_ptr<QXModelServices> services) {
  if (!qxModelStart(std::move(services))) {
    qCWarning(lcMainWindow).noquote() << "device list not read:" << QXDeviceManager::shared().lastLoadError();
  }
}

void AppLaunchServices::startConnectionTimer(double seconds, bool repeats) {
  DeviceConnectionHelper::sharedInstance().startConnectionTimerWithTimeInterval(seconds, repeats);
}

bool AppLaunchServices::hasDevices() const { return !QXDeviceManager::shared().allDevices().empty(); }

bool AppLaunchServices::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }
