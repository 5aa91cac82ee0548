/*
 * Averages frames over spans longer than a second: 90 in 1.5 s give 60.
 */
#include "PrefTimer.h"

double PrefTimer::perfTick() {
  ++frames_;
  const double now = clock_();
  const double elapsed = now - last_;
  if (elapsed > 1.0) {
    rate_ = static_cast<double>(frames_) / elapsed;
    last_ = now;
    frames_ = 0;
  }
  return rate_;
}
