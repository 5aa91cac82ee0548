/*
 * Plays several server roles from one worker thread. Its poll loop takes datagrams, which are
 * descrambled here, and TCP bytes, which a framer cuts into messages, and passes both to one
 * dispatcher as header and payload. A Reply value travels along with each message and holds the
 * way back, so the handlers need not know the transport. The relay pairs and the link list belong
 * to the worker and take no lock, while counts, log, logins, statistics and queued checks are
 * shared with callers under mutex_. Other threads steer the worker through atomics and a queue
 * that it reads as it goes round.
 */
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

// Returns the descriptor, or -1 with `bound` untouched. Port 0 lets the kernel choose, and
// getsockname then reads back the port it chose.
int bindOn(uint32_t ip, int type, uint16_t port, PeerAddr& bound) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  // Only TCP needs this: without it, old connections in TIME_WAIT could keep a restarted server
  // from binding the same port.
  if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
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

// Stops at the first NUL or at kUidLength, so a zero-padded wire field and a caller's plain string
// give the same map key: "AB" followed by zeros becomes "AB".
std::string uidText(const uint8_t* p, size_t n) {
  size_t len = std::min(n, kUidLength);
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), len));
}

// The relay kinds as the two ends send them.
bool relayedKind(uint16_t c) {
  switch (c) {
    case kRelayDataClient:
    case kRelayDataDevice:
    case kRelayCloseClient:
    case kRelayCloseDevice:
    case kRelayKeepAliveClient:
    case kRelayKeepAliveDevice:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The thread starts last because run() uses the sockets, clock and generator at once. It starts
// even when a bind failed: poll skips a descriptor of -1, and ok() tells the caller.
PplbServers::PplbServers(Options o) : options_(o), ignoreUdp_(o.ignoreUdp) {
  relayRng_.seed(o.relaySeed);
  clock_ = o.clock ? o.clock : std::make_shared<SystemClock>();
  fd_ = bindOn(o.bindIp, SOCK_DGRAM, o.udpPort, self_);
  if (o.tcp) {
    PeerAddr t;
    listenFd_ = bindOn(o.bindIp, SOCK_STREAM, o.tcpPort, t);
    tcpPort_ = t.port;
  }
  thread_ = std::thread([this] { run(); });
}

// The join comes before any close, since the worker polls these descriptors until it ends, which
// can take one poll timeout after stop_ is set.
PplbServers::~PplbServers() {
  stop_ = true;
  thread_.join();
  for (auto& l : links_) ::close(l.fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  if (fd_ >= 0) ::close(fd_);
}

// Messages lost in a loss interval are not counted; UDP messages that are merely ignored are.
int PplbServers::received(uint16_t command) {
  std::lock_guard lock(mutex_);
  return counts_[command];
}

// Copies matches in arrival order. The log holds the first 4096 messages of all commands together,
// so received() can report more than this returns.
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
  std::vector<uint8_t> m(kHeaderSize + payload.size());
  writeHeader(m.data(), makeHeader(command, routeFlags, uint16_t(payload.size())));
  std::copy(payload.begin(), payload.end(), m.begin() + kHeaderSize);
  sendMessage(std::move(m), r);
}

// The order of the first steps matters: a message in a loss interval leaves no count or log entry,
// while an ignored UDP message is recorded before it is dropped.
void PplbServers::handle(const PplbHeader& h, const uint8_t* p, size_t n, const Reply& r, bool overTcp) {
  if (inLossInterval(h.command)) return;
  {
    std::lock_guard lock(mutex_);
    ++counts_[h.command];
    if (log_.size() < 4096) log_.push_back(Received{h.command, overTcp, r.to, std::vector<uint8_t>(p, p + n)});
  }
  if (!overTcp && ignoreUdp_) return;
  if (handleTcp(h, p, n, r, overTcp)) return;
  // Padded with zeros to full length, so the cases below can copy it whole even when the payload
  // was shorter.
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
      // The extended form has the key, the word after it and the caller's address 48 bytes earlier
      // (20, 26, 28 instead of 68, 74, 76) and this server's own address 32 bytes earlier (60
      // instead of 92). Bytes not written stay zero.
      uint8_t* key = a.data() + (ex ? 20 : 68);
      for (int i = 0; i < 3; ++i) putU16(key + 2 * i, options_.groupKey[i]);
      putU16(a.data() + (ex ? 26 : 74), 1);
      writeAddress(a.data() + (ex ? 28 : 76), r.to);
      writeAddress(a.data() + base, self_);
      send(ex ? kGroupAnswerEx : kGroupAnswer, uint16_t(0x12 | options_.groupAnswerFlags), a, r);
      return;
    }
    case kNatProbe: {
      std::vector<uint8_t> a(kAddressSize);
      // The prober learns the source address its message arrived from, as seen on this side.
      writeAddress(a.data(), r.to);
      send(kNatProbeAnswer, 0x12, a, r);
      return;
    }
    case kDeviceLogin: {
      // A shorter login is neither remembered nor answered, though it is already in the log.
      if (n < 44) return;
      {
        std::lock_guard lock(mutex_);
        // A new login replaces the old one in both maps. They differ later: when a TCP link
        // closes, its entry in deviceReplies_ goes, but the address in devices_ stays.
        devices_[uidText(p, n)] = r.to;
        deviceReplies_[uidText(p, n)] = r;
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
      // loggedIn() takes mutex_ itself, so it must not be called with the lock held. A device set
      // in the options wins over a login; with neither, the request gets no answer.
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
      // This Reply has no fd, so the message goes out as a datagram.
      send(kPeerAddress, 0x12, b, Reply{device});
      return;
    }
    case kRelayRequest:
      onRelayRequest(h, uid, r);
      return;
    case kRelayConfirm:
      onRelayConfirm(uid, r);
      return;
    case kDeviceCheck:
      onDeviceCheckAnswer(h, uid, r);
      return;
    case kRelayDataClient:
    case kRelayDataDevice:
    case kRelayCloseClient:
    case kRelayCloseDevice:
    case kRelayKeepAliveClient:
    case kRelayKeepAliveDevice:
      forwardRelayed(h, p, n, r);
      return;
    default:
      return;
  }
}

// A new call replaces the previous deadline, so 0 ends a running interval. At clock 1000000 us,
// 250 ms gives a deadline of 1250000 us.
void PplbServers::startLossInterval(uint64_t ms) { lossUntilUs_ = clock_->nowUs() + ms * 1000; }

// A message exactly at the deadline gets through. Relayed kinds are added to `seen` here because
// forwardRelayed(), which otherwise counts them, is not reached.
bool PplbServers::inLossInterval(uint16_t command) {
  if (clock_->nowUs() >= lossUntilUs_.load()) return false;
  std::lock_guard lock(mutex_);
  ++relayStats_.lost;
  if (relayedKind(command)) ++relayStats_.seen;
  return true;
}

PplbServers::RelayStats PplbServers::relayStats() {
  std::lock_guard lock(mutex_);
  return relayStats_;
}

// Scrambles and sends a whole message whose header the caller wrote.
void PplbServers::sendMessage(std::vector<uint8_t> message, const Reply& r) {
  std::vector<uint8_t> out(message.size());
  scrambleForSend(message.data(), message.size(), out.data());
  // The flags keep a slow reader from stalling the worker and a closed connection from raising
  // SIGPIPE.
  if (r.fd >= 0) {
    (void)::send(r.fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return;
  }
  sockaddr_in d = toSockaddr(r.to);
  sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&d), sizeof d);
}

