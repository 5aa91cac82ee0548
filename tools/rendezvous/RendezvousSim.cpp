/*
 * Answers datagrams on up to three loopback server sockets and a relay socket, all from one thread
 * that polls them and passes each datagram to a handler chosen by socket. A login stores the
 * sender's address under its ID text, and later P2P and relay requests look it up there. A relay
 * request clears the pairing, both sides then join on the relay socket, and from then on their
 * datagrams are forwarded between them. Options, devices, counters and pairing are shared under
 * mutex_, while idleMutex_ guards only the busy flag. Sockets and pipe are set up before the
 * thread starts and closed after it is joined.
 */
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

// The length field is big-endian and counts the payload only: a 16-byte address record goes out as
// F1, type, 00, 10 and makes 20 bytes in all. The result of sendto is ignored, so a failed send
// looks like a lost datagram.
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

// Reads 20 bytes, so callers check the payload length first. The eighth byte of each zeroed array
// ends its text, and the serial is big-endian and padded: 123 prints as 000123.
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
  // A joinable thread means the simulator is running; it must be stopped before it can start
  // again.
  if (thread_.joinable() || servers < 1 || servers > 3) return false;
  n_ = servers;
  for (int i = 0; i < n_; ++i) {
    // Non-blocking, because run() reads each socket until recvfrom fails; a blocking socket would
    // hold the thread there.
    skt_[i] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(ports ? ports[i] : 0);
    socklen_t len = sizeof a;
    // getsockname reads back the port the system picked when 0 was asked for.
    if (skt_[i] < 0 || bind(skt_[i], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(skt_[i], reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      // No thread exists yet, so this only closes whatever was opened so far.
      stop();
      return false;
    }
    port_[i] = ntohs(a.sin_port);
  }
  relaySkt_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (relaySkt_ < 0 || bind(relaySkt_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(relaySkt_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      stop();
      return false;
    }
    relayPort_ = ntohs(a.sin_port);
  }
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    stop();
    return false;
  }
  // Started last: run() reads the descriptors, n_ and relayPort_ without a lock, so they must not
  // change until the thread is joined.
  thread_ = std::thread(&RendezvousSim::run, this);
  return true;
}

// Can be called repeatedly and on a half-finished start. The byte in the pipe ends the endless
// poll, and the join comes before the closes so that the thread never polls a descriptor that is
// closed or reused.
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
  if (relaySkt_ >= 0) close(relaySkt_);
  relaySkt_ = -1;
}

int RendezvousSim::relayed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return relayed_;
}

std::string RendezvousSim::serverList() const {
  std::string s;
  for (int i = 0; i < n_; ++i) s += "127.0.0.1:" + std::to_string(port_[i]) + ",";
  return s;
}

void RendezvousSim::setOptions(const Options& o) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_ = o;
  // The + 1 gives seed 0 a state of 1; from a state of zero the shifts in handleRelay() would
  // yield only zeros. Each call restarts the loss sequence.
  rng_ = o.seed * 0x9E3779B97F4A7C15ull + 1;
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

bool RendezvousSim::waitForDevice(const std::string& did, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked first, so a login that came before the call counts too.
  return devicesChanged_.wait_for(lock, timeout, [&] { return devices_.count(did) != 0; });
}

// A poll with zero time-out looks for waiting datagrams without taking them from the thread.
bool RendezvousSim::inputPending() {
  pollfd p[4];
  nfds_t n = 0;
  for (int i = 0; i < n_; ++i) p[n++] = {skt_[i], POLLIN, 0};
  if (relaySkt_ >= 0) p[n++] = {relaySkt_, POLLIN, 0};
  return n > 0 && poll(p, n, 0) > 0;
}

bool RendezvousSim::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(idleMutex_);
  // No datagram slips between the two checks: until the thread sets handling_ under this mutex it
  // has read nothing, so the datagram still shows as pending input.
  return idleChanged_.wait_for(lock, timeout, [&] { return !handling_ && !inputPending(); });
}

void RendezvousSim::run() {
  std::vector<uint8_t> buf(2048);
  for (;;) {
    pollfd p[5];
    for (int i = 0; i < n_; ++i) p[i] = {skt_[i], POLLIN, 0};
    p[n_] = {wake_[0], POLLIN, 0};
    p[n_ + 1] = {relaySkt_, POLLIN, 0};
    if (poll(p, nfds_t(n_ + 2), -1) < 0 && errno != EINTR) return;
    // Checked before the sockets, so a stop wins over datagrams still waiting.
    if (p[n_].revents) return;
    {
      std::lock_guard<std::mutex> lock(idleMutex_);
      handling_ = true;
    }
    if (p[n_ + 1].revents & POLLIN) {
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(relaySkt_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;
        handleRelay(buf.data(), size_t(n), from);
      }
    }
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
    {
      std::lock_guard<std::mutex> lock(idleMutex_);
      handling_ = false;
    }
    idleChanged_.notify_all();
  }
}

