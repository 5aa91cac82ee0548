/*
 * Runs peer-to-peer sessions: finds a peer on the LAN or through servers, connects to it, and
 * carries data until either side closes. The receive thread takes each message through
 * injectMessage() and dispatch() into the session table, while two timer threads send keep-alives
 * and repeat knocks. Connects, reads and writes run on the callers' threads and share the table
 * under mainMutex_. Session callbacks are collected under that lock and run after its release,
 * with callbackMutex_ held throughout. The engine must be started before sessions are used, and
 * stop() joins its threads before it empties the table.
 */
#include "Engine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Aes256.h"
#include "NetHelpers.h"
#include "Platform.h"

namespace pplb {
namespace {

// Bounds the list of addresses a connecting session accepts knocks from, however many answers or
// announcements arrive.
constexpr size_t kMaxNamed = 8;

// Compares up to a zero that both sides share, or the full length. A UID of full length has no
// terminator on the wire, and bytes after an early zero do not matter.
bool uidEquals(const char* a, const uint8_t* wire) {
  for (size_t i = 0; i < kUidLength; ++i) {
    if (a[i] != char(wire[i])) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// dst needs kUidLength + 1 bytes; the wire field has no terminator, so one is added.
void copyUid(char* dst, const uint8_t* wire) {
  std::memcpy(dst, wire, kUidLength);
  dst[kUidLength] = 0;
}

// Also tells a clear header from an enciphered one: receiveDatagram() tries session keys on a
// datagram that fails this test.
bool headerValid(const PplbHeader& h) {
  return h.magic == kMagic && h.length <= kMaxPayload && (h.routeFlags & 0x03) != 0;
}

// The relay kinds an encapsulated message may carry, sent or received form.
bool relayKind(uint16_t command) {
  switch (command) {
    case kRelayDataIn1: case kRelayDataIn2: case kRelayDataClient: case kRelayDataDevice:
    case kRelayCloseIn1: case kRelayCloseIn2: case kRelayCloseClient: case kRelayCloseDevice:
    case kRelayKeepAliveIn1: case kRelayKeepAliveIn2: case kRelayKeepAliveClient: case kRelayKeepAliveDevice:
      return true;
    default:
      return false;
  }
}

enum class Kind { Data, Close, KeepAlive };

// inner is the command for the second header of an enciphered relayed message. It is 0 for direct
// messages, which have one header.
struct Commands {
  uint16_t command, route, inner;
};

// A relayed message leaves with a Client or Device command, while dispatch() handles the In1 and
// In2 forms. The inner header therefore carries the In form, so that a decapsulated message can be
// dispatched as it is.
Commands commandsFor(Kind k, bool relay, bool device) {
  switch (k) {
    case Kind::Data:
      if (relay) return device ? Commands{kRelayDataDevice, 0x14, kRelayDataIn2} : Commands{kRelayDataClient, 0x24, kRelayDataIn1};
      return device ? Commands{kDataDevice, 0x12, 0} : Commands{kDataClient, 0x21, 0};
    case Kind::Close:
      if (relay) return device ? Commands{kRelayCloseDevice, 0x14, kRelayCloseIn2} : Commands{kRelayCloseClient, 0x24, kRelayCloseIn1};
      return device ? Commands{kCloseDevice, 0x12, 0} : Commands{kCloseClient, 0x21, 0};
    case Kind::KeepAlive:
      if (relay)
        return device ? Commands{kRelayKeepAliveDevice, 0x14, kRelayKeepAliveIn2}
                      : Commands{kRelayKeepAliveClient, 0x24, kRelayKeepAliveIn1};
      return device ? Commands{kKeepAliveDevice, 0x12, 0} : Commands{kKeepAliveClient, 0x21, 0};
  }
  return {};
}

// Declared here because sendCertifyLocked() uses it ahead of its definition.
size_t buildSessionMessage(Kind kind, bool relay, bool device, bool enciphered, const uint8_t* key, bool partial,
                           uint16_t tag, uint16_t word6, uint8_t channel, const uint8_t* payload, size_t length,
                           uint8_t* out);

// Steps of the certification exchange.
enum : uint16_t {
  kCertifyChallenge = 0x0701,
  kCertifyResponse = 0x0702,
  kCertifyOk = 0x0703,
  kCertifyFail = 0x0704,
  kCertifyDone = 0x0705,
};

}  // namespace

// A session count of 0 becomes 1. count_ is computed from config_ and not from the moved argument,
// so config_ has to stay declared before count_ in the class.
Engine::Engine(EngineConfig config)
    : config_(std::move(config)), count_(config_.sessionCount ? config_.sessionCount : 1) {
  clock_ = config_.clock ? config_.clock : std::make_shared<SystemClock>();
  // Five is also the room for master addresses in the usage report: bytes 24 to 103 hold five of
  // 16 bytes.
  if (config_.masterServers.size() > 5) config_.masterServers.resize(5);
}

Engine::~Engine() { stop(); }

// Clears a slot but carries its epoch over; a read() still waiting on the old session compares
// epochs to notice that the slot has changed hands. Channel 0 is open from the start.
void Engine::resetSlot(Session& s) {
  uint64_t epoch = s.epoch;
  s = Session{};
  s.epoch = epoch;
  s.chanOpen[0] = true;
}

// State 2 means started without host names. State 1, set by startWithNames(), makes serverPhases()
// wait for the names to be resolved.
int Engine::start() { return startAs(2, false); }

int Engine::startWithNames(const std::array<std::string, 4>& names) {
  if (state_.load() != 0) return PPLB_RESULT_ALREADY_INITIALIZED;
  // The third and fourth names are optional and cannot replace the first two.
  if (names[0].empty() && names[1].empty()) return PPLB_RESULT_NAMES_MISSING;
  // A name cut to fit its buffer could name another host, so none is cut.
  for (const std::string& n : names)
    if (n.size() >= kHostNameSize) return PPLB_RESULT_ERROR;
  bool lanOnly = false;
  for (size_t i = 0; i < 2; ++i) lanOnly = lanOnly || names[i] == "127.0.0.1" || names[i] == "0.0.0.0";
  {
    std::lock_guard lock(mainMutex_);
    // The names stand in for the server settings until stop() puts them back.
    savedMasters_ = std::move(config_.masterServers);
    savedNames_ = std::move(masterNames_);
    config_.masterServers.clear();
    masterNames_.clear();
    for (const std::string& n : names)
      if (!n.empty()) masterNames_.push_back(n);
    namedStart_ = true;
    lanOnlyNames_ = lanOnly;
    namesResolved_ = false;
  }
  int r = startAs(1, !lanOnly);
  // A failed start is never followed by a successful stop(), so the saved settings have to go back
  // here.
  if (r != 0) {
    std::lock_guard lock(mainMutex_);
    config_.masterServers = std::move(savedMasters_);
    masterNames_ = std::move(savedNames_);
    namedStart_ = lanOnlyNames_ = false;
    namesResolved_ = masterNames_.empty();
  }
  return r;
}

int Engine::startAs(int state, bool resolveNames) {
  if (state_.load() != 0) return PPLB_RESULT_ALREADY_INITIALIZED;
  // The presence of the file is the switch. keepAliveRound() then leaves the missed count alone,
  // so silent sessions do not time out.
  if (FILE* f = std::fopen(config_.noTimeoutFile.c_str(), "r")) {
    std::fclose(f);
    noTimeout_ = true;
    std::printf("PPLB_DebugMode OK\n");
  } else {
    noTimeout_ = false;
  }
  try {
    // The table gets its size here and keeps it until stop(). Running out of memory returns before
    // any thread or descriptor exists, so there is nothing to undo.
    table_.assign(count_.load(), Session{});
  } catch (const std::bad_alloc&) {
    return PPLB_RESULT_NO_TABLE;
  }
  for (auto& s : table_) resetSlot(s);
  // What an earlier run learned about UIDs, server groups and the NAT is dropped, since the
  // network may have changed between runs.
  uidTable_ = {};
  groups_ = {};
  natType_ = natCompanion_ = 0;
  lastExternalPort_ = 0;
  deviceNatRecord_ = {};
  groupOptionBit_ = false;
  deviceGroupOptionMissing_ = false;
  localIp_ = 0;
  // The remainder is 0 to 65533, so tags begin somewhere in 1 to 65534 and never at 0, which means
  // "no tag".
  tagCounter_ = 1 + randomU32() % 65534;
  globalAbort_ = false;
  stop_ = false;
  // Must exist before the receive thread starts, because that thread puts it first in its poll
  // list.
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    table_.clear();
    return PPLB_RESULT_THREAD;
  }
  try {
    receiveThread_ = std::thread([this] { receiveLoop(); });
    tickThread_ = std::thread([this] { tickLoop(); });
    periodicThread_ = std::thread([this] { periodicLoop(); });
    // Joinable, unlike a detached resolver, which would outlive the engine.
    if (resolveNames) resolverThread_ = std::thread([this] { resolveMasterNames(); });
  } catch (const std::system_error&) {
    // Nothing half-started stays behind.
    stop_ = true;
    // Two wake-ups are needed: the timer threads sleep on the clock, the receive thread in poll().
    clock_->wakeAll();
    wake();
    for (auto* t : {&receiveThread_, &tickThread_, &periodicThread_, &resolverThread_})
      if (t->joinable()) t->join();
    ::close(wakeFd_);
    wakeFd_ = -1;
    table_.clear();
    return PPLB_RESULT_THREAD;
  }
  // Stored last, after the threads above exist, so a start that fails on the way leaves the state
  // at 0.
  state_ = state;
  return 0;
}

int Engine::stop() {
  // The exchange to state 3 lets one caller through. A second stop() at the same moment, or one
  // before a start, gets PPLB_RESULT_NOT_INITIALIZED.
  int expected = state_.load();
  if ((expected != 1 && expected != 2) || !state_.compare_exchange_strong(expected, 3))
    return PPLB_RESULT_NOT_INITIALIZED;
  // Set before the wake-ups, so a thread that wakes finds the flag already true.
  stop_ = true;
  clock_->wakeAll();
  wake();
  // A resolver inside the system's name lookup ends only with the lookup.
  for (auto* t : {&receiveThread_, &tickThread_, &periodicThread_, &deviceThread_, &resolverThread_})
    if (t->joinable()) t->join();
  // Taken only after the joins. The threads lock this mutex themselves, and joining them while
  // holding it would never end.
  std::lock_guard lock(mainMutex_);
  if (namedStart_) {
    config_.masterServers = std::move(savedMasters_);
    masterNames_ = std::move(savedNames_);
    namedStart_ = lanOnlyNames_ = false;
  }
  // The descriptors are closed after the receive thread has ended, so it cannot poll a number that
  // the system has since given to something else.
  if (lanSocket_ >= 0) ::close(lanSocket_);
  lanSocket_ = -1;
  lanPort_ = 0;
  loginFlags_ = 0;
  loginRunning_ = false;
  loginStatus_ = 0;
  deviceStop_ = false;
  for (auto& c : tcp_) c.link->shutdown();
  for (auto& c : pendingTcp_) c.link->shutdown();
  tcp_.clear();
  pendingTcp_.clear();
  resetTcpOnStop();
  if (p2pSocket_ >= 0) ::close(p2pSocket_);
  p2pSocket_ = -1;
  localPort_ = 0;
  ::close(wakeFd_);
  wakeFd_ = -1;
  table_.clear();
  ownUid_.clear();
  natType_ = 0;
  // Back to 0 at the very end, so a new start cannot begin while the old table and sockets are
  // still being cleared.
  state_ = 0;
  return 0;
}

// Makes the poll in receiveLoop() return at once, so a new socket or link is picked up without
// waiting out the poll's 50 ms. A write that fails can be ignored: the counter is then full and
// the descriptor is readable anyway.
void Engine::wake() {
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    ssize_t r = ::write(wakeFd_, &one, sizeof one);
    (void)r;
  }
}

// Limits how many slots the scans look at. With a running table of 8, a request for 20 gives 8 and
// a request for 0 gives 1. Before a start the number is only stored and sizes the next table.
void Engine::setSessionCount(uint32_t count) {
  std::lock_guard lock(mainMutex_);
  if (count == 0) count = 1;
  // Scans never pass the table made at initialisation.
  if (running() && count > table_.size()) count = uint32_t(table_.size());
  count_ = count;
}

void Engine::setSendHook(SendHook hook) {
  std::lock_guard lock(mainMutex_);
  sendHook_ = std::move(hook);
}

uint32_t Engine::natType() const {
  std::lock_guard lock(groupMutex_);
  return natType_;
}

// Opens the shared UDP socket once. Later calls return 0 at once, so connects and searches call it
// without asking whether it is open. A negative result comes straight from makeUdpSocket().
int Engine::openP2PSocket() {
  std::lock_guard lock(mainMutex_);
  if (p2pSocket_ >= 0) return 0;
  uint16_t port = 0;
  int fd = makeUdpSocket(config_.udpPort, &port);
  if (fd < 0) return fd;
  p2pSocket_ = fd;
  localPort_ = port;
  wake();
  return 0;
}

// Sends to the configured targets, or to the interfaces' broadcast addresses when there are none,
// and returns how many targets took the whole message. The list is copied first so the sending
// does not run under this lock.
int Engine::broadcast(uint8_t* msg, size_t size) {
  std::vector<PeerAddr> targets;
  {
    std::lock_guard lock(mainMutex_);
    targets = config_.lanSearchTargets;
  }
  if (targets.empty()) {
    InterfaceList list;
    if (listInterfaces(list) < 0) return 0;
    targets = broadcastTargets(list, config_.lanSearchPort);
  }
  int reached = 0;
  for (auto& t : targets) {
    std::vector<uint8_t> copy(msg, msg + size);  // sending marks the header
    reached += sendMessage(copy.data(), copy.size(), t) == int(size);
  }
  return reached;
}

// Hands a connected link over to the receive thread. It waits in pendingTcp_ because receiveLoop()
// matches tcp_ to its poll list by position, so the list must not grow during a round. The limit
// of 64 counts waiting links too.
bool Engine::addTcpConnection(const TcpLinkPtr& link) {
  std::lock_guard lock(mainMutex_);
  if (!running() || tcp_.size() + pendingTcp_.size() >= 64) return false;
  pendingTcp_.push_back(TcpConn{link, TcpFramer{}});
  wake();
  return true;
}

// ---- threads ----

// The caller holds callbackMutex_ from before it collected the callbacks, so
// a quiesce that follows a callback's removal also waits for callbacks that
// were collected before the removal and have not run yet.
void Engine::runDeferred(Deferred& after) {
  for (auto& f : after) f();
  after.clear();
}

// The poll list has a fixed order: the wake descriptor, the P2P socket if open, the LAN socket if
// open, then the TCP links in the order of tcp_. With just the P2P socket open, the first link is
// at index 2.
void Engine::receiveLoop() {
  std::vector<pollfd> fds;
  while (!stop_) {
    int udp, lan;
    {
      // The descriptors are read again each round, so a socket opened since the last one joins in.
      // Waiting links move into tcp_ here, before the poll list is built from it.
      std::lock_guard lock(mainMutex_);
      udp = p2pSocket_;
      lan = lanSocket_;
      for (auto& c : pendingTcp_) tcp_.push_back(std::move(c));
      pendingTcp_.clear();
    }
    fds.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    if (udp >= 0) fds.push_back({udp, POLLIN, 0});
    if (lan >= 0) fds.push_back({lan, POLLIN, 0});
    for (auto& c : tcp_) fds.push_back({c.link->fd, POLLIN, 0});
    // The time limit makes the loop look at stop_ again even if nothing arrives.
    int r = ::poll(fds.data(), fds.size(), 50);
    if (r <= 0) continue;
    if (fds[0].revents) {
      uint64_t v;
      // Reading sets the counter back to 0; left alone, it would make every later poll() return at
      // once.
      ssize_t n = ::read(wakeFd_, &v, sizeof v);
      (void)n;
    }
    size_t first = 1;
    // Uses the descriptors copied above and not the members, so first steps through the list
    // exactly as it was built.
    if (udp >= 0) {
      if (fds[first].revents & POLLIN) readUdp(udp);
      ++first;
    }
    if (lan >= 0) {
      if (fds[first].revents & POLLIN) readUdp(lan);
      ++first;
    }
    // Goes backwards because readTcp() may erase the link it is given. Links with lower positions
    // keep their place and still match fds.
    for (size_t i = tcp_.size(); i-- > 0;) {
      short ev = fds[first + i].revents;
      if (ev & (POLLIN | POLLHUP | POLLERR)) readTcp(i);
    }
  }
}

void Engine::readUdp(int fd) {
  uint8_t buf[kMaxMessage + 1];
  // A bounded batch per round keeps TCP connections served too.
  for (int i = 0; i < 64 && !stop_; ++i) {
    sockaddr_in src{};
    socklen_t len = sizeof src;
    // With MSG_TRUNC the call returns the datagram's real length even if the buffer is smaller,
    // which is how one that is too long is recognised.
    ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&src), &len);
    // Normally this means that no datagram is waiting. Any other error ends the batch as well, and
    // the next poll tries again.
    if (n < 0) return;
    if (size_t(n) > kMaxMessage) continue;  // longer than any message: not ours
    receiveDatagram(buf, size_t(n), fromSockaddr(src));
  }
}

