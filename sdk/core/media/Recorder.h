// Media handler of local recordings and downloads: encoded frames only.
#pragma once

#include <cstdint>

#include "media/MediaHandler.h"

class Recorder final : public MediaHandler {
 public:
  Recorder() = default;
  ~Recorder() override { shutdown(); }

 protected:
  // A recorder renders nothing.
  int32_t convertMediaFrameToRenderFrame(MEDIA_FRAME*, MEDIA_FRAME_DESC*) override { return E_QX_ERR_NOT_AVAILABLE; }
  int32_t convertMediaFrameToRecordFrame(MEDIA_FRAME* frame, MEDIA_FRAME_DESC* desc) override;

 private:
  uint64_t lastVideoTime_ = 0;  // ms, only touched on the media thread
};
