/*
 * Forwards UDP datagrams between two loopback sockets on one thread, losing, doubling or delaying
 * some on the way. The thread polls both sockets and a wake pipe; a datagram is matched against
 * its side's known peer, given its fate by the seeded generator, and sent out through the other
 * side's socket. Options, peers, counters and generator are shared with callers under the mutex,
 * while held datagrams belong to the thread alone.
 */
#include "LossyRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace udprelay {
namespace {

// Returns a non-blocking socket, or -1 with nothing left open. For port 0 the kernel picks one,
// and getsockname reads it back into bound.
int bindLoopback(uint16_t port, uint16_t* bound) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  const int size = 4 << 20;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(s);
    return -1;
  }
  *bound = ntohs(a.sin_port);
  return s;
}

bool loopback(const sockaddr_in& a) { return (ntohl(a.sin_addr.s_addr) >> 24) == 127; }

}  // namespace

// Adding 1 keeps seed 0 from giving a zero state, which xorshift could never leave.
LossyRelay::LossyRelay(const Options& options) : options_(options), rng_(options.seed * 0x9E3779B97F4A7C15ull + 1) {}

LossyRelay::~LossyRelay() { stop(); }

bool LossyRelay::start(uint16_t portA, uint16_t portB) {
  if (thread_.joinable()) return false;
  skt_[0] = bindLoopback(portA, &portA_);
  skt_[1] = bindLoopback(portB, &portB_);
  // The pipe is made only once both sockets are bound. On failure stop() closes whichever
  // descriptors were opened, as the others are still -1.
  if (skt_[0] < 0 || skt_[1] < 0 || pipe2(wake_, O_CLOEXEC) != 0) {
    stop();
    return false;
  }
  thread_ = std::thread(&LossyRelay::run, this);
  return true;
}

// Joins before closing, so the thread never polls a closed descriptor. Calling it again, or
// without a start, does nothing.
void LossyRelay::stop() {
  if (thread_.joinable()) {
    const char c = 0;
    if (write(wake_[1], &c, 1) < 0) {
    }
    thread_.join();
  }
  for (int* fd : {&skt_[0], &skt_[1], &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void LossyRelay::setEndpoints(const sockaddr_in& a, const sockaddr_in& b) {
  std::lock_guard<std::mutex> lock(mutex_);
  peer_[0] = a;
  peer_[1] = b;
  peerSet_[0] = loopback(a);
  peerSet_[1] = loopback(b);
}

void LossyRelay::setOptions(const Options& options) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_ = options;
  // Restarts the pattern from the seed, even when only the shares change.
  rng_ = options.seed * 0x9E3779B97F4A7C15ull + 1;
}

Stats LossyRelay::stats() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

// Called with the mutex held: a repeatable generator (xorshift64*).
bool LossyRelay::decide(double share) {
  // A share of zero returns without stepping the generator, so an effect that is switched off does
  // not shift the pattern of the others.
  if (share <= 0) return false;
  rng_ ^= rng_ >> 12;
  rng_ ^= rng_ << 25;
  rng_ ^= rng_ >> 27;
  const uint64_t r = rng_ * 2685821657736338717ull;
  // The top 53 bits fit a double exactly and give a value from 0 up to but not including 1, so a
  // share of 1 always hits.
  return double(r >> 11) / double(1ull << 53) < share;
}

void LossyRelay::run() {
  struct HeldDatagram {
    bool valid = false;
    int out = -1;
    sockaddr_in to{};
    std::vector<uint8_t> data;
  } held[2];
  // Larger than any UDP payload, so no datagram is cut short.
  std::vector<uint8_t> buf(65536);
  for (;;) {
    pollfd p[3] = {{skt_[0], POLLIN, 0}, {skt_[1], POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A held datagram goes out at the latest after a short quiet spell.
    const int r = poll(p, 3, (held[0].valid || held[1].valid) ? 5 : -1);
    // After EINTR the revents fields are still zero, so the pass does nothing and polls again.
    if (r < 0 && errno != EINTR) return;
    if (p[2].revents) return;
    if (r == 0) {
      for (HeldDatagram& h : held) {
        if (!h.valid) continue;
        sendto(h.out, h.data.data(), h.data.size(), 0, reinterpret_cast<const sockaddr*>(&h.to), sizeof h.to);
        h.valid = false;
      }
      continue;
    }
    for (int side = 0; side < 2; ++side) {
      if (!(p[side].revents & POLLIN)) continue;
      // Drains the socket until recvfrom reports nothing left. An empty datagram returns 0 and is
      // still relayed.
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(skt_[side], buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;
        const int other = 1 - side;
        bool drop, dup, hold;
        sockaddr_in to{};
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++stats_.received;
          if (!peerSet_[side] && loopback(from)) {
            peer_[side] = from;
            peerSet_[side] = true;
          }
          const bool fromPeer = peerSet_[side] && from.sin_addr.s_addr == peer_[side].sin_addr.s_addr &&
                                from.sin_port == peer_[side].sin_port;
          // Datagrams from strangers, or with no known receiver, are dropped before any draw, so
          // they do not disturb the pattern. The sender may already have been learnt above.
          if (!fromPeer || !peerSet_[other]) {
            ++stats_.dropped;
            continue;
          }
          to = peer_[other];
          drop = decide(options_.drop);
          dup = !drop && decide(options_.duplicate);
          hold = !drop && decide(options_.reorder);
          if (drop) ++stats_.dropped;
          if (dup) ++stats_.duplicated;
          if (hold) ++stats_.reordered;
          if (!drop) stats_.forwarded += dup ? 2 : 1;
        }
        if (drop) continue;
        // Sending from the other side's socket lets the receiver see the relay port it talks to
        // itself.
        const int out = skt_[other];
        HeldDatagram& h = held[side];
        // Each direction holds one datagram at most. If 1 is held and 2 arrives, 2 is sent first
        // and 1 right after it.
        if (hold && !h.valid) {
          h.valid = true;
          h.out = out;
          h.to = to;
          h.data.assign(buf.begin(), buf.begin() + n);
          continue;
        }
        sendto(out, buf.data(), size_t(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (dup) sendto(out, buf.data(), size_t(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (h.valid) {
          sendto(h.out, h.data.data(), h.data.size(), 0, reinterpret_cast<const sockaddr*>(&h.to), sizeof h.to);
          h.valid = false;
        }
      }
    }
  }
}

}  // namespace udprelay
