/*
 * Passes configuration, record search, PTZ and download calls on to the device object found
 * through the handle in the open record. Open stores a borrowed pointer and close clears it, so a
 * repeated close does nothing and other calls outside an open fail with E_QX_ERR_FAILED.
 */
#include "device/QalvexComponents.h"

#include "device/DeviceSessions.h"
#include "device/QalvexDeviceOps.h"

QalvexDeviceOps* qalvexDeviceFromHandle(DeviceSession* handle) {
  // The cast gives null for a null device and also for a Device that does not derive from
  // QalvexDeviceOps, so one check in each open covers both.
  return dynamic_cast<QalvexDeviceOps*>(sdkDeviceFromHandle(handle));
}

int32_t QalvexConfig::open(CONFIG_OPEN_SPEC* spec) {
  device_ = spec ? qalvexDeviceFromHandle(spec->device) : nullptr;
  if (!device_) return E_QX_ERR_FAILED;
  return device_->configOpen();
}

int32_t QalvexConfig::read(CONFIG_PARAM* param) { return device_ ? device_->configRead(param) : E_QX_ERR_FAILED; }

int32_t QalvexConfig::write(CONFIG_PARAM* param) { return device_ ? device_->configWrite(param) : E_QX_ERR_FAILED; }

int32_t QalvexConfig::close() {
  if (device_) device_->configClose();
  device_ = nullptr;
  return 0;
}

int32_t QalvexRFS::open(RFS_OPEN_SPEC* spec) {
  device_ = spec ? qalvexDeviceFromHandle(spec->device) : nullptr;
  if (!device_) return E_QX_ERR_FAILED;
  return device_->rfsOpen();
}

int32_t QalvexRFS::search(void* request) {
  return device_ ? device_->rfsSearch(static_cast<const uint8_t*>(request)) : E_QX_ERR_FAILED;
}

int32_t QalvexRFS::close() {
  if (device_) device_->rfsClose();
  device_ = nullptr;
  return 0;
}

int32_t QalvexPTZ::open(PTZ_OPEN_SPEC* spec) {
  device_ = spec ? qalvexDeviceFromHandle(spec->device) : nullptr;
  if (!device_) return E_QX_ERR_FAILED;
  return device_->ptzOpen();
}

int32_t QalvexPTZ::control(PTZ_CONTROL_PARAM* param) {
  return device_ ? device_->ptzControl(param) : E_QX_ERR_FAILED;
}

int32_t QalvexPTZ::close() {
  if (device_) device_->ptzClose();
  device_ = nullptr;
  return 0;
}

int32_t QalvexDownload::open(DOWNLOAD_OPEN_PARAM* param) {
  if (!param) return E_QX_ERR_FAILED;
  device_ = qalvexDeviceFromHandle(param->device);
  if (!device_) return E_QX_ERR_FAILED;
  // A refused request leaves device_ set, so calling close afterwards would still reach
  // stopDownloadFileByName on the shared device.
  return device_->downloadFileByName(&param->request);
}

int32_t QalvexDownload::close() {
  if (device_) device_->stopDownloadFileByName();
  device_ = nullptr;
  return 0;
}
