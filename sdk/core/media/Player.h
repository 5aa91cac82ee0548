// Media handler of live view and playback: decodes video to I420 and audio to
// 16-bit PCM for the render listener, paces playback pictures against the
// clock, and hands the encoded frames to a record listener as well.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "media/AudioFrameDecoder.h"
#include "media/MediaClock.h"
#include "media/MediaHandler.h"
#include "media/VideoFrameDecoder.h"

class Player : public MediaHandler {
 public:
  static constexpr uint32_t kPictureBufferSize = 614400;
  // Pacing thresholds in milliseconds.
  static constexpr int64_t kMaxSleepAhead = 2000;
  static constexpr int64_t kMaxBehind = 5000;

  explicit Player(MediaClock* clock = MediaClock::system());
  ~Player() override;

  // Muting also gives up the shared AAC decoder.
  int32_t mute(bool mute) override;
  int32_t resync() override;

 protected:
  int32_t mediaStreamDidOpen(MediaStream* stream, void* spec) override;
  void mediaStreamDidClose(MediaStream* stream) override;
  void mediaStreamWillStart(MediaStream* stream) override;

  int32_t convertMediaFrameToRenderFrame(MEDIA_FRAME* frame, MEDIA_FRAME_DESC* desc) override;
  int32_t convertMediaFrameToRecordFrame(MEDIA_FRAME* frame, MEDIA_FRAME_DESC* desc) override;
  int32_t convertMediaFrameToRenderPicture(MEDIA_FRAME* frame, QX_PICTURE_DESC* picture) override;

  // Where the decoders come from; tests replace them.
  virtual std::unique_ptr<AudioFrameDecoder> createAudioDecoder();
  virtual std::unique_ptr<VideoFrameDecoder> createVideoDecoder();

 private:
  // What both video paths check first; 0 when the frame may be decoded.
  int32_t beginVideo(const MEDIA_FRAME& frame);
  int64_t renderTime(const MEDIA_FRAME& frame) const;  // ms from the pacing base
  int32_t renderVideo(MEDIA_FRAME* frame, MEDIA_FRAME_DESC* desc);
  int32_t renderAudio(MEDIA_FRAME* frame, MEDIA_FRAME_DESC* desc);
  void pace(const MEDIA_FRAME& frame);
  void releaseDecoders();

  MediaClock* clock_;
  std::unique_ptr<AudioFrameDecoder> audioDecoder_;
  std::unique_ptr<VideoFrameDecoder> videoDecoder_;
  std::atomic<bool> rebasePacing_{false};
  // Media-thread state.
  uint64_t paceBaseTime_ = 0;  // us
  int64_t paceBaseClock_ = 0;  // ms
  uint64_t lastVideoTime_ = 0;  // ms
  uint8_t* pictureBuffer_ = nullptr;  // malloc'd; the video decoder may replace it
  uint32_t pictureBufferSize_ = 0;
};
