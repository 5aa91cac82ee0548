// The engine's device role: login to the group servers, the server thread
// that keeps the login fresh, the login status and listen.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Engine.h"
#include "NetHelpers.h"

namespace pplb {

namespace {

constexpr int kLoginAnswerTurns = 3;       // work turns a login answer stays valid
constexpr int kGroupQueryTurns = 2160;     // about a day of work turns
constexpr int kGroupRetryTurns = 120;      // while the group is not known

}  // namespace

void Engine::setLoginStatusCallback(std::function<void(uint32_t)> cb) {
  if (!cb) return;
  std::lock_guard lock(mainMutex_);
  loginCb_ = std::move(cb);
}

void Engine::changeLoginStatus(uint32_t set, uint32_t clear, Deferred& after) {
  uint32_t old = loginStatus_.load(), now = (old | set) & ~clear;
  if (now == old) return;
  loginStatus_ = now;
  if (loginCb_) after.push_back([cb = loginCb_, now] { cb(now); });
}

bool Engine::fromServerOfOwnGroup(const PeerAddr& from) const {
  if (isMasterSource(from)) return true;
  return !ownUid_.empty() && fromGroupOf(ownUid_.c_str(), from);
}

int Engine::deviceLogin(const char* uid) {
  char upper[21] = {};
  {
    std::lock_guard lock(mainMutex_);
    if (rejectedUids_ >= 3) return PPLB_RESULT_INVALID_UID;
    if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
    if (loginRunning_) return -11;
    bool good = uid != nullptr && strnlen(uid, kUidLength) == kUidLength;
    for (size_t i = 0; good && i < kUidLength; ++i) {
      good = std::isalnum(static_cast<unsigned char>(uid[i])) != 0;
      upper[i] = char(std::toupper(static_cast<unsigned char>(uid[i])));
    }
    if (!good) {
      ++rejectedUids_;
      return PPLB_RESULT_INVALID_UID;
    }
    loginRunning_ = true;
  }
  auto fail = [&](int code) {
    std::lock_guard lock(mainMutex_);
    loginRunning_ = false;
    return code;
  };
  listenAsDevice(upper);
  if (int r = openP2PSocket()) return fail(r);
  {
    std::lock_guard lock(mainMutex_);
    if (lanSocket_ < 0) {
      uint16_t port = 0;
      int fd = makeUdpSocket(config_.lanSearchPort, &port);
      if (fd < 0) {
        loginRunning_ = false;
        return fd;
      }
      lanSocket_ = fd;
      lanPort_ = port;
      loginFlags_ |= 1;
      wake();
    }
    // Started with a loopback or any-address name: a device on the LAN only.
    if (lanOnlyNames_) return 0;
  }
  Participant part(*clock_);
  if (state_.load() == 1 && !waitForNames(300) && resolveMasterNames() < 0)
    return fail(stop_ ? PPLB_RESULT_NOT_INITIALIZED : -2);
  {
    std::lock_guard lock(mainMutex_);
    // No master servers: a device on the LAN only, which contacts nobody.
    if (config_.masterServers.empty()) return 0;
  }
  int g = deviceFindGroup();
  if (g < 0) return fail(g);
  sendUsageReport(upper);
  // NAT probe: until a group server answers, at most 5 s.
  std::vector<PeerAddr> group = groupServersOf(upper);
  {
    std::lock_guard gl(groupMutex_);
    serverAnswered_ = false;
  }
  // In TCP mode the master link stands in for the NAT probe.
  const bool overTcp = tcpMode_;
  bool answered = overTcp && openMasterLink();
  for (int r = 0; r < 50 && !answered && !overTcp && !stop_; ++r) {
    if (r % 10 == 0)
      for (auto& a : group) {
        uint8_t m[kHeaderSize] = {};
        writeHeader(m, makeHeader(kNatProbe, 0x3F, 0));
        sendMessage(m, sizeof m, a);
      }
    clock_->sleepForMs(100, &stop_);
    std::lock_guard gl(groupMutex_);
    answered = serverAnswered_;
  }
  if (!answered) return fail(overTcp ? -33 : PPLB_RESULT_ERROR);
  std::lock_guard lock(mainMutex_);
  if (stop_) {
    loginRunning_ = false;
    return PPLB_RESULT_NOT_INITIALIZED;
  }
  try {
    deviceThread_ = std::thread([this] { deviceServerLoop(); });
    loginFlags_ |= 2;
  } catch (const std::system_error&) {
    loginRunning_ = false;
    return -5;
  }
  return 0;
}

// The group query of the device: 0 when the own UID's group is known, -10
// when a server says the UID is unknown, -41 when no master answered.
int Engine::deviceGroupQuery() {
  std::string uid;
  {
    std::lock_guard lock(mainMutex_);
    uid = ownUid_;
  }
  for (int r = 0; r < 50 && !stop_; ++r) {
    if (!groupServersOf(uid.c_str()).empty()) {
      Deferred after;
      {
        std::lock_guard lock(mainMutex_);
        changeLoginStatus(2, 0, after);
      }
      runDeferred(after);
      return 0;
    }
    if (deviceStop_) return PPLB_RESULT_INVALID_UID;
    if (deviceGroupOptionMissing_.exchange(false)) return -40;
    if (r % 5 == 0 && (!tcpMode_ || r == 0)) {
      std::shared_ptr<TcpConnectState> t;
      {
        std::lock_guard lock(linkMutex_);
        t = deviceTcp_;
      }
      if (!sendGroupQueries(uid.c_str(), t.get()) && tcpMode_) break;  // nothing could carry it
    }
    clock_->sleepForMs(100, &stop_);
  }
  return stop_ ? PPLB_RESULT_NOT_INITIALIZED : PPLB_RESULT_NOTHING_REACHABLE;
}

void Engine::sendDeviceLogins() {
  std::string uid;
  {
    std::lock_guard lock(mainMutex_);
    uid = ownUid_;
  }
  uint8_t login[kHeaderSize + 44] = {};
  writeHeader(login, makeHeader(kDeviceLogin, 0x14, 44));
  std::memcpy(login + kHeaderSize, uid.data(), kUidLength);
  writeAddress(login + kHeaderSize + 20, localAddress());
  putU32(login + kHeaderSize + 36, natType());
  putU32(login + kHeaderSize + 40, kLibraryVersion);
  if (tcpMode_) {
    TcpLinkPtr link;
    {
      std::lock_guard lock(linkMutex_);
      link = masterLink_;
    }
    // A send that fails closes the link; the server thread opens it again.
    if (link && sendOnLink(link, login, sizeof login) != int(sizeof login)) onTcpClosed(link);
    return;
  }
  for (auto& a : groupServersOf(uid.c_str())) {
    uint8_t m[sizeof login];
    std::memcpy(m, login, sizeof m);
    sendMessage(m, sizeof m, a);
  }
}

void Engine::deviceServerLoop() {
  Participant part(*clock_);
  for (int turn = 0; !stop_ && !deviceStop_; ++turn) {
    if (tcpMode_ && !masterLinkUp()) {
      std::printf("PPLB_TCPConnectToServer reconnecting............\n");
      if (!openMasterLink()) {
        clock_->sleepForMs(40, &stop_);
        clock_->sleepForMs(deviceWorkMs_.load(), &stop_);
        continue;
      }
    }
    if (loginCountdown_.fetch_add(1) + 1 > kLoginAnswerTurns) {
      {
        // The servers' view of the device's NAT has lapsed with the login:
        // device information answers carry no record until a new one comes.
        std::lock_guard gl(groupMutex_);
        deviceNatRecord_ = {};
      }
      Deferred after;
      {
        std::lock_guard lock(mainMutex_);
        changeLoginStatus(0, 4, after);
      }
      runDeferred(after);
    }
    std::string uid;
    {
      std::lock_guard lock(mainMutex_);
      uid = ownUid_;
    }
    bool known = !groupServersOf(uid.c_str()).empty();
    if (turn % (known ? kGroupQueryTurns : kGroupRetryTurns) == 0 && turn > 0) deviceGroupQuery();
    if (deviceStop_) break;
    sendDeviceLogins();
    clock_->sleepForMs(deviceWorkMs_.load(), &stop_);
  }
}

int Engine::listen(uint32_t timeoutMs) {
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  if (listenRunning_.exchange(true)) return -17;
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{listenRunning_};
  listenExit_ = false;
  {
    std::lock_guard lock(mainMutex_);
    int limit = std::min(sessionCount(), int(table_.size())), used = 0;
    for (int i = 0; i < limit; ++i) used += table_[size_t(i)].state != 0;
    if (used >= limit) return PPLB_RESULT_NO_SLOT;
  }
  Participant part(*clock_);
  uint64_t deadline = clock_->nowMs() + timeoutMs;
  for (;;) {
    int sid = takeUnreported();
    if (sid >= 0) return sid;
    if (listenExit_) return -39;
    if (stop_) return PPLB_RESULT_NOT_INITIALIZED;
    if (timeoutMs && clock_->nowMs() >= deadline) return PPLB_RESULT_TIMEOUT;
    clock_->sleepForMs(10, &listenExit_);
  }
}

void Engine::listenExit() {
  listenExit_ = true;
  clock_->wakeAll();
}

}  // namespace pplb