void Engine::readTcp(size_t index) {
  uint8_t buf[4096];
  ssize_t n = ::recv(tcp_[index].link->fd, buf, sizeof buf, MSG_DONTWAIT);
  // 0 means the peer closed the stream. The three excepted errors say only that nothing can be
  // read right now.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    closeTcp(index);
    return;
  }
  if (n < 0) return;
  // A stream has no message borders: one chunk may hold part of a message or several. The loop
  // below takes out complete messages until the framer needs more bytes.
  tcp_[index].framer.feed(buf, size_t(n));
  std::vector<uint8_t> msg;
  for (;;) {
    auto r = tcp_[index].framer.next(msg);
    if (r == TcpFramer::Result::kNeedMore) return;
    if (r == TcpFramer::Result::kBroken) {
      // closeTcp() erases the entry, so index must not be used after it.
      closeTcp(index);
      return;
    }
    injectMessage(msg.data(), msg.size(), tcp_[index].link->peer);
  }
}

void Engine::closeTcp(size_t index) {
  // Called before the erase, while the reference to the link inside tcp_ is still valid.
  onTcpClosed(tcp_[index].link);
  std::lock_guard lock(mainMutex_);  // addTcpConnection counts the list from other threads
  tcp_.erase(tcp_.begin() + long(index));
}

// Looks at the time every 50 ms and runs a keep-alive round every 2000 ms. The short steps also
// let the thread see stop_ soon.
void Engine::tickLoop() {
  Participant p(*clock_);
  uint64_t next = clock_->nowMs() + 2000;
  Deferred after;
  while (!stop_) {
    clock_->sleepForMs(50, &stop_);
    if (stop_) break;
    uint64_t now = clock_->nowMs();
    if (now < next) continue;
    // Keeps the rounds on their grid and drops those missed. With next at 12000 and now at 12130
    // the result is 14000; with now at 16500 it is 18000.
    next = now - (now - next) % 2000 + 2000;
    // callbackMutex_ comes before mainMutex_, the same order as in injectMessage(); taking them
    // the other way round in one place could lock the two threads against each other.
    std::lock_guard callbacks(callbackMutex_);
    {
      std::lock_guard lock(mainMutex_);
      keepAliveRound(after);
    }
    runDeferred(after);
  }
}

// Each round counts one more missed keep-alive and sends one of our own; messages from the peer
// set the count back to 0. A session that reaches kMaxMissedKeepAlives is closed as timed out in
// the round after that. With noTimeout_ set the count does not grow. The caller holds mainMutex_.
void Engine::keepAliveRound(Deferred& after) {
  for (int sid = 0; sid < sessionCount(); ++sid) {
    Session& s = table_[size_t(sid)];
    if (s.state != 2) continue;
    if (s.missed < kMaxMissedKeepAlives) {
      if (!noTimeout_) ++s.missed;
      sendSessionControl(s, false);
    } else {
      peerClosed(sid, PPLB_RESULT_SESSION_TIMEOUT, after);
    }
  }
}

// Every 100 ms, repeats the datagrams whose loss would leave the other side waiting: one more
// certification "done" and a run of knock confirms.
void Engine::periodicLoop() {
  Participant p(*clock_);
  while (!stop_) {
    clock_->sleepForMs(100, &stop_);
    if (stop_) break;
    std::lock_guard lock(mainMutex_);
    for (int sid = 0; sid < sessionCount(); ++sid) {
      Session& s = table_[size_t(sid)];
      if (s.state != 2) continue;
      if (s.certifyDoneAgain) {
        // Cleared before sending, so each certification answer is repeated once.
        s.certifyDoneAgain = false;
        sendCertifyLocked(s, kCertifyDone, nullptr);
      }
      // The repeats end when the countdown runs out, or earlier when data, a direct keep-alive or
      // a close arrives and sets it to 0.
      if (s.knockCountdown == 0) continue;
      --s.knockCountdown;
      sendKnock(kKnockConfirm, s.uid, s.tag, s.peerWord6, 0, s.peer);
    }
  }
}

// ---- receive path ----

void Engine::receiveDatagram(uint8_t* raw, size_t size, const PeerAddr& from) {
  if (size < kHeaderSize) return;  // a runt has no header to descramble
  // Works in place, so the caller's buffer holds the clear message from here on.
  descrambleDatagram(raw, size);
  PplbHeader h = readHeader(raw);
  // A header that makes no sense after descrambling may be enciphered by a session. The first
  // connected session with this source address and a key is tried, and no other after it.
  if (!headerValid(h)) {
    std::lock_guard lock(mainMutex_);
    for (int sid = 0; sid < sessionCount() && sid < int(table_.size()); ++sid) {
      Session& s = table_[size_t(sid)];
      if (s.state != 2 || !(s.peer == from) || !s.sessionKey) continue;
      Aes256 aes(s.sessionKey->data());
      aes.decryptBlock(raw);
      // Byte 15 of the deciphered header is the sub-kind, where buildSessionMessage() stored the
      // payload mask. The payload can therefore be unmasked without knowing the sequence word.
      for (size_t i = kHeaderSize; i < size; ++i) raw[i] ^= raw[15];
      break;
    }
  }
  injectMessage(raw, size, from);
}

// The common entry for UDP datagrams and framed TCP messages. The message is handled under
// mainMutex_, and the callbacks it causes run at the end without that lock.
void Engine::injectMessage(const uint8_t* message, size_t size, const PeerAddr& from) {
  if (size < kHeaderSize) return;
  PplbHeader h = readHeader(message);
  if (!checkMessage(h, size)) return;
  Deferred after;
  // Held from before the handlers collect callbacks until those have run.
  std::lock_guard callbacks(callbackMutex_);
  {
    std::lock_guard lock(mainMutex_);
    if (!running()) return;
    if (h.routeFlags & kRouteEncapsulated) {
      // This buffer lives only for the dispatch, so handlers have to copy what they keep, as
      // onData() does with the payload.
      uint8_t inner[kMaxMessage];
      size_t n = decapsulate(h, message, size, from, inner);
      if (n) dispatch(inner, n, from, after);
    } else {
      dispatch(message, size, from, after);
    }
  }
  runDeferred(after);
}

// An encapsulated relay message: the outer header in clear, then the inner
// header enciphered with the relayed session's key and the payload masked
// with the inner sub-kind. The plain inner message, or 0 for one that names
// no enciphered relayed session of its sender or does not fit its outer header.
size_t Engine::decapsulate(const PplbHeader& outer, const uint8_t* message, size_t size, const PeerAddr& from,
                           uint8_t* out) {
  // The message needs room for two headers. Its kind is tested before the session lookup and any
  // deciphering.
  if (!relayKind(outer.command) || size < 2 * kHeaderSize || size > kMaxMessage) return 0;
  // The key has to be found from the sender and the tag of the outer header, because the inner
  // header cannot be read yet.
  int sid = findRelay(from, outer.tag);
  if (sid < 0) return 0;
  const Session& s = table_[size_t(sid)];
  if (!s.sessionKey) return 0;
  const size_t n = size - kHeaderSize;
  std::memcpy(out, message + kHeaderSize, n);
  Aes256(s.sessionKey->data()).decryptBlock(out);
  PplbHeader inner = readHeader(out);
  // The inner message stands on its own: its checks (and their log lines) apply.
  if (!checkMessage(inner, n)) return 0;
  // The inner message must be a plain relay message for the same session: a second level of
  // wrapping, or a tag unlike the outer one, is dropped.
  if (!relayKind(inner.command) || (inner.routeFlags & kRouteEncapsulated) || inner.tag != outer.tag) return 0;
  for (size_t i = kHeaderSize; i < n; ++i) out[i] ^= inner.subKind;
  return n;
}

