#include "PplbServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pplbservers {

using namespace pplb;

namespace {

int bindLoopback(int type, uint16_t port, PeerAddr& bound) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (type == SOCK_STREAM && listen(fd, 16) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  bound = fromSockaddr(a);
  return fd;
}

std::string uidText(const uint8_t* p, size_t n) {
  size_t len = std::min(n, kUidLength);
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), len));
}

}  // namespace

PplbServers::PplbServers(Options o) : options_(o), ignoreUdp_(o.ignoreUdp) {
  fd_ = bindLoopback(SOCK_DGRAM, o.udpPort, self_);
  if (o.tcp) {
    PeerAddr t;
    listenFd_ = bindLoopback(SOCK_STREAM, o.tcpPort, t);
    tcpPort_ = t.port;
  }
  thread_ = std::thread([this] { run(); });
}

PplbServers::~PplbServers() {
  stop_ = true;
  thread_.join();
  for (auto& l : links_) ::close(l.fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  if (fd_ >= 0) ::close(fd_);
}

int PplbServers::received(uint16_t command) {
  std::lock_guard lock(mutex_);
  return counts_[command];
}

std::vector<PplbServers::Received> PplbServers::messages(uint16_t command) {
  std::lock_guard lock(mutex_);
  std::vector<Received> out;
  for (auto& r : log_)
    if (r.command == command) out.push_back(r);
  return out;
}

PeerAddr PplbServers::loggedIn(const std::string& uid) {
  std::lock_guard lock(mutex_);
  auto it = devices_.find(uid);
  return it == devices_.end() ? PeerAddr{} : it->second;
}

void PplbServers::send(uint16_t command, uint16_t routeFlags, const std::vector<uint8_t>& payload,
                       const Reply& r) {
  std::vector<uint8_t> m(kHeaderSize + payload.size()), out(m.size());
  writeHeader(m.data(), makeHeader(command, routeFlags, uint16_t(payload.size())));
  std::copy(payload.begin(), payload.end(), m.begin() + kHeaderSize);
  scrambleForSend(m.data(), m.size(), out.data());
  if (r.fd >= 0) {
    (void)::send(r.fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return;
  }
  sockaddr_in d = toSockaddr(r.to);
  sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&d), sizeof d);
}

