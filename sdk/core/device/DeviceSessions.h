// The session objects behind the SDK's handles. Each owns its component and
// deletes it on destruction; the handle is the session pointer.
#pragma once

#include <cstdint>

#include "SurveillanceSDK.h"
#include "device/Components.h"

class CocoaOnDeviceFoundListener;

// The device behind a device handle, or null for a null handle.
Device* sdkDeviceFromHandle(DeviceSession* handle);

class DeviceSession {
 public:
  virtual ~DeviceSession();
  // The component's result, or the factory's error when none was made.
  int32_t deviceOpen(DEVICE_OPEN_PARAM* param);
  Device* device = nullptr;
};

class ConfigSession {
 public:
  virtual ~ConfigSession();
  int32_t configOpen(CONFIG_OPEN_SPEC* spec);
  Config* config = nullptr;
};

class RFSSession {
 public:
  virtual ~RFSSession();
  int32_t rfsOpen(RFS_OPEN_SPEC* spec);
  RFS* rfs = nullptr;
};

class PTZSession {
 public:
  virtual ~PTZSession();
  int32_t ptzOpen(PTZ_OPEN_SPEC* spec);
  PTZ* ptz = nullptr;
};

class DeviceSearchSession {
 public:
  virtual ~DeviceSearchSession();
  int32_t deviceSearchOpen(int32_t ignored, void* argument, DeviceFoundCallbackFn callback, void* context);
  DeviceSearch* search = nullptr;
  CocoaOnDeviceFoundListener* listener = nullptr;
};

class DownloadSession {
 public:
  virtual ~DownloadSession();
  int32_t downloadOpen(DOWNLOAD_OPEN_PARAM* param);
  void downloadClose();
  MediaSession* recorder = nullptr;  // null when the download has none
  Download* download = nullptr;
};
