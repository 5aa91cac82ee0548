// Received bit rate averaged over four seconds, from the byte count the
// device objects add to as messages arrive.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "oscl/Thread.h"

extern std::atomic<uint64_t> gReceivedBytes;
extern std::atomic<uint64_t> gReceiveBitrate;

class ReceiveDataCounter : public oscl::Thread {
 public:
  using SecondsClock = std::function<int64_t()>;
  // clock returns whole seconds; tests pass their own.
  explicit ReceiveDataCounter(SecondsClock clock = {});

  // One pass of the thread's loop at the clock's current second.
  void tick();

 protected:
  void run() override;
  void onStart() override;
  void onStop() override { keepRunning_ = false; }

 private:
  void reset();

  SecondsClock clock_;
  std::atomic<bool> keepRunning_{false};
  uint64_t ring_[4] = {};
  int index_ = 0;
  int64_t lastSecond_ = 0;
};
