// H.264 (annex B) to I420 through libavcodec. One decoder per player; each is
// used by one media thread, so decoding takes no lock.
#pragma once

#include <memory>

#include "media/VideoFrameDecoder.h"

class PicturePool;

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class FfmpegH264Decoder final : public VideoFrameDecoder {
 public:
  // Null when the codec cannot be set up.
  static std::unique_ptr<FfmpegH264Decoder> create();
  ~FfmpegH264Decoder() override;

  FfmpegH264Decoder(const FfmpegH264Decoder&) = delete;
  FfmpegH264Decoder& operator=(const FfmpegH264Decoder&) = delete;

  int32_t decode(VIDEO_DECODE_REQUEST* request) override;
  int32_t decodePicture(const uint8_t* input, uint32_t length, QX_PICTURE_DESC* out) override;

 private:
  FfmpegH264Decoder() = default;
  int32_t init();
  // Feeds one access unit and takes the next picture into `into`; 0 when one came.
  int32_t receive(const uint8_t* input, uint32_t length, AVFrame* into);
  int32_t copyOut(VIDEO_DECODE_REQUEST* request);

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::shared_ptr<PicturePool> pictures_;
};
