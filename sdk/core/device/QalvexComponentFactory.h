// The system's component factory. Its products are thin adapters over the
// maker's device object; the device object and the LAN search come from the
// maker's Device/ folder. Tests (and the wiring of new products) replace any
// product through setCreators().
#pragma once

#include <functional>

#include "device/SurveillanceComponentFactory.h"

class QalvexComponentFactory : public SurveillanceComponentFactory {
 public:
  struct Creators {
    std::function<Device*(void*)> device;
    std::function<DeviceSearch*(void*)> deviceSearch;
    std::function<PTZ*(void*)> ptz;
    std::function<MediaStream*(void*)> liveStream;
    std::function<MediaStream*(void*)> recordStream;
    std::function<MediaStream*(void*)> downloadStream;
    std::function<MediaStream*(void*)> remotePlaybackStream;
    std::function<Config*(void*)> config;
    std::function<Download*(void*)> download;
    std::function<RFS*(void*)> rfs;
  };
  // A set member replaces that product; empty members keep the default.
  static void setCreators(Creators creators);
  static void resetCreators() { setCreators(Creators{}); }

  DeviceSearch* createDeviceSearch(void* argument, int32_t* error) override;
  Device* createDevice(void* argument, int32_t* error) override;
  PTZ* createPTZ(void* argument, int32_t* error) override;
  MediaStream* createLiveStream(void* argument, int32_t* error) override;
  MediaStream* createRecordStream(void* argument, int32_t* error) override;
  MediaStream* createDownloadStream(void* argument, int32_t* error) override;
  MediaStream* createRemotePlaybackStream(void* argument, int32_t* error) override;
  Config* createConfig(void* argument, int32_t* error) override;
  Download* createDownload(void* argument, int32_t* error) override;
  RFS* createRFS(void* argument, int32_t* error) override;
};
