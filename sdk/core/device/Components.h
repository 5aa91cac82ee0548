// The maker-neutral component interfaces the SDK frame is written against.
// All results are 0 for success or a negative SDK code.
#pragma once

#include "SurveillanceSDK.h"

class OnDeviceFoundListener;

class Device {
 public:
  virtual ~Device() = default;
  virtual int32_t deviceOpen(DEVICE_OPEN_PARAM* param) = 0;
  // Also called after a failed deviceOpen: it must then stop and join whatever
  // the open started, so the object can be freed safely.
  virtual void deviceClose() = 0;
};

class DeviceSearch {
 public:
  virtual ~DeviceSearch() = default;
  virtual int32_t open(void* argument, OnDeviceFoundListener* listener) = 0;
  virtual int32_t search() = 0;
  virtual int32_t stopSearch() = 0;
  // Also called after a failed open.
  virtual int32_t close() = 0;
};

class Config {
 public:
  virtual ~Config() = default;
  virtual int32_t open(CONFIG_OPEN_SPEC* spec) = 0;
  virtual int32_t read(CONFIG_PARAM* param) = 0;
  virtual int32_t write(CONFIG_PARAM* param) = 0;
  virtual int32_t close() = 0;
};

class RFS {
 public:
  virtual ~RFS() = default;
  virtual int32_t open(RFS_OPEN_SPEC* spec) = 0;
  virtual int32_t search(void* request) = 0;
  virtual int32_t close() = 0;
};

class PTZ {
 public:
  virtual ~PTZ() = default;
  virtual int32_t open(PTZ_OPEN_SPEC* spec) = 0;
  virtual int32_t control(PTZ_CONTROL_PARAM* param) = 0;
  virtual int32_t close() = 0;
};

class Download {
 public:
  virtual ~Download() = default;
  virtual int32_t open(DOWNLOAD_OPEN_PARAM* param) = 0;
  // Stops the transfer on the device; safe after a failed or partial open.
  virtual int32_t close() = 0;
};
