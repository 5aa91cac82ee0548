// A UDP relay on 127.0.0.1 between a client side and a device side that
// drops, duplicates and reorders datagrams with a seeded generator, so lossy
// paths are repeatable.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>

#include "Wire.h"

namespace pplb::testing {

class LossyRelay {
 public:
  struct Options {
    double drop = 0;       // probability per datagram
    double duplicate = 0;  // probability of sending a datagram twice
    double reorder = 0;    // probability of holding one back behind the next
    uint32_t seed = 1;
  };

  // `device` is where client-side datagrams go.
  LossyRelay(const PeerAddr& device, Options options);
  ~LossyRelay();

  PeerAddr clientSide() const;  // the client sends here
  PeerAddr deviceSide() const;  // the device sees datagrams from here
  uint64_t forwarded() const { return forwarded_; }

 private:
  void run();
  void pass(int fromFd, int toFd, const PeerAddr& to, const uint8_t* data, size_t size, int dir);

  PeerAddr device_;
  Options options_;
  int clientFd_ = -1, deviceFd_ = -1, wakeFd_ = -1;
  PeerAddr client_;  // learnt from the first datagram
  std::mt19937 rng_;
  std::uniform_real_distribution<double> dist_{0.0, 1.0};
  struct Held {
    bool valid = false;
    uint8_t data[1500];
    size_t size = 0;
  } held_[2];
  std::atomic<uint64_t> forwarded_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace pplb::testing
