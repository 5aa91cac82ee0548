// Test doubles of the media pipeline: a scripted stream, a factory that hands
// it out, a clock that only moves when told, listeners that keep what they
// receive, and a log capture.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SurveillanceSDK.h"
#include "device/MediaStream.h"
#include "device/SurveillanceComponentFactory.h"
#include "log/QxLog.h"
#include "media/MediaClock.h"
#include "media/MediaFrame.h"

namespace mediatest {

// Lets media code run with no device behind it and with time under the test's control. A test
// pushes ScriptedFrame values into a FakeMediaStream and puts that stream in FakeFactory::next;
// the code under test receives it from a create call and pulls frames through readFrame. A frame
// can move the FakeClock as it is read, so scripted time follows the data. Output lands in a
// FrameSink through its static callback, and log lines land in a LogCapture. Mutexes guard the
// containers, since the test and a reading thread use them at once.
struct ScriptedFrame {
  uint64_t type = MEDIA_FRAME_VIDEO;
  std::vector<uint8_t> data;
  uint64_t timestampUs = 0;
  int64_t advanceClockMs = 0;  // moved on the fake clock before the frame is read
  int32_t result = 0;           // readFrame's answer (-108 for an end frame)
  uint32_t width = 0, height = 0, version = 0;
  uint8_t frameRate = 0, hasAAC = 0;
  uint32_t aacIndex = 0, aacProfile = 0;
};

class FakeClock final : public MediaClock {
 public:
  int64_t nowMs() override { return now_.load(); }
  // Returns at once. Every request is recorded, zero and negative ones too, but only a positive
  // one moves time: sleepMs(40) at 1,000,000 makes nowMs answer 1,000,040.
  void sleepMs(int64_t ms) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sleeps_.push_back(ms);
    }
    if (ms > 0) now_ += ms;
  }
  void advance(int64_t ms) { now_ += ms; }
  std::vector<int64_t> sleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }

 private:
  // Atomic because it is read and moved without mutex_, which guards sleeps_ alone.
  std::atomic<int64_t> now_{1'000'000};
  std::mutex mutex_;
  std::vector<int64_t> sleeps_;
};

// Frames come from a queue the test fills; an empty queue answers -1 after a
// short wait, like a live stream with nothing buffered.
class FakeMediaStream final : public MediaStreamAdapter {
 public:
  // The clock is borrowed and must outlive the stream. With null, advanceClockMs has no effect.
  explicit FakeMediaStream(FakeClock* clock = nullptr) : clock_(clock) {}

  int32_t open(void*) override {
    ++opens;
    return openResult;
  }
  int32_t close() override {
    ++closes;
    return 0;
  }
  int32_t start() override {
    ++starts;
    return startResult;
  }
  // Frames still queued survive a stop, so a read after a restart gets them.
  int32_t stop() override {
    ++stops;
    cv_.notify_all();
    return 0;
  }
  int32_t flush() override {
    ++flushes;
    return 0;
  }
  int32_t seek() override {
    ++seeks;
    return seekResult;
  }

  int32_t readFrame(MEDIA_FRAME* frame) override {
    // Counts every call, including those that find nothing; reads below counts only frames handed
    // over.
    ++attempts;
    ScriptedFrame next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !queue_.empty(); })) {
        // Set under the lock with the queue seen empty, so it cannot overwrite the reset that a
        // push makes.
        drained_ = true;
        drainedCv_.notify_all();
        return -1;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    if (clock_ != nullptr && next.advanceClockMs != 0) clock_->advance(next.advanceClockMs);
    // The caller's buffer is replaced when too small, so it must come from malloc or be null, and
    // its old contents are lost. A 480-byte frame on a 100-byte buffer allocates 480; a 20-byte
    // frame after it reuses them.
    if (next.data.size() > *frame->capacity) {
      std::free(*frame->data);
      *frame->data = static_cast<uint8_t*>(std::malloc(next.data.size()));
      *frame->capacity = next.data.size();
    }
    // An empty frame has no source pointer to copy from. The buffer then keeps its old bytes, and
    // length 0 tells the reader to ignore them.
    if (!next.data.empty()) std::memcpy(*frame->data, next.data.data(), next.data.size());
    frame->version = next.version;
    frame->type = next.type;
    frame->length = next.data.size();
    frame->timestamp = next.timestampUs;
    frame->frameRate = next.frameRate;
    frame->width = next.width;
    frame->height = next.height;
    frame->hasAAC = next.hasAAC;
    frame->aacSampleRateIndex = next.aacIndex;
    frame->aacProfile = next.aacProfile;
    ++reads;
    // The frame is filled in even when the result is an error, so an end frame still delivers its
    // type.
    return next.result;
  }

  void push(ScriptedFrame f) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(f));
      // Reset together with the enqueue, so waitDrained cannot succeed on an empty read from
      // before this push.
      drained_ = false;
    }
    cv_.notify_all();
  }
  // True once every queued frame was read and a further read found nothing.
  bool waitDrained(int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    // If one thread reads, and handles each frame before reading again, success also means that
    // the last frame was handled. False means the time ran out.
    return drainedCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return drained_ && queue_.empty(); });
  }

  // Plain integers, unlike the counters: set them while no other thread can be in open, start or
  // seek.
  int32_t openResult = 0, startResult = 0, seekResult = 0;
  std::atomic<int> attempts{0};
  std::atomic<int> opens{0}, closes{0}, starts{0}, stops{0}, flushes{0}, seeks{0}, reads{0};

 private:
  FakeClock* clock_;
  std::mutex mutex_;
  std::condition_variable cv_, drainedCv_;
  std::deque<ScriptedFrame> queue_;
  bool drained_ = false;
};