// Routes a checked clear message to its handler. The caller holds mainMutex_; callbacks go into
// after and are not run here.
void Engine::dispatch(const uint8_t* msg, size_t size, const PeerAddr& from, Deferred& after) {
  PplbHeader h = readHeader(msg);
  const uint8_t* p = msg + kHeaderSize;
  size_t n = size - kHeaderSize;
  // A payload that begins with this engine's own UID is meant for its device side. Several
  // commands are shared by both roles, and this flag decides between them.
  bool device = !ownUid_.empty() && n >= kUidLength && uidEquals(ownUid_.c_str(), p);
  switch (h.command) {
    case kGroupAnswer:
    case kGroupAnswerEx:
      onGroupAnswer(h, p, n, from);
      break;
    case kLoginAnswer:
    case kLoginAnswer2:
      // Login answers count only from a server in the group recorded for the own UID.
      if (device && fromServerOfOwnGroup(from)) {
        loginCountdown_ = 0;
        changeLoginStatus(4, 0, after);
      }
      break;
    case kLoginStateSet:
    case kLoginStateClear:
      if (device && fromServerOfOwnGroup(from))
        changeLoginStatus(h.command == kLoginStateSet ? 8 : 0, h.command == kLoginStateSet ? 0 : 8, after);
      break;
    case kUidUnknown:
    case kUidRefused: {
      if (n < kUidLength) break;
      if (device && h.command == kUidUnknown) {
        if (fromServerOfOwnGroup(from)) {
          // A group server that does not know the own UID ends the device's login work, since
          // asking again would bring the same answer.
          deviceStop_ = true;
          changeLoginStatus(0, 2, after);
        }
        break;
      }
      bool fromMaster = isMasterSource(from);
      char uid[21];
      copyUid(uid, p);
      // On the client side the refusal is noted in the connecting session, where groupQuery()
      // finds it on its next round. It counts only from a master server.
      int r = findReserved(uid);
      if (!fromMaster || r < 0) break;
      (h.command == kUidUnknown ? table_[size_t(r)].uidUnknown : table_[size_t(r)].uidRefused) = true;
      break;
    }
    case kReachable:
    case kReachable2:
    case kReachable3:
    case kNatProbeReachable: {
      std::lock_guard g(groupMutex_);
      natType_ = natCompanion_ = 1;
      // Of these four answers only the one to the NAT probe may end the wait in serverPhases().
      if (h.command == kNatProbeReachable) serverAnswered_ = true;
      break;
    }
    case kNatProbeAnswer:
      if (n >= kAddressSize) {
        {
          std::lock_guard g(groupMutex_);
          serverAnswered_ = true;
          updateNat(readAddress(p));
        }
        // Learned once, from the route toward a server that has answered.
        if (!tcpMode_) learnLocalAddress(from);
      }
      break;
    case kLanSearch:
      // Device side: answer a search for any device or for the own UID, and
      // let that searcher knock.
      if (!ownUid_.empty() && n >= 36) {
        // A UID of zeros asks for any device; lanSearch() sends it that way, while connectByUid()
        // puts in the UID it wants.
        bool any = std::all_of(p, p + kUidLength, [](uint8_t b) { return b == 0; });
        if (!any && !device) break;
        // Allowed before the answer goes out, because the searcher's knock may follow at once and
        // onDeviceKnock() refuses strangers.
        allowPeer(from);
        uint8_t msg[kHeaderSize + 168] = {};
        // 36 bytes are the 20-byte UID and the address. With a name the payload is 168 bytes,
        // which leaves 132 for a name that setDeviceName() holds to 128.
        size_t len = deviceName_.empty() ? 36 : 168;
        writeHeader(msg, makeHeader(kLanSearchAnswer, 0x12, uint16_t(len)));
        std::memcpy(msg + kHeaderSize, ownUid_.data(), ownUid_.size());
        // Tells the searcher the address this device saw it under.
        writeAddress(msg + kHeaderSize + 20, from);
        std::memcpy(msg + kHeaderSize + 36, deviceName_.data(), deviceName_.size());
        sendMessage(msg, kHeaderSize + len, from);
      }
      break;
    case kRelayReady:
      if (device) {
        onDeviceRelayReady(h, p, n, from);
        break;
      }
      onConnectAnswer(h, p, n, from);
      break;
    case kAddressAnswer:
    case kAddressFailed:
    case kRelayAnswer:
      onConnectAnswer(h, p, n, from);
      break;
    case kLanSearchAnswer:
      // Only search answers belong to a running search; a connect's server
      // answers still reach the connect meanwhile.
      if (lanOpen_) {
        if (n < 36) break;
        std::string uid(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), kUidLength));
        // One device may answer several times, for example over two interfaces, and is listed once
        // by its UID. Answers beyond the limit are dropped.
        bool known = std::any_of(lanResults_.begin(), lanResults_.end(), [&](auto& f) { return f.uid == uid; });
        if (known || lanResults_.size() >= lanLimit_) break;
        std::string name;
        // The name is read up to its first zero, the end of the payload or 128 bytes, whichever
        // comes first.
        if (n > 36) name.assign(reinterpret_cast<const char*>(p + 36), strnlen(reinterpret_cast<const char*>(p + 36), std::min<size_t>(n - 36, 128)));
        lanResults_.push_back(LanFound{uid, name, from});
        break;
      }
      onConnectAnswer(h, p, n, from);
      break;
    case kPeerAddress: {
      if (n < 36) break;
      char uid[21];
      copyUid(uid, p);
      if (device) {
        // A server of the device's own group announces a client: it may knock.
        if (!fromGroupOf(uid, from) && std::find(config_.masterServers.begin(), config_.masterServers.end(),
                                                 from) == config_.masterServers.end())
          break;
        PeerAddr target = readAddress(p + 20);
        allowPeer(target);
        // The device does not know the client's tag yet and knocks with tag 0. The client's knock
        // answer then brings the tag under which the session is filed.
        sendKnock(kKnock, ownUid_.c_str(), 0, 0, 0, target);
        break;
      }
      int r = findReserved(uid);
      // Only the UID's own group servers may say where to knock.
      if (r < 0 || !fromGroupOf(uid, from)) break;
      Session& s = table_[size_t(r)];
      PeerAddr target = readAddress(p + 20);
      // The flag lets the punch phase in serverPhases() ask less often. It is set only while the
      // connect is still open.
      if (s.connectState == 1) {
        stampStart(s);
        s.peerAddressReceived = true;
      }
      // Later knocks are accepted only from addresses in this list, so the address goes in before
      // our own knock is sent.
      if (s.named.size() < kMaxNamed && std::find(s.named.begin(), s.named.end(), target) == s.named.end())
        s.named.push_back(target);
      sendKnock(kKnock, s.uid, s.tag, 0, 0, target);
      break;
    }
    case kDeviceCheck:
      onDeviceCheck(h, p, n, from);
      break;
    case kDeviceInfoQuery:
      onDeviceInfoQuery(h, p, n, from);
      break;
    case kDeviceInfo:
      onDeviceInfo(h, p, n, from);
      break;
    case kKnock:
      // A knock carries a 20-byte UID and a 4-byte tag, and the handlers read both without testing
      // the length again.
      if (n < 24) break;
      if (device)
        onDeviceKnock(h, p, from);
      else
        onKnock(h, p, from);
      break;
    case kKnockAnswer:
    case kKnockConfirm:
      if (n < 24) break;
      if (device)
        onDeviceKnock(h, p, from);
      else
        onKnockAnswer(h, p, from);
      break;
    case kDataClient:
    case kDataDevice:
      onData(h, p, from, false, after);
      break;
    case kRelayDataIn1:
    case kRelayDataIn2:
      onData(h, p, from, true, after);
      break;
    case kCloseClient:
    case kCloseDevice:
      onClose(h, from, false, after);
      break;
    case kRelayCloseIn1:
    case kRelayCloseIn2:
      onClose(h, from, true, after);
      break;
    case kKeepAliveClient:
    case kKeepAliveDevice:
      onKeepAlive(h, from, false);
      break;
    case kRelayKeepAliveIn1:
    case kRelayKeepAliveIn2:
      onKeepAlive(h, from, true);
      break;
    default:
      break;  // connect-time answers are handled by the connect procedure's own rows
  }
}

void Engine::onGroupAnswer(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from) {
  bool ex = h.command == kGroupAnswerEx;
  // Two layouts exist. The fixed part takes 60 bytes in the extended form and 92 in the other, and
  // the server addresses follow it in both.
  size_t base = ex ? 60 : 92;
  if (n < base) return;
  // Only a master server may say which servers belong to a UID.
  if (!isMasterSource(from)) return;
  bool own = !ownUid_.empty() && uidEquals(ownUid_.c_str(), p);
  if (groupOptionRequired_ && !(h.routeFlags & kRouteGroupOption)) {
    char missing[21];
    copyUid(missing, p);
    int r = findReserved(missing);
    // The waiting connect finds this flag in groupQuery() and ends with -40. The device side keeps
    // its own flag.
    if (r >= 0) table_[size_t(r)].groupOptionMissing = true;
    if (own) deviceGroupOptionMissing_ = true;
    return;
  }
  groupOptionBit_ = (h.routeFlags & kRouteGroupOptionBit) != 0;
  size_t count = getU16(p + (ex ? 26 : 74));
  // In the longer layout a payload of 124 bytes has room for (124 - 92) / 16 = 2 addresses, so a
  // count of 5 is cut to 2.
  count = std::min(count, (n - base) / kAddressSize);  // never past the payload
  std::lock_guard g(groupMutex_);
  // The answer also says under which address the server saw us, and that is used even if the UID
  // is not one we are asking for.
  updateNat(readAddress(p + (ex ? 28 : 76)));
  char uid[21];
  copyUid(uid, p);
  if (own) {
    // The device's NAT record, which device information answers carry.
    if (ex) {
      std::memcpy(deviceNatRecord_.data(), p + 44, deviceNatRecord_.size());
    } else {
      if (h.routeFlags & kRouteGroupOptionBit) std::fill(deviceNatRecord_.begin() + 4, deviceNatRecord_.end(), 0);
      if (((h.routeFlags >> 8) & 0x0C) == 0) deviceNatRecord_[2] = 0;
    }
  }
  // Records are kept only for a UID that is being connected to, or the own one, so unrelated
  // answers cannot push useful records out of the table.
  if ((findReserved(uid) < 0 && !own) || count == 0) return;
  std::array<uint8_t, 84> record{};
  // The extended form carries just the UID and the 6-byte group key. The key is placed at byte 68,
  // where it stands in the longer form, so that lookups read one layout.
  if (ex) {
    std::memcpy(record.data(), p, kUidLength);
    std::memcpy(record.data() + 68, p + 20, 6);
  } else {
    std::memcpy(record.data(), p, 84);
  }
  storeUidRecord(record.data());
  uint16_t key[3] = {getU16(record.data() + 68), getU16(record.data() + 70), getU16(record.data() + 72)};
  mergeGroup(key, p + base, count);
}

// Answers that a connect in progress waits for. Each counts only from the
// server or device the connect is talking to.
void Engine::onConnectAnswer(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from) {
  if (n < kUidLength) return;
  char uid[21];
  copyUid(uid, p);
  int r = findReserved(uid);
  if (r < 0) return;
  Session& s = table_[size_t(r)];
  switch (h.command) {
    case kAddressAnswer:
      // awaitingAddressAnswer is the gate: the first accepted answer closes it, and answers from
      // slower servers are ignored.
      if (n < 44 || !s.awaitingAddressAnswer || !acceptAddressAnswer(s, uid, from)) return;
      s.awaitingAddressAnswer = false;
      // Fixes the server for the rest of this connect. The relay request goes to it, and relay
      // answers count only from it.
      s.answeringServer = from;
      // serverPhases() adds this to our own NAT type to decide whether punching is tried.
      s.deviceNat = p[36];
      s.addressWord = getU32(p + 40);
      return;
    case kAddressFailed:
      // The result -6 becomes a flag that the connect's check() turns into -45.
      if (n >= 24 && s.connectState == 1 && fromGroupServer(uid, from) && int32_t(getU32(p + 20)) == -6)
        s.deviceUnreachable = true;
      return;
    case kRelayReady: {
      // The tag stands at byte 20 and a 16-byte address at byte 40, hence 56 bytes. The server
      // must be the one that answered the address query.
      if (n < 56 || s.connectState != 1 || s.awaitingAddressAnswer || !(from == s.answeringServer)) return;
      uint16_t relayTag = uint16_t(getU32(p + 20));
      // The message may arrive more than once, and a repeat must not connect a second slot to the
      // same relay.
      if (relayReadyKnown(from, relayTag, readAddress(p + 40))) return;
      s.connectState = 2;
      stampConnected(s);
      s.state = 2;
      // Mode 1 marks a relayed session. findRelay() looks for it, and findDirect() passes it over.
      s.mode = 1;
      s.role = 0;
      // Relayed sessions are found by this tag together with the server's address; the direct tag
      // is set to 0 below.
      s.relayTag = relayTag;
      s.peer = from;
      if (h.channel < kChannels) s.sendSeq[h.channel] = s.recvCount[h.channel] = 0;
      s.peerVersion = h.version;
      s.tag = 0;
      s.missed = 0;
      return;
    }
    case kRelayAnswer: {
      if (n < 24 || s.awaitingAddressAnswer || !(from == s.answeringServer)) return;
      int32_t result = int32_t(getU32(p + 20));
      // 0 means the relay agreed, and it gets a confirm with our security mode. The session stays
      // unconnected until the relay's ready message arrives. The other results set flags that end
      // the connect.
      if (result == 0 && s.connectState == 1) {
        stampConnected(s);
        s.peerWord6 = h.word6;
        s.peerSecurity = peerSecurityMode_ = h.word6;
        uint8_t msg[kHeaderSize + kUidLength] = {};
        PplbHeader confirm = makeHeader(kRelayConfirm, 0x24, kUidLength);
        confirm.word6 = uint16_t(securityMode_.load());
        writeHeader(msg, confirm);
        std::memcpy(msg + kHeaderSize, s.uid, kUidLength);
        sendToServer(s, msg, sizeof msg, from);
        s.peerPartial = (h.wireFlags & kWireKnowsPartial) != 0;
      } else if (result == -6) {
        s.deviceUnreachable = true;
      } else if (result == -5) {
        s.relayUnavailable = true;
      } else if (result == -1) {
        s.refused = true;
      }
      return;
    }
    case kLanSearchAnswer: {
      if (n < 36 || s.connectState != 1) return;
      s.mayKnock = true;
      // Several devices or interfaces may answer; each new source joins the list until it is full.
      if (s.named.size() < kMaxNamed && std::find(s.named.begin(), s.named.end(), from) == s.named.end())
        s.named.push_back(from);
      // The first answer sets the LAN phase to 50 steps of 100 ms, counted from its start, which
      // leaves time for the knocks to finish.
      if (!s.lanExtended) {
        s.lanExtended = true;
        s.lanSteps = 50;
      }
      PeerAddr seen = readAddress(p + 20);
      if (!(seen == from)) {
        uint8_t msg[kHeaderSize + 36] = {};
        writeHeader(msg, makeHeader(kPeerAddress, 0x21, 36));
        std::memcpy(msg + kHeaderSize, s.uid, kUidLength);
        writeAddress(msg + kHeaderSize + 20, seen);
        sendMessage(msg, sizeof msg, from);
      }
      sendKnock(kKnock, s.uid, s.tag, 0, 1, from);
      // The connect time is measured from the first knock or answer, not from the start of the
      // search.
      stampStart(s);
      return;
    }
    default:
      return;
  }
}

