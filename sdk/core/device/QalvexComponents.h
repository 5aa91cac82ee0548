// Thin adapters: each finds the device object behind the open record's device
// handle at open and forwards its calls there. The device is owned by its
// DeviceSession; the close order of the device object keeps it alive.
#pragma once

#include "device/Components.h"

class QalvexDeviceOps;

// The device object behind a device handle, or null.
QalvexDeviceOps* qalvexDeviceFromHandle(DeviceSession* handle);

class QalvexConfig : public Config {
 public:
  int32_t open(CONFIG_OPEN_SPEC* spec) override;
  int32_t read(CONFIG_PARAM* param) override;
  int32_t write(CONFIG_PARAM* param) override;
  int32_t close() override;

 private:
  QalvexDeviceOps* device_ = nullptr;
};

class QalvexRFS : public RFS {
 public:
  int32_t open(RFS_OPEN_SPEC* spec) override;
  int32_t search(void* request) override;
  int32_t close() override;

 private:
  QalvexDeviceOps* device_ = nullptr;
};

class QalvexPTZ : public PTZ {
 public:
  int32_t open(PTZ_OPEN_SPEC* spec) override;
  int32_t control(PTZ_CONTROL_PARAM* param) override;
  int32_t close() override;

 private:
  QalvexDeviceOps* device_ = nullptr;
};

class QalvexDownload : public Download {
 public:
  int32_t open(DOWNLOAD_OPEN_PARAM* param) override;
  int32_t close() override;

 private:
  QalvexDeviceOps* device_ = nullptr;
};
