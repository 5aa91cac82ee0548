/*
 * Forwards UDP datagrams between two loopback sockets on one worker thread, losing, doubling and
 * swapping some of them by draws from a single seeded generator. The constructor opens both
 * sockets and an eventfd before it starts the thread, which takes what arrives on one socket and
 * sends it out of the other. The client's address comes from its own traffic, so device datagrams
 * are discarded until the client has sent something. The destructor sets the stop flag, wakes the
 * thread and joins it before closing the descriptors.
 */
#include "LossyRelay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace pplb::testing {
namespace {

int bindLoopback() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one and boundAddr() reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int size = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return fd;
}

PeerAddr boundAddr(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return fromSockaddr(a);
}

}  // namespace

LossyRelay::LossyRelay(const PeerAddr& device, Options options)
    : device_(device), options_(options), rng_(options.seed) {
  clientFd_ = bindLoopback();
  deviceFd_ = bindLoopback();
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([this] { run(); });
}

LossyRelay::~LossyRelay() {
  stop_ = true;
  uint64_t one = 1;
  // Ends a poll in progress at once instead of after its 50 ms.
  ssize_t r = write(wakeFd_, &one, sizeof one);
  (void)r;
  thread_.join();
  close(clientFd_);
  close(deviceFd_);
  close(wakeFd_);
}

PeerAddr LossyRelay::clientSide() const { return boundAddr(clientFd_); }
PeerAddr LossyRelay::deviceSide() const { return boundAddr(deviceFd_); }

void LossyRelay::pass(int fromFd, int toFd, const PeerAddr& to, const uint8_t* data, size_t size, int dir) {
  (void)fromFd;
  sockaddr_in dst = toSockaddr(to);
  auto send = [&](const uint8_t* d, size_t n) {
    sendto(toFd, d, n, 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
    ++forwarded_;
  };
  if (dist_(rng_) < options_.drop) return;
  Held& h = held_[dir];
  // Each direction has one slot, and a filled slot skips this draw. If A is held and B gets past
  // the drop draw, B goes out first and A follows it.
  if (!h.valid && size <= sizeof h.data && dist_(rng_) < options_.reorder) {
    std::memcpy(h.data, data, size);
    h.size = size;
    h.valid = true;
    return;
  }
  send(data, size);
  if (dist_(rng_) < options_.duplicate) send(data, size);
  if (h.valid) {
    send(h.data, h.size);
    h.valid = false;
  }
}

void LossyRelay::run() {
  uint8_t buf[2048];
  while (!stop_) {
    pollfd fds[3] = {{clientFd_, POLLIN, 0}, {deviceFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 3, 50) <= 0) {
      // Nothing came for a while: let a held datagram go.
      for (int dir = 0; dir < 2; ++dir) {
        Held& h = held_[dir];
        if (!h.valid) continue;
        PeerAddr to = dir == 0 ? device_ : client_;
        sockaddr_in dst = toSockaddr(to);
        sendto(dir == 0 ? deviceFd_ : clientFd_, h.data, h.size, 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
        h.valid = false;
      }
      continue;
    }
    for (int side = 0; side < 2; ++side) {
      if (!(fds[side].revents & POLLIN)) continue;
      // The cap gives the other side and the stop flag a turn under constant traffic.
      for (int i = 0; i < 256; ++i) {
        sockaddr_in src{};
        socklen_t len = sizeof src;
        ssize_t n = recvfrom(fds[side].fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&src), &len);
        if (n < 0) break;
        if (side == 0) {
          client_ = fromSockaddr(src);
          pass(clientFd_, deviceFd_, device_, buf, size_t(n), 0);
        } else if (client_.port != 0 && fromSockaddr(src) == device_) {
          pass(deviceFd_, clientFd_, client_, buf, size_t(n), 1);
        }
      }
    }
  }
}

}  // namespace pplb::testing
