// Fakes for the device object's tests: a link without a network, stream sinks
// that record what reaches them, and a recorder of device events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Device/QalvexDevice.h"
#include "Session/SessionClock.h"
#include "Session/SessionCommandSet.h"
#include "util/ByteOrder.h"

// These fakes replace what surrounds a device object: its link, the sinks it feeds, its clock and
// the receiver of its events. Sinks made by one factory write into a shared log, which keeps calls
// to different sinks in one order. The logs and the clock lock a mutex because the device's
// receive thread may use them while the test reads or changes them. Tests build raw messages with
// the helpers at the end, hand them to the device and then look at the logs. Logs and clock are
// held by plain pointer, so they must outlive the device.
class OfflineLink : public SessionCommandSet {
 public:
  bool find(uint32_t qxCmd, int, SessionCmdInfo* info) const override {
    // Every command is found, whatever its number. Three of them take two steps and the rest one,
    // so multi-step handling can be exercised without the real command table.
    info->steps = (qxCmd == 2087 || qxCmd == 2094 || qxCmd == 2113) ? 2 : 1;
    info->slotClass = (qxCmd == 2087 || qxCmd == 2088 || qxCmd == 2091) ? 0 : 2;
    return true;
  }
  int build(SESSION_BUF* slot, int) override {
    // Uses up a step as a sent message would, but sends nothing; a slot already at zero stays
    // there.
    if (slot->step) slot->step--;
    return 0;
  }
  bool connected() const override { return true; }
};

struct SinkLog {
  std::mutex m;
  std::vector<std::string> lines;
  std::vector<uint8_t> bytes;  // everything fed, in order
  void add(const std::string& s, const uint8_t* p = nullptr, size_t n = 0) {
    std::lock_guard<std::mutex> l(m);
    lines.push_back(s);
    // Calls that carry no data pass a null pointer and add only a line. Both lists change under
    // the same lock, so a reader never sees a line without its bytes.
    if (p) bytes.insert(bytes.end(), p, p + n);
  }
};

class FakeLiveSink : public QalvexLiveSink {
 public:
  FakeLiveSink(SinkLog* log, std::string name) : log_(log), name_(std::move(name)) {}
  void setStreamInfo(int v, int w, int h) override {
    log_->add(name_ + " info " + std::to_string(v) + " " + std::to_string(w) + "x" + std::to_string(h));
  }
  void assembleFrame(const uint8_t* d, size_t n, int fps) override {
    log_->add(name_ + " data " + std::to_string(n) + " fps " + std::to_string(fps), d, n);
  }
  int retainedBytes(const uint8_t** a, size_t* an, const uint8_t** b, size_t* bn) override {
    // Static because the caller gets pointers into it that must stay valid after the return. The
    // six bytes are handed out as two pieces, "kept" and "12", so a caller has to join them in
    // that order.
    static const uint8_t kept[6] = {'k', 'e', 'p', 't', '1', '2'};
    *a = kept;
    *an = 4;
    *b = kept + 4;
    *bn = 2;
    return 2;
  }

 private:
  SinkLog* log_;
  std::string name_;
};

class FakeFileSink : public QalvexFileSink {
 public:
  FakeFileSink(SinkLog* log, std::string name) : log_(log), name_(std::move(name)) {}
  void setStreamInfo(int v, int w, int h, int fps) override {
    log_->add(name_ + " info " + std::to_string(v) + " " + std::to_string(w) + "x" + std::to_string(h) + " fps " +
              std::to_string(fps));
  }
  int streamWriteFrame(const uint8_t* d, size_t n) override {
    log_->add(name_ + " write " + std::to_string(n), d, n);
    return 0;
  }

 private:
  SinkLog* log_;
  std::string name_;
};

class FakeSinkFactory : public QalvexSinkFactory {
 public:
  explicit FakeSinkFactory(SinkLog* log) : log_(log) {}
  std::unique_ptr<QalvexLiveSink> makeLive(int ch, LiveSide side) override {
    // Counts live and playback sinks together; downloads have their own counter.
    ++made;
    return std::make_unique<FakeLiveSink>(log_, (side == kLiveView ? "live" : "record") + std::to_string(ch));
  }
  std::unique_ptr<QalvexFileSink> makePlayback(int ch) override {
    ++made;
    return std::make_unique<FakeFileSink>(log_, "playback" + std::to_string(ch));
  }
  std::unique_ptr<QalvexFileSink> makeDownload() override {
    ++downloads;
    return std::make_unique<FakeFileSink>(log_, "download");
  }
  int made = 0;
  int downloads = 0;

 private:
  SinkLog* log_;
};

