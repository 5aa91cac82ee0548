// Assembles a channel's live stream bytes into whole frames for the media
// thread: the receive thread feeds assembleFrame, the media thread calls
// readMediaFrame, the caller's thread starts, stops and flushes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Device/QalvexStreamSinks.h"
#include "Stream/AssembleBuffer.h"
#include "Stream/MediaBuffer.h"
#include "oscl/Mutex.h"

struct MEDIA_FRAME;

class QalvexLiveStreamDelegate : public QalvexLiveSink {
 public:
  // Both rings of a live stream of that kind.
  static uint32_t bufferSizeForKind(uint32_t kind);

  static std::unique_ptr<QalvexLiveStreamDelegate> create();
  ~QalvexLiveStreamDelegate() override;

  // Width and height change only when non-zero.
  void setStreamInfo(int version, int width, int height) override;
  // 0, or -1 when the rings cannot be had.
  int start(uint32_t kind) override;
  // 0, or -1 when not started. Releases a waiting reader first.
  int stop() override;
  // Drops everything held and waits for the next key frame.
  void flush() override;
  // Blocks until a frame arrives; 0 with one frame, -1 when stopped, flushed or the frame is lost.
  int readMediaFrame(MEDIA_FRAME* frame) override;
  // Like readMediaFrame but 1 at once when no frame is held.
  int tryReadMediaFrame(MEDIA_FRAME* frame);
  void assembleFrame(const uint8_t* data, size_t length, int frameRate) override;
  // The assembly ring's bytes in arrival order (the whole ring once it has
  // filled), as one piece that stays valid until the next call.
  int retainedBytes(const uint8_t** first, size_t* firstLength, const uint8_t** second,
                    size_t* secondLength) override;
  // Forgets the buffers and the stream description; nothing calls it.
  void resetState();

  bool started() const;
  uint32_t width() const { return width_.load(); }
  uint32_t height() const { return height_.load(); }
  uint32_t version() const { return version_.load(); }
  // For tests and the fuzz target: the frame ring (null when not started).
  MediaBuffer* mediaBuffer() { return media_.get(); }
  AssembleBuffer* assembleBuffer() { return assemble_.get(); }
  // Frames and bytes dropped as unusable input since the start.
  uint64_t droppedInputs() const { return dropped_.load(); }

 private:
  QalvexLiveStreamDelegate() = default;
  void parse(uint8_t frameRate);
  int fillFrame(MEDIA_FRAME* frame, const MEDIA_HEADER& h, int rc);

  std::unique_ptr<MediaBuffer> media_;
  uint32_t mediaSize_ = 0;
  std::unique_ptr<AssembleBuffer> assemble_;
  uint32_t assembleSize_ = 0;
  oscl::Mutex readMutex_;
  oscl::Mutex assemblyMutex_;
  std::atomic<uint32_t> version_{0};
  std::atomic<uint32_t> width_{0};
  std::atomic<uint32_t> height_{0};
  uint8_t hasAAC_ = 0;
  uint32_t sampleRateIndex_ = 0xFFFFFFFFu;
  uint32_t aacProfile_ = 0xFFFFFFFFu;
  bool resync_ = true;
  bool notStartedLogged_ = false;
  std::vector<uint8_t> retained_;  // the last retainedBytes answer, kept until the next one
  std::atomic<uint64_t> dropped_{0};
};