// Opens the gate that onConnectAnswer() tests before taking an address answer. The slot must be
// reserved and not yet connected.
int Engine::expectAddressAnswer(int sid) {
  std::lock_guard lock(mainMutex_);
  if (!running() || sid < 0 || sid >= sessionCount() || table_[size_t(sid)].state != 1)
    return PPLB_RESULT_INVALID_SESSION;
  table_[size_t(sid)].awaitingAddressAnswer = true;
  return 0;
}

// Compares the external ports that servers report. Ports 5000 and 5000 give type 2; 5000 and 6000
// give type 3, which later answers do not undo. The first report only sets the port to compare
// with. Type 1 stays while the port does not change, because natCompanion_ is then 1. The caller
// holds groupMutex_.
void Engine::updateNat(const PeerAddr& view) {
  if (lastExternalPort_ == 0) {
    lastExternalPort_ = view.port;
  } else if (view.port != lastExternalPort_) {
    natType_ = 3;
  } else if (natType_ == 0 || (natType_ != 3 && natCompanion_ != 1)) {
    natType_ = 2;
  }
}

// A record for a known UID is replaced where it is. New ones go round the 64 places, so the 65th
// UID overwrites the first.
void Engine::storeUidRecord(const uint8_t* record) {
  for (auto& r : uidTable_) {
    if (std::memcmp(r.data(), record, kUidLength) == 0) {
      std::memcpy(r.data(), record, 84);
      return;
    }
  }
  std::memcpy(uidTable_[uidCounter_ % 64].data(), record, 84);
  ++uidCounter_;
}

// Adds servers to the group with this three-word key, or takes the first unused group for it. A
// group without servers counts as unused. If none is left, the answer is dropped.
void Engine::mergeGroup(const uint16_t key[3], const uint8_t* addresses, size_t n) {
  Group* slot = nullptr;
  for (auto& g : groups_)
    if (!g.servers.empty() && std::equal(key, key + 3, g.key)) slot = &g;
  if (!slot)
    for (auto& g : groups_)
      if (g.servers.empty()) {
        slot = &g;
        break;
      }
  if (!slot) return;
  std::copy(key, key + 3, slot->key);
  // Answers keep adding servers to a group; a bound keeps a stream of them
  // from growing the list, and every connect's per-server work, without end.
  for (size_t i = 0; i < n && slot->servers.size() < kMaxGroupServers; ++i) {
    PeerAddr a = readAddress(addresses + i * kAddressSize);
    // Answers repeat the same servers, and a double entry would make each query go out twice.
    if (std::find(slot->servers.begin(), slot->servers.end(), a) == slot->servers.end()) slot->servers.push_back(a);
  }
}

// Follows the chain from UID to stored record, from the record's key to the group, and from there
// to its servers. Before a group answer has been stored for the UID the result is false.
bool Engine::fromGroupOf(const char* uid, const PeerAddr& from) const {
  std::lock_guard g(groupMutex_);
  for (auto& r : uidTable_) {
    if (!uidEquals(uid, r.data())) continue;
    uint16_t key[3] = {getU16(r.data() + 68), getU16(r.data() + 70), getU16(r.data() + 72)};
    for (auto& grp : groups_)
      if (!grp.servers.empty() && std::equal(key, key + 3, grp.key))
        return std::find(grp.servers.begin(), grp.servers.end(), from) != grp.servers.end();
  }
  return false;
}

// The client's side of a knock: it is answered with our tag, but nothing is connected yet. That
// happens when a knock answer or confirm comes back.
void Engine::onKnock(const PplbHeader& h, const uint8_t* p, const PeerAddr& from) {
  char uid[21];
  copyUid(uid, p);
  if (findConnected(uid) >= 0) return;
  int r = findReserved(uid);
  if (r < 0) return;
  Session& s = table_[size_t(r)];
  // mayKnock is set when a LAN answer arrives or the server phases begin. The source must be one
  // that an answer or a server has named.
  if (!s.mayKnock || std::find(s.named.begin(), s.named.end(), from) == s.named.end()) return;
  // The peer has no free slot. The version is stored because the connect chooses its error code by
  // it.
  if (h.version >= 7 && (h.routeFlags & kRouteNoFreeSlot)) {
    s.refused = true;
    s.peerVersion = h.version;
    return;
  }
  stampStart(s);
  peerSecurityMode_ = h.word6;
  sendKnock(kKnockAnswer, s.uid, s.tag, 0, 0, from);
}

void Engine::onKnockAnswer(const PplbHeader& h, const uint8_t* p, const PeerAddr& from) {
  char uid[21];
  copyUid(uid, p);
  // A connected session never moves to another source.
  if (findConnected(uid) >= 0) return;
  int r = findReserved(uid);
  if (r < 0) return;
  Session& s = table_[size_t(r)];
  // The session must still be connecting and allowed to knock, so an answer that comes too early
  // or too late changes nothing.
  if (s.connectState != 1 || !s.mayKnock) return;
  if (std::find(s.named.begin(), s.named.end(), from) == s.named.end()) return;
  uint32_t payloadTag = getU32(p + 20);
  // From version 8 on, a nonzero tag must be ours. This drops an answer that belongs to an earlier
  // attempt on the same UID.
  if (h.version >= 8 && payloadTag != 0 && uint16_t(payloadTag) != uint16_t(s.tag)) return;
  if (h.version >= 7 && (h.routeFlags & kRouteNoFreeSlot)) {
    s.refused = true;
    s.peerVersion = h.version;
    return;
  }
  if (h.command == kKnockAnswer) peerSecurityMode_ = h.word6;
  connectOnKnock(r, h, p, from);
  if (h.command == kKnockAnswer) {
    s.peerWord6 = h.word6;
    sendKnock(kKnockConfirm, s.uid, s.tag, s.peerWord6, 0, from);
    // The confirm just sent may be lost, so periodicLoop() repeats it until the peer is heard or
    // the countdown ends.
    s.knockCountdown = kKnockCountdown;
  }
}

void Engine::onDeviceKnock(const PplbHeader& h, const uint8_t* p, const PeerAddr& from) {
  // Only a peer this side was told about gets a session slot.
  if (std::find(allowedPeers_.begin(), allowedPeers_.end(), from) == allowedPeers_.end()) return;
  uint32_t payloadTag = getU32(p + 20);
  if (h.command == kKnock) {
    peerSecurityMode_ = h.word6;
    // The first knock is only answered, with the tag it came with. No slot is taken until the peer
    // has sent an answer or a confirm.
    sendKnock(kKnockAnswer, ownUid_.c_str(), payloadTag, 0, 0, from);
    return;
  }
  if (h.command == kKnockAnswer) peerSecurityMode_ = h.word6;
  uint16_t tag = uint16_t(payloadTag);
  // A session filed under tag 0 could not be found by its tag later.
  if (tag == 0) return;
  // Repeated answers and confirms find the session made by the first one and take no further slot.
  int sid = findDirect(tag, from, false);
  if (sid < 0) {
    sid = takeFreeSlot();
    if (sid < 0) return;
    Session& s = table_[size_t(sid)];
    s.tag = tag;
    connectOnKnock(sid, h, p, from);
    // Has to follow connectOnKnock(), which sets the client role 0.
    s.role = 1;
    if (h.command == kKnockAnswer) {
      s.peerWord6 = h.word6;
      s.knockCountdown = kKnockCountdown;
    }
  }
  // Sent for repeated answers as well, since a repeat suggests that the peer has not seen our
  // confirm.
  if (h.command == kKnockAnswer) sendKnock(kKnockConfirm, ownUid_.c_str(), tag, h.word6, 0, from);
}

// True if the relay's session is already in the table under its tag, or if a session exists with
// the address the message names. In both cases another slot would duplicate a connection.
bool Engine::relayReadyKnown(const PeerAddr& from, uint16_t relayTag, const PeerAddr& named) const {
  int limit = std::min(sessionCount(), int(table_.size()));
  for (int i = 0; i < limit; ++i) {
    const Session& o = table_[size_t(i)];
    if (o.state == 2 && ((o.peer == from && o.relayTag == relayTag) || o.peer == named)) return true;
  }
  return false;
}

// A relay of the device's own group joins a client to it: a slot becomes a
// relayed session that the next listen returns. Readies from anywhere else
// get nothing, so they cannot fill the table.
void Engine::onDeviceRelayReady(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from) {
  // The length covers the tag at byte 20 and the address at byte 40. The relay must belong to the
  // own UID's group.
  if (n < 56 || !fromServerOfOwnGroup(from)) return;
  uint16_t relayTag = uint16_t(getU32(p + 20));
  if (relayReadyKnown(from, relayTag, readAddress(p + 40))) return;
  int sid = takeFreeSlot();
  if (sid < 0) return;
  Session& s = table_[size_t(sid)];
  s.connectState = 2;
  stampConnected(s);
  s.state = 2;
  s.mode = 1;
  // Role 1 is the device side. takeUnreported() hands out only sessions with this role.
  s.role = 1;
  s.relayTag = relayTag;
  s.peer = from;
  std::memcpy(s.uid, ownUid_.data(), std::min(ownUid_.size(), kUidLength));
  if (h.channel < kChannels) s.sendSeq[h.channel] = s.recvCount[h.channel] = 0;
  s.peerVersion = h.version;
  s.peerPartial = (h.wireFlags & kWireKnowsPartial) != 0;
  // The client's security mode came with the servers' device check.
  s.peerSecurity = peerSecurityMode_;
}

// Turns a slot into a connected direct session, for both sides. It leaves the role at 0, which the
// device side changes afterwards, and does not touch the tag, which must be set before. The caller
// holds mainMutex_.
void Engine::connectOnKnock(int sid, const PplbHeader& h, const uint8_t* p, const PeerAddr& from) {
  Session& s = table_[size_t(sid)];
  s.connectState = 2;
  stampConnected(s);
  s.state = 2;
  // A private address means the peer was reached on the local network, which is mode 2.
  if (isPrivateAddress(from)) s.mode = 2;
  s.relayTag = 0;
  s.peer = from;
  copyUid(s.uid, p);
  if (h.channel < kChannels) s.sendSeq[h.channel] = s.recvCount[h.channel] = 0;
  s.peerVersion = h.version;
  s.role = 0;
  s.peerPartial = (h.wireFlags & kWireKnowsPartial) != 0;
  s.missed = 0;
  // A knock confirm echoes this side's own word6; the peer's mode came with
  // its knock.
  s.peerSecurity = h.command == kKnockAnswer ? h.word6 : peerSecurityMode_;
}