void PplbServers::handle(const PplbHeader& h, const uint8_t* p, size_t n, const Reply& r, bool overTcp) {
  {
    std::lock_guard lock(mutex_);
    ++counts_[h.command];
    if (log_.size() < 4096) log_.push_back(Received{h.command, overTcp, r.to, std::vector<uint8_t>(p, p + n)});
  }
  if (!overTcp && ignoreUdp_) return;
  if (handleTcp(h, p, n, r, overTcp)) return;
  std::vector<uint8_t> uid(p, p + std::min(n, kUidLength));
  uid.resize(kUidLength);
  switch (h.command) {
    case kTcpHello:
      if (overTcp) send(kTcpHello, 0x3F, {}, r);
      return;
    case kGroupQuery: {
      if (options_.uid != Uid::Known) {
        send(options_.uid == Uid::Unknown ? kUidUnknown : kUidRefused, 0x12, uid, r);
        return;
      }
      bool ex = options_.groupForm == GroupForm::Extended;
      size_t base = ex ? 60 : 92;
      std::vector<uint8_t> a(base + kAddressSize);
      std::copy(uid.begin(), uid.end(), a.begin());
      uint8_t* key = a.data() + (ex ? 20 : 68);
      for (int i = 0; i < 3; ++i) putU16(key + 2 * i, options_.groupKey[i]);
      putU16(a.data() + (ex ? 26 : 74), 1);
      writeAddress(a.data() + (ex ? 28 : 76), r.to);
      writeAddress(a.data() + base, self_);
      send(ex ? kGroupAnswerEx : kGroupAnswer, 0x12, a, r);
      return;
    }
    case kNatProbe: {
      std::vector<uint8_t> a(kAddressSize);
      writeAddress(a.data(), r.to);
      send(kNatProbeAnswer, 0x12, a, r);
      return;
    }
    case kDeviceLogin: {
      if (n < 44) return;
      {
        std::lock_guard lock(mutex_);
        devices_[uidText(p, n)] = r.to;
      }
      send(kLoginAnswer, 0x41, uid, r);
      return;
    }
    case kAddressQuery: {
      std::vector<uint8_t> a(44);
      std::copy(uid.begin(), uid.end(), a.begin());
      a[36] = 1;
      putU32(a.data() + 40, options_.addressWord);
      send(kAddressAnswer, 0x12, a, r);
      return;
    }
    case kPunchRequest: {
      if (!options_.punch) return;
      PeerAddr device = options_.device.port ? options_.device : loggedIn(uidText(p, n));
      if (device.port == 0) return;
      std::vector<uint8_t> a(36);
      std::copy(uid.begin(), uid.end(), a.begin());
      writeAddress(a.data() + 20, device);
      send(kPeerAddress, 0x12, a, r);
      // The device hears where the client is, so that it lets that client knock.
      std::vector<uint8_t> b(36);
      std::copy(uid.begin(), uid.end(), b.begin());
      writeAddress(b.data() + 20, r.to);
      send(kPeerAddress, 0x12, b, Reply{device});
      return;
    }
    case kRelayRequest: {
      if (!options_.relay) return;
      std::vector<uint8_t> a(24);
      std::copy(uid.begin(), uid.end(), a.begin());
      send(kRelayAnswer, 0x12, a, r);
      std::vector<uint8_t> ready(56);
      std::copy(uid.begin(), uid.end(), ready.begin());
      putU32(ready.data() + 20, 0x777);
      writeAddress(ready.data() + 40, makeAddr("127.0.0.1", 9));
      send(kRelayReady, 0x12, ready, r);
      return;
    }
    default:
      return;
  }
}

