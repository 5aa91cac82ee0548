// A stream of encoded frames read by a media session's thread.
#pragma once

#include <cstdint>

#include "SurveillanceSDK.h"

// Filled by a stream's readFrame; defined with the stream delegates.
struct MEDIA_FRAME;

class MediaStream {
 public:
  virtual ~MediaStream() = default;
  virtual int32_t open(void* spec) = 0;
  virtual int32_t readFrame(MEDIA_FRAME* frame) = 0;
  virtual int32_t flush() = 0;
  virtual int32_t close() = 0;
  // Optional operations: the names of the reserved ones are ours, nothing calls them.
  virtual int32_t setOption(int32_t value) = 0;
  virtual int32_t start() = 0;
  virtual int32_t pauseStream() = 0;
  virtual int32_t stop() = 0;
  // -106 tells the media handler's resync that the stream cannot seek.
  virtual int32_t seek() = 0;
  virtual int32_t setSpeed(int32_t value) = 0;
  virtual int32_t resumeStream() = 0;
  virtual int32_t stepFrame() = 0;
};

// Defaults the concrete streams keep unless they override them.
class MediaStreamAdapter : public MediaStream {
 public:
  int32_t setOption(int32_t) override { return 0; }
  int32_t pauseStream() override { return E_QX_ERR_UNSUPPORTED; }
  int32_t seek() override { return E_QX_ERR_UNSUPPORTED; }
  int32_t setSpeed(int32_t) override { return E_QX_ERR_UNSUPPORTED; }
  int32_t resumeStream() override { return 0; }
  int32_t stepFrame() override { return E_QX_ERR_UNSUPPORTED; }
};
