// A scripted device object for the facade and device-object tests: it
// answers the login with a chosen event after a chosen delay on its own
// thread, like the real device's scheduler thread, and records every call.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/QalvexComponentFactory.h"
#include "device/QalvexDeviceOps.h"

// The defaults describe a device that opens, then reports a successful login with 16 channels
// after 5 ms. The open result and the login event are independent: a failing openResult still lets
// the event arrive.
struct FakeDeviceScript {
  int32_t openResult = 0;
  // When false the thread ends without an event, which is how a login that never answers is
  // played.
  bool answerLogin = true;
  int32_t loginResult = 0;
  // Size of the event's data. Below 48 the channel count is not written, and 0 sends a null data
  // pointer.
  uint64_t loginLength = QX_LOGIN_RESULT_SIZE;
  int32_t channelCount = 16;
  int loginDelayMs = 5;
  int32_t configResult = 0;
  int32_t downloadResult = 0;
  int32_t streamOpenResult = 0;
  // What frame reads return; media tests use -1 ("nothing yet") so media threads idle.
  int32_t readResult = 0;
};

// What the fakes saw; shared so a test can look after the device is gone.
struct FakeDeviceLog {
  // Guards calls, configWrites and ptz. It is not recursive, so code that holds it must not call
  // add, count, snapshot or clear.
  std::mutex m;
  std::vector<std::string> calls;
  std::vector<CONFIG_PARAM> configWrites;
  std::vector<PTZ_CONTROL_PARAM> ptz;
  DEVICE_OPEN_PARAM openParam{};
  // Devices constructed and not yet destroyed; 0 at the end shows that none leaked.
  std::atomic<int> alive{0};
  // Set when a device is destroyed with its login thread still unjoined, meaning deviceClose was
  // not called after the open.
  std::atomic<bool> freedWhileThreadRan{false};

  void add(const std::string& c) {
    std::lock_guard<std::mutex> lock(m);
    calls.push_back(c);
  }
  int count(const std::string& c) {
    std::lock_guard<std::mutex> lock(m);
    int n = 0;
    for (auto& x : calls) n += x == c;
    return n;
  }
  // Returns a copy, so the caller can compare it while other threads keep adding.
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(m);
    return calls;
  }
  // Empties the three lists but leaves openParam, alive and freedWhileThreadRan as they were.
  void clear() {
    std::lock_guard<std::mutex> lock(m);
    calls.clear();
    configWrites.clear();
    ptz.clear();
  }
};

// Most calls go through op, which logs the name and returns the scripted result. The log is
// borrowed and must outlive the device, since the destructor still uses it.
class FakeDevice : public QalvexDeviceOps {
 public:
  FakeDevice(FakeDeviceScript script, FakeDeviceLog* log) : script_(script), log_(log) { ++log_->alive; }
  ~FakeDevice() override {
    // Destroying a joinable std::thread terminates the process, so the omission is noted for the
    // test and the thread is joined here.
    if (worker_.joinable()) {
      log_->freedWhileThreadRan = true;
      worker_.join();
    }
    --log_->alive;
  }

  int32_t deviceOpen(DEVICE_OPEN_PARAM* param) override {
    log_->add("deviceOpen");
    log_->openParam = *param;
    // The thread works on its own copy because the caller's record may be gone by the time the
    // login delay has passed.
    DEVICE_OPEN_PARAM p = *param;
    // The login runs on the device's thread, which exists even when the open then fails.
    worker_ = std::thread([this, p] {
      std::this_thread::sleep_for(std::chrono::milliseconds(script_.loginDelayMs));
      // Tested after the sleep, so a close during the delay suppresses the event, though the close
      // still waits for the sleep to end.
      if (!script_.answerLogin || stop_) return;
      std::vector<uint8_t> data(static_cast<size_t>(script_.loginLength), 0);
      // The channel count occupies bytes 44 to 47, lowest byte first, so 48 bytes are the least
      // that can hold it. A count of 16 is stored as 16, 0, 0, 0.
      if (data.size() >= 48) {
        uint32_t v = static_cast<uint32_t>(script_.channelCount);
        for (int i = 0; i < 4; ++i) data[44 + i] = uint8_t(v >> (8 * i));
      }
      // The data belongs to this thread's local vector, so the receiver may use the pointer only
      // during the callback.
      DEVICE_STATUS_DESC ev{QX_CMD_LOGIN, script_.loginResult, -1, data.empty() ? nullptr : data.data(),
                            script_.loginLength};
      p.statusCallback(p.statusContext, ev);
    });
    return script_.openResult;
  }
  // The flag goes up before the join so that a sleeping thread leaves without reporting. A
  // callback already running finishes before this returns, so the close must not be called from
  // inside that callback. The joinable test makes a repeated close, or one without an open,
  // harmless.
  void deviceClose() override {
    log_->add("deviceClose");
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }

