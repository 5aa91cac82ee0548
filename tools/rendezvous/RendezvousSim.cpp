#include "RendezvousSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rendezvous {
namespace {

void sendMsg(int skt, const sockaddr_in& to, uint8_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> d = {0xF1, type, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
  d.insert(d.end(), payload.begin(), payload.end());
  sendto(skt, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// 16-byte address record: port and address little-endian.
std::vector<uint8_t> addrRecord(const sockaddr_in& a) {
  std::vector<uint8_t> r(16, 0);
  const uint16_t port = ntohs(a.sin_port);
  const uint32_t ip = ntohl(a.sin_addr.s_addr);
  r[2] = uint8_t(port);
  r[3] = uint8_t(port >> 8);
  for (int i = 0; i < 4; ++i) r[4 + i] = uint8_t(ip >> (8 * i));
  return r;
}

std::string didText(const uint8_t* p) {
  char prefix[8] = {}, check[8] = {};
  memcpy(prefix, p, 7);
  memcpy(check, p + 12, 7);
  const uint32_t serial = (uint32_t(p[8]) << 24) | (uint32_t(p[9]) << 16) | (uint32_t(p[10]) << 8) | p[11];
  char t[40];
  snprintf(t, sizeof t, "%s-%06u-%s", prefix, serial, check);
  return t;
}

}  // namespace

RendezvousSim::~RendezvousSim() { stop(); }

bool RendezvousSim::start(int servers, const uint16_t* ports) {
  if (thread_.joinable() || servers < 1 || servers > 3) return false;
  n_ = servers;
  for (int i = 0; i < n_; ++i) {
    skt_[i] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(ports ? ports[i] : 0);
    socklen_t len = sizeof a;
    if (skt_[i] < 0 || bind(skt_[i], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(skt_[i], reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      stop();
      return false;
    }
    port_[i] = ntohs(a.sin_port);
  }
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    stop();
    return false;
  }
  thread_ = std::thread(&RendezvousSim::run, this);
  return true;
}

void RendezvousSim::stop() {
  if (thread_.joinable()) {
    const char c = 0;
    if (write(wake_[1], &c, 1) < 0) {
    }
    thread_.join();
  }
  for (int& fd : skt_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

std::string RendezvousSim::serverList() const {
  std::string s;
  for (int i = 0; i < n_; ++i) s += "127.0.0.1:" + std::to_string(port_[i]) + ",";
  return s;
}

void RendezvousSim::setOptions(const Options& o) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_ = o;
}

int RendezvousSim::hellos() {
  std::lock_guard<std::mutex> lock(mutex_);
  return hellos_;
}

int RendezvousSim::p2pRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return p2pRequests_;
}

int RendezvousSim::logins() {
  std::lock_guard<std::mutex> lock(mutex_);
  return logins_;
}

bool RendezvousSim::deviceKnown(const std::string& did) {
  std::lock_guard<std::mutex> lock(mutex_);
  return devices_.count(did) != 0;
}

void RendezvousSim::run() {
  std::vector<uint8_t> buf(2048);
  for (;;) {
    pollfd p[4];
    for (int i = 0; i < n_; ++i) p[i] = {skt_[i], POLLIN, 0};
    p[n_] = {wake_[0], POLLIN, 0};
    if (poll(p, nfds_t(n_ + 1), -1) < 0 && errno != EINTR) return;
    if (p[n_].revents) return;
    for (int i = 0; i < n_; ++i) {
      if (!(p[i].revents & POLLIN)) continue;
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(skt_[i], buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;
        handle(i, buf.data(), size_t(n), from);
      }
    }
  }
}

void RendezvousSim::handle(int server, const uint8_t* d, size_t n, const sockaddr_in& from) {
  if (n < 4 || d[0] != 0xF1 || size_t((d[2] << 8) | d[3]) != n - 4) return;
  const uint8_t type = d[1];
  const uint8_t* p = d + 4;
  const size_t len = n - 4;
  const int skt = skt_[server];
  std::unique_lock<std::mutex> lock(mutex_);
  const Options o = options_;
  switch (type) {
    case 0x00: {  // hello
      ++hellos_;
      if (!o.answerHello) return;
      sockaddr_in seen = from;
      if (o.mappedPort[server]) seen.sin_port = htons(o.mappedPort[server]);
      lock.unlock();
      sendMsg(skt, from, 0x01, addrRecord(seen));
      break;
    }
    case 0x10: {  // device login
      if (len != 40) return;
      ++logins_;
      if (o.loginAnswer == 0) devices_[didText(p)] = from;
      lock.unlock();
      sendMsg(skt, from, 0x11, {uint8_t(o.loginAnswer), 0, 0, 0});
      break;
    }
    case 0x20: {  // P2P request
      if (len != 36) return;
      ++p2pRequests_;
      if (!o.answerP2P) return;
      const auto it = devices_.find(didText(p));
      const bool known = it != devices_.end();
      const sockaddr_in device = known ? it->second : sockaddr_in{};
      lock.unlock();
      const int8_t answer = known ? o.p2pAnswer : int8_t(-2);
      sendMsg(skt, from, 0x21, {uint8_t(answer), 0, 0, 0});
      // One server orders the punching, as the others would repeat it.
      if (known && answer == 0 && o.punch && server == 0) {
        sendMsg(skt, from, 0x40, addrRecord(device));
        sendMsg(skt, device, 0x40, addrRecord(from));
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace rendezvous
