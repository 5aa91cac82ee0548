// The operations of the maker's device object that the thin component
// adapters forward to. QalvexDevice derives from this; tests use a fake.
#pragma once

#include <cstdint>

#include "SurveillanceSDK.h"
#include "device/Components.h"

struct MEDIA_FRAME;

class QalvexDeviceOps : public Device {
 public:
  // Configuration, PTZ and record search (open and close do nothing and return 0).
  virtual int32_t configOpen() { return 0; }
  virtual void configClose() {}
  virtual int32_t configRead(CONFIG_PARAM* param) = 0;
  virtual int32_t configWrite(CONFIG_PARAM* param) = 0;
  virtual int32_t rfsOpen() { return 0; }
  virtual void rfsClose() {}
  virtual int32_t rfsSearch(const uint8_t* search104) = 0;
  virtual int32_t ptzOpen() { return 0; }
  virtual void ptzClose() {}
  virtual int32_t ptzControl(const PTZ_CONTROL_PARAM* param) = 0;

  // Download of a recording by name.
  virtual int32_t downloadFileByName(DOWNLOAD_REQUEST* request) = 0;
  virtual void stopDownloadFileByName() = 0;

  // Live view.
  virtual int32_t liveStreamOpen(STREAM_REQUEST* request) = 0;
  virtual int32_t liveStreamClose(uint32_t channel) = 0;
  virtual int32_t liveStreamRead(MEDIA_FRAME* frame, uint32_t channel) = 0;
  virtual int32_t liveStreamFlush(uint32_t channel) = 0;
  virtual int32_t liveStreamStart(uint32_t channel) = 0;
  virtual int32_t liveStreamStop(uint32_t channel) = 0;

  // Local recording (a second consumer of the live stream).
  virtual int32_t localRecordOpen(STREAM_REQUEST* request) = 0;
  virtual int32_t localRecordClose(uint32_t channel) = 0;
  virtual int32_t localRecordRead(MEDIA_FRAME* frame, uint32_t channel) = 0;
  virtual int32_t localRecordFlush(uint32_t channel) = 0;
  virtual int32_t localRecordStart(uint32_t channel) = 0;
  virtual int32_t localRecordStop(uint32_t channel) = 0;

  // Remote playback through a stream file.
  virtual int32_t playbackStreamOpen(const PLAYBACK_REQUEST* request, const char* cachePath) = 0;
  virtual int32_t playbackStreamClose(uint32_t channel) = 0;
  virtual int32_t playbackStreamRead(MEDIA_FRAME* frame, uint32_t channel) = 0;
  virtual int32_t playbackStreamFlush(uint32_t channel) = 0;
  virtual int32_t playbackStreamStart(uint32_t channel) = 0;
  virtual int32_t playbackStreamStop(uint32_t channel) = 0;

  // Read-back of a running download.
  virtual int32_t downloadStreamRead(MEDIA_FRAME* frame) = 0;
  virtual int32_t downloadStreamStart() { return 0; }
  virtual int32_t downloadStreamStop() = 0;
};
