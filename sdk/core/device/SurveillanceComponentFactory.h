// The one way the SDK frame obtains its component objects.
#pragma once

#include <cstdint>

class Device;
class DeviceSearch;
class PTZ;
class MediaStream;
class Config;
class Download;
class RFS;

class SurveillanceComponentFactory {
 public:
  // The program's one factory; *error (when not null) is set to 0.
  static SurveillanceComponentFactory* getInstance(int32_t* error);

  virtual ~SurveillanceComponentFactory() = default;
  // Each returns a new object owned by the caller, or null with *error set.
  virtual DeviceSearch* createDeviceSearch(void* argument, int32_t* error) = 0;
  virtual Device* createDevice(void* argument, int32_t* error) = 0;
  virtual PTZ* createPTZ(void* argument, int32_t* error) = 0;
  virtual MediaStream* createLiveStream(void* argument, int32_t* error) = 0;
  virtual MediaStream* createRecordStream(void* argument, int32_t* error) = 0;
  virtual MediaStream* createDownloadStream(void* argument, int32_t* error) = 0;
  virtual MediaStream* createRemotePlaybackStream(void* argument, int32_t* error) = 0;
  virtual Config* createConfig(void* argument, int32_t* error) = 0;
  virtual Download* createDownload(void* argument, int32_t* error) = 0;
  virtual RFS* createRFS(void* argument, int32_t* error) = 0;
};
