// LAN device search: a UDP socket that collects the replies to a probe and a
// thread that reports each valid reply to the found-device listener.
//
// Threads: open, search, stopSearch and close run on the owner's thread; the
// search thread reads the socket and calls the listener, holding no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "device/Components.h"
#include "oscl/Thread.h"

struct LanSearchSettings {
  std::string bindAddress = "0.0.0.0";
  uint16_t listenPort = 3000;  // 0: any free port (tests)
  std::string probeAddress = "255.255.255.255";
  uint16_t probePort = 2000;
};

class QalvexDeviceSearch : public DeviceSearch, public oscl::Thread {
 public:
  QalvexDeviceSearch();
  explicit QalvexDeviceSearch(LanSearchSettings settings);
  ~QalvexDeviceSearch() override;

  // Settings of the searches made from now on (the factory's products).
  static void setDefaultSettings(const LanSearchSettings& settings);
  static LanSearchSettings defaultSettings();

  // 0 / -1: binds the reply socket and starts the thread;
  // E_QX_ERR_ADDRESS_IN_USE when the reply port is taken.
  int32_t open(void* argument, OnDeviceFoundListener* listener) override;
  // 0, -1 (no probe socket), -205 (the probe could not be sent; reporting cleared).
  int32_t search() override;
  int32_t stopSearch() override;
  // Stops and joins the thread, then closes the socket; safe more than once.
  int32_t close() override;

  // The bound reply port, or 0 while closed.
  uint16_t localPort() const;

 protected:
  void run() override;
  void onStart() override { keepRunning_ = true; }
  void onStop() override;

 private:
  void handleDatagram(const uint8_t* data, size_t length, uint32_t senderAddr);
  void discardQueuedLocked();

  LanSearchSettings settings_;
  std::atomic<int> socket_{-1};
  std::atomic<int> wakeFd_{-1};  // an eventfd: stop() wakes the thread's poll with it
  // Serialises the thread's receive with search() and stopSearch().
  std::mutex receiveMutex_;
  std::atomic<bool> reporting_{false};
  std::atomic<bool> keepRunning_{false};
  OnDeviceFoundListener* listener_ = nullptr;
};