  void configClose() override { log_->add("configClose"); }
  int32_t configRead(CONFIG_PARAM*) override {
    log_->add("configRead");
    return script_.configResult;
  }
  int32_t configWrite(CONFIG_PARAM* p) override {
    log_->add("configWrite");
    // Taken after add has released the same mutex; locking first would deadlock.
    std::lock_guard<std::mutex> lock(log_->m);
    log_->configWrites.push_back(*p);
    return script_.configResult;
  }
  void rfsClose() override { log_->add("rfsClose"); }
  int32_t rfsSearch(const uint8_t*) override {
    log_->add("rfsSearch");
    return 0;
  }
  void ptzClose() override { log_->add("ptzClose"); }
  // Recorded only in the ptz list, not by name in calls, so count finds nothing for it.
  int32_t ptzControl(const PTZ_CONTROL_PARAM* p) override {
    std::lock_guard<std::mutex> lock(log_->m);
    log_->ptz.push_back(*p);
    return 0;
  }
  int32_t downloadFileByName(DOWNLOAD_REQUEST*) override {
    log_->add("downloadFileByName");
    return script_.downloadResult;
  }
  void stopDownloadFileByName() override { log_->add("stopDownloadFileByName"); }

  int32_t liveStreamOpen(STREAM_REQUEST*) override { return op("liveStreamOpen", script_.streamOpenResult); }
  int32_t liveStreamClose(uint32_t) override { return op("liveStreamClose"); }
  int32_t liveStreamRead(MEDIA_FRAME*, uint32_t) override { return op("liveStreamRead", script_.readResult); }
  int32_t liveStreamFlush(uint32_t) override { return op("liveStreamFlush"); }
  int32_t liveStreamStart(uint32_t) override { return op("liveStreamStart"); }
  int32_t liveStreamStop(uint32_t) override { return op("liveStreamStop"); }
  int32_t localRecordOpen(STREAM_REQUEST*) override { return op("localRecordOpen", script_.streamOpenResult); }
  int32_t localRecordClose(uint32_t) override { return op("localRecordClose"); }
  int32_t localRecordRead(MEDIA_FRAME*, uint32_t) override { return op("localRecordRead", script_.readResult); }
  int32_t localRecordFlush(uint32_t) override { return op("localRecordFlush"); }
  int32_t localRecordStart(uint32_t) override { return op("localRecordStart"); }
  int32_t localRecordStop(uint32_t) override { return op("localRecordStop"); }
  int32_t playbackStreamOpen(const PLAYBACK_REQUEST*, const char*) override {
    return op("playbackStreamOpen", script_.streamOpenResult);
  }
  int32_t playbackStreamClose(uint32_t) override { return op("playbackStreamClose"); }
  int32_t playbackStreamRead(MEDIA_FRAME*, uint32_t) override { return op("playbackStreamRead", script_.readResult); }
  int32_t playbackStreamFlush(uint32_t) override { return op("playbackStreamFlush"); }
  int32_t playbackStreamStart(uint32_t) override { return op("playbackStreamStart"); }
  int32_t playbackStreamStop(uint32_t) override { return op("playbackStreamStop"); }
  int32_t downloadStreamRead(MEDIA_FRAME*) override { return op("downloadStreamRead", script_.readResult); }
  int32_t downloadStreamStop() override { return op("downloadStreamStop"); }

 private:
  int32_t op(const char* name, int32_t result = 0) {
    log_->add(name);
    return result;
  }

  FakeDeviceScript script_;
  FakeDeviceLog* log_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
};

// Installs the fake as the factory's device for the lifetime of a test.
class FakeDeviceFactory {
 public:
  explicit FakeDeviceFactory(FakeDeviceScript script = {}) : script_(script) { install(); }
  // The installed creator points at this object's log, so it has to be removed before the log is
  // destroyed.
  ~FakeDeviceFactory() { QalvexComponentFactory::resetCreators(); }
  // Affects devices created from now on; those that already exist keep the script they were built
  // with.
  void setScript(FakeDeviceScript s) {
    script_ = s;
    install();
  }
  FakeDeviceLog log;

 private:
  void install() {
    QalvexComponentFactory::Creators c;
    FakeDeviceScript s = script_;
    FakeDeviceLog* l = &log;
    // The script is captured by value and the log by pointer, so the creator sees later script
    // changes only through another install.
    c.device = [s, l](void*) -> Device* { return new FakeDevice(s, l); };
    QalvexComponentFactory::setCreators(c);
  }
  FakeDeviceScript script_;
};