void Engine::onData(const PplbHeader& h, const uint8_t* p, const PeerAddr& from, bool relay, Deferred& after) {
  // Both lookups return only connected sessions whose peer is the sender, so data from another
  // address is dropped.
  int sid = relay ? findRelay(from, h.tag) : findDirect(h.tag, from, false);
  if (sid < 0) return;
  Session& s = table_[size_t(sid)];
  // Data shows that the peer considers the session connected, so the knock confirms need no more
  // repeating.
  s.knockCountdown = 0;
  // Certification steps travel as data messages with their own sub-kind. They are taken out here,
  // before they could reach a channel's reader.
  if (h.subKind == kSubKindCertify) {
    onCertify(sid, p, h.length);
    return;
  }
  if (h.channel >= kChannels) return;
  uint8_t ch = h.channel;
  s.missed = 0;
  if (s.chanCb[ch]) {
    int32_t status = s.state == 2 ? 0 : s.state == 3 ? -22 : s.state == 4 ? -23 : -14;
    // Runs later without mainMutex_, so it needs its own copies of the callback and the payload:
    // the receive buffer is reused, and the slot may have changed by then.
    after.push_back([cb = s.chanCb[ch], sid, ch, data = std::vector<uint8_t>(p, p + h.length), status] {
      cb(sid, ch, data.data(), data.size(), status);
    });
    return;
  }
  // Data for a closed channel or a full queue is dropped without telling the peer. The bound keeps
  // a reader that has stopped from using up memory.
  if (!s.chanOpen[ch] || s.queue[ch].size() >= kMaxQueuedPackets) return;
  // The sequence word is kept with the packet because read() checks the order only when it hands
  // the packet out.
  s.queue[ch].push_back(Packet{std::vector<uint8_t>(p, p + h.length), h.word6});
  ++s.recvCount[ch];
}

// Moves the one certification exchange of the engine forward. In state 3 we wait for a challenge
// or response, 2 means it was taken or matched, 1 means a mismatch or an accepted key, 0 means
// done and -1 failed. The payload has 32 bytes of data and the step at byte 34, hence at least 38
// bytes.
void Engine::onCertify(int sid, const uint8_t* p, size_t n) {
  if (n < 38) return;
  Session& s = table_[size_t(sid)];
  uint16_t step = getU16(p + 34);
  // Only the session under certification moves it on; another peer's steps
  // are at most answered.
  bool ours = certSid_ < 0 || certSid_ == sid;
  if (!ours && step != kCertifyOk && step != kCertifyFail) return;
  switch (step) {
    case kCertifyChallenge:
      if (certState_ != 3) return;
      // The challenge is kept for the code that enciphers it and sends the response.
      std::memcpy(challenge_.data(), p, 32);
      certState_ = 2;
      return;
    case kCertifyResponse: {
      if (certState_ != 3) return;
      std::array<uint8_t, 32> expect = challenge_;
      // The response must be our challenge enciphered with the certification key, so the peer
      // proves that it holds the key without sending it.
      Aes256(certKey_.data()).encryptEcb(expect.data(), expect.size());
      certState_ = std::memcmp(expect.data(), p, 32) == 0 ? 2 : 1;
      return;
    }
    case kCertifyOk:
      if (certState_ == 2 && ours) {
        std::array<uint8_t, 32> key;
        std::memcpy(key.data(), p, 32);
        // This sets the key alone, so messages from the peer can be deciphered from now on.
        // Sending in cipher also needs s.enciphered.
        s.sessionKey = key;
        certState_ = 1;
        std::printf("MSG_CERTIFY_OK\n");
      }
      sendCertifyLocked(s, kCertifyDone, nullptr);
      // periodicLoop() sends the same answer once more in case this one is lost.
      s.certifyDoneAgain = true;
      return;
    case kCertifyFail:
      // A failure counts only from the session under certification. The answer below goes back in
      // either case, so that the peer stops waiting.
      if (ours) certState_ = -1;
      sendCertifyLocked(s, kCertifyDone, nullptr);
      s.certifyDoneAgain = true;
      return;
    case kCertifyDone:
      if (certState_ == 1 || certState_ == 2) certState_ = 0;
      return;
    default:
      return;
  }
}

// Certification messages go out in clear even if the session has a key, because the peer may not
// have taken the key yet. The caller holds mainMutex_.
void Engine::sendCertifyLocked(Session& s, uint16_t step, const uint8_t* data32) {
  uint8_t payload[38] = {};
  if (data32) std::memcpy(payload, data32, 32);
  putU16(payload + 34, step);
  uint8_t msg[2 * kHeaderSize + sizeof payload];
  size_t n = buildSessionMessage(Kind::Data, s.mode == 1, s.role == 1, false, nullptr, false,
                                 s.mode == 1 ? s.relayTag : uint16_t(s.tag), 0, 0, payload, sizeof payload, msg);
  // Byte 15 is the header's sub-kind. It can be set after building because this message is clear
  // and has one header.
  msg[15] = kSubKindCertify;
  sendRouted(routeOf(s), msg, n);
}

// Prepares the next exchange. With certSid_ at -1 any session may move it on. A null key keeps the
// current one.
void Engine::setCertification(int32_t state, const char* key32) {
  std::lock_guard lock(mainMutex_);
  certState_ = state;
  certSid_ = -1;
  if (key32) {
    // A shorter key must not keep the tail of the one before.
    certKey_ = {};
    std::memcpy(certKey_.data(), key32, strnlen(key32, 32));
  }
}

int32_t Engine::certificationState() const {
  std::lock_guard lock(mainMutex_);
  return certState_;
}

int Engine::sendCertify(int sid, uint16_t step, const uint8_t* data32) {
  std::lock_guard lock(mainMutex_);
  if (int c = commonChecks(sid)) return c;
  sendCertifyLocked(table_[size_t(sid)], step, data32);
  return 0;
}

// Sets the key and the cipher flag together, so every session message built from here on is
// enciphered, except certification steps. key32 must point to 32 bytes.
int Engine::setSessionKey(int sid, const uint8_t* key32) {
  std::lock_guard lock(mainMutex_);
  if (int c = commonChecks(sid)) return c;
  Session& s = table_[size_t(sid)];
  std::array<uint8_t, 32> key;
  std::memcpy(key.data(), key32, 32);
  s.sessionKey = key;
  s.enciphered = true;
  return 0;
}

void Engine::onClose(const PplbHeader& h, const PeerAddr& from, bool relay, Deferred& after) {
  int sid = relay ? findRelay(from, h.tag) : findDirect(h.tag, from, false);
  if (sid >= 0) peerClosed(sid, PPLB_RESULT_CLOSED_BY_PEER, after);
}

void Engine::onKeepAlive(const PplbHeader& h, const PeerAddr& from, bool relay) {
  // A client's keep-alive whose tag is not known may still be matched by its source address; the
  // device's keep-alive needs the right tag when it has one.
  int sid = relay ? findRelay(from, h.tag) : findDirect(h.tag, from, h.command == kKeepAliveClient);
  if (sid < 0) return;
  Session& s = table_[size_t(sid)];
  s.missed = 0;
  // The knock repeats and the late connect-time stamp below concern direct sessions only.
  if (relay) return;
  s.knockCountdown = 0;
  if (h.command == kKeepAliveClient && s.connectTimeState == 2) stampConnected(s);
}

// Marks a session closed by the peer (3) or timed out (4) and queues its callbacks. Only a
// connected session passes the first test, so three closes in a row lead to one notice. The slot
// stays taken until close(), which lets later calls report the reason.
void Engine::peerClosed(int sid, int reason, Deferred& after) {
  Session& s = table_[size_t(sid)];
  if (s.state != 2) return;
  s.state = reason == PPLB_RESULT_CLOSED_BY_PEER ? 3 : 4;
  s.knockCountdown = 0;
  if (reason == PPLB_RESULT_CLOSED_BY_PEER) std::fill(std::begin(s.readSeq), std::end(s.readSeq), 0);
  if (s.statusCb) after.push_back([cb = s.statusCb, sid, reason] { cb(sid, reason); });
  // A channel callback learns of the end through null data, length 0 and the reason as its status.
  for (uint8_t ch = 0; ch < kChannels; ++ch)
    if (s.chanCb[ch]) after.push_back([cb = s.chanCb[ch], sid, ch, reason] { cb(sid, ch, nullptr, 0, reason); });
}

// ---- lookups and slots (main lock held) ----

int Engine::findReserved(const char* uid) const {
  for (int i = 0; i < sessionCount() && i < int(table_.size()); ++i) {
    // State 1 is a slot that is reserved or connecting, not yet connected.
    const Session& s = table_[size_t(i)];
    if (s.state == 1 && std::strncmp(s.uid, uid, kUidLength) == 0) return i;
  }
  return -1;
}

// Used to ignore late knocks for a UID that already has a session and to avoid asking a relay for
// a second one.
int Engine::findConnected(const char* uid) const {
  for (int i = 0; i < sessionCount() && i < int(table_.size()); ++i) {
    const Session& s = table_[size_t(i)];
    if (s.state == 2 && std::strncmp(s.uid, uid, kUidLength) == 0) return i;
  }
  return -1;
}

// A direct message belongs to the connected session with its tag (or, for
// tag 0, its source), and only when it comes from that session's peer.
int Engine::findDirect(uint16_t tag, const PeerAddr& from, bool allowAddressFallback) const {
  int limit = std::min(sessionCount(), int(table_.size()));
  if (tag != 0) {
    for (int i = 0; i < limit; ++i) {
      const Session& s = table_[size_t(i)];
      // A matching tag from a different address ends the search with -1. Going on to the address
      // lookup would credit the message to a session it does not name.
      if (s.state == 2 && s.mode != 1 && uint16_t(s.tag) == tag) return s.peer == from ? i : -1;
    }
    if (!allowAddressFallback) return -1;
  }
  // Reached with tag 0, or with an unknown tag where the caller allows it. The first direct
  // session with this peer wins.
  for (int i = 0; i < limit; ++i) {
    const Session& s = table_[size_t(i)];
    if (s.state == 2 && s.mode != 1 && s.peer == from) return i;
  }
  return -1;
}

// Needs the address as well as the tag, because one relay can carry several sessions, and
// different relays can use the same tag.
int Engine::findRelay(const PeerAddr& from, uint16_t relayTag) const {
  for (int i = 0; i < sessionCount() && i < int(table_.size()); ++i) {
    const Session& s = table_[size_t(i)];
    if (s.state == 2 && s.mode == 1 && s.peer == from && s.relayTag == relayTag) return i;
  }
  return -1;
}

// Takes the lowest free slot, clears it and marks it reserved, so the next call cannot pick it
// too. Returns -1 if none is free. The caller holds mainMutex_.
int Engine::takeFreeSlot() {
  for (int i = 0; i < sessionCount() && i < int(table_.size()); ++i) {
    Session& s = table_[size_t(i)];
    if (s.state != 0) continue;
    resetSlot(s);
    s.state = 1;
    return i;
  }
  return -1;
}

void Engine::releaseSlot(int sid) {
  Session& s = table_[size_t(sid)];
  // Raised before the reset, which keeps it. A read() waiting on this slot then sees a different
  // epoch and ends.
  ++s.epoch;
  if (s.serverLink) s.serverLink->shutdown();
  resetSlot(s);
}

void Engine::stampStart(Session& s) {
  // Repeated knocks must not restart the measurement: the first start counts until
  // stampConnected() ends it.
  if (s.connectTimeState == 2) return;
  s.connectTimeState = 2;
  s.connectStartMs = clock_->nowMs();
}

void Engine::stampConnected(Session& s) {
  // Without a start there is nothing to measure.
  if (s.connectTimeState != 2) return;
  s.connectTimeState = 1;
  s.connectTimeMs = int32_t(clock_->nowMs() - s.connectStartMs);
}

// Tags travel in 16 bits; they stay in 1..65535 so 0 keeps meaning "none".
uint16_t Engine::nextTag() {
  uint16_t t = uint16_t(tagCounter_);
  // After 65535 the next tag is 1.
  tagCounter_ = tagCounter_ >= 65535 ? 1 : tagCounter_ + 1;
  return t == 0 ? 1 : t;
}

// Returns 0 only for a connected session. A session closed by the peer or timed out reports its
// reason until its slot is released; free and reserved slots count as invalid. The caller holds
// mainMutex_.
int Engine::commonChecks(int sid) const {
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  if (sid < 0 || sid >= sessionCount() || sid >= int(table_.size())) return PPLB_RESULT_INVALID_SESSION;
  switch (table_[size_t(sid)].state) {
    case 2: return 0;
    case 3: return PPLB_RESULT_CLOSED_BY_PEER;
    case 4: return PPLB_RESULT_SESSION_TIMEOUT;
    default: return PPLB_RESULT_INVALID_SESSION;
  }
}

void Engine::learnLocalAddress(const PeerAddr& server) {
  if (localIp_.load() == 0) keepLocalIp(config_.localAddress ? config_.localAddress(server) : localIpToward(server));
}