// A device clock that moves only when told, so loss and heartbeat thresholds
// are crossed without waiting for them.
class DeviceTestClock : public SessionClock {
 public:
  struct timeval now() const override {
    std::lock_guard<std::mutex> l(m_);
    return t_;
  }
  void advanceMs(int64_t ms) {
    std::lock_guard<std::mutex> l(m_);
    // Whole seconds are carried over to keep tv_usec below one million: from 5000.501 s, advancing
    // 501 ms gives 1002000 us, stored as 5001 s and 2000 us.
    int64_t us = int64_t(t_.tv_usec) + ms * 1000;
    t_.tv_sec += us / 1000000;
    t_.tv_usec = us % 1000000;
  }
  int64_t nowMs() const {
    // Reads seconds and microseconds in one locked call, so an advance cannot fall between them.
    struct timeval t = now();
    return int64_t(t.tv_sec) * 1000 + t.tv_usec / 1000;
  }

 private:
  mutable std::mutex m_;
  struct timeval t_ { 5000, 0 };
};

struct EventLog {
  struct Event {
    int cmd;
    int result;
    int channel;
    std::vector<uint8_t> data;
  };
  std::mutex m;
  std::condition_variable cv;
  std::vector<Event> events;
  std::map<int, int> taken_;
  static void callback(void* ctx, DEVICE_STATUS_DESC ev) {
    auto* self = static_cast<EventLog*>(ctx);
    const uint8_t* p = static_cast<const uint8_t*>(ev.data);
    {
      std::lock_guard<std::mutex> l(self->m);
      // The event's data is copied here, so the log does not depend on the caller's buffer after
      // the callback returns. A null pointer gives an empty vector whatever length is stated.
      self->events.push_back({ev.cmd, ev.result, ev.channel, std::vector<uint8_t>(p, p + (p ? ev.length : 0))});
    }
    self->cv.notify_all();
  }
  // True once at least n events of cmd were raised; false after the deadline.
  bool waitCount(int cmd, int n, std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, deadline, [&] {
      int seen = 0;
      for (auto& e : events) seen += e.cmd == cmd;
      return seen >= n;
    });
  }
  // The next event of cmd after those this call has already handed out;
  // none after the deadline.
  std::optional<Event> next(int cmd, std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
    std::unique_lock<std::mutex> l(m);
    // The wait below releases the lock, and other commands may add entries meanwhile; the
    // reference stays valid because inserting into a std::map does not move its elements.
    int& taken = taken_[cmd];
    std::optional<Event> found;
    cv.wait_for(l, deadline, [&] {
      int seen = 0;
      for (auto& e : events) {
        // Only events of this command advance seen. With two already taken, the first two matches
        // are passed over and the third is returned.
        if (e.cmd != cmd || seen++ != taken) continue;
        found = e;
        return true;
      }
      return false;
    });
    // A timeout leaves the position unchanged, so an event that arrives late is still handed out
    // by the following call.
    if (found) ++taken;
    return found;
  }
  // Marks the first n events of cmd as handed out.
  void skipTo(int cmd, int n) {
    std::lock_guard<std::mutex> l(m);
    // Sets the position outright instead of adding to it. With n above the number raised so far,
    // next() waits for event n + 1.
    taken_[cmd] = n;
  }
  std::vector<Event> snapshot() {
    std::lock_guard<std::mutex> l(m);
    return events;
  }
  int count(int cmd) {
    std::lock_guard<std::mutex> l(m);
    int n = 0;
    for (auto& e : events) n += e.cmd == cmd;
    return n;
  }
};

// A message of either generation: header words then body.
inline std::vector<uint8_t> message(int version, uint32_t msgId, uint32_t handle, uint32_t status,
                                    const std::vector<uint8_t>& body, uint32_t payloadOffset = 0,
                                    int64_t bodyLenOverride = -1) {
  // Version 2 has one more 32-bit word, the payload offset at byte 20, so its body starts at 24;
  // any other version number gets the 20-byte header.
  const size_t h = version == 2 ? 24 : 20;
  std::vector<uint8_t> m(h + body.size());
  qx::putLE32(m.data(), 0x0ABCDEF0);
  qx::putLE32(m.data() + 4, msgId);
  // An override of zero or more writes a length that disagrees with the real body, for testing how
  // a receiver treats it.
  qx::putLE32(m.data() + 8, bodyLenOverride >= 0 ? uint32_t(bodyLenOverride) : uint32_t(body.size()));
  qx::putLE32(m.data() + 12, handle);
  qx::putLE32(m.data() + 16, status);
  if (version == 2) qx::putLE32(m.data() + 20, payloadOffset);
  // An empty vector may return a null data(), which must not be passed to memcpy.
  if (!body.empty()) std::memcpy(m.data() + h, body.data(), body.size());
  return m;
}

inline std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