// A peer that reached the stand-in over TCP is answered on its connection.
PplbServers::Reply PplbServers::replyFor(const PeerAddr& a) const {
  for (auto& l : links_)
    if (l.peer == a) return Reply{a, l.fd};
  return Reply{a};
}

// Answers with the configured result (when asked to, only once the device
// has told its security mode); on 0 the client and the device (set in the
// options, else where the UID logged in from) are paired under a tag. A
// repeated request from the same client keeps its pair.
void PplbServers::onRelayRequest(const PplbHeader& h, const std::vector<uint8_t>& uid, const Reply& r) {
  if (!options_.relay) return;
  std::string id = uidText(uid.data(), uid.size());
  // With a non-zero result there is nothing to ask the device: the client is told the result below
  // and no pair is made.
  const bool ask = options_.relayResult == 0 && options_.relayAsksDevice;
  for (auto& p : pairs_)
    if (p.uid == id && p.client.to == r.to) {
      // While the device's mode is still awaited, a repeat stays silent; onDeviceCheckAnswer()
      // will answer the client.
      if (p.answered) sendRelayAnswer(uid, 0, r);
      return;
    }
  if (!ask) sendRelayAnswer(uid, 0, r);
  if (options_.relayResult != 0) return;
  // The port may be 0 here. The pair is made all the same, but then only the client hears the
  // confirm and forwardRelayed() drops what it sends.
  PeerAddr device = options_.device.port ? options_.device : loggedIn(id);
  uint16_t tag = nextRelayTag_++;
  // Tag 0 is skipped when the counter wraps: 65535 is followed by 1.
  if (nextRelayTag_ == 0) nextRelayTag_ = 1;
  pairs_.push_back(RelayPair{tag, id, r, replyFor(device), !ask});
  {
    std::lock_guard lock(mutex_);
    relayStats_.pairs = pairs_.size();
  }
  if (!ask) return;
  // The device hears the client's mode and answers with its own.
  std::vector<uint8_t> q(kHeaderSize + kUidLength + 4);
  PplbHeader check = makeHeader(kDeviceCheck, 0x41, uint16_t(kUidLength + 4));
  // The mode travels in the header, not the payload, so the message is built by hand instead of
  // through send(). The four bytes after the UID stay zero.
  check.word6 = h.word6;
  writeHeader(q.data(), check);
  std::copy(uid.begin(), uid.end(), q.begin() + kHeaderSize);
  sendMessage(std::move(q), pairs_.back().device);
}

