// The device side of library A for tests and tools: listens under a device
// ID, bridges each session's channel 0 to a TCP device (the simulator) on
// 127.0.0.1, and listens again when the session ends. Owns its threads:
// start() makes them, stop() breaks the listen and joins them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace p2pdevice {

class P2PDeviceBridge {
 public:
  P2PDeviceBridge() = default;
  ~P2PDeviceBridge();
  P2PDeviceBridge(const P2PDeviceBridge&) = delete;
  P2PDeviceBridge& operator=(const P2PDeviceBridge&) = delete;

  // Library A must be initialised. bEnableInternet 1 logs in to the servers.
  bool start(const std::string& did, uint16_t tcpPort, uint8_t bEnableInternet);
  void stop();
  int sessionsServed();
  // Waits until n sessions have ended; false on time-out.
  bool waitForSessionsServed(int n, std::chrono::milliseconds timeout);

 private:
  void run();
  void serve(int32_t handle);
  std::string did_;
  uint16_t tcpPort_ = 0;
  uint8_t internet_ = 1;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  bool exited_ = false;  // under stateMutex_
  int served_ = 0;       // under stateMutex_
};

}  // namespace p2pdevice