void Engine::keepLocalIp(uint32_t ip) {
  uint32_t none = 0;
  // The exchange succeeds only while the address is still 0, so the first one learned stays even
  // if two threads arrive together.
  if (ip != 0) localIp_.compare_exchange_strong(none, ip);
}

// ---- sending ----

int Engine::sendMessage(uint8_t* msg, size_t size, const PeerAddr& to) {
  SendHook hook;
  int fd;
  {
    // Callers such as periodicLoop() already hold this mutex when they get here through
    // sendKnock(), so it has to be a recursive one.
    std::lock_guard lock(mainMutex_);
    hook = sendHook_;
    fd = p2pSocket_;
  }
  // Only a clear header may be marked. An enciphered message does not start with the magic word,
  // and changing its byte 3 would spoil the block for the receiver.
  if (getU16(msg) == kMagic) msg[3] |= kWireKnowsPartial;
  // A hook that returns true has taken the message, which then counts as fully sent. It sees the
  // message before scrambling.
  if (hook && hook(to, msg, size)) return int(size);
  if (fd < 0) return 0;
  uint8_t out[kMaxMessage + kHeaderSize];
  if (size > sizeof out) return 0;
  // Scrambles into a separate buffer, so the caller's message stays readable.
  scrambleForSend(msg, size, out);
  sockaddr_in dst = toSockaddr(to);
  ssize_t r = ::sendto(fd, out, size, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
  // A failed send is reported as 0 bytes. The protocol's repeats make up for a lost datagram, so
  // no error code is passed on.
  return r < 0 ? 0 : int(r);
}

void Engine::sendKnock(uint16_t command, const char* uid, uint32_t tag, uint16_t word6, uint8_t subKind,
                       const PeerAddr& to) {
  uint8_t msg[kHeaderSize + 24] = {};
  PplbHeader h = makeHeader(command, 0x33, 24);
  // Knocks and their answers say which security mode this side runs.
  h.word6 = command == kKnockConfirm ? word6 : uint16_t(securityMode_.load());
  h.subKind = subKind;
  writeHeader(msg, h);
  // A UID shorter than its field leaves the rest zero, since msg was cleared.
  std::memcpy(msg + kHeaderSize, uid, strnlen(uid, kUidLength));
  putU32(msg + kHeaderSize + 20, tag);
  sendMessage(msg, sizeof msg, to);
}

namespace {

// Writes one session message into `out` (room for two headers and the
// payload) and returns its size.
size_t buildSessionMessage(Kind kind, bool relay, bool device, bool enciphered, const uint8_t* key, bool partial,
                           uint16_t tag, uint16_t word6, uint8_t channel, const uint8_t* payload, size_t length,
                           uint8_t* out) {
  Commands c = commandsFor(kind, relay, device);
  PplbHeader h = makeHeader(c.command, c.route, uint16_t(length));
  if (partial) h.wireFlags |= kWirePartial;
  h.word6 = word6;
  h.tag = tag;
  h.channel = channel;
  uint8_t mask = 0;
  if (enciphered && kind == Kind::Data) {
    // The mask follows from the sequence word and travels in the sub-kind, inside the enciphered
    // header. The receiver reads it there and needs no table.
    mask = payloadMask(word6);
    h.subKind = mask;
  }
  size_t headers = kHeaderSize;
  // An enciphered relayed message has two headers. The outer one stays clear and carries the
  // relay's tag; its sub-kind is 0, so the mask is not shown.
  if (enciphered && relay) {
    PplbHeader outer = h;
    outer.routeFlags = uint16_t(c.route | kRouteEncapsulated);
    // The outer length counts the inner header too. For 100 bytes of payload it is 116, the inner
    // length is 100, and the whole message takes 132 bytes.
    outer.length = uint16_t(length + kHeaderSize);
    outer.subKind = 0;
    writeHeader(out, outer);
    PplbHeader inner = h;
    inner.command = c.inner;
    inner.routeFlags = uint16_t((c.route & 0xFF) | (device ? 0x42 : 0x41));
    writeHeader(out + kHeaderSize, inner);
    // The cipher covers the 16 header bytes only. The payload is just combined with the mask byte
    // below.
    Aes256(key).encryptBlock(out + kHeaderSize);
    headers = 2 * kHeaderSize;
  } else {
    writeHeader(out, h);
    if (enciphered) Aes256(key).encryptBlock(out);
  }
  // Close and keep-alive messages, and clear data, have a mask of 0 and pass through unchanged.
  for (size_t i = 0; i < length; ++i) out[headers + i] = uint8_t(payload[i] ^ mask);
  return headers + length;
}

}  // namespace

// Sends a close or a keep-alive, both without payload. Whether the peer arrived through a relay
// decides which tag is used. The caller holds mainMutex_.
void Engine::sendSessionControl(Session& s, bool close) {
  uint8_t msg[2 * kHeaderSize];
  bool relay = s.mode == 1;
  bool enc = s.enciphered && s.sessionKey;
  size_t n = buildSessionMessage(close ? Kind::Close : Kind::KeepAlive, relay, s.role == 1, enc,
                                 enc ? s.sessionKey->data() : nullptr, false, relay ? s.relayTag : uint16_t(s.tag),
                                 0, 0, nullptr, 0, msg);
  sendRouted(routeOf(s), msg, n);
}

// ---- session services ----

int Engine::write(int sid, const uint8_t* data, int length, uint8_t channel) {
  {
    std::lock_guard lock(mainMutex_);
    // The session and channel are tested before the arguments, so a bad session is reported even
    // if the length is wrong too.
    if (int c = commonChecks(sid)) return c;
    if (channel >= kChannels || !table_[size_t(sid)].chanOpen[channel]) return PPLB_RESULT_CHANNEL;
  }
  // An impossible length, or a length without data, sends nothing and returns 0. Length 0 is
  // allowed and sends a header alone.
  if (length < 0 || size_t(length) > kMaxPayload || (length > 0 && !data)) return 0;
  uint8_t msg[2 * kHeaderSize + kMaxPayload];
  size_t n;
  Route to;
  {
    std::lock_guard lock(mainMutex_);
    // Tested again because the lock was released in between and the session may have closed.
    if (int c = commonChecks(sid)) return c;
    Session& s = table_[size_t(sid)];
    if (!s.chanOpen[channel]) return PPLB_RESULT_CHANNEL;
    bool relay = s.mode == 1;
    bool enc = s.enciphered && s.sessionKey;
    n = buildSessionMessage(Kind::Data, relay, s.role == 1, enc, enc ? s.sessionKey->data() : nullptr, s.partial,
                            relay ? s.relayTag : uint16_t(s.tag), uint16_t(s.sendSeq[channel]), channel, data,
                            size_t(length), msg);
    // Only the low 16 bits travel, so the word after 65535 is 0. The count moves on even if the
    // send below fails.
    ++s.sendSeq[channel];
    // The route is copied under the lock, and the message is sent after its release, so a slow
    // send does not hold up the whole table.
    to = routeOf(s);
  }
  int r = sendRouted(to, msg, n);
  if (r < 0) return r;
  if (r < int(kHeaderSize)) return 0;
  // Takes the header off the number of bytes sent: a direct message with 100 bytes of data is 116
  // bytes long and returns 100.
  return r - int(kHeaderSize);
}

int Engine::read(int sid, uint8_t* buffer, int size, int timeoutMs, uint16_t* word6, uint8_t* outOfOrder,
                 uint8_t channel) {
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  uint64_t epoch;
  {
    std::lock_guard lock(mainMutex_);
    if (int c = commonChecks(sid)) return c;
    if (channel >= kChannels || !table_[size_t(sid)].chanOpen[channel]) return PPLB_RESULT_CHANNEL;
    // Remembers which session owns the slot, so a slot that is closed and taken again during the
    // wait is noticed.
    epoch = table_[size_t(sid)].epoch;
  }
  Participant p(*clock_);
  uint64_t deadline = clock_->nowUs() + uint64_t(std::max(timeoutMs, 0)) * 1000;
  for (;;) {
    {
      std::lock_guard lock(mainMutex_);
      if (!running()) return PPLB_RESULT_TIMEOUT;
      Session& s = table_[size_t(sid)];
      if (s.epoch != epoch) return PPLB_RESULT_INVALID_SESSION;
      // The queue is looked at before the state, so a read already waiting when the peer closes
      // still gets a packet that came first.
      if (!s.queue[channel].empty()) {
        Packet pk = std::move(s.queue[channel].front());
        s.queue[channel].pop_front();
        // One call returns at most one packet, and whatever does not fit the buffer is lost with
        // it.
        size_t n = std::min(pk.data.size(), size_t(std::max(size, 0)));
        if (n) std::memcpy(buffer, pk.data.data(), n);
        if (word6) *word6 = pk.word6;
        // With 5 expected, packet 7 sets the flag to 1, and 8 is expected next. The cast makes 0
        // follow 65535.
        if (outOfOrder) *outOfOrder = pk.word6 == s.readSeq[channel] ? 0 : 1;
        s.readSeq[channel] = uint16_t(pk.word6 + 1);
        return int(n);
      }
      // With no waiting time an empty queue is a normal result, not a time-out.
      if (timeoutMs <= 0) return 0;
      if (s.state == 4) return PPLB_RESULT_SESSION_TIMEOUT;
      if (s.state == 3) return PPLB_RESULT_CLOSED_BY_PEER;
      if (s.state != 2) return PPLB_RESULT_INVALID_SESSION;
    }
    uint64_t now = clock_->nowUs();
    if (now >= deadline) return PPLB_RESULT_TIMEOUT;
    // An arriving packet does not wake the clock, so the queue is looked at again at least every
    // 10 ms.
    clock_->sleepUntil(std::min(deadline, now + 10000));
  }
}

int Engine::channelOn(int sid, uint8_t channel) {
  std::lock_guard lock(mainMutex_);
  if (channel >= kChannels) return PPLB_RESULT_CHANNEL;
  if (int c = commonChecks(sid)) return c;
  table_[size_t(sid)].chanOpen[channel] = true;
  return 0;
}

int Engine::channelOff(int sid, uint8_t channel) {
  std::lock_guard lock(mainMutex_);
  if (channel >= kChannels) return PPLB_RESULT_CHANNEL;
  if (int c = commonChecks(sid)) return c;
  // Channel 0 cannot be closed; the call succeeds and leaves it as it is.
  if (channel == 0) return 0;
  Session& s = table_[size_t(sid)];
  s.readSeq[channel] = 0;
  s.chanOpen[channel] = false;
  s.chanCb[channel] = nullptr;
  // Closing drops unread packets and the callback, so whoever opens the channel next does not
  // inherit them.
  s.queue[channel].clear();
  return 0;
}

// Takes the lowest closed channel from 1 up. Closing it before opening clears anything left in it,
// such as a callback set while it was closed. All of this runs under one hold of mainMutex_, so
// two callers cannot get the same channel.
int Engine::freeChannel(int sid) {
  std::lock_guard lock(mainMutex_);
  if (int c = commonChecks(sid)) return c;
  for (uint8_t ch = 1; ch < kChannels; ++ch) {
    if (table_[size_t(sid)].chanOpen[ch]) continue;
    channelOff(sid, ch);
    channelOn(sid, ch);
    return ch;
  }
  return PPLB_RESULT_NO_FREE_CHANNEL;
}

int Engine::check(int sid, st_PPLB_SessionInfo* info) {
  std::lock_guard lock(mainMutex_);
  if (int c = commonChecks(sid)) return c;
  // Without info the call is a plain test of whether the session is connected.
  if (!info) return 0;
  const Session& s = table_[size_t(sid)];
  std::memset(info, 0, sizeof *info);
  info->mode = s.mode;
  info->role = s.role;
  std::memcpy(info->uid, s.uid, sizeof info->uid);
  std::string ip = addrText(s.peer);
  std::snprintf(info->peerIp, sizeof info->peerIp, "%s", ip.c_str());
  info->peerPort = s.peer.port;
  // The packet counts cover channels that are open now; what a closed channel carried is left out.
  for (int ch = 0; ch < kChannels; ++ch)
    if (s.chanOpen[ch]) {
      info->packetsSent += s.sendSeq[ch];
      info->packetsReceived += s.recvCount[ch];
    }
  info->addressWord = s.addressWord;
  {
    std::lock_guard g(groupMutex_);
    // An empty session UID must not match: an unused record begins with zero as well, and
    // uidEquals() would take the two for equal.
    for (auto& r : uidTable_)
      if (uidEquals(s.uid, r.data()) && s.uid[0]) {
        for (int i = 0; i < 3; ++i) info->groupKey[i] = getU16(r.data() + 68 + 2 * i);
        break;
      }
  }
  info->deviceNatType = s.deviceNat;
  info->enciphered = s.enciphered ? 1 : 0;
  return 0;
}

int Engine::setStatusCallback(int sid, StatusCallback cb) {
  std::lock_guard lock(mainMutex_);
  if (int c = commonChecks(sid)) return c;
  // An empty function is ignored, so a stored callback cannot be removed this way.
  if (cb) table_[size_t(sid)].statusCb = std::move(cb);
  return 0;
}

// Does not ask for a connected session, so a callback can be set on a slot from alloc() before its
// connect begins. An empty callback sends later data to the queue again.
int Engine::setChannelCallback(int sid, uint8_t channel, ChannelCallback cb) {
  std::lock_guard lock(mainMutex_);
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  if (sid < 0 || sid >= sessionCount()) return PPLB_RESULT_INVALID_SESSION;
  if (channel >= kChannels) return PPLB_RESULT_CHANNEL;
  table_[size_t(sid)].chanCb[channel] = std::move(cb);
  return 0;
}

int Engine::setPartialScrambling(int sid, bool on) {
  std::lock_guard lock(mainMutex_);
  if (int c = commonChecks(sid)) return c;
  Session& s = table_[size_t(sid)];
  // peerPartial is learned from the peer's messages during the connect; a peer that did not
  // announce the feature could not read such messages.
  if (!s.peerPartial) return PPLB_RESULT_NO_PARTIAL;
  s.partial = on;
  return 0;
}

int Engine::peerVersion(int sid) {
  std::lock_guard lock(mainMutex_);
  if (int c = commonChecks(sid)) return c;
  return table_[size_t(sid)].peerVersion;
}

void Engine::close(int sid) {
  std::lock_guard lock(mainMutex_);
  if (!running() || sid < 0 || sid >= sessionCount()) return;
  Session& s = table_[size_t(sid)];
  if (s.state == 2) {
    // Closes are not acknowledged, and a direct one may be lost, so three are sent. A relayed
    // session sends one.
    int goodbyes = s.mode == 1 ? 1 : 3;
    for (int i = 0; i < goodbyes; ++i) sendSessionControl(s, true);
  }
  if (tcpMode_ && s.role == 0) forgetUid(s.uid);  // the next connect asks the servers afresh
  releaseSlot(sid);
}

int Engine::alloc() {
  std::lock_guard lock(mainMutex_);
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  int sid = takeFreeSlot();
  if (sid < 0) return PPLB_RESULT_NO_SLOT;
  // Tells this slot apart from one that a running connect holds, which is also in state 1. Only a
  // slot with this flag may be handed to a connect.
  table_[size_t(sid)].reservedInAdvance = true;
  return sid;
}

int Engine::connectStopSession(int sid) {
  std::lock_guard lock(mainMutex_);
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  if (sid < 0 || sid >= sessionCount()) return PPLB_RESULT_INVALID_SESSION;
  // The connect looks at this flag as it runs. If it is set before the connect begins,
  // connectByUid() gives the slot back and reports the stop.
  table_[size_t(sid)].abort = true;
  return 0;
}

void Engine::connectStop() { globalAbort_ = true; }

// Connects to a known address by knocking every 100 ms, with no LAN search and no servers. A
// negative sid takes a new slot; otherwise the slot must come from alloc(). Returns the session
// number or an error, and a failure after the slot was set up releases it.
int Engine::connectToPeer(const char* uid, const PeerAddr& peer, uint32_t timeoutMs, int sid) {
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  char upper[21] = {};
  if (!uid || std::strlen(uid) != kUidLength) return PPLB_RESULT_INVALID_UID;
  for (size_t i = 0; i < kUidLength; ++i) {
    char c = uid[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return PPLB_RESULT_INVALID_UID;
    // Of the accepted characters only lower-case letters lie above 'Z', so 'a' (0x61) becomes 'A'
    // (0x41) and digits stay.
    upper[i] = c > 'Z' ? char(c - 0x20) : c;
  }
  if (int r = openP2PSocket()) return r;
  bool ownSlot = sid < 0;
  {
    std::lock_guard lock(mainMutex_);
    if (ownSlot) {
      globalAbort_ = false;
      sid = takeFreeSlot();
      if (sid < 0) return PPLB_RESULT_NO_SLOT;
    } else if (sid >= sessionCount() || table_[size_t(sid)].state != 1 || !table_[size_t(sid)].reservedInAdvance) {
      return PPLB_RESULT_INVALID_SESSION;
    }
    Session& s = table_[size_t(sid)];
    std::memcpy(s.uid, upper, sizeof upper);
    s.tag = nextTag();
    s.connectState = 1;
    s.mayKnock = true;
    // The peer has to be listed before the first knock, or onKnockAnswer() would drop its answer.
    s.named = {peer};
  }
  Participant part(*clock_);
  uint64_t deadline = clock_->nowUs() + uint64_t(timeoutMs) * 1000;
  // 0 makes the first pass knock at once.
  uint64_t nextKnock = 0;
  for (;;) {
    {
      std::lock_guard lock(mainMutex_);
      if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
      Session& s = table_[size_t(sid)];
      // Tested before the failures, so a session that connects just at the deadline is still a
      // success.
      if (s.state == 2) {
        s.reservedInAdvance = false;
        return sid;
      }
      int fail = 0;
      if (s.refused) fail = s.peerVersion > 6 ? PPLB_RESULT_REFUSED_BY_PEER : PPLB_RESULT_REFUSED;
      else if (ownSlot ? globalAbort_.load() : s.abort) fail = PPLB_RESULT_ABORTED;
      else if (clock_->nowUs() >= deadline) fail = PPLB_RESULT_TIMEOUT;
      if (fail) {
        releaseSlot(sid);
        return fail;
      }
      uint64_t now = clock_->nowUs();
      if (now >= nextKnock) {
        stampStart(s);
        sendKnock(kKnock, s.uid, s.tag, 0, 0, peer);
        nextKnock = now + 100000;
      }
    }
    clock_->sleepUntil(std::min(deadline, nextKnock));
  }
}

// Sets the UID this engine answers to and starts a new list of allowed peers. The UID is put in
// capitals because connecting sides send it that way.
void Engine::listenAsDevice(const char* uid, const PeerAddr& allowedPeer) {
  openP2PSocket();
  std::lock_guard lock(mainMutex_);
  ownUid_.assign(uid, strnlen(uid, kUidLength));
  for (auto& c : ownUid_)
    if (c > 'Z') c = char(c - 0x20);
  allowedPeers_.clear();
  if (allowedPeer.port != 0) allowPeer(allowedPeer);
}

int Engine::lanSearch(int limit, uint32_t waitMs, std::vector<LanFound>& out) {
  out.clear();
  if (limit < 0 || waitMs == 0) return -46;
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  // One search at a time: the results, their limit and the open flag are shared by the whole
  // engine.
  std::lock_guard serial(lanSearchMutex_);
  if (int r = openP2PSocket()) return r;
  {
    std::lock_guard lock(mainMutex_);
    lanResults_.clear();
    lanLimit_ = limit == 0 ? kMaxLanResults : std::min<size_t>(size_t(limit), kMaxLanResults);
    // While this is set, dispatch() collects search answers here and does not pass them to a
    // connect.
    lanOpen_ = true;
  }
  uint8_t msg[kHeaderSize + 36] = {};
  PplbHeader h = makeHeader(kLanSearch, 0x21, 36);
  h.subKind = 1;
  writeHeader(msg, h);
  broadcast(msg, sizeof msg);
  {
    Participant part(*clock_);
    // Sleeps for the whole time even if the limit is reached early; stop() ends it sooner.
    clock_->sleepForMs(waitMs, &stop_);
  }
  std::lock_guard lock(mainMutex_);
  lanOpen_ = false;
  // The answers change hands under the same lock that closed the search, so none can be added in
  // between.
  out.swap(lanResults_);
  return int(out.size());
}

void Engine::setDeviceName(const char* name) {
  std::lock_guard lock(mainMutex_);
  // Null or an empty string removes the name, and searches are then answered with the short form.
  // Longer names are cut at 128 bytes, which the long answer has room for.
  deviceName_.assign(name ? name : "", name ? strnlen(name, 128) : 0);
}

// When the list is full, the oldest entry makes room. An address already listed keeps its place
// and does not become newer. The caller holds mainMutex_.
void Engine::allowPeer(const PeerAddr& a) {
  if (std::find(allowedPeers_.begin(), allowedPeers_.end(), a) != allowedPeers_.end()) return;
  if (allowedPeers_.size() >= kMaxAllowedPeers) allowedPeers_.pop_front();
  allowedPeers_.push_back(a);
}

namespace {

bool normaliseUid(const char* uid, char (&upper)[21]) {
  std::memset(upper, 0, sizeof upper);
  // Looks at one character beyond the UID at most, which is enough to refuse a text that is too
  // long. The cleared array leaves the result ending with a zero.
  if (!uid || strnlen(uid, kUidLength + 1) != kUidLength) return false;
  for (size_t i = 0; i < kUidLength; ++i) {
    char c = uid[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    upper[i] = c > 'Z' ? char(c - 0x20) : c;
  }
  return true;
}

}  // namespace

// Looks for the device on the LAN first and goes through the servers only if that finds nothing. A
// negative sid takes a new slot and makes the connect obey the global stop; otherwise the slot
// must come from alloc() and has its own stop flag. On success the session number is returned, and
// failures release the slot.
int Engine::connectByUid(const char* uid, int sid) {
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  bool ownSlot = sid < 0;
  // To be called with mainMutex_ held. It tests the upper bounds only, because a negative sid
  // never gets here.
  auto reserved = [&] {
    return sid < sessionCount() && sid < int(table_.size()) && table_[size_t(sid)].state == 1 &&
           table_[size_t(sid)].reservedInAdvance;
  };
  char upper[21];
  if (!normaliseUid(uid, upper)) {
    // The reserved slot is given back like on any other failure.
    std::lock_guard lock(mainMutex_);
    if (!ownSlot && reserved()) releaseSlot(sid);
    return PPLB_RESULT_INVALID_UID;
  }
  std::unique_lock<std::mutex> serial(connectMutex_, std::defer_lock);
  // Connects that pick their own slot run one after another, since they share the global stop.
  // Those on reserved slots may run side by side.
  if (ownSlot) serial.lock();
  {
    std::lock_guard lock(mainMutex_);
    if (ownSlot) {
      sid = takeFreeSlot();
      if (sid < 0) return PPLB_RESULT_NO_SLOT;
    } else if (!reserved()) {
      return PPLB_RESULT_INVALID_SESSION;
    } else if (table_[size_t(sid)].abort) {
      // Stopped before it began: nothing to wait for.
      releaseSlot(sid);
      return PPLB_RESULT_ABORTED;
    }
    Session& s = table_[size_t(sid)];
    std::memcpy(s.uid, upper, sizeof upper);
    s.tag = nextTag();
    // Only connects that watch the global stop clear it: a reserved connect
    // running beside one must not swallow a stop meant for it.
    if (ownSlot) globalAbort_ = false;
  }
  // Gives the slot back and passes the code on. It is also called with mainMutex_ already held.
  auto fail = [&](int code) {
    std::lock_guard lock(mainMutex_);
    releaseSlot(sid);
    return code;
  };
  if (int r = openP2PSocket()) return fail(r);
  {
    std::lock_guard lock(mainMutex_);
    table_[size_t(sid)].connectState = 1;
    // One step lasts 100 ms, so a phase of 1500 ms has 15 steps. The step count has 16 bits, hence
    // the upper limit.
    table_[size_t(sid)].lanSteps = uint16_t(std::min<uint32_t>(lanPhaseMs_ / 100, 65535));
  }
  auto aborted = [&] {
    std::lock_guard lock(mainMutex_);
    return ownSlot ? globalAbort_.load() : table_[size_t(sid)].abort;
  };
  Participant part(*clock_);
  uint8_t search[kHeaderSize + 36] = {};
  writeHeader(search, makeHeader(kLanSearch, 0x21, 36));
  // With the UID filled in, only the device that carries it answers.
  std::memcpy(search + kHeaderSize, upper, kUidLength);
  for (uint32_t k = 0;; ++k) {
    {
      std::lock_guard lock(mainMutex_);
      Session& s = table_[size_t(sid)];
      // The number of steps is read again each time because an answer may set it to 50 while the
      // loop runs. A finished knock changes connectState and ends the phase early.
      if (s.connectState != 1 || k >= s.lanSteps) break;
      if (s.refused) return fail(s.peerVersion > 6 ? PPLB_RESULT_REFUSED_BY_PEER : PPLB_RESULT_REFUSED);
    }
    // The search goes out every 200 ms, so a lost broadcast does not decide the outcome.
    if (k % 2 == 0) broadcast(search, sizeof search);
    clock_->sleepForMs(100, &stop_);
    if (!running()) return fail(PPLB_RESULT_NOT_INITIALIZED);
  }
  {
    std::lock_guard lock(mainMutex_);
    Session& s = table_[size_t(sid)];
    // A peer that closed right after the knocks still connected this slot:
    // its calls say so, and the server phases have nothing left to find.
    if (s.state == 2 || s.state == 3) {
      s.mode = 2;
      s.reservedInAdvance = false;
      return sid;
    }
  }
  if (aborted()) return fail(PPLB_RESULT_ABORTED);
  int r = serverPhases(sid, upper, ownSlot);
  if (r < 0) return fail(r);
  std::lock_guard lock(mainMutex_);
  table_[size_t(sid)].tcp.reset();  // the connect's tests and queries are over
  return sid;
}

void Engine::setServers(std::vector<PeerAddr> masters, std::optional<PeerAddr> report) {
  std::lock_guard lock(mainMutex_);
  if (masters.size() > 5) masters.resize(5);
  // While host names stand in for them, the settings wait for stop().
  (namedStart_ ? savedMasters_ : config_.masterServers) = std::move(masters);
  // The report server is not among the settings that host names replace, so it takes effect at
  // once.
  config_.reportServer = report;
}

void Engine::setPunchPhaseMs(uint32_t ms) {
  std::lock_guard lock(mainMutex_);
  config_.punchPhaseMs = ms;
}

// A connect on its own slot obeys the global stop, one on a reserved slot its own flag. The caller
// holds mainMutex_.
bool Engine::abortedLocked(int sid, bool ownSlot) const {
  return ownSlot ? globalAbort_.load() : table_[size_t(sid)].abort;
}

// Returns a copy, so callers can send to the servers without holding groupMutex_. An empty list
// means that no group is known for the UID.
std::vector<PeerAddr> Engine::groupServersOf(const char* uid) const {
  std::lock_guard g(groupMutex_);
  for (auto& r : uidTable_) {
    if (!uidEquals(uid, r.data())) continue;
    uint16_t key[3] = {getU16(r.data() + 68), getU16(r.data() + 70), getU16(r.data() + 72)};
    for (auto& grp : groups_)
      if (!grp.servers.empty() && std::equal(key, key + 3, grp.key)) return grp.servers;
  }
  return {};
}

void Engine::sendUsageReport(const char* uid) {
  std::optional<PeerAddr> to;
  std::vector<PeerAddr> masters;
  {
    std::lock_guard lock(mainMutex_);
    to = config_.reportServer;
    masters = config_.masterServers;
  }
  if (!to) return;  // no report without a configured server
  std::vector<PeerAddr> group = groupServersOf(uid);
  // With 80 addresses the message is 16 + 104 + 1280 = 1400 bytes long.
  if (group.size() > 80) group.resize(80);
  // The vector starts as zeros, so places for master servers that are not configured stay zero.
  std::vector<uint8_t> msg(kHeaderSize + 104 + 16 * group.size());
  writeHeader(msg.data(), makeHeader(kUsageReport, 0x18, 0));  // the length field is sent as 0
  uint8_t* p = msg.data() + kHeaderSize;
  std::memcpy(p, uid, kUidLength);
  putU32(p + 20, kLibraryVersion);
  for (size_t i = 0; i < masters.size(); ++i) writeAddress(p + 24 + 16 * i, masters[i]);
  for (size_t i = 0; i < group.size(); ++i) writeAddress(p + 104 + 16 * i, group[i]);
  sendMessage(msg.data(), msg.size(), *to);
}

// The group query: the group's index in effect (1), -1 unanswered, or a
// negative result.
int Engine::groupQuery(int sid, const char* uid, bool ownSlot) {
  // A group learned by an earlier connect is used without asking again.
  if (!groupServersOf(uid).empty()) return 1;
  // In TCP mode the query goes once over each test link that is up; with
  // none up nothing can answer, so it is unanswered at once.
  auto tcp = tcpStateOf(sid);
  const bool overTcp = tcpMode_;
  // Runs 45 rounds of 100 ms. Over UDP the query goes out in rounds 5, 10 and so on up to 45, nine
  // times in all.
  for (int r = 5; r < 50; ++r) {
    if (overTcp ? r == 5 : r % 5 == 0) {
      if (!sendGroupQueries(uid, tcp.get()) && overTcp) return -1;
    }
    clock_->sleepForMs(100, &stop_);
    {
      std::lock_guard lock(mainMutex_);
      const Session& s = table_[size_t(sid)];
      if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
      if (abortedLocked(sid, ownSlot)) {
        if (tcp) closeTestLinks(*tcp);
        return PPLB_RESULT_ABORTED;
      }
      // Flags set by dispatch() and onGroupAnswer() end the query early: a refused UID or a
      // missing option gives -40, an unknown UID its own code.
      if (s.uidRefused || s.groupOptionMissing) return -40;
      if (s.uidUnknown) return PPLB_RESULT_INVALID_UID;
    }
    if (!groupServersOf(uid).empty()) return 1;
  }
  if (tcp) closeTestLinks(*tcp);
  return -1;
}

// Steps after the LAN phase: group query, NAT probe, address query, punch
// and relay phases, over UDP. 0 when connected, else the result.
int Engine::serverPhases(int sid, const char* uid, bool ownSlot) {
  // Started with host names, the servers are known once the resolver is done.
  if (state_.load() == 1 && !waitForNames(100)) return stop_ ? PPLB_RESULT_NOT_INITIALIZED : -2;
  {
    std::lock_guard lock(mainMutex_);
    // Reaching the device through servers needs configured master servers;
    // none are built in, so nothing outside is contacted by default.
    if (config_.masterServers.empty()) return PPLB_RESULT_NOTHING_REACHABLE;
  }
  auto tcp = newTcpState();
  {
    std::lock_guard lock(mainMutex_);
    table_[size_t(sid)].tcp = tcp;
  }
  const bool tcpFirst = tcpFirst_;
  // With TCP first, the UDP query is skipped by treating it as unanswered, which leads straight
  // into the fallback.
  int g = tcpFirst ? -1 : groupQuery(sid, uid, ownSlot);
  if (g == -1) {
    {
      std::lock_guard lock(mainMutex_);
      if (abortedLocked(sid, ownSlot)) return PPLB_RESULT_ABORTED;
    }
    // Gets the query and the stop test as functions, so that it can repeat the group query itself
    // once links are up.
    g = tcpFallback(
        *tcp, [&] { return groupQuery(sid, uid, ownSlot); },
        [&] {
          std::lock_guard lock(mainMutex_);
          return abortedLocked(sid, ownSlot);
        });
  }
  closeTestLinks(*tcp);
  // Sent whether the group query succeeded or not, and only if a report server is configured.
  sendUsageReport(uid);
  if (g < 0) return g;
  std::vector<PeerAddr> group = groupServersOf(uid);
  // Sends one message to each server of the group. Each gets a fresh copy, because sending marks
  // the header.
  auto sendAll = [&](uint16_t command, uint16_t route, const uint8_t* payload, size_t n) {
    for (auto& a : group) {
      std::vector<uint8_t> m(kHeaderSize + n);
      writeHeader(m.data(), makeHeader(command, route, uint16_t(n)));
      if (n) std::memcpy(m.data() + kHeaderSize, payload, n);
      sendMessage(m.data(), m.size(), a);
    }
  };
  // Looks once at everything that can end the connect. Negative ends it with that result, 0 goes
  // on, and 1 says the session has connected, which is reported only when the phase asks for it.
  auto check = [&](bool connectedEnds) -> int {
    std::lock_guard lock(mainMutex_);
    const Session& s = table_[size_t(sid)];
    if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
    if (abortedLocked(sid, ownSlot)) return PPLB_RESULT_ABORTED;
    if (s.refused) return s.peerVersion > 6 ? PPLB_RESULT_REFUSED_BY_PEER : PPLB_RESULT_REFUSED;
    if (s.deviceUnreachable) return -45;
    if (s.relayUnavailable) return -43;
    if (connectedEnds && s.connectState != 1) return 1;
    return 0;
  };
  {
    std::lock_guard lock(mainMutex_);
    // From here on knocks are accepted, but still only from addresses that the servers name.
    table_[size_t(sid)].mayKnock = true;
  }
  if (tcpMode_) {
    // Over TCP the address query ends connected through the chosen server.
    if (int c = tcpAddressQuery(sid, uid, ownSlot)) return c;
    std::lock_guard lock(mainMutex_);
    sendConnectionReport(table_[size_t(sid)]);
    return 0;
  }
  // NAT probe: until a server answers, at most 5 s.
  bool answered = false;
  for (int r = 0; r < 50 && !answered; ++r) {
    // The probe is repeated once a second and goes to all servers of the group.
    if (r % 10 == 0) sendAll(kNatProbe, 0x3F, nullptr, 0);
    clock_->sleepForMs(100, &stop_);
    if (int c = check(false)) return c;
    std::lock_guard gl(groupMutex_);
    answered = serverAnswered_;
  }
  if (!answered) return PPLB_RESULT_ERROR;
  // Address query: up to 10 s.
  {
    std::lock_guard lock(mainMutex_);
    // Set before the first query, since onConnectAnswer() drops an address answer that nobody
    // waits for.
    table_[size_t(sid)].awaitingAddressAnswer = true;
  }
  bool gotAddress = false;
  for (int r = 0; r < 100 && !gotAddress; ++r) {
    // Repeated every 500 ms until the first accepted answer clears the flag.
    if (r % 5 == 0) sendAll(kAddressQuery, 0x24, reinterpret_cast<const uint8_t*>(uid), kUidLength);
    clock_->sleepForMs(100, &stop_);
    if (int c = check(false)) return c;
    std::lock_guard lock(mainMutex_);
    gotAddress = !table_[size_t(sid)].awaitingAddressAnswer;
  }
  if (!gotAddress) return -19;
  // Punch phase.
  uint32_t punchRounds;
  bool punch;
  {
    std::lock_guard lock(mainMutex_);
    punchRounds = config_.punchPhaseMs / 100;
    // Punching is tried only if the two NAT types add up to less than 5: types 2 and 2 qualify, 3
    // and 2 do not. A phase shorter than 100 ms has no rounds and is skipped as well.
    punch = uint32_t(table_[size_t(sid)].deviceNat) + natType() < 5 && punchRounds > 0;
  }
  if (punch) {
    uint8_t req[36] = {};
    std::memcpy(req, uid, kUidLength);
    writeAddress(req + 20, localAddress());
    for (uint32_t r = 0; r < punchRounds; ++r) {
      bool received;
      {
        std::lock_guard lock(mainMutex_);
        received = table_[size_t(sid)].peerAddressReceived;
      }
      // Until a server has sent the peer's address, the request goes out every 100 ms; after that
      // every 500 ms.
      if (!received || r % 5 == 0) sendAll(kPunchRequest, 0x34, req, sizeof req);
      clock_->sleepForMs(100, &stop_);
      int c = check(true);
      if (c < 0) return c;
      // A finished punch leaves the loop, and the relay loop below then returns on its first pass.
      if (c == 1) break;
    }
  }
  // Relay phase, and the connection report on success.
  for (int r = 0; r < 100; ++r) {
    {
      std::lock_guard lock(mainMutex_);
      Session& s = table_[size_t(sid)];
      // Tested before anything is sent, so a session connected by punching never asks for a relay.
      if (s.connectState != 1) {
        sendConnectionReport(s);
        return 0;
      }
      // The request goes out every 2 seconds, to the server that answered the address query.
      if (r % 20 == 0) {
        stampStart(s);
        // No relay is asked for while another session to the same UID is connected.
        if (findConnected(s.uid) < 0) {
          uint8_t msg[kHeaderSize + kUidLength] = {};
          PplbHeader request = makeHeader(kRelayRequest, 0x24, kUidLength);
          request.word6 = uint16_t(securityMode_.load());
          writeHeader(msg, request);
          std::memcpy(msg + kHeaderSize, s.uid, kUidLength);
          sendMessage(msg, sizeof msg, s.answeringServer);
        }
      }
    }
    if (int c = check(false)) return c;
    clock_->sleepForMs(100, &stop_);
  }
  // No relayed session came up within 100 rounds of 100 ms.
  return -42;
}

// Hands out each session accepted on the device side once. One that the peer has already closed is
// returned as well, so the caller learns of it and can release the slot.
int Engine::takeUnreported() {
  std::lock_guard lock(mainMutex_);
  for (int i = 0; i < sessionCount() && i < int(table_.size()); ++i) {
    Session& s = table_[size_t(i)];
    if ((s.state == 2 || s.state == 3) && s.role == 1 && !s.returned) {
      s.returned = true;
      return i;
    }
  }
  return -1;
}

// Returns a copy of the main fields, so the caller needs no lock to read them. The bound is the
// table itself, which includes slots above a lowered session count.
std::optional<Engine::View> Engine::view(int sid) {
  std::lock_guard lock(mainMutex_);
  if (sid < 0 || sid >= int(table_.size())) return std::nullopt;
  const Session& s = table_[size_t(sid)];
  return View{s.state, s.mode, s.role, s.missed, s.knockCountdown, s.peer};
}

}  // namespace pplb