// The payload is the UID and, at offset 20, the result as a 32-bit word, so -5 goes out as
// 0xFFFFFFFB.
void PplbServers::sendRelayAnswer(const std::vector<uint8_t>& uid, uint16_t deviceMode, const Reply& r) {
  std::vector<uint8_t> a(kHeaderSize + 24);
  PplbHeader h = makeHeader(kRelayAnswer, 0x12, 24);
  h.word6 = deviceMode;
  writeHeader(a.data(), h);
  std::copy(uid.begin(), uid.end(), a.begin() + kHeaderSize);
  putU32(a.data() + kHeaderSize + 20, uint32_t(options_.relayResult));
  sendMessage(std::move(a), r);
}

// A device's answer to the check a relay request made: the client now hears
// that the relay is ready for it, with the device's security mode.
void PplbServers::onDeviceCheckAnswer(const PplbHeader& h, const std::vector<uint8_t>& uid, const Reply& r) {
  std::string id = uidText(uid.data(), uid.size());
  // The loop does not stop at the first match: one answer from the device serves every client
  // still waiting for that UID. Setting `answered` keeps a second answer from reaching them again.
  for (auto& p : pairs_) {
    if (p.uid != id || p.answered || !(p.device.to == r.to)) continue;
    p.answered = true;
    sendRelayAnswer(uid, h.word6, p.client);
  }
}

