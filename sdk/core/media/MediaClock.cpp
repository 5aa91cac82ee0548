/*
 * Implements the media clock on steady_clock and a plain thread sleep; system() returns one shared
 * instance, made on first use, which callers must not delete.
 */
#include "media/MediaClock.h"

#include <chrono>
#include <thread>

namespace {

class SteadyMediaClock final : public MediaClock {
 public:
  int64_t nowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void sleepMs(int64_t ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace

MediaClock* MediaClock::system() {
  static SteadyMediaClock clock;
  return &clock;
}
