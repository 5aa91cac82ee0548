// The engine's TCP fallback: when UDP does not reach the master servers a
// connect tests TCP towards them on the fallback ports, and once one answers
// the whole engine talks to its servers over TCP (TCP mode) for good. Also
// the internet test, the name-resolution steps, the TCP address query with
// one thread per group server, and the device's master link.
//
// Every helper thread here is started and joined by the connect or login
// that needs it, so none outlives the call that made it.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Engine.h"
#include "NetHelpers.h"
#include "ServerList.h"

namespace pplb {

// What a connect or login shares with the helper threads it starts. The same state serves one
// phase after another, so each phase resets the flags it uses before it starts threads and joins
// them before it returns.
struct Engine::TcpConnectState {
  std::mutex mutex;  // a leaf: nothing else is locked while it is held
  std::array<TcpLinkPtr, 5> test;      // reachability test links, by master
  std::array<uint8_t, 5> testState{};  // 1 connected, 2 given up
  std::vector<TcpLinkPtr> connectSockets;  // shut when the connect gives up on them
  // The address query: the server the answer came from, and the link kept.
  bool chosen = false;
  PeerAddr chosenPeer;
  TcpLinkPtr serverLink;
  bool linkUp = false;
  // The starter raises running before it creates a thread, and the thread lowers it as it ends.
  // Raised inside the thread, it could still read 0 when the waiting loop first looks, and the
  // phase would pass for finished.
  std::atomic<int> running{0}, connected{0};
  std::atomic<bool> phaseStop{false}, reachable{false};

