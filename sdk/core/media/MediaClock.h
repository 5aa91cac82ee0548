// Time source of the media pipeline's pacing, so tests can run it on a fake
// clock instead of sleeping.
#pragma once

#include <cstdint>

class MediaClock {
 public:
  virtual ~MediaClock() = default;
  // Milliseconds on a monotonic clock: a wall-clock change must not stall playback.
  virtual int64_t nowMs() = 0;
  virtual void sleepMs(int64_t ms) = 0;

  // The process's real clock.
  static MediaClock* system();
};
