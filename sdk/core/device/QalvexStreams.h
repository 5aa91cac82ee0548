// Stream adapters over the device object's per-channel stream operations.
// Every operation but open returns -1 while no device is set (before open,
// after a failed open, after close), so a second close does nothing.
#pragma once

#include "device/MediaStream.h"

class QalvexDeviceOps;

class QalvexLiveStream : public MediaStreamAdapter {
 public:
  int32_t open(void* spec) override;  // STREAM_OPEN_SPEC*
  int32_t readFrame(MEDIA_FRAME* frame) override;
  int32_t flush() override;
  int32_t close() override;
  int32_t setOption(int32_t) override;
  int32_t start() override;
  int32_t stop() override;

 private:
  uint32_t channel_ = 0;
  QalvexDeviceOps* device_ = nullptr;
};

class QalvexRecordStream : public MediaStreamAdapter {
 public:
  int32_t open(void* spec) override;  // STREAM_OPEN_SPEC*
  int32_t readFrame(MEDIA_FRAME* frame) override;
  int32_t flush() override;
  int32_t close() override;
  int32_t start() override;
  int32_t stop() override;

 private:
  uint32_t channel_ = 0;
  QalvexDeviceOps* device_ = nullptr;
};

class QalvexRemotePlaybackStream : public MediaStreamAdapter {
 public:
  int32_t open(void* spec) override;  // PLAYBACK_OPEN_SPEC*
  int32_t readFrame(MEDIA_FRAME* frame) override;
  int32_t flush() override;
  int32_t close() override;
  int32_t start() override;
  int32_t stop() override;
  // The seek itself is the configuration write of the seek command.
  int32_t seek() override { return 0; }
  int32_t setOption(int32_t) override { return 0; }
  int32_t pauseStream() override { return 0; }
  int32_t setSpeed(int32_t) override { return 0; }
  int32_t resumeStream() override { return 0; }
  int32_t stepFrame() override { return 0; }

 private:
  uint32_t channel_ = 0;
  QalvexDeviceOps* device_ = nullptr;
};

class QalvexDownloadStream : public MediaStreamAdapter {
 public:
  int32_t open(void* spec) override;  // DOWNLOAD_OPEN_PARAM*
  int32_t readFrame(MEDIA_FRAME* frame) override;
  int32_t flush() override { return 0; }
  int32_t close() override { return 0; }
  int32_t start() override;
  int32_t stop() override;

 private:
  QalvexDeviceOps* device_ = nullptr;
};
