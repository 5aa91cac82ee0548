#pragma once
// One PCM frame on its way to the player: copied off the media thread and
// played from the player's operation queue. A frame queued for a player that
// has since been replaced (another format) is skipped.

#include <cstdint>

#include "OperationQueue.h"

class QXAudioOperation : public Operation {
 public:
  // Copies at most 4096 bytes of `media`.
  QXAudioOperation(const char* media, unsigned length, double sampleRate, int channels);

  void main() override;
  bool isCanceled() const { return isCancelled(); }

  unsigned mediaLength() const { return mediaLength_; }

 private:
  char media_[4096] = {};
  uint32_t mediaLength_ = 0;
  double sampleRate_ = 0;
  int channels_ = 0;
};