bool PplbServers::handleTcp(const PplbHeader& h, const uint8_t* p, size_t n, const Reply& r, bool overTcp) {
  auto sameEnd = [](const Reply& a, const Reply& b) { return a.fd >= 0 ? a.fd == b.fd : b.fd < 0 && a.to == b.to; };
  std::vector<uint8_t> uid(p, p + std::min(n, kUidLength));
  uid.resize(kUidLength);
  switch (h.command) {
    case kDeviceLogin:
      if (overTcp && n >= 44) tcpDevices_[uidText(p, n)] = r;
      return false;  // recorded and answered as any login
    case kAddressQuery:
      return !options_.answerAddress;
    case kRelayRequest: {
      if (!overTcp || !options_.relay) return false;
      Reply device;
      auto it = tcpDevices_.find(uidText(p, n));
      if (it != tcpDevices_.end()) {
        device = it->second;
      } else {
        device.to = options_.device.port ? options_.device : loggedIn(uidText(p, n));
        if (device.to.port == 0) return false;
      }
      const uint16_t tag = nextTcpRelayTag_++;
      tcpRelays_.push_back(TcpRelay{tag, r, device});
      std::vector<uint8_t> a(24);
      std::copy(uid.begin(), uid.end(), a.begin());
      send(kRelayAnswer, 0x12, a, r);
      std::vector<uint8_t> ready(56);
      std::copy(uid.begin(), uid.end(), ready.begin());
      putU32(ready.data() + 20, tag);
      writeAddress(ready.data() + 40, r.to);
      send(kRelayReady, 0x12, ready, device);
      writeAddress(ready.data() + 40, device.to);
      send(kRelayReady, 0x12, ready, r);
      return true;
    }
    case kRelayDataClient:
    case kRelayCloseClient:
    case kRelayKeepAliveClient:
    case kRelayDataDevice:
    case kRelayCloseDevice:
    case kRelayKeepAliveDevice: {
      const bool fromClient = (h.command & 0x0F) == 4;
      for (const TcpRelay& t : tcpRelays_) {
        if (t.tag != h.tag || !sameEnd(fromClient ? t.client : t.device, r)) continue;
        // The far end gets the received form of the kind: 0x05x1 from the
        // client's side, 0x05x3 from the device's.
        forwardTcpRelay(h, uint16_t((h.command & 0xFFF0) | (fromClient ? 1 : 3)), p, n,
                        fromClient ? t.device : t.client);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

void PplbServers::forwardTcpRelay(const PplbHeader& h, uint16_t command, const uint8_t* p, size_t n,
                                  const Reply& to) {
  PplbHeader f = h;
  f.command = command;
  f.routeFlags = uint16_t(h.routeFlags | 0x01);  // receivers drop messages with neither low bit
  std::vector<uint8_t> m(kHeaderSize + n), out(m.size());
  writeHeader(m.data(), f);
  std::copy(p, p + n, m.begin() + kHeaderSize);
  scrambleForSend(m.data(), m.size(), out.data());
  if (to.fd >= 0) {
    (void)::send(to.fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return;
  }
  sockaddr_in d = toSockaddr(to.to);
  sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&d), sizeof d);
}

void PplbServers::forgetTcpLink(int fd) {
  for (auto it = tcpDevices_.begin(); it != tcpDevices_.end();)
    it = it->second.fd == fd ? tcpDevices_.erase(it) : std::next(it);
  tcpRelays_.erase(std::remove_if(tcpRelays_.begin(), tcpRelays_.end(),
                                  [&](const TcpRelay& t) { return t.client.fd == fd || t.device.fd == fd; }),
                   tcpRelays_.end());
}

void PplbServers::readUdp() {
  uint8_t buf[2048];
  sockaddr_in src{};
  socklen_t len = sizeof src;
  ssize_t n = recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&src), &len);
  if (n < ssize_t(kHeaderSize)) return;
  descrambleDatagram(buf, size_t(n));
  PplbHeader h = readHeader(buf);
  handle(h, buf + kHeaderSize, size_t(n) - kHeaderSize, Reply{fromSockaddr(src)}, false);
}

void PplbServers::acceptTcp() {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int c = accept4(listenFd_, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (c < 0) return;
  if (links_.size() >= 64) {
    ::close(c);
    return;
  }
  links_.push_back(Link{c, fromSockaddr(a), TcpFramer{}});
}

bool PplbServers::readLink(Link& l) {
  uint8_t buf[4096];
  ssize_t n = recv(l.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n <= 0) return false;
  l.framer.feed(buf, size_t(n));
  std::vector<uint8_t> m;
  for (;;) {
    auto r = l.framer.next(m);
    if (r == TcpFramer::Result::kBroken) return false;
    if (r == TcpFramer::Result::kNeedMore) return true;
    PplbHeader h = readHeader(m.data());
    handle(h, m.data() + kHeaderSize, m.size() - kHeaderSize, Reply{l.peer, l.fd}, true);
  }
}

void PplbServers::run() {
  while (!stop_) {
    if (dropLinks_.exchange(false)) {
      for (auto& l : links_) {
        forgetTcpLink(l.fd);
        ::close(l.fd);
      }
      links_.clear();
    }
    std::vector<pollfd> fds;
    fds.push_back({fd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    for (auto& l : links_) fds.push_back({l.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 20) <= 0) continue;
    const size_t polled = links_.size();  // a link accepted now is polled next round
    if (fds[0].revents & POLLIN) readUdp();
    for (size_t i = polled; i-- > 0;) {
      if (!(fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (!readLink(links_[i])) {
        forgetTcpLink(links_[i].fd);
        ::close(links_[i].fd);
        links_.erase(links_.begin() + long(i));
      }
    }
    if (fds[1].revents & POLLIN) acceptTcp();
  }
}

}  // namespace pplbservers
