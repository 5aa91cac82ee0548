/*
 * Feeds H.264 access units to libavcodec and yields the pictures as I420. create() builds the
 * codec context, frame and packet under a process-wide lock, and receive() is the send-and-take
 * step both decode calls share. decode() packs the planes into the request's malloc'd buffer,
 * growing it when needed. decodePicture() receives straight into a pooled frame and hands out its
 * plane pointers with one reference, copying no pixels.
 */
#include "media/FfmpegH264Decoder.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "log/QxLog.h"
#include "media/DecodedPicture.h"

namespace {

constexpr const char* kModule = "FfmpegH264Decoder";

// Codec open and close are not safe to run concurrently across contexts.
std::mutex& codecLock() {
  static std::mutex m;
  return m;
}

// Rows of width bytes at the plane's stride, packed; one copy when the rows
// are packed already. Returns the end of what was written.
uint8_t* copyPlane(uint8_t* out, const uint8_t* plane, int stride, uint32_t width, uint32_t rows) {
  if (rows == 0 || width == 0) return out;
  if (stride == int(width)) {
    std::memcpy(out, plane, size_t(width) * rows);
    return out + size_t(width) * rows;
  }
  // A stride may exceed the width because of padding, or be negative; the signed row offset
  // handles both.
  for (uint32_t row = 0; row < rows; ++row) {
    std::memcpy(out, plane + ptrdiff_t(row) * stride, width);
    out += width;
  }
  return out;
}

// Only 8-bit 4:2:0 maps onto the I420 layout the renderer takes.
bool isI420(const AVFrame* f) {
  if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) return false;
  if (f->width <= 0 || f->height <= 0) return false;
  return f->data[0] != nullptr && f->data[1] != nullptr && f->data[2] != nullptr;
}

// The SPS's video_full_range_flag; unsignalled streams are TV range.
bool isFullRange(const AVFrame* f) { return f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P; }

}  // namespace

std::unique_ptr<FfmpegH264Decoder> FfmpegH264Decoder::create() {
  std::unique_ptr<FfmpegH264Decoder> decoder(new FfmpegH264Decoder());
  if (decoder->init() != 0) {
    qx::log(kModule, __func__, "init FfmpegH264Decoder object fail.");
    return nullptr;
  }
  return decoder;
}

// A failure frees what was made so far and nulls the pointers, so the destructor can still run. It
// does run, from create(), and takes this same lock, which must therefore be released by the time
// init() returns.
int32_t FfmpegH264Decoder::init() {
  std::lock_guard<std::mutex> lock(codecLock());
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return -1;
  context_ = avcodec_alloc_context3(codec);
  if (context_ == nullptr) return -1;
  if (avcodec_open2(context_, codec, nullptr) < 0) {
    avcodec_free_context(&context_);
    return -1;
  }
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (frame_ == nullptr || packet_ == nullptr) {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
    return -1;
  }
  return 0;
}

FfmpegH264Decoder::~FfmpegH264Decoder() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  std::lock_guard<std::mutex> lock(codecLock());
  avcodec_free_context(&context_);
}

int32_t FfmpegH264Decoder::receive(const uint8_t* input, uint32_t length, AVFrame* into) {
  // libavcodec takes packet sizes as int, so a longer input is refused instead of turning
  // negative.
  if (input == nullptr || length == 0 || length > INT_MAX) return -1;
  // Not reference counted: libavcodec copies the bytes into a padded buffer of its own.
  packet_->data = const_cast<uint8_t*>(input);
  packet_->size = int(length);

  int rc = avcodec_send_packet(context_, packet_);
  bool sent = rc >= 0;
  if (!sent && rc != AVERROR(EAGAIN)) {
    av_packet_unref(packet_);
    return -1;
  }
  // EAGAIN: a picture is still waiting; take it now and feed the packet after it.
  int got = avcodec_receive_frame(context_, into);
  if (!sent) avcodec_send_packet(context_, packet_);
  // Resets data and size too, so the packet does not keep pointing at the caller's input.
  av_packet_unref(packet_);
  // A decoder that needs more input before it can output also ends up here, so -1 does not prove
  // that the packet was bad.
  return got < 0 ? -1 : 0;
}

