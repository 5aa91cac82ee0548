// The TCP fallback of library B against the loopback server stand-in with
// its UDP side deaf: the reachability test on a test port puts the engine in
// TCP mode, the connect goes on over TCP links to a relay, and the next
// connect stays in TCP mode. The fallback's failures each free the slot;
// the device side logs in over its master link and opens it again when it
// is lost. Time moves on a manual clock; only loopback delivery is waited
// for in real time.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>

#include "EngineTestSupport.h"
#include "PplbLibrary.h"
#include "PplbServers.h"
#include "ServerList.h"
#include "TcpFramer.h"

using namespace pplb;
using namespace pplb::testing;
using pplbservers::PplbServers;

namespace {

int connectTcp(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = toSockaddr(makeAddr("127.0.0.1", port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void sendScrambled(int fd, std::vector<uint8_t> m) {
  std::vector<uint8_t> out(m.size());
  scrambleForSend(m.data(), m.size(), out.data());
  ASSERT_EQ(send(fd, out.data(), out.size(), MSG_NOSIGNAL), ssize_t(out.size()));
}

// A TCP port nobody listens on: bound, never listening, so it stays ours.
struct ClosedPort {
  ClosedPort() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = toSockaddr(makeAddr("127.0.0.1", 0));
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~ClosedPort() { close(fd); }
  int fd;
  uint16_t port;
};

// A TCP server that accepts and answers nothing, or goes away once a
// connection has brought it data, or answers group queries with a group of
// one server: one that takes no TCP connection, or itself, which then says
// the device is unreachable.
struct SilentListener {
  enum Script { Silent, LeaveAfterData, GroupOutOfReach, DeviceUnreachable };
  explicit SilentListener(Script s = Silent) : script(s) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a = toSockaddr(makeAddr("127.0.0.1", 0));
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 8);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~SilentListener() {
    for (int c : accepted) close(c);
    if (fd >= 0) close(fd);
  }
  // Called between clock steps.
  void poll() {
    if (fd < 0) return;
    for (int c; (c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) accepted.push_back(c);
    for (int c : accepted) {
      uint8_t b[256];
      ssize_t n = recv(c, b, sizeof b, MSG_DONTWAIT);
      if (n <= 0) continue;
      gotData = true;
      if (script != GroupOutOfReach && script != DeviceUnreachable) continue;
      TcpFramer& framer = framers[c];
      framer.feed(b, size_t(n));
      std::vector<uint8_t> m;
      while (framer.next(m) == TcpFramer::Result::kMessage) {
        uint16_t command = readHeader(m.data()).command;
        std::vector<uint8_t> a(command == kGroupQuery ? 92 + 16 : 24);
        std::copy(m.begin() + kHeaderSize, m.begin() + kHeaderSize + kUidLength, a.begin());
        if (command == kGroupQuery) {
          putU16(a.data() + 74, 1);
          // 127.0.0.2 takes no connection; the group server's TCP port is
          // the fallback port, this listener's.
          writeAddress(a.data() + 92, makeAddr(script == GroupOutOfReach ? "127.0.0.2" : "127.0.0.1", 10240));
          sendScrambled(c, buildMessage(kGroupAnswer, 0x12, a));
        } else if (command == kAddressQuery) {
          putU32(a.data() + 20, uint32_t(-6));
          sendScrambled(c, buildMessage(kAddressFailed, 0x12, a));
        }
      }
    }
    if (script == LeaveAfterData && gotData) {
      for (int c : accepted) close(c);
      accepted.clear();
      close(fd);
      fd = -1;
    }
  }
  Script script;
  std::map<int, TcpFramer> framers;  // by accepted connection
  int fd;
  uint16_t port;
  std::vector<int> accepted;
  bool gotData = false;
};

// A device logged in to the stand-in over TCP that echoes the relay data it
// is sent, from a thread of its own.
class TcpDevice {
 public:
  TcpDevice(PplbServers& servers, const char* uid) {
    fd_ = connectTcp(servers.tcpPort());
    EXPECT_GE(fd_, 0);
    sendScrambled(fd_, buildMessage(kTcpHello, 0x3F, {}));
    std::vector<uint8_t> login(44);
    std::memcpy(login.data(), uid, kUidLength);
    sendScrambled(fd_, buildMessage(kDeviceLogin, 0x14, login));
    EXPECT_TRUE(waitFor([&] { return servers.received(kDeviceLogin) >= 1; }));
    thread_ = std::thread([this] { run(); });
  }
  ~TcpDevice() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::vector<std::vector<uint8_t>> echoed() {
    std::lock_guard lock(mutex_);
    return echoed_;
  }

 private:
  void run() {
    TcpFramer framer;
    std::vector<uint8_t> m;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      uint8_t buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return;
      framer.feed(buf, size_t(n));
      while (framer.next(m) == TcpFramer::Result::kMessage) {
        PplbHeader h = readHeader(m.data());
        if (h.command != kRelayDataIn1) continue;
        std::vector<uint8_t> payload(m.begin() + kHeaderSize, m.end());
        {
          std::lock_guard lock(mutex_);
          echoed_.push_back(payload);
        }
        sendScrambled(fd_, buildMessage(kRelayDataDevice, 0x14, payload, h.tag, h.channel, h.word6));
      }
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> echoed_;
  std::thread thread_;
};

// A client engine on a manual clock towards one master, with the TCP
// fallback pointed at test ports. No LAN phase.
struct Client {
  Client(const PeerAddr& master, std::vector<uint16_t> ports, std::vector<PeerAddr> internet = {},
         Resolver resolver = nullptr)
      : clock(std::make_shared<ManualClock>()) {
    EngineConfig c;
    c.clock = clock;
    c.noTimeoutFile = "/nonexistent/notimeout";
    c.masterServers = {master};
    c.tcpPorts = std::move(ports);
    c.internetTest = std::move(internet);
    c.resolver = std::move(resolver);
    engine = std::make_unique<Engine>(c);
    EXPECT_EQ(engine->start(), 0);
    engine->setLanPhaseMs(0);
    engine->setSessionCount(32);
  }
  // Runs the connect, moving the clock on in 100 ms steps; `step` runs
  // between steps.
  int connect(int sid = -1, const std::function<void()>& step = [] {}) {
    auto f = std::async(std::launch::async, [&] { return engine->connectByUid(kUid, sid); });
    EXPECT_TRUE(clock->waitForSleepers(3));
    for (int i = 0; i < 600 && f.wait_for(std::chrono::milliseconds(3)) != std::future_status::ready; ++i) {
      step();
      clock->advanceMs(100, 2);
    }
    return f.get();
  }
  std::shared_ptr<ManualClock> clock;
  std::unique_ptr<Engine> engine;
};

int udpQueries(PplbServers& s) {
  int n = 0;
  for (auto& m : s.messages(kGroupQuery)) n += !m.overTcp;
  return n;
}

bool receivedOverTcp(PplbServers& s, uint16_t command) {
  for (auto& m : s.messages(command))
    if (m.overTcp) return true;
  return false;
}

PplbServers::Options deafUdp() {
  PplbServers::Options o;
  o.tcp = true;
  o.ignoreUdp = true;
  return o;
}

}  // namespace

TEST(TcpFallback, UnansweredUdpEntersTcpModeWhichTheNextConnectKeeps) {
  PplbServers servers(deafUdp());
  ASSERT_TRUE(servers.ok());
  TcpDevice device(servers, kUid);
  Client c(servers.address(), {servers.tcpPort()});
  const int before = threadCount();

  int sid = c.connect();
  ASSERT_GE(sid, 0);
  EXPECT_EQ(settledThreadCount(before), before) << "every test and query thread was joined";
  EXPECT_TRUE(c.engine->tcpMode());
  EXPECT_EQ(c.engine->view(sid)->mode, 1) << "relayed through the chosen server";
  EXPECT_EQ(udpQueries(servers), 9) << "the UDP group query ran its course first";
  // The connection report leaves as the connect returns: it may still be on its way.
  for (uint16_t cmd : {kGroupQuery, kAddressQuery, kRelayRequest, kRelayConfirm, kConnectionReport})
    EXPECT_TRUE(waitFor([&] { return receivedOverTcp(servers, cmd); })) << std::hex << cmd;
  EXPECT_EQ(servers.received(kNatProbe), 0) << "no NAT probe over TCP";
  TcpStats stats = c.engine->tcpStats();
  EXPECT_EQ(stats.reachabilityTests, 1);
  EXPECT_EQ(stats.addressQueries, 1) << "one thread per group server";
  EXPECT_EQ(stats.internetTests, 0);

  // Session data goes over the server link, both ways.
  const uint8_t ping[4] = {'p', 'i', 'n', 'g'};
  EXPECT_EQ(c.engine->write(sid, ping, 4, 0), 4);
  uint8_t got[16];
  EXPECT_TRUE(waitFor([&] { return c.engine->read(sid, got, sizeof got, 0, nullptr, nullptr, 0) == 4; }));
  EXPECT_EQ(std::memcmp(got, ping, 4), 0);
  ASSERT_EQ(device.echoed().size(), 1u);
  c.clock->advanceMs(2000, 2);  // one keep-alive round
  EXPECT_TRUE(waitFor([&] { return receivedOverTcp(servers, kRelayKeepAliveClient); }));
  c.engine->close(sid);
  EXPECT_TRUE(waitFor([&] { return receivedOverTcp(servers, kRelayCloseClient); }));

  const int udpBefore = udpQueries(servers);
  sid = c.connect();
  ASSERT_GE(sid, 0);
  EXPECT_EQ(c.engine->view(sid)->mode, 1);
  EXPECT_EQ(udpQueries(servers), udpBefore) << "TCP mode stays: no UDP group query";
  EXPECT_EQ(settledThreadCount(before), before);
  c.engine->close(sid);
}

TEST(TcpFallback, EveryResultOfTheFallbackFreesTheSlot) {
  enum class Tcp { Closed, StandIn, GoesAfterAQuery, Silent, GroupOutOfReach, DeviceUnreachable };
  enum class Internet { None, Closed, Listening };
  struct Case {
    const char* name;
    int want;
    Tcp tcp = Tcp::Closed;  // what listens on the fallback port
    PplbServers::Options options = deafUdp();
    Internet internet = Internet::None;
    bool unresolvable = false;   // the master's name no longer resolves
    bool stopWhenAsked = false;  // stop once the silent listener got a query
    int internetTests = 0;
  };
  PplbServers::Options noAddress = deafUdp(), noRelay = deafUdp();
  noAddress.answerAddress = false;
  noRelay.relay = false;
  const Case cases[] = {
      {.name = "no TCP, no internet test configured", .want = PPLB_RESULT_NOTHING_REACHABLE},
      {.name = "no TCP, the internet test fails",
       .want = PPLB_RESULT_NOTHING_REACHABLE,
       .internet = Internet::Closed,
       .internetTests = 1},
      {.name = "internet reachable, names do not resolve",
       .want = -2,
       .internet = Internet::Listening,
       .unresolvable = true,
       .internetTests = 1},
      {.name = "TCP answers once, then not at all", .want = -32, .tcp = Tcp::GoesAfterAQuery},
      {.name = "stopped while the group query waits over TCP",
       .want = PPLB_RESULT_ABORTED,
       .tcp = Tcp::Silent,
       .stopWhenAsked = true},
      {.name = "no link to the group server", .want = -33, .tcp = Tcp::GroupOutOfReach},
      {.name = "the group server finds the device unreachable", .want = -45, .tcp = Tcp::DeviceUnreachable},
      {.name = "address query unanswered over TCP", .want = -19, .tcp = Tcp::StandIn, .options = noAddress},
      {.name = "relay request unanswered over TCP", .want = -42, .tcp = Tcp::StandIn, .options = noRelay},
  };
  for (const Case& k : cases) {
    for (bool reserved : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (reserved ? ", reserved slot" : ", own slot"));
      PplbServers servers(k.options);
      ClosedPort closed;
      SilentListener listener(k.tcp == Tcp::GoesAfterAQuery     ? SilentListener::LeaveAfterData
                              : k.tcp == Tcp::GroupOutOfReach   ? SilentListener::GroupOutOfReach
                              : k.tcp == Tcp::DeviceUnreachable ? SilentListener::DeviceUnreachable
                                                                : SilentListener::Silent);
      SilentListener internetUp;
      std::vector<PeerAddr> internet;
      if (k.internet == Internet::Closed) internet = {makeAddr("127.0.0.1", closed.port)};
      if (k.internet == Internet::Listening) internet = {makeAddr("127.0.0.1", internetUp.port)};
      uint16_t port = k.tcp == Tcp::StandIn ? servers.tcpPort() : k.tcp == Tcp::Closed ? closed.port : listener.port;
      Resolver none = [](const std::string&) { return std::optional<PeerAddr>(); };
      Client c(servers.address(), {port}, internet, k.unresolvable ? none : nullptr);
      if (k.unresolvable) c.engine->setMasterNames({"masters.invalid"});
      int slot = reserved ? c.engine->alloc() : -1;
      int r = c.connect(slot, [&] {
        listener.poll();
        internetUp.poll();
        if (!k.stopWhenAsked || !listener.gotData) return;
        if (reserved)
          c.engine->connectStopSession(slot);
        else
          c.engine->connectStop();
      });
      EXPECT_EQ(r, k.want);
      for (int i = 0; i < 32; ++i) EXPECT_EQ(c.engine->view(i)->state, 0) << "slot " << i;
      EXPECT_EQ(c.engine->alloc(), 0) << "the first slot is free again";
      EXPECT_EQ(c.engine->tcpStats().internetTests, k.internetTests) << "an internet test only when configured";
    }
  }
}

TEST(TcpFallback, FallbackPortsAreOneToFivePortNumbers) {
  struct Case {
    const char* text;
    std::optional<std::vector<uint16_t>> want;
  };
  const Case cases[] = {
      {"21047, 8080 80,443 8000", std::vector<uint16_t>{21047, 8080, 80, 443, 8000}},
      {"1", std::vector<uint16_t>{1}},
      {"65535", std::vector<uint16_t>{65535}},
      {"", std::vector<uint16_t>{}},
      {"0", std::nullopt},
      {"65536", std::nullopt},
      {"-80", std::nullopt},
      {"+80", std::nullopt},
      {"80a", std::nullopt},
      {"0000080", std::nullopt},
      {"1 2 3 4 5 6", std::nullopt},
      {"80,,443", std::vector<uint16_t>{80, 443}},
  };
  for (const Case& c : cases) EXPECT_EQ(parsePortList(c.text, 5), c.want) << '"' << c.text << '"';

  // The C call takes the defaults for no ports and refuses what does not parse.
  EXPECT_EQ(PPLB_Set_TCP_Fallback(nullptr, nullptr), 0);
  EXPECT_EQ(PPLB_Set_TCP_Fallback("", ""), 0);
  EXPECT_EQ(PPLB_Set_TCP_Fallback("8080", "127.0.0.1:80 127.0.0.2"), 0);
  EXPECT_EQ(PPLB_Set_TCP_Fallback(" ", ""), PPLB_RESULT_ERROR);
  EXPECT_EQ(PPLB_Set_TCP_Fallback("1 2 3 4 5 6", ""), PPLB_RESULT_ERROR);
  EXPECT_EQ(PPLB_Set_TCP_Fallback("80", "127.0.0.1:0"), PPLB_RESULT_ERROR);
  EXPECT_EQ(PPLB_Set_TCP_Fallback("80", "a:1 b:1 c:1 d:1 e:1"), PPLB_RESULT_ERROR) << "at most four";
}

// TCP mode belongs to the process's one engine: this test enters it through
// the C calls, so it needs a process of its own (CTest runs each test in its
// own process).
TEST(TcpFallbackCApi, TcpModeOnceEnteredOutlivesReinitialisation) {
  PplbServers servers(deafUdp());
  ASSERT_TRUE(servers.ok());
  TcpDevice device(servers, kUid);
  ASSERT_EQ(PPLB_Initialize2(0), 0);
  PPLB_Set_LAN_Phase_Time(0);
  std::string master = "127.0.0.1:" + std::to_string(servers.address().port);
  ASSERT_EQ(PPLB_Set_Servers(master.c_str(), ""), 0);
  ASSERT_EQ(PPLB_Set_TCP_Fallback(std::to_string(servers.tcpPort()).c_str(), ""), 0);
  PPLB_Set_TCP_First();
  int sid = PPLB_Connect_ByUID(kUid);
  ASSERT_GE(sid, 0);
  EXPECT_EQ(udpQueries(servers), 0) << "TCP first: no UDP group query";
  PPLB_Session_Close(sid);
  ASSERT_EQ(PPLB_DeInitialize(), 0);

  ASSERT_EQ(PPLB_Initialize2(0), 0);  // TCP-first is gone; TCP mode stays
  sid = PPLB_Connect_ByUID(kUid);
  ASSERT_GE(sid, 0);
  st_PPLB_SessionInfo info;
  ASSERT_EQ(PPLB_Session_Check(sid, &info), 0);
  EXPECT_EQ(info.mode, 1);
  EXPECT_EQ(udpQueries(servers), 0);
  PPLB_Session_Close(sid);
  EXPECT_EQ(PPLB_DeInitialize(), 0);
}

TEST(TcpFallback, DeviceLogsInOverItsMasterLinkAndOpensItAgainWhenLost) {
  PplbServers servers(deafUdp());
  ASSERT_TRUE(servers.ok());
  auto clock = std::make_shared<ManualClock>();
  EngineConfig cfg;
  cfg.clock = clock;
  cfg.noTimeoutFile = "/nonexistent/notimeout";
  cfg.masterServers = {servers.address()};
  cfg.lanSearchPort = 0;
  cfg.tcpPorts = {servers.tcpPort()};
  Engine device(cfg);
  const int before = threadCount();
  ASSERT_EQ(device.start(), 0);
  device.setDeviceWorkIntervalMs(1000);
  auto drive = [&](auto&& until) {
    for (int i = 0; i < 600 && !until(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      clock->advanceMs(100);
    }
    return until();
  };
  auto login = std::async(std::launch::async, [&] { return device.deviceLogin(kUid); });
  ASSERT_TRUE(drive([&] { return login.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
  ASSERT_EQ(login.get(), 0);
  EXPECT_TRUE(device.tcpMode());
  EXPECT_TRUE(receivedOverTcp(servers, kGroupQuery));
  EXPECT_EQ(servers.received(kTcpHello), 1) << "one hello per group server";
  EXPECT_EQ(servers.received(kNatProbe), 0);
  EXPECT_TRUE(drive([&] { return (device.loginStatus() & 4) != 0; })) << "answered over the master link";
  EXPECT_TRUE(receivedOverTcp(servers, kDeviceLogin));
  // A server's question on the master link is answered on it, not by UDP to
  // the link's address.
  servers.askDeviceCheck(kUid);
  EXPECT_TRUE(drive([&] { return servers.received(kDeviceCheck) >= 1; }));
  auto checks = servers.messages(kDeviceCheck);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_TRUE(checks[0].overTcp);
  ASSERT_GE(checks[0].payload.size(), kUidLength + 4);
  EXPECT_EQ(pplb::getU32(checks[0].payload.data() + kUidLength), 0u) << "own UID with a free slot";

  const int logins = servers.received(kDeviceLogin);
  servers.dropTcpLinks();
  EXPECT_TRUE(drive([&] { return servers.received(kTcpHello) == 2; })) << "the server thread reconnects";
  EXPECT_TRUE(drive([&] { return servers.received(kDeviceLogin) > logins; }));
  EXPECT_EQ(device.tcpStats().masterLinks, 2);
  device.stop();
  EXPECT_EQ(settledThreadCount(before), before) << "stop joins the server thread";
}