// Hands out the stream set in next (the session takes ownership) and records
// which operation was asked.
class FakeFactory final : public SurveillanceComponentFactory {
 public:
  // Products other than streams are null, and the error argument is left unwritten.
  DeviceSearch* createDeviceSearch(void*, int32_t*) override { return nullptr; }
  Device* createDevice(void*, int32_t*) override { return nullptr; }
  PTZ* createPTZ(void*, int32_t*) override { return nullptr; }
  MediaStream* createLiveStream(void*, int32_t* e) override { return give("live", e); }
  MediaStream* createRecordStream(void*, int32_t* e) override { return give("record", e); }
  MediaStream* createDownloadStream(void*, int32_t* e) override { return give("download", e); }
  MediaStream* createRemotePlaybackStream(void*, int32_t* e) override { return give("playback", e); }
  Config* createConfig(void*, int32_t*) override { return nullptr; }
  Download* createDownload(void*, int32_t*) override { return nullptr; }
  RFS* createRFS(void*, int32_t*) override { return nullptr; }

  FakeMediaStream* next = nullptr;
  int32_t error = 0;
  std::string asked;

 private:
  // Each stream is handed out once, since next is cleared here. With next null and error -5, the
  // caller gets null and -5.
  MediaStream* give(const char* what, int32_t* e) {
    asked = what;
    if (e) *e = next ? 0 : error;
    FakeMediaStream* s = next;
    next = nullptr;
    return s;
  }
};

struct ReceivedFrame {
  MEDIA_FRAME_DESC desc;
  std::vector<uint8_t> bytes;
};

// A C callback's context: keeps a copy of every frame it receives.
struct FrameSink {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<ReceivedFrame> frames;

  static void callback(MEDIA_FRAME_DESC* frame, void* context) {
    auto* self = static_cast<FrameSink*>(context);
    // Copies the descriptor only; its data pointer still refers to the sender's buffer, so tests
    // compare bytes instead.
    ReceivedFrame r{*frame, {}};
    if (frame->data != nullptr) r.bytes.assign(frame->data, frame->data + frame->length);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->frames.push_back(std::move(r));
    }
    self->cv.notify_all();
  }
  // The count covers everything since the sink was made, not since this call: after two frames,
  // waiting for one more means waitFor(3).
  bool waitFor(size_t count, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return frames.size() >= count; });
  }
  std::vector<ReceivedFrame> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames;
  }
  std::vector<uint32_t> types() {
    std::vector<uint32_t> t;
    for (const auto& f : snapshot()) t.push_back(f.desc.type);
    return t;
  }
};

class LogCapture {
 public:
  LogCapture() {
    qx::setLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  // The installed lambda holds this, so the sink is replaced before the members are destroyed.
  ~LogCapture() { qx::setLogSink({}); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  bool contains(const std::string& text) {
    for (const auto& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Names are right-aligned and padded, not cut, by the field widths: "MediaSession" has 12
// characters and gets 8 leading spaces. The text is appended outside the buffer, so its length is
// not limited by it.
inline std::string logLine(const char* module, const char* func, const char* text) {
  char head[96];
  std::snprintf(head, sizeof head, "<%20s>\t[%30s]\t", module, func);
  return std::string(head) + text;
}

}  // namespace mediatest