// The confirm of an accepted request: both ends hear the tag and each
// other's address.
void PplbServers::onRelayConfirm(const std::vector<uint8_t>& uid, const Reply& r) {
  std::string id = uidText(uid.data(), uid.size());
  // The pair is left unchanged, so a client that repeats its confirm gets both messages sent
  // again.
  for (auto& p : pairs_) {
    if (p.uid != id || !(p.client.to == r.to)) continue;
    auto ready = [&](const PeerAddr& other, const Reply& to) {
      std::vector<uint8_t> m(56);
      std::copy(uid.begin(), uid.end(), m.begin());
      putU32(m.data() + 20, p.tag);
      writeAddress(m.data() + 40, other);
      send(kRelayReady, 0x12, m, to);
    };
    ready(p.device.to, p.client);
    if (p.device.to.port != 0) ready(p.client.to, p.device);
    return;
  }
}

// Relayed kinds go from one end of the pair with their tag to the other, in
// the form the receiver accepts: the received command of the sender's role
// and route flags it does not drop. An encapsulated message keeps its
// enciphered inner header behind the rewritten outer one (or, when asked,
// goes on as the inner message alone). Anything from a third address is
// dropped.
void PplbServers::forwardRelayed(const PplbHeader& h, const uint8_t* p, size_t n, const Reply& r) {
  // The low four bits of the command give the sender's role. Tag and source address must then both
  // match that end of the pair.
  const bool fromClient = (h.command & 0x000F) == 0x4;
  auto it = std::find_if(pairs_.begin(), pairs_.end(), [&](const RelayPair& x) {
    return x.tag == h.tag && (fromClient ? x.client.to : x.device.to) == r.to;
  });
  bool lose = false, twice = false;
  {
    std::lock_guard lock(mutex_);
    ++relayStats_.seen;
    if (it == pairs_.end() || it->device.to.port == 0) {
      ++relayStats_.strangers;
      return;
    }
    std::uniform_real_distribution<double> share(0, 100);
    // Draws lie in [0, 100), so 0 percent loses nothing and 100 loses everything. A lost message
    // uses one draw and a kept one two, so the same seed and message order repeat the pattern. At
    // 10 percent loss, a draw of 7.3 loses the message.
    lose = share(relayRng_) < options_.relayLossPercent;
    twice = !lose && share(relayRng_) < options_.relayDuplicatePercent;
    if (lose) ++relayStats_.lost;
    else relayStats_.forwarded += twice ? 2 : 1;
  }
  // A close lost here does not reach the erase below, so its pair lives on.
  if (lose) return;
  std::vector<uint8_t> m;
  const bool encapsulated = (h.routeFlags & kRouteEncapsulated) != 0;
  if (encapsulated) {
    if (n < kHeaderSize) return;
    std::lock_guard lock(mutex_);
    ++(fromClient ? relayStats_.encapsulatedFromClient : relayStats_.encapsulatedFromDevice);
  }
  if (encapsulated && options_.relayStripsEncapsulation) {
    m.assign(p, p + n);  // the inner header is enciphered: sent on as it came
  } else {
    PplbHeader out = h;
    out.command = uint16_t(fromClient ? h.command - 3 : h.command + 1);
    // Keeps the low byte and the encapsulation bit and adds the receiver's bits: 0x0012 from a
    // client becomes 0x0053. The tag and the other header fields stay as received.
    out.routeFlags = uint16_t((h.routeFlags & (0xFF | kRouteEncapsulated)) | (fromClient ? 0x41 : 0x42));
    m.resize(kHeaderSize + n);
    writeHeader(m.data(), out);
    std::copy(p, p + n, m.begin() + kHeaderSize);
  }
  // A copy, not a reference, because a close erases the pair before the message is sent.
  const Reply to = fromClient ? it->device : it->client;
  // A close ends the pair before it goes on: whoever hears of the close can
  // count on the pair being gone.
  if ((h.command & 0x00F0) == 0x10) {
    pairs_.erase(it);
    std::lock_guard lock(mutex_);
    relayStats_.pairs = pairs_.size();
  }
  // The duplicate must go first, as the second call moves the buffer away.
  if (twice) sendMessage(m, to);
  sendMessage(std::move(m), to);
}

