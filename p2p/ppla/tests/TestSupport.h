// Small helpers of the library A tests: a raw loopback peer socket, a clock
// guard and the thread count.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "PPLA.h"
#include "PPLA_Clock.h"
#include "PPLA_Socket.h"
#include "ThreadCount.h"

namespace ppla_test {

// A UDP socket on 127.0.0.1 that the test drives by hand.
class RawPeer {
 public:
  RawPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = ppla::makeAddr(INADDR_LOOPBACK, 0);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof addr_;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr_), &len);
  }
  ~RawPeer() { close(fd_); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  const sockaddr_in& addr() const { return addr_; }
  void sendTo(uint16_t port, const std::vector<uint8_t>& d) const {
    sockaddr_in to = ppla::makeAddr(INADDR_LOOPBACK, port);
    sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The next datagram, waiting at most ms of real time for one already on its way.
  bool recv(std::vector<uint8_t>* out, int ms = 2000) const {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    out->resize(2048);
    const ssize_t n = ::recv(fd_, out->data(), out->size(), 0);
    if (n < 0) return false;
    out->resize(size_t(n));
    return true;
  }
  // The next datagram of a type, skipping others.
  bool recvType(uint8_t type, std::vector<uint8_t>* out, int ms = 2000) const {
    while (recv(out, ms)) {
      if (out->size() >= 4 && (*out)[1] == type) return true;
    }
    return false;
  }
  void drain() const {
    std::vector<uint8_t> d;
    while (recv(&d, 0)) {
    }
  }

 private:
  int fd_ = -1;
  sockaddr_in addr_{};
};

inline std::vector<uint8_t> datagram(uint8_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> d = {0xF1, type, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

// Installs a clock for the test's lifetime.
class ClockGuard {
 public:
  explicit ClockGuard(ppla::Clock* c) { ppla::setClock(c); }
  ~ClockGuard() { ppla::setClock(nullptr); }
};

using p2ptest::settledThreadCount;
using p2ptest::threadCount;

inline void initLibrary() {
  const int32_t r = PPLA_Initialize("");
  (void)r;  // -2 when an earlier test of this process initialised it
}

}  // namespace ppla_test
