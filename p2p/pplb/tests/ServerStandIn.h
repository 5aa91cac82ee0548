// A master, group and relay server in one UDP socket on 127.0.0.1, for the
// connect tests: it answers each query the way the protocol gives it and
// records what it received.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Wire.h"

namespace pplb::testing {

class ServerStandIn {
 public:
  enum class Uid { Known, Unknown, Refused };
  struct Options {
    Uid uid = Uid::Known;
    bool punch = true;  // answer punch requests with the device's address
    bool relay = true;  // accept relay requests
    PeerAddr device;
  };

  explicit ServerStandIn(Options o) : options_(o) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    self_ = fromSockaddr(a);
    thread_ = std::thread([this] { run(); });
  }
  ~ServerStandIn() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }

  PeerAddr address() const { return self_; }
  int received(uint16_t command) {
    std::lock_guard lock(mutex_);
    return counts_[command];
  }

 private:
  void send(uint16_t command, const std::vector<uint8_t>& payload, const PeerAddr& to, uint16_t word6 = 0) {
    std::vector<uint8_t> m(kHeaderSize + payload.size()), out(m.size());
    PplbHeader h = makeHeader(command, 0x12, uint16_t(payload.size()));
    h.word6 = word6;
    writeHeader(m.data(), h);
    std::copy(payload.begin(), payload.end(), m.begin() + kHeaderSize);
    scrambleForSend(m.data(), m.size(), out.data());
    sockaddr_in d = toSockaddr(to);
    sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&d), sizeof d);
  }

  void handle(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from) {
    {
      std::lock_guard lock(mutex_);
      ++counts_[h.command];
    }
    std::vector<uint8_t> uid(p, p + std::min(n, kUidLength));
    uid.resize(kUidLength);
    switch (h.command) {
      case kGroupQuery: {
        if (options_.uid != Uid::Known) {
          send(options_.uid == Uid::Unknown ? kUidUnknown : kUidRefused, uid, from);
          return;
        }
        std::vector<uint8_t> a(92 + 16);
        std::copy(uid.begin(), uid.end(), a.begin());
        putU16(a.data() + 68, 1);
        putU16(a.data() + 70, 2);
        putU16(a.data() + 72, 3);
        putU16(a.data() + 74, 1);
        writeAddress(a.data() + 76, from);
        writeAddress(a.data() + 92, self_);
        send(kGroupAnswer, a, from);
        return;
      }
      case kNatProbe: {
        std::vector<uint8_t> a(16);
        writeAddress(a.data(), from);
        send(kNatProbeAnswer, a, from);
        return;
      }
      case kAddressQuery: {
        std::vector<uint8_t> a(44);
        std::copy(uid.begin(), uid.end(), a.begin());
        a[36] = 1;
        putU32(a.data() + 40, 0x51);
        send(kAddressAnswer, a, from);
        return;
      }
      case kPunchRequest: {
        if (!options_.punch) return;
        std::vector<uint8_t> a(36);
        std::copy(uid.begin(), uid.end(), a.begin());
        writeAddress(a.data() + 20, options_.device);
        send(kPeerAddress, a, from);
        return;
      }
      case kRelayRequest: {
        if (!options_.relay) return;
        std::vector<uint8_t> a(24);
        std::copy(uid.begin(), uid.end(), a.begin());
        send(kRelayAnswer, a, from);
        std::vector<uint8_t> r(56);
        std::copy(uid.begin(), uid.end(), r.begin());
        putU32(r.data() + 20, 0x777);
        writeAddress(r.data() + 40, makeAddr("127.0.0.1", 9));
        send(kRelayReady, r, from);
        return;
      }
      default:
        return;
    }
  }

  void run() {
    uint8_t buf[2048];
    while (!stop_) {
      pollfd f{fd_, POLLIN, 0};
      if (poll(&f, 1, 20) <= 0) continue;
      sockaddr_in src{};
      socklen_t len = sizeof src;
      ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &len);
      if (n < ssize_t(kHeaderSize)) continue;
      descrambleDatagram(buf, size_t(n));
      PplbHeader h = readHeader(buf);
      handle(h, buf + kHeaderSize, size_t(n) - kHeaderSize, fromSockaddr(src));
    }
  }

  Options options_;
  int fd_ = -1;
  PeerAddr self_;
  std::mutex mutex_;
  std::map<uint16_t, int> counts_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace pplb::testing
