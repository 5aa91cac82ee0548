/*
 * Turns the byte count in gReceivedBytes into a bit rate. run() calls tick() about every 100 ms,
 * and once the clock shows a new second tick() fills one of four slots and publishes their average
 * in gReceiveBitrate.
 */
#include "oscl/ReceiveDataCounter.h"

#include <chrono>

std::atomic<uint64_t> gReceivedBytes{0};
std::atomic<uint64_t> gReceiveBitrate{0};

ReceiveDataCounter::ReceiveDataCounter(SecondsClock clock) : clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  reset();
}

void ReceiveDataCounter::reset() {
  for (auto& r : ring_) r = 0;
  index_ = 0;
  gReceivedBytes = 0;
  gReceiveBitrate = 0;
  lastSecond_ = clock_();
}

void ReceiveDataCounter::onStart() {
  reset();
  keepRunning_ = true;
}

void ReceiveDataCounter::tick() {
  int64_t now = clock_();
  if (now <= lastSecond_) return;
  // The exchange reads and zeroes the count in one step, so no byte added meanwhile is lost. 3000
  // bytes over 3 s store 1000.
  ring_[index_] = gReceivedBytes.exchange(0) / static_cast<uint64_t>(now - lastSecond_);
  index_ = (index_ + 1) % 4;
  // Bytes per second over the ring, as bits: x 8 / 4.
  gReceiveBitrate = 2 * (ring_[0] + ring_[1] + ring_[2] + ring_[3]);
  lastSecond_ = now;
}

void ReceiveDataCounter::run() {
  while (keepRunning_) {
    tick();
    oscl::sleepMs(100);
  }
}
