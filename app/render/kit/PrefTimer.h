#pragma once
// Frames per second, recomputed at most once a second. Owned and called on
// the drawing thread.

#include <cstdint>

#include "KitClock.h"

class PrefTimer {
 public:
  explicit PrefTimer(KitClock clock = kitSteadySeconds) : clock_(std::move(clock)) {}

  // Counts one frame; after more than a second since the last computation
  // the rate is recomputed over the frames counted since. Returns the rate.
  double perfTick();
  double rate() const { return rate_; }

 private:
  KitClock clock_;
  double last_ = 0;
  double rate_ = 0;
  uint64_t frames_ = 0;
};