void RendezvousSim::handle(int server, const uint8_t* d, size_t n, const sockaddr_in& from) {
  // The stated length must match exactly: a 20-byte payload needs 00 14 in the length bytes and n
  // = 24. Anything else is dropped without an answer.
  if (n < 4 || d[0] != 0xF1 || size_t((d[2] << 8) | d[3]) != n - 4) return;
  const uint8_t type = d[1];
  const uint8_t* p = d + 4;
  const size_t len = n - 4;
  const int skt = skt_[server];
  std::unique_lock<std::mutex> lock(mutex_);
  // A copy, so that the answer can be built after the lock is released.
  const Options o = options_;
  switch (type) {
    case 0x00: {  // hello
      ++hellos_;
      if (!o.answerHello) return;
      sockaddr_in seen = from;
      // Changes only the address reported; the answer still goes to the real sender.
      if (o.mappedPort[server]) seen.sin_port = htons(o.mappedPort[server]);
      lock.unlock();
      sendMsg(skt, from, 0x01, addrRecord(seen));
      break;
    }
    case 0x10: {  // device login
      if (len != 40) return;
      ++logins_;
      // Refused logins are counted but not stored, and a repeated login replaces the address.
      if (o.loginAnswer == 0) devices_[didText(p)] = from;
      lock.unlock();
      devicesChanged_.notify_all();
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
      // An unknown device gets -2 (FE on the wire) whatever p2pAnswer says.
      const int8_t answer = known ? o.p2pAnswer : int8_t(-2);
      sendMsg(skt, from, 0x21, {uint8_t(answer), 0, 0, 0});
      // One server orders the punching, as the others would repeat it.
      if (known && answer == 0 && o.punch && server == 0) {
        sendMsg(skt, from, 0x40, addrRecord(device));
        sendMsg(skt, device, 0x40, addrRecord(from));
      }
      break;
    }
    case 0x67: {  // relay list request
      if (len != 20) return;
      std::vector<uint8_t> list = {uint8_t(o.relay ? 1 : 0), 0, 0, 0};
      if (o.relay) {
        sockaddr_in r{};
        r.sin_family = AF_INET;
        r.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        r.sin_port = htons(relayPort_);
        const std::vector<uint8_t> rec = addrRecord(r);
        list.insert(list.end(), rec.begin(), rec.end());
      }
      lock.unlock();
      sendMsg(skt, from, 0x69, list);
      break;
    }
    case 0x80: {  // relay request: both sides are sent to the relay
      if (len != 40 || !o.relay) return;
      const auto it = devices_.find(didText(p));
      if (it == devices_.end()) return;
      const sockaddr_in device = it->second;
      // Forwarding stops here until both sides join again, so there is one relayed session at a
      // time.
      haveClient_ = haveDevice_ = false;
      memcpy(relayDid_, p, 20);
      lock.unlock();
      sendMsg(skt, from, 0x81, {0, 0, 0, 0});
      // Together with the loop below this copies payload bytes 20 to 39, so both sides receive the
      // same 20 bytes the client sent.
      std::vector<uint8_t> to(p + 20, p + 36);
      for (int i = 0; i < 4; ++i) to.push_back(p[36 + i]);
      sendMsg(skt, device, 0x82, to);
      sendMsg(skt, from, 0x82, to);
      break;
    }
    default:
      break;
  }
}

void RendezvousSim::handleRelay(const uint8_t* d, size_t n, const sockaddr_in& from) {
  const auto same = [](const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
  };
  std::unique_lock<std::mutex> lock(mutex_);
  const bool fromClient = same(from, relayClient_);
  // Tested before the frame check: once paired, a side's datagrams pass unchanged whatever they
  // hold, even a relay hello.
  if (haveClient_ && haveDevice_ && (fromClient || same(from, relayDevice_))) {
    // Forwarding: only between the paired client and device. Anyone else is
    // a later session's side asking its way in, never forwarded.
    if (options_.relayDrop > 0) {
      rng_ ^= rng_ >> 12;
      rng_ ^= rng_ << 25;
      rng_ ^= rng_ >> 27;
      // The top 53 bits scaled to the range from 0 up to but excluding 1: with relayDrop 0.25, a
      // draw of 0.1 loses the datagram and 0.3 lets it pass. A share of 1 loses them all.
      if (double((rng_ * 2685821657736338717ull) >> 11) / double(1ull << 53) < options_.relayDrop) return;
    }
    ++relayed_;
    const sockaddr_in to = fromClient ? relayDevice_ : relayClient_;
    lock.unlock();
    sendto(relaySkt_, d, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return;
  }
  if (n < 4 || d[0] != 0xF1 || size_t((d[2] << 8) | d[3]) != n - 4) return;
  const uint8_t type = d[1];
  const uint8_t* p = d + 4;
  if (type == 0x70 && n == 4) {  // relay hello
    lock.unlock();
    sendMsg(relaySkt_, from, 0x71, {});
  } else if (type == 0x72 && n == 4) {  // relay port
    // Both the magic and the port are big-endian here, unlike the port in addrRecord(). A joining
    // side must send the same magic back.
    const std::vector<uint8_t> ack = {uint8_t(magic_ >> 24), uint8_t(magic_ >> 16), uint8_t(magic_ >> 8), uint8_t(magic_),
                                      uint8_t(relayPort_ >> 8), uint8_t(relayPort_), 0, 0};
    lock.unlock();
    sendMsg(relaySkt_, from, 0x73, ack);
  } else if (type == 0x83 && n == 32) {  // relay packet: a side joins
    const uint32_t magic = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if (magic != magic_) return;
    if (p[24] == 1) {
      relayDevice_ = from;
      haveDevice_ = true;
    } else {
      relayClient_ = from;
      haveClient_ = true;
    }
    // True only once the second side has joined, so both are told together; a side joining alone
    // gets no answer.
    if (haveClient_ && haveDevice_) {
      const std::vector<uint8_t> did(relayDid_, relayDid_ + 20);
      const sockaddr_in c = relayClient_, dv = relayDevice_;
      lock.unlock();
      sendMsg(relaySkt_, c, 0x84, did);
      sendMsg(relaySkt_, dv, 0x84, did);
    }
  }
}

}  // namespace rendezvous