int32_t FfmpegH264Decoder::decode(VIDEO_DECODE_REQUEST* request) {
  if (request == nullptr || request->output == nullptr || request->outputSize == nullptr) return -1;
  request->outputLength = 0;
  if (receive(request->input, request->inputLength, frame_) != 0) return -1;
  int32_t result = copyOut(request);
  av_frame_unref(frame_);
  return result;
}

int32_t FfmpegH264Decoder::decodePicture(const uint8_t* input, uint32_t length, QX_PICTURE_DESC* out) {
  if (out == nullptr) return -1;
  *out = QX_PICTURE_DESC{};
  // Made on first use; a decoder driven only through decode() needs no pool.
  if (!pictures_) pictures_ = PicturePool::create();
  QX_PICTURE* picture = pictures_->take();
  if (picture == nullptr) return -1;
  const AVFrame* f = picture->frame;
  // The planes are exposed in place, so each stride must cover its row. Negative strides, which
  // copyPlane() accepts, are refused here. Releasing the picture on failure returns it to the
  // pool.
  if (receive(input, length, picture->frame) != 0 || !isI420(f) || f->linesize[0] < f->width ||
      f->linesize[1] < f->width / 2 || f->linesize[2] < f->width / 2) {
    sdkPictureRelease(picture);
    return -1;
  }
  // The reference from take() passes to the caller, who must release it; the plane pointers are
  // good only while a reference is held.
  out->picture = picture;
  for (int i = 0; i < 3; ++i) {
    out->planes[i] = f->data[i];
    out->strides[i] = f->linesize[i];
  }
  out->width = uint32_t(f->width);
  out->height = uint32_t(f->height);
  out->fullRange = isFullRange(f) ? 1 : 0;
  return 0;
}

int32_t FfmpegH264Decoder::copyOut(VIDEO_DECODE_REQUEST* request) {
  if (!isI420(frame_)) return -1;

  const uint32_t width = uint32_t(frame_->width);
  const uint32_t height = uint32_t(frame_->height);
  request->width = width;
  request->height = height;
  request->fullRange = isFullRange(frame_) ? 1 : 0;

  // Reserves two bytes per pixel where I420 fills one and a half: 1920x1080 asks for 4147200 bytes
  // and uses 3110400. The product is 64-bit so that the limit check sees the true size.
  const uint64_t needed = uint64_t(width) * height * 2;
  if (needed > UINT32_MAX) return -1;
  if (needed > *request->outputSize) {
    // Allocate before letting go of the old buffer, so a failure leaves it intact.
    auto* grown = static_cast<uint8_t*>(std::malloc(size_t(needed)));
    if (grown == nullptr) {
      qx::log(kModule, __func__, "frame decode failed. malloc failed. malloc size: %d\n", int(needed));
      return -1;
    }
    std::free(*request->output);
    *request->output = grown;
    *request->outputSize = uint32_t(needed);
  }

  uint8_t* out = *request->output;
  // Chroma sizes round down: a 5x5 picture writes 25 luma bytes and two planes of 2x2, 33 bytes in
  // all. A picture one row high gets no chroma.
  const uint32_t chromaWidth = width / 2;
  const uint32_t chromaHeight = height > 1 ? height / 2 : 0;
  out = copyPlane(out, frame_->data[0], frame_->linesize[0], width, height);
  out = copyPlane(out, frame_->data[1], frame_->linesize[1], chromaWidth, chromaHeight);
  copyPlane(out, frame_->data[2], frame_->linesize[2], chromaWidth, chromaHeight);
  request->outputLength = width * height + 2 * chromaWidth * chromaHeight;
  return 0;
}
