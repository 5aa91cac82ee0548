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

void qxModelStop() {
  DeviceConnectionHelper::sharedInstance().stop();
  DispatchPool::stopGlobal();
  QXDevice::stopTransferWatch();
  // Each close runs on the device's queue after what was queued before and
  // joins the device's SDK threads, before the process's statics go.
  for (const auto& d : QXDeviceManager::shared().allDevices()) {
    d->closeAsync();
    d->deviceRequestQueue().sync([] {});
  }
  DispatchQueue::joinOrphans();
}
