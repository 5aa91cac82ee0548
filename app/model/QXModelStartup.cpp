#include "QXModelStartup.h"

#include "DeviceConnectionHelper.h"
#include "DispatchQueue.h"
#include "QXDevice.h"
#include "QXDeviceManager.h"
#include "QXModelServices.h"
#include "SurveillanceSDK.h"

bool qxModelStart(std::shared_ptr<QXModelServices> services) {
  QXModelServices::install(std::move(services));
  sdkInit();
  const bool loaded = QXDeviceManager::shared().initAllUserDevices();
  DeviceConnectionHelper::sharedInstance().start();
  return loaded;
}

void qxModelCloseDevices() {
  DeviceConnectionHelper::sharedInstance().stop();
  QXDeviceManager& manager = QXDeviceManager::shared();
  const std::vector<QXDevicePtr> devices = manager.allDevices();
  for (const QXDevicePtr& d : devices) d->closeAsync();
  // Each queue runs its close before this empty block.
  for (const QXDevicePtr& d : devices) d->deviceRequestQueue().sync([] {});
  manager.waitForScheduledWrites();
}

void qxModelStop() {
  DeviceConnectionHelper::sharedInstance().stop();
  DispatchPool::stopGlobal();
  QXDevice::stopTransferWatch();
  qxModelCloseDevices();
  // A password changed just before the quit still reaches the keyring.
  QXDeviceManager::shared().waitForSecretRequests();
  DispatchQueue::joinOrphans();
}