  void track(const TcpLinkPtr& l) {
    std::lock_guard lock(mutex);
    connectSockets.push_back(l);
  }
  // Only shuts the sockets: a helper may still be polling the descriptor, and it notices isShut()
  // on its next turn and leaves. The list is emptied, so a second call touches just the links
  // tracked since.
  void shutConnectSockets() {
    std::lock_guard lock(mutex);
    for (auto& l : connectSockets) l->shutdown();
    connectSockets.clear();
  }
};

// The descriptor is closed when the last holder lets go, not in shutdown(). Its number therefore
// cannot be given to another socket while a thread still polls or sends on it.
TcpLink::~TcpLink() {
  if (fd >= 0) ::close(fd);
}

// The exchange lets just the first caller reach ::shutdown, so several threads may give up on the
// same link.
void TcpLink::shutdown() {
  if (!shut.exchange(true)) ::shutdown(fd, SHUT_RDWR);
}

namespace {

// Helper threads of one phase; join() waits for every one of them.
class Joiner {
 public:
  ~Joiner() { join(); }
  // False means no thread exists and no Running will ever count down, so the caller has to take
  // back the count it raised.
  template <class F>
  bool start(F&& f) {
    try {
      threads_.emplace_back(std::forward<F>(f));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  void join() {
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

// Lowers the count on whichever return path a helper takes. Helpers declare it before their link,
// so their own reference to the link is gone by the time the count drops.
struct Running {
  std::atomic<int>& count;
  ~Running() { --count; }
};

// Non-blocking, so connect() returns at once and the helpers can watch their stop flags while it
// is under way. Gives -1 on failure, which callers find in link->fd.
int tcpSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

bool startConnect(int fd, const PeerAddr& to) {
  sockaddr_in a = toSockaddr(to);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS;
}

// 1 connected, 0 still connecting, -1 failed.
int connectState(int fd) {
  pollfd p{fd, POLLOUT, 0};
  // Zero timeout: this looks and never waits. A poll that fails also counts as still connecting,
  // and the caller simply asks again.
  if (::poll(&p, 1, 0) <= 0) return 0;
  int err = 0;
  socklen_t len = sizeof err;
  // A socket whose connect failed becomes writable too, so POLLOUT alone proves nothing; SO_ERROR
  // tells the two cases apart.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
  return (p.revents & POLLOUT) ? 1 : -1;
}

bool usable(const PeerAddr& a) { return a.ip != 0 && a.ip != 0xFFFFFFFFu; }

std::vector<uint8_t> uidMessage(uint16_t command, uint16_t route, const char* uid) {
  // The vector starts zeroed, so a UID shorter than kUidLength is padded with zeros.
  std::vector<uint8_t> m(kHeaderSize + kUidLength);
  writeHeader(m.data(), makeHeader(command, route, uint16_t(kUidLength)));
  std::memcpy(m.data() + kHeaderSize, uid, strnlen(uid, kUidLength));
  return m;
}

}  // namespace

// ---- settings ----

void Engine::setTcpFallback(std::vector<uint16_t> ports, std::vector<PeerAddr> internetTest) {
  std::lock_guard lock(mainMutex_);
  if (ports.size() > 5) ports.resize(5);
  if (internetTest.size() > 4) internetTest.resize(4);
  config_.tcpPorts = std::move(ports);
  config_.internetTest = std::move(internetTest);
}

void Engine::setInternetTestWaitMs(uint32_t ms) {
  std::lock_guard lock(mainMutex_);
  config_.internetTestWaitMs = ms;
}

void Engine::setMasterNames(std::vector<std::string> names) {
  std::lock_guard lock(mainMutex_);
  if (names.size() > 5) names.resize(5);
  // While namedStart_ is set the new list is only put aside in savedNames_; the names in use and
  // namesResolved_ stay as they are.
  if (namedStart_) {
    savedNames_ = std::move(names);
    return;
  }
  masterNames_ = std::move(names);
  // An empty list counts as resolved, so that waitForNames() does not wait for names that do not
  // exist.
  namesResolved_ = masterNames_.empty();
}

TcpStats Engine::tcpStats() {
  std::lock_guard lock(statsMutex_);
  return stats_;
}

uint16_t Engine::tcpPortFor(size_t master) const {
  if (config_.tcpPorts.empty()) return 0;
  // Ports are dealt out in turn: with two ports configured, masters 0, 2 and 4 get the first and
  // masters 1 and 3 the second. Port 0, for an empty list, makes the reachability test skip the
  // master.
  return config_.tcpPorts[master % config_.tcpPorts.size()];
}

// ---- sending over TCP ----

int Engine::sendOnLink(const TcpLinkPtr& link, uint8_t* msg, size_t size) {
  if (!link) return 0;
  SendHook hook;
  {
    // The hook is copied so that it runs without mainMutex_ held here. When it returns true it has
    // taken the message, which then counts as sent in full.
    std::lock_guard lock(mainMutex_);
    hook = sendHook_;
  }
  // This changes the caller's buffer, which is one reason sendGroupQueries() gives each link its
  // own copy. The scrambled form goes to a separate buffer.
  if (getU16(msg) == kMagic) msg[3] |= kWireKnowsPartial;
  if (hook && hook(link->peer, msg, size)) return int(size);
  uint8_t out[kMaxMessage + kHeaderSize];
  if (size > sizeof out || link->isShut()) return 0;
  scrambleForSend(msg, size, out);
  // Held over poll and send, so messages from two threads cannot mix their bytes in one stream.
  std::lock_guard lock(sendMutex_);
  pollfd p{link->fd, POLLOUT, 0};
  // A socket with no room is not waited for: the message is dropped and 0 returned, and repeating
  // it is up to the caller.
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) return 0;
  ssize_t r = ::send(link->fd, out, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  // If 40 of 60 bytes went out, the peer would take the next message's first 20 bytes for the rest
  // of this one. The link is shut instead, and the result is 0.
  if (r > 0 && size_t(r) < size) link->shutdown();  // the peer would lose the framing
  return r == ssize_t(size) ? int(r) : 0;
}

Engine::Route Engine::routeOf(const Session& s) {
  Route r;
  r.to = s.peer;
  // A session in mode 2 keeps sending straight to its peer even in TCP mode. The others use their
  // own server link, or else the master link; with neither, the link stays null and sendOnLink()
  // returns 0.
  if (!tcpMode_ || s.mode == 2) return r;
  r.tcp = true;
  r.link = s.serverLink;
  if (!r.link) {
    std::lock_guard lock(linkMutex_);
    r.link = masterLink_;
  }
  return r;
}

int Engine::sendRouted(const Route& r, uint8_t* msg, size_t size) {
  if (r.tcp) return sendOnLink(r.link, msg, size);
  return sendMessage(msg, size, r.to);
}

int Engine::sendToServer(Session& s, uint8_t* msg, size_t size, const PeerAddr& to) {
  // Without a server link the message goes through sendMessage() even in TCP mode.
  if (tcpMode_ && s.serverLink) return sendOnLink(s.serverLink, msg, size);
  return sendMessage(msg, size, to);
}

void Engine::onTcpClosed(const TcpLinkPtr& link) {
  link->shutdown();
  std::lock_guard lock(linkMutex_);
  // The close of an older link must not drop a newer one that has taken its place, hence the
  // comparison. Once the current link is gone, masterLinkUp() is false and the device's server
  // thread opens another.
  if (masterLink_ == link) {
    masterLink_.reset();
    masterLinkState_ = 2;
  }
}

void Engine::resetTcpOnStop() {
  tcpFirst_ = false;
  namesResolved_ = masterNames_.empty();  // TCP mode stays; resolved names do not
  std::lock_guard lock(linkMutex_);
  if (masterLink_) masterLink_->shutdown();
  masterLink_.reset();
  masterLinkState_ = 0;
  deviceTcp_.reset();
}

// ---- sources ----

bool Engine::isMasterSource(const PeerAddr& from) const {
  // isMasterLinkPeer() takes linkMutex_ while mainMutex_ is held here. Code that holds linkMutex_
  // must therefore not go on to take mainMutex_, or the two can deadlock.
  std::lock_guard lock(mainMutex_);
  for (size_t i = 0; i < config_.masterServers.size(); ++i) {
    const PeerAddr& m = config_.masterServers[i];
    // A master is known by its configured address, and also by the same IP with its fallback port,
    // which is where its TCP answers come from.
    if (from == m || (from.ip == m.ip && from.port == tcpPortFor(i))) return true;
  }
  return isMasterLinkPeer(from);
}

bool Engine::isMasterLinkPeer(const PeerAddr& from) const {
  std::lock_guard lock(linkMutex_);
  return masterLink_ && masterLink_->peer == from;
}

// Over UDP the answer must come from one of the UID's group servers; over
// TCP it comes from a link to one of them, so the address is compared only,
// and the link it came on is marked as the one to keep.
bool Engine::fromGroupServer(const char* uid, const PeerAddr& from) const {
  if (!tcpMode_) return fromGroupOf(uid, from);
  std::vector<PeerAddr> group = groupServersOf(uid);
  // Ports are left out because the links go to the fallback port, not to the port in the group
  // list.
  return std::any_of(group.begin(), group.end(), [&](const PeerAddr& g) { return g.ip == from.ip; });
}

bool Engine::acceptAddressAnswer(Session& s, const char* uid, const PeerAddr& from) {
  if (!tcpMode_) return fromGroupOf(uid, from);
  if (!s.tcp || !fromGroupServer(uid, from)) return false;
  std::lock_guard lock(s.tcp->mutex);
  // The first answer fixes the server. Later ones from the group are accepted too but do not
  // change the choice, so at most one helper in tcpAddressQuery() finds its own peer chosen and
  // keeps its link.
  if (!s.tcp->chosen) {
    s.tcp->chosen = true;
    s.tcp->chosenPeer = from;
  }
  return true;
}

void Engine::forgetUid(const char* uid) {
  std::lock_guard g(groupMutex_);
  // The length is checked first so that memcmp does not read past the end of a short UID; such a
  // UID clears nothing.
  for (auto& r : uidTable_)
    if (strnlen(uid, kUidLength) == kUidLength && std::memcmp(uid, r.data(), kUidLength) == 0) r = {};
}

// ---- group queries ----

std::shared_ptr<Engine::TcpConnectState> Engine::newTcpState() { return std::make_shared<TcpConnectState>(); }

std::shared_ptr<Engine::TcpConnectState> Engine::tcpStateOf(int sid) {
  // Hands out a shared reference, so the state outlives the slot's own pointer if that is replaced
  // while a query runs.
  std::lock_guard lock(mainMutex_);
  if (sid < 0 || sid >= int(table_.size())) return nullptr;
  return table_[size_t(sid)].tcp;
}

bool Engine::sendGroupQueries(const char* uid, TcpConnectState* t) {
  // The result says whether there was anywhere to send the query, not whether it went out.
  // deviceGroupQuery() stops early in TCP mode when it is false.
  std::vector<uint8_t> q = uidMessage(kGroupQuery, 0x18, uid);
  if (!tcpMode_) {
    std::vector<PeerAddr> masters;
    {
      std::lock_guard lock(mainMutex_);
      masters = config_.masterServers;
    }
    for (auto& m : masters) {
      std::vector<uint8_t> copy = q;
      sendMessage(copy.data(), copy.size(), m);
    }
    return !masters.empty();
  }
  std::vector<TcpLinkPtr> links;
  if (t) {
    // The links are collected under the lock and used after it is released, because sendOnLink()
    // takes other mutexes and this one has to stay a leaf.
    std::lock_guard lock(t->mutex);
    for (size_t i = 0; i < t->test.size(); ++i)
      if (t->test[i] && t->testState[i] == 1 && !t->test[i]->isShut()) links.push_back(t->test[i]);
  }
  // The master link serves once the test links are gone, as in the device's periodic queries after
  // login.
  if (links.empty()) {
    std::lock_guard lock(linkMutex_);
    if (masterLink_ && !masterLink_->isShut()) links.push_back(masterLink_);
  }
  for (auto& l : links) {
    std::vector<uint8_t> copy = q;
    sendOnLink(l, copy.data(), copy.size());
  }
  return !links.empty();
}

void Engine::closeTestLinks(TcpConnectState& t) {
  std::lock_guard lock(t.mutex);
  for (size_t i = 0; i < t.test.size(); ++i) {
    if (t.test[i]) t.test[i]->shutdown();
    t.test[i].reset();
    // Back to 0, or a mark of 2 from an aborted test would end the next test's helper at once.
    t.testState[i] = 0;
  }
}

// ---- the fallback tree ----

int Engine::tcpFallback(TcpConnectState& t, const GroupQueryFn& query, const AbortFn& aborted) {
  // The order is: test TCP; if no master accepts, check that the internet is there at all and
  // resolve the names; then query. A query result of -1 means that nobody answered and the next
  // step is tried, while any other result is final.
  int r = tcpReachabilityTest(t, aborted);
  if (r == PPLB_RESULT_ABORTED || r == PPLB_RESULT_NOT_INITIALIZED) return r;
  if (r < 0) {
    if (aborted()) return PPLB_RESULT_ABORTED;
    int reachable = internetTest(t, aborted);
    if (reachable < 0) return reachable;
    // Neither the masters nor a test address can be reached, so fresh names would not help.
    if (reachable == 0) return PPLB_RESULT_NOTHING_REACHABLE;
    if (resolveMasterNames() < 0) {
      closeTestLinks(t);
      return -2;
    }
    if (aborted()) return PPLB_RESULT_ABORTED;
  }
  int g = query();
  if (g != -1) return g;
  // Names resolved earlier are not resolved again; the second query is still made.
  if (!namesResolved_ && resolveMasterNames() < 0) {
    closeTestLinks(t);
    return -2;
  }
  g = query();
  if (g != -1) return g;
  // The masters may have new addresses since the first test, so TCP is tried once more before the
  // last query. Here a failure ends the fallback with -32.
  r = tcpReachabilityTest(t, aborted);
  if (r == PPLB_RESULT_ABORTED || r == PPLB_RESULT_NOT_INITIALIZED) return r;
  if (r < 0) return -32;
  g = query();
  if (g < 0) namesResolved_ = true;
  return g;
}

// 0 when a master accepted a TCP connection (TCP mode from then on), -1
// when none did, -27 aborted, -12 stopping.
int Engine::tcpReachabilityTest(TcpConnectState& t, const AbortFn& aborted) {
  closeTestLinks(t);
  std::vector<PeerAddr> targets;
  {
    std::lock_guard lock(mainMutex_);
    // The index is kept from the master list because tcpPortFor(i), test[i] and testState[i] all
    // go by it; the arrays hold five.
    for (size_t i = 0; i < config_.masterServers.size() && i < 5; ++i)
      targets.push_back(PeerAddr{config_.masterServers[i].ip, tcpPortFor(i)});
  }
  t.connected = 0;
  t.phaseStop = false;
  // The helpers capture t by reference, which holds only because they are joined before this
  // function returns. The destructor covers an exit by exception.
  Joiner threads;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!usable(targets[i]) || targets[i].port == 0) continue;
    ++t.running;
    bool started = threads.start([this, &t, i, to = targets[i]] {
      Participant p(*clock_);
      Running done{t.running};
      auto link = std::make_shared<TcpLink>(tcpSocket(), to);
      if (link->fd < 0) return;
      // Tracked before the connect starts, so that an abort can shut the socket while it is still
      // connecting.
      t.track(link);
      if (!startConnect(link->fd, to)) return;
      {
        std::lock_guard lock(t.mutex);
        t.test[i] = link;
      }
      for (;;) {
        int c = connectState(link->fd);
        {
          std::lock_guard lock(t.mutex);
          // Checked under the same lock that sets state 1, and before it: a link already given up,
          // or one that connects after the phase ended, is never marked as connected.
          if (c < 0 || t.testState[i] == 2 || link->isShut() || t.phaseStop || stop_) return;
          if (c > 0) {
            t.testState[i] = 1;
            break;
          }
        }
        clock_->sleepForMs(10, &t.phaseStop);
      }
      if (!addTcpConnection(link)) return;
      // Stored before connected is raised, so the port is known when the waiting loop sees the
      // success. The later address query and master link need it and fail while it is 0.
      tcpPort_ = to.port;
      ++t.connected;
    });
    if (!started) {
      --t.running;
      break;
    }
    std::lock_guard lock(statsMutex_);
    ++stats_.reachabilityTests;
  }
  // The caller keeps time on the clock already (connect or login).
  int result = -1;
  {
    bool givenUp = false;
    for (;;) {
      // One master is enough. This comes before the running check because a helper that succeeded
      // has also ended, and would otherwise look like a failure.
      if (t.connected > 0) {
        result = 0;
        break;
      }
      if (t.running == 0) {
        result = givenUp ? PPLB_RESULT_ABORTED : -1;
        break;
      }
      if (stop_) {
        result = PPLB_RESULT_NOT_INITIALIZED;
        break;
      }
      // Giving up does not leave the loop: it shuts the sockets and then looks every 10 ms instead
      // of 100 until the helpers are gone. A connection completed just before still counts as
      // success.
      if (!givenUp && aborted()) {
        givenUp = true;
        t.shutConnectSockets();
        std::lock_guard lock(t.mutex);
        for (auto& s : t.testState)
          if (s != 1) s = 2;
      }
      clock_->sleepForMs(givenUp ? 10 : 100, &stop_);
    }
    // Ends the helpers still connecting after another one won; wakeAll() cuts their sleep short so
    // that join() returns soon.
    t.phaseStop = true;
    clock_->wakeAll();
  }
  threads.join();
  if (result != 0) return result;
  {
    std::lock_guard g(groupMutex_);
    natType_ = 10;
  }
  tcpMode_ = true;
  return 0;
}

// 1 reachable, 0 not (no address configured counts as not), -27 aborted.
int Engine::internetTest(TcpConnectState& t, const AbortFn& aborted) {
  std::vector<PeerAddr> targets;
  uint32_t waitMs;
  {
    std::lock_guard lock(mainMutex_);
    targets = config_.internetTest;
    waitMs = config_.internetTestWaitMs;
  }
  if (targets.empty()) return 0;  // nothing outside is contacted unless configured
  t.reachable = false;
  t.phaseStop = false;
  Joiner threads;
  for (const PeerAddr& to : targets) {
    ++t.running;
    bool started = threads.start([this, &t, to] {
      Participant p(*clock_);
      Running done{t.running};
      auto link = std::make_shared<TcpLink>(tcpSocket(), to);
      if (link->fd < 0) return;
      t.track(link);
      if (!startConnect(link->fd, to)) return;
      for (;;) {
        int c = connectState(link->fd);
        if (c > 0) {
          // A connected socket knows which local address leads outside, so it is kept from here.
          keepLocalIp(localIp(link->fd));
          t.reachable = true;
        }
        if (c != 0 || link->isShut() || t.phaseStop || stop_) break;
        clock_->sleepForMs(10, &t.phaseStop);
      }
      link->shutdown();  // the test only connects
    });
    if (!started) {
      --t.running;
      break;
    }
    std::lock_guard lock(statsMutex_);
    ++stats_.internetTests;
  }
  int result;
  {
    uint64_t closeAt = clock_->nowMs() + waitMs;
    bool closed = false;
    for (;;) {
      if (t.reachable) {
        result = 1;
        break;
      }
      if (t.running == 0) {
        result = 0;
        break;
      }
      if (stop_) {
        result = PPLB_RESULT_NOT_INITIALIZED;
        break;
      }
      if (aborted()) {
        t.shutConnectSockets();
        result = PPLB_RESULT_ABORTED;
        break;
      }
      // The deadline shuts the sockets but does not end the loop. The helpers notice and leave,
      // running falls to 0, and the next look gives 0, or 1 if one got through in the meantime.
      if (!closed && clock_->nowMs() >= closeAt) {
        closed = true;  // the threads still connecting end on their closed sockets
        t.shutConnectSockets();
      }
      clock_->sleepForMs(100, &stop_);
    }
    t.phaseStop = true;
    clock_->wakeAll();
  }
  threads.join();
  std::lock_guard lock(t.mutex);
  t.connectSockets.clear();  // every one of them is shut by now
  return result;
}

int Engine::resolveMasterNames() {
  std::vector<std::string> names;
  Resolver resolve;
  {
    std::lock_guard lock(mainMutex_);
    // Names and resolver are copied so that a slow lookup does not hold up everything else that
    // needs mainMutex_.
    names = masterNames_;
    resolve = config_.resolver;
  }
  if (names.empty()) {
    namesResolved_ = true;
    return 0;
  }
  std::vector<PeerAddr> found;
  for (const std::string& n : names) {
    std::optional<PeerAddr> a;
    if (resolve) {
      a = resolve(n);
    } else if (auto list = parseServerList(n, 10240, 1); list && !list->empty()) {
      a = list->front();
    }
    // Names that fail are left out, which moves up those behind them: if the first of three fails,
    // the second becomes master 0 and gets the first fallback port.
    if (a && usable(*a)) found.push_back(*a);
  }
  // When no name resolves, the old master addresses and namesResolved_ stay untouched.
  if (found.empty()) return -2;
  std::lock_guard lock(mainMutex_);
  config_.masterServers = std::move(found);
  namesResolved_ = true;
  return 0;
}

bool Engine::waitForNames(int rounds) {
  // With the 300 rounds of deviceLogin() this waits up to 300 x 200 ms, one minute. False means
  // stopped or still unresolved, and the caller tells them apart by stop_.
  for (int i = 0; i < rounds && !namesResolved_; ++i) {
    clock_->sleepForMs(200, &stop_);
    if (stop_) return false;
  }
  return namesResolved_;
}

// ---- the address query over TCP ----

int Engine::tcpAddressQuery(int sid, const char* uid, bool ownSlot) {
  // Asks all servers of the UID's group at once, keeps the link of the first that answers, then
  // requests a relay on it until the session leaves connect state 1. It needs tcpPort_ from an
  // earlier successful reachability test.
  std::shared_ptr<TcpConnectState> t = tcpStateOf(sid);
  std::vector<PeerAddr> group = groupServersOf(uid);
  const uint16_t port = tcpPort_;
  if (!t || group.empty() || port == 0) return -33;
  auto aborted = [&] {
    std::lock_guard lock(mainMutex_);
    return abortedLocked(sid, ownSlot);
  };
  {
    std::lock_guard lock(mainMutex_);
    Session& s = table_[size_t(sid)];
    s.serverLink.reset();
    // Set before the helpers start, since they stop asking as soon as they find it false.
    s.awaitingAddressAnswer = true;
  }
  {
    std::lock_guard lock(t->mutex);
    t->chosen = false;
    t->serverLink.reset();
    t->linkUp = false;
  }
  t->phaseStop = false;
  Joiner threads;
  for (const PeerAddr& server : group) {
    ++t->running;
    bool started = threads.start([this, t, sid, ownSlot, uid = std::string(uid), to = PeerAddr{server.ip, port}] {
      Participant p(*clock_);
      Running done{t->running};
      auto link = std::make_shared<TcpLink>(tcpSocket(), to);
      if (link->fd < 0) return;
      t->track(link);
      if (!startConnect(link->fd, to)) return;
      for (int c; (c = connectState(link->fd)) <= 0;) {
        if (c < 0 || link->isShut() || t->phaseStop || stop_) return;
        clock_->sleepForMs(10, &t->phaseStop);
      }
      if (!addTcpConnection(link)) return;
      {
        std::lock_guard lock(t->mutex);
        // Remembers that some server accepted a connection, which later separates -33 (none did)
        // from -19 (connected, but no link was chosen).
        t->linkUp = true;
      }
      for (int k = 0; k < 100; ++k) {
        {
          std::lock_guard lock(mainMutex_);
          if (!table_[size_t(sid)].awaitingAddressAnswer || abortedLocked(sid, ownSlot)) break;
        }
        if (link->isShut() || t->phaseStop || stop_) break;
        // Rounds are 100 ms, so the query goes out at about 0, 3, 6 and 9 s, and the helper gives
        // up after 10 s.
        if (k % 30 == 0) {
          std::vector<uint8_t> q = uidMessage(kAddressQuery, 0x24, uid.c_str());
          sendOnLink(link, q.data(), q.size());
        }
        clock_->sleepForMs(100, &t->phaseStop);
      }
      {
        std::lock_guard lock(t->mutex);
        // The helper whose peer gave the accepted answer leaves its link open for the session; the
        // others fall through and shut theirs.
        if (t->chosen && t->chosenPeer == link->peer && !t->serverLink && !link->isShut()) {
          t->serverLink = link;
          return;
        }
      }
      link->shutdown();
    });
    if (!started) {
      --t->running;
      break;
    }
    std::lock_guard lock(statsMutex_);
    ++stats_.addressQueries;
  }
  TcpLinkPtr link;
  bool wasAborted = false;
  {
    // Past the threads' own bound only a connect that hangs can hold one;
    // its socket is shut then.
    const uint64_t bound = clock_->nowMs() + 10000 + 1000;
    for (;;) {
      {
        std::lock_guard lock(t->mutex);
        link = t->serverLink;
      }
      if (link || t->running == 0 || stop_) break;
      {
        std::lock_guard lock(mainMutex_);
        // A server has reported the device unreachable, so waiting for the other servers is
        // pointless; failure() turns this into -45 below.
        if (table_[size_t(sid)].deviceUnreachable) {
          t->shutConnectSockets();
          break;
        }
      }
      if (aborted()) {
        wasAborted = true;
        t->shutConnectSockets();
        break;
      }
      if (clock_->nowMs() >= bound) t->shutConnectSockets();
      clock_->sleepForMs(200, &stop_);
    }
    t->phaseStop = true;
    clock_->wakeAll();
  }
  threads.join();
  bool up;
  {
    std::lock_guard lock(t->mutex);
    // Read again after the join, because a helper may have stored its link after the loop's last
    // look.
    link = t->serverLink;
    up = t->linkUp;
  }
  {
    // The links still wanted are held by the receive thread and the session.
    std::lock_guard lock(t->mutex);
    t->connectSockets.clear();
  }
  if (stop_) return PPLB_RESULT_NOT_INITIALIZED;
  if (wasAborted) return PPLB_RESULT_ABORTED;
  // The first matching cause wins, abort before refusal before the servers' reports; 0 means that
  // nothing has gone wrong so far.
  auto failure = [&]() -> int {
    std::lock_guard lock(mainMutex_);
    const Session& s = table_[size_t(sid)];
    if (abortedLocked(sid, ownSlot)) return PPLB_RESULT_ABORTED;
    if (s.refused) return s.peerVersion > 6 ? PPLB_RESULT_REFUSED_BY_PEER : PPLB_RESULT_REFUSED;
    if (s.deviceUnreachable) return -45;
    if (s.relayUnavailable) return -43;
    return 0;
  };
  if (link) {
    {
      std::lock_guard lock(mainMutex_);
      // From here routeOf() and sendToServer() use this link for the session.
      table_[size_t(sid)].serverLink = link;
    }
    for (int k = 0; k < 99; ++k) {
      {
        std::lock_guard lock(mainMutex_);
        if (table_[size_t(sid)].connectState != 1) break;
      }
      if (int f = failure()) return f;
      // The request is repeated every 20 rounds, about 2 s: at k = 0, 20, 40, 60 and 80 of the 99.
      if (k % 20 == 0) {
        std::vector<uint8_t> m = uidMessage(kRelayRequest, 0x24, uid);
        sendOnLink(link, m.data(), m.size());
      }
      clock_->sleepForMs(100, &stop_);
      if (stop_) return PPLB_RESULT_NOT_INITIALIZED;
    }
  }
  // Asked once more before success is considered, since a failure may have arrived during the last
  // sleep or together with the change of connectState.
  if (int f = failure()) return f;
  {
    std::lock_guard lock(mainMutex_);
    if (table_[size_t(sid)].connectState != 1 && up) return 0;
  }
  if (!up) return -33;
  // -42: a server was chosen but the session never left state 1. -19: connected, but no server's
  // link was kept.
  return link ? -42 : -19;
}

void Engine::sendConnectionReport(Session& s) {
  // The report carries the UID at 0, the peer's address at 20 and single bytes at 36 to 38; byte
  // 39 stays zero. Sessions in mode 2 send none, nor do TCP sessions without a server link.
  if (s.mode == 2) return;
  uint8_t msg[kHeaderSize + 40] = {};
  writeHeader(msg, makeHeader(kConnectionReport, 0x24, 40));
  std::memcpy(msg + kHeaderSize, s.uid, kUidLength);
  writeAddress(msg + kHeaderSize + 20, s.peer);
  msg[kHeaderSize + 36] = s.deviceNat;
  msg[kHeaderSize + 37] = uint8_t(natType());
  msg[kHeaderSize + 38] = s.mode == 1 ? 1 : 0;
  if (!tcpMode_) {
    sendMessage(msg, sizeof msg, s.answeringServer);
  } else if (s.serverLink) {
    sendOnLink(s.serverLink, msg, sizeof msg);
  }
}

// ---- the device's master link ----

bool Engine::masterLinkUp() {
  std::lock_guard lock(linkMutex_);
  // A link can be shut by a failed send before onTcpClosed() has dropped it, so a pointer alone
  // does not mean it is up.
  return masterLink_ && !masterLink_->isShut();
}

bool Engine::openMasterLink() {
  std::string uid;
  {
    std::lock_guard lock(mainMutex_);
    uid = ownUid_;
  }
  // Connects to all group servers in parallel on this one thread and keeps the first that answers
  // the hello. Without a known group or a port from the reachability test there is nothing to try.
  std::vector<PeerAddr> group = groupServersOf(uid.c_str());
  const uint16_t port = tcpPort_;
  if (group.empty() || port == 0) return false;
  {
    std::lock_guard lock(statsMutex_);
    ++stats_.masterLinks;
  }
  struct Try {
    TcpLinkPtr link;
    bool helloSent = false, dead = false;
    // TCP may deliver the 16-byte answer in pieces, say 10 and then 6, so the bytes are counted
    // across steps.
    size_t got = 0;
  };
  std::vector<Try> tries;
  for (const PeerAddr& g : group) {
    auto link = std::make_shared<TcpLink>(tcpSocket(), PeerAddr{g.ip, port});
    if (link->fd >= 0 && startConnect(link->fd, link->peer)) tries.push_back(Try{link});
  }
  TcpLinkPtr winner;
  // 9000 steps of 10 ms allow about 90 s, but the loop ends as soon as no try is left alive, at
  // once if none could start.
  for (int step = 0; step < 9000 && !winner && !stop_; ++step) {
    bool alive = false;
    for (Try& t : tries) {
      if (t.dead) continue;
      if (!t.helloSent) {
        int c = connectState(t.link->fd);
        if (c < 0) t.dead = true;
        if (c > 0) {
          uint8_t hello[kHeaderSize];
          writeHeader(hello, makeHeader(kTcpHello, 0x3F, 0));
          t.helloSent = sendOnLink(t.link, hello, sizeof hello) == int(sizeof hello);
          // A hello that did not go out whole is not repeated; that server is out of the race.
          t.dead = !t.helloSent;
        }
      }
      if (t.helloSent && !t.dead) {
        // The answer is 16 bytes that are read here and not dispatched.
        uint8_t buf[kHeaderSize];
        // Asks for just the bytes still missing, so that anything the server sends after its
        // answer stays in the socket for the normal receive path.
        ssize_t n = ::recv(t.link->fd, buf, kHeaderSize - t.got, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) t.dead = true;
        if (n > 0) t.got += size_t(n);
        if (t.got == kHeaderSize) {
          winner = t.link;
          break;
        }
      }
      alive = alive || !t.dead;
    }
    if (winner || !alive) break;
    clock_->sleepForMs(10, &stop_);
  }
  for (Try& t : tries)
    if (t.link != winner) t.link->shutdown();
  // The losers, or all links when nobody won, are shut by now. Only a link that addTcpConnection()
  // accepted becomes the master link.
  if (!winner || !addTcpConnection(winner)) return false;
  // In TCP mode no NAT probe runs: the link tells the address the logins carry.
  keepLocalIp(localIp(winner->fd));
  std::lock_guard lock(linkMutex_);
  masterLink_ = winner;
  masterLinkState_ = 1;
  return true;
}

// Finds the own UID's group as a connect does, over TCP when UDP stays
// unanswered. 0, or the group query's result, -41, -2, -32, -44.
int Engine::deviceFindGroup() {
  // Turns "no master answered" into the -1 that tcpFallback() takes as a reason to go on; other
  // codes, such as an unknown UID, end the search.
  auto query = [this] {
    int r = deviceGroupQuery();
    return r == PPLB_RESULT_NOTHING_REACHABLE ? -1 : r;
  };
  int g = tcpFirst_ ? -1 : query();
  if (g == -1) {
    auto t = std::make_shared<TcpConnectState>();
    {
      std::lock_guard lock(linkMutex_);
      // Published before the fallback runs, because deviceGroupQuery() reaches the test links only
      // through deviceTcp_.
      deviceTcp_ = t;
    }
    g = tcpFallback(*t, query, [this] { return stop_.load(); });
    // The test links have done their work once the group query is over; the device opens its
    // lasting master link separately.
    closeTestLinks(*t);
    std::lock_guard lock(linkMutex_);
    deviceTcp_.reset();
  }
  if (g < 0) return g;
  std::string uid;
  {
    std::lock_guard lock(mainMutex_);
    uid = ownUid_;
  }
  return groupServersOf(uid.c_str()).empty() ? -44 : 0;
}

}  // namespace pplb
