// Time source of the command queue and the device object, so that tests can
// move time instead of sleeping through real time-outs.
#pragma once

#include <sys/time.h>

#include <cstdint>

class SessionClock {
 public:
  virtual ~SessionClock() = default;
  virtual struct timeval now() const = 0;

  // Milliseconds from `from` to now, truncated toward zero.
  int64_t msSince(const struct timeval& from) const {
    struct timeval t = now();
    return int64_t(t.tv_sec - from.tv_sec) * 1000 + int64_t(t.tv_usec - from.tv_usec) / 1000;
  }

  // The process-wide wall clock; valid to the end of the process.
  static const SessionClock& system();
};
