// A UDP relay between two endpoints on 127.0.0.1 that loses, duplicates and
// reorders datagrams with a seeded, repeatable pattern. Endpoint A talks to
// portA, endpoint B to portB; what A sends reaches B from portB and the
// other way round. One thread, owned by the relay: start() makes it, stop()
// (or the destructor) joins it.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace udprelay {

struct Options {
  double drop = 0;       // share of datagrams lost, 0-1
  double duplicate = 0;  // share sent twice
  double reorder = 0;    // share held back and sent after the next one
  uint32_t seed = 1;
};

struct Stats {
  uint64_t received = 0, forwarded = 0, dropped = 0, duplicated = 0, reordered = 0;
};

class LossyRelay {
 public:
  explicit LossyRelay(const Options& options = {});
  ~LossyRelay();
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  // Binds 127.0.0.1:portA and :portB (0: any) and starts forwarding. False on failure.
  bool start(uint16_t portA = 0, uint16_t portB = 0);
  void stop();
  uint16_t portA() const { return portA_; }
  uint16_t portB() const { return portB_; }
  // The two endpoints (loopback only); datagrams before this are dropped.
  // An endpoint left unset is learnt from its first datagram.
  void setEndpoints(const sockaddr_in& a, const sockaddr_in& b);
  void setOptions(const Options& options);
  Stats stats();

 private:
  void run();
  bool decide(double share);
  int skt_[2] = {-1, -1};
  int wake_[2] = {-1, -1};
  uint16_t portA_ = 0, portB_ = 0;
  std::mutex mutex_;  // options, endpoints, stats, generator
  Options options_;
  sockaddr_in peer_[2] = {};
  bool peerSet_[2] = {false, false};
  Stats stats_;
  uint64_t rng_;
  std::thread thread_;
};

}  // namespace udprelay