// The TCP path's own option: address queries may go unanswered.
bool PplbServers::handleTcp(const PplbHeader& h, const uint8_t*, size_t, const Reply&, bool) {
  // True ends the handling after the message was recorded. Only the command is looked at, so
  // address queries over UDP go unanswered too.
  return h.command == kAddressQuery && !options_.answerAddress;
}

// A closed link ends the relay pairs it carried.
void PplbServers::forgetTcpLink(int fd) {
  // Must run before the next accept: the kernel may reuse the number, and a leftover pair would
  // then send to the new connection. UDP ends hold -1 and are not matched.
  pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(),
                              [&](const RelayPair& p) { return p.client.fd == fd || p.device.fd == fd; }),
               pairs_.end());
  std::lock_guard lock(mutex_);
  relayStats_.pairs = pairs_.size();
  for (auto it = deviceReplies_.begin(); it != deviceReplies_.end();)
    it = it->second.fd == fd ? deviceReplies_.erase(it) : std::next(it);
}

void PplbServers::readUdp() {
  uint8_t buf[2048];
  sockaddr_in src{};
  socklen_t len = sizeof src;
  ssize_t n = recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&src), &len);
  // The cast matters: compared as unsigned, the -1 of a failed read would pass as a huge length.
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
  // Over the limit, the connection is accepted and closed at once; left in the queue, it would
  // make every poll return immediately.
  if (links_.size() >= 64) {
    ::close(c);
    return;
  }
  links_.push_back(Link{c, fromSockaddr(a), TcpFramer{}});
}

// False tells run() to forget and close the link. One read may bring several messages or part of
// one; the link's framer keeps the remainder for the next call.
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

// Only queues the UID, so that sockets and links stay with the worker, which sends at the start of
// its next round.
void PplbServers::askDeviceCheck(const std::string& uid) {
  std::lock_guard lock(mutex_);
  pendingChecks_.push_back(uid);
}

void PplbServers::sendPendingChecks() {
  std::vector<std::pair<std::string, Reply>> due;
  {
    std::lock_guard lock(mutex_);
    // A UID with no known login path is dropped, not kept for a later round.
    for (auto& uid : pendingChecks_) {
      auto it = deviceReplies_.find(uid);
      if (it != deviceReplies_.end()) due.emplace_back(uid, it->second);
    }
    pendingChecks_.clear();
  }
  // Sent after the lock is released, so callers of the accessors do not wait on socket calls.
  for (auto& [uid, reply] : due) {
    std::vector<uint8_t> q(kUidLength + 4);
    std::copy(uid.begin(), uid.begin() + long(std::min(uid.size(), kUidLength)), q.begin());
    send(kDeviceCheck, 0x41, q, reply);
  }
}

void PplbServers::run() {
  while (!stop_) {
    sendPendingChecks();
    // Done before the poll set is built, so no closed descriptor gets into it. The exchange clears
    // the flag, and a later request gets its own round.
    if (dropLinks_.exchange(false)) {
      for (auto& l : links_) {
        forgetTcpLink(l.fd);
        ::close(l.fd);
      }
      links_.clear();
    }
    // Slot 0 is UDP, slot 1 the listener (-1 without TCP, which poll skips), and slot 2 + i
    // belongs to links_[i].
    std::vector<pollfd> fds;
    fds.push_back({fd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    for (auto& l : links_) fds.push_back({l.fd, POLLIN, 0});
    // The 20 ms timeout bounds how long an idle worker takes to notice a stop, a link drop or a
    // queued check.
    if (poll(fds.data(), fds.size(), 20) <= 0) continue;
    const size_t polled = links_.size();  // a link accepted now is polled next round
    if (fds[0].revents & POLLIN) readUdp();
    // Runs backwards so that an erase shifts only links already handled. With three links, erasing
    // 1 moves 2 into its place, and 0 still matches slot 2.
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
