// Fakes shared by the command queue tests: a settable clock and a command set
// that records every builder call instead of sending.
#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Session/QXSessionQueue.h"
#include "Session/SessionClock.h"
#include "Session/SessionCommandSet.h"

// Stands in for the two things the command queue depends on, time and the device. The clock starts
// at 1000 seconds and moves only through set and advanceMs, and makeRequest stamps its start time
// from it, so a test decides when delays and timeouts fall due. The command set looks up steps and
// class in a small table and records what it is asked to build. Reading the clock and building
// both take a lock, so queue and test may run on different threads.
class FakeClock : public SessionClock {
 public:
  struct timeval now() const override {
    std::lock_guard<std::mutex> l(m_);
    return t_;
  }
  void set(int64_t sec, int64_t usec = 0) {
    std::lock_guard<std::mutex> l(m_);
    t_.tv_sec = sec;
    t_.tv_usec = usec;
  }
  void advanceMs(int64_t ms) {
    std::lock_guard<std::mutex> l(m_);
    // Works in microseconds to carry whole seconds over: 600000 us plus 700 ms is 1300000, so one
    // second is added and 300000 remain.
    int64_t us = int64_t(t_.tv_usec) + ms * 1000;
    t_.tv_sec += us / 1000000;
    t_.tv_usec = us % 1000000;
  }

 private:
  mutable std::mutex m_;
  struct timeval t_ { 1000, 0 };
};

class FakeCommands : public SessionCommandSet {
 public:
  struct Sent {
    uint32_t qxCmd;
    uint32_t msgHandle;
    uint32_t stepBefore;
    std::vector<uint8_t> data;
  };

  FakeCommands() {
    // qxCmd -> {steps, class}: the rows these tests touch.
    rows_ = {{2001, {1, 2}}, {2016, {1, 2}}, {2087, {2, 0}}, {2088, {1, 0}}, {2089, {1, 2}}, {2090, {1, 2}},
             {2091, {2, 0}}, {2094, {2, 2}}, {2098, {1, 2}}, {2099, {1, 2}}, {2108, {1, 2}}, {2113, {2, 2}}, {2114, {1, 2}},
             {2138, {1, 2}}, {2140, {1, 2}}};
  }
  bool find(uint32_t qxCmd, int netVersion, SessionCmdInfo* info) const override {
    if (qxCmd == 2116 && netVersion != 2) return false;  // generation 2 only
    auto it = rows_.find(qxCmd);
    if (it == rows_.end()) return false;
    *info = it->second;
    return true;
  }
  int build(SESSION_BUF* slot, int) override {
    std::lock_guard<std::mutex> l(m_);
    uint64_t in = 0;
    std::memcpy(&in, slot->data + 8, 8);
    // Recorded before the step is lowered and even if the build is set to fail, so sent() shows
    // attempts, each with the step it began at.
    sent_.push_back({slot->qxCmd, slot->handle, slot->step,
                     std::vector<uint8_t>(slot->data + 24, slot->data + 24 + in)});
    if (slot->step > 0) slot->step--;
    return failing_.count(slot->qxCmd) ? -1 : 0;
  }
  bool connected() const override { return connected_; }

  std::vector<Sent> sent() {
    std::lock_guard<std::mutex> l(m_);
    return sent_;
  }
  void fail(uint32_t cmd) { failing_[cmd] = true; }

  std::atomic<bool> connected_{true};

 private:
  std::map<uint32_t, SessionCmdInfo> rows_;
  std::map<uint32_t, bool> failing_;
  std::mutex m_;
  std::vector<Sent> sent_;
};

struct RecordedEvent {
  int cmd;
  int result;
  int channel;
  std::vector<uint8_t> data;
};

inline SESSION_BUF makeRequest(const FakeClock& clock, uint32_t cmd, uint32_t handle = 0xFFFFFFFFu,
                               const uint8_t* data = nullptr, uint64_t length = 0, uint64_t timeout = 6,
                               uint64_t delay = 0, uint64_t mergeHandle = 0) {
  SESSION_BUF b{};
  b.handle = handle;
  b.reserved = 1;
  b.qxCmd = cmd;
  b.step = 1;
  b.startTime = clock.now();
  b.delayTime = delay;
  b.mergeHandle = mergeHandle;
  b.timeout = timeout;
  b.capacity = length;
  b.length = length;
  // The request only borrows the caller's bytes, which must outlive its use.
  b.data = const_cast<uint8_t*>(data);
  return b;
}
