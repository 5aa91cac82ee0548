/*
 * Answers LAN search probes on a loopback UDP socket from a thread of its own. start() binds the
 * socket, learns its port and launches loop(), which sleeps in poll until a probe or the wake
 * descriptor is ready; stop() clears the running flag, wakes and joins the thread, and only then
 * closes both descriptors. A valid probe gets one datagram per device, sent to the fixed reply
 * port and not to the sender's. The device list is shared with callers under the mutex.
 */
#include "simulator/LanSearchResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qxsim {

namespace {
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Text longer than the field is cut, and text that fills it has no terminating zero; shorter text
// ends in the zeros already there.
void putText(uint8_t* p, size_t field, const std::string& s) { std::memcpy(p, s.data(), std::min(field, s.size())); }
}  // namespace

std::vector<uint8_t> lanSearchReply(const SimLanDevice& d) {
  std::vector<uint8_t> r(388, 0);
  r[51] = uint8_t(d.deviceType);
  r[52] = uint8_t(d.channelCount);
  std::memcpy(&r[80], d.mac, 6);
  put32(&r[104], d.marker);
  putText(&r[108], 20, d.ip);
  put32(&r[128], uint32_t(d.port));
  putText(&r[132], 96, d.name);
  putText(&r[228], 160, d.uid);
  return r;
}

LanSearchResponder::LanSearchResponder() = default;
LanSearchResponder::~LanSearchResponder() { stop(); }

int LanSearchResponder::start(uint16_t replyPort) {
  if (running_) return -1;
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname writes it
  // back into a.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd_);
    fd_ = -1;
    return -1;
  }
  port_ = ntohs(a.sin_port);
  replyPort_ = replyPort;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    ::close(fd_);
    fd_ = -1;
    return -1;
  }
  running_ = true;
  thread_ = std::thread([this] { loop(); });
  return 0;
}

void LanSearchResponder::stop() {
  // The exchange lets one caller through, so a repeated stop, or one without a start, does
  // nothing.
  if (!running_.exchange(false)) return;
  const uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) {
    // Cannot fail on a fresh eventfd; the loop would then stay in poll.
  }
  thread_.join();
  ::close(fd_);
  fd_ = -1;
  ::close(wakeFd_);
  wakeFd_ = -1;
}

void LanSearchResponder::setDevices(std::vector<SimLanDevice> devices) {
  std::lock_guard<std::mutex> l(mutex_);
  devices_ = std::move(devices);
}

void LanSearchResponder::loop() {
  while (running_) {
    // Sleeps until a probe arrives or stop() writes the wake descriptor.
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) <= 0 || !(p[0].revents & POLLIN)) continue;
    uint8_t probe[64];
    ssize_t n = ::recv(fd_, probe, sizeof probe, 0);
    // The buffer is larger than a probe so that a longer datagram shows its size and is dropped.
    if (n != 4 || probe[0] != 0xAA || probe[1] != 0xAA || probe[2] != 0 || probe[3] != 0) continue;
    probes_++;
    std::vector<SimLanDevice> devices;
    {
      // Working on a copy keeps setDevices from waiting on the sends.
      std::lock_guard<std::mutex> l(mutex_);
      devices = devices_;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(replyPort_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const SimLanDevice& d : devices) {
      std::vector<uint8_t> r = lanSearchReply(d);
      ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }
}

}  // namespace qxsim
