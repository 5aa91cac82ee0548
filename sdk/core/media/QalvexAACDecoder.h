// AAC (ADTS) to 16-bit PCM. One decoder serves the whole process and belongs
// to whichever player attached it last; a new owner re-initialises it from its
// own frame. Every call is serialised by the decoder's own lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "media/AudioFrameDecoder.h"

class QalvexAACDecoder final : public AudioFrameDecoder {
 public:
  // Created and configured on first use, never deleted.
  static QalvexAACDecoder* sharedDecoder();

  // -1 for a null owner or when the codec could not be opened; 0 when owner
  // already holds the initialised decoder; otherwise owner takes it and the
  // decoder is set up from frame (negative when that fails; the next attach
  // of the same owner tries again).
  int32_t attach(const void* owner, const uint8_t* frame, int32_t length);
  void detach(const void* owner);

  // The PCM of one frame; 0 with length 0 when the frame yields no samples.
  // Decoding before any successful initialisation fails.
  int32_t decode(const uint8_t* input, int32_t inputLength, uint8_t* output, uint32_t* outputLength,
                 uint32_t* sampleRate, uint32_t* channels) override;

  // attach and decode as one step, so no other player can re-initialise the
  // decoder between the two.
  int32_t decodeFor(const void* owner, const uint8_t* input, int32_t inputLength, uint8_t* output,
                    uint32_t* outputLength, uint32_t* sampleRate, uint32_t* channels);

  bool initialised() const;

 private:
  QalvexAACDecoder();
  ~QalvexAACDecoder() override;
  int32_t attachLocked(const void* owner, const uint8_t* frame, int32_t length);
  int32_t decodeLocked(const uint8_t* input, int32_t inputLength, uint8_t* output, uint32_t* outputLength,
                       uint32_t* sampleRate, uint32_t* channels);

  mutable std::mutex mutex_;
  void* handle_ = nullptr;
  const void* owner_ = nullptr;
  bool initialised_ = false;
};
