// The device side of library B for tests and tools: logs a UID in, listens,
// makes one stream per session and bridges it to a TCP device (the
// simulator) on 127.0.0.1; LAN searches are answered by the library. Owns its
// threads: start() makes the listen thread, each session gets one more, and
// stop() ends the listen and joins them all. Library B and its streams must
// be initialised.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pplbdevice {

class PplbDeviceBridge {
 public:
  PplbDeviceBridge() = default;
  ~PplbDeviceBridge();
  PplbDeviceBridge(const PplbDeviceBridge&) = delete;
  PplbDeviceBridge& operator=(const PplbDeviceBridge&) = delete;

  // The login's result (0, or library B's negative code); on 0 the listen
  // thread runs.
  int start(const std::string& uid, uint16_t tcpPort);
  void stop();
  int sessionsServed() const { return served_; }

 private:
  void run();
  void serve(int32_t sid);
  uint16_t tcpPort_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
  std::mutex sessionsMutex_;
  std::vector<std::thread> sessions_;  // under sessionsMutex_
};

}  // namespace pplbdevice
