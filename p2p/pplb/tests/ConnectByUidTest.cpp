// Connect by UID: the LAN phase against a device engine on loopback, and
// what a connect does when nothing answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "ServerStandIn.h"

using namespace pplb;
using namespace pplb::testing;

TEST(ConnectByUid, DeviceAnsweringTheLanSearchConnectsInLanModeWithoutServers) {
  std::mutex m;  // the hook's captures outlive both engines
  std::vector<PeerAddr> destinations;
  EngineConfig dc;
  dc.noTimeoutFile = "/nonexistent/notimeout";
  Engine device(dc);
  ASSERT_EQ(device.start(), 0);
  device.listenAsDevice(kUid);  // no peer announced: only a LAN searcher may knock
  ASSERT_EQ(device.openP2PSocket(), 0);

  EngineConfig cc;
  cc.noTimeoutFile = "/nonexistent/notimeout";
  // The device's port is known only once its socket is open, which is why the device is set up
  // completely before the client's config.
  cc.lanSearchTargets = {makeAddr("127.0.0.1", device.localPort())};
  Engine client(cc);
  ASSERT_EQ(client.start(), 0);
  client.setSendHook([&](const PeerAddr& to, const uint8_t*, size_t) {
    std::lock_guard lock(m);
    destinations.push_back(to);
    return false;
  });
  int sid = client.connectByUid("abcdefghij0123456789");  // lower case is upper-cased
  ASSERT_GE(sid, 0);
  // The mode tells how the session was reached: 2 over the LAN here, 0 punched and 1 relayed in
  // the tests below.
  EXPECT_EQ(client.view(sid)->mode, 2);
  st_PPLB_SessionInfo info;
  ASSERT_EQ(client.check(sid, &info), 0);
  EXPECT_STREQ(info.uid, kUid);
  int dsid = -1;
  // The client can have its session before the device has registered its own, so the device is
  // polled. The lambda stores the id it took, since a session is handed out as unreported once.
  ASSERT_TRUE(waitFor([&] { return (dsid = device.takeUnreported()) >= 0; }));
  uint8_t hello[3] = {7, 8, 9}, b[8];
  EXPECT_EQ(client.write(sid, hello, 3, 0), 3);
  EXPECT_EQ(device.read(dsid, b, sizeof b, 2000, nullptr, nullptr, 0), 3);
  client.stop();  // before the hook's captures go
  std::lock_guard lock(m);
  for (auto& d : destinations) EXPECT_EQ(d, makeAddr("127.0.0.1", device.localPort())) << "only the device";
}

TEST(ConnectByUid, NothingAnsweringEndsAfterTheLanPhaseAndContactsNoServer) {
  InjectedEngine t;
  ASSERT_EQ(t.engine->start(), 0);
  EXPECT_EQ(t.engine->connectByUid("ABC"), PPLB_RESULT_INVALID_UID);
  EXPECT_TRUE(t.sent.empty());
  auto f = std::async(std::launch::async, [&] { return t.engine->connectByUid(kUid); });
  // The three sleepers are the tick, the periodic sender and the connect. Moving the clock earlier
  // would use up steps the connect never saw.
  ASSERT_TRUE(t.clock->waitForSleepers(3));
  int steps = 0;
  // A finished connect has left the clock before its result is set, so give
  // the result a moment after each step.
  while (f.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready && steps < 100) {
    t.clock->advanceMs(100);
    ++steps;
  }
  EXPECT_EQ(f.get(), PPLB_RESULT_NOTHING_REACHABLE);
  // The LAN phase lasts 15 steps of 100 ms. One step either way is allowed, as the result may be
  // noticed a step early or late.
  EXPECT_GE(steps, 14);
  EXPECT_LE(steps, 16);
  auto searches = t.sentWith(kLanSearch);
  // Searches go out at steps 0, 2, 4 and so on up to 14, which makes 8.
  EXPECT_EQ(searches.size(), 8u) << "every second step of 15";
  EXPECT_EQ(t.sent.size(), searches.size()) << "nothing but LAN searches";
  EXPECT_EQ(t.engine->view(0)->state, 0) << "slot released";
}

TEST(ConnectByUid, StopEndsTheConnectAndFreesTheSlot) {
  InjectedEngine t;
  ASSERT_EQ(t.engine->start(), 0);
  // Without a LAN phase and without servers the connect has nothing to wait for, so it returns
  // though nobody moves the clock.
  t.engine->setLanPhaseMs(0);
  t.engine->connectStop();
  EXPECT_EQ(t.engine->connectByUid(kUid), PPLB_RESULT_NOTHING_REACHABLE) << "a connect clears an earlier stop";
  int a = t.engine->alloc();
  ASSERT_GE(a, 0);
  // The phase is switched back on so that the connect is still waiting when the stop arrives.
  t.engine->setLanPhaseMs(1500);
  auto f = std::async(std::launch::async, [&] { return t.engine->connectByUid(kUid, a); });
  ASSERT_TRUE(t.clock->waitForSleepers(3));
  t.engine->connectStopSession(a);
  // Twenty steps make 2 s, longer than the LAN phase. A stop that was missed would thus end as
  // NOTHING_REACHABLE and fail the check below instead of hanging.
  for (int i = 0; i < 20 && f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i)
    t.clock->advanceMs(100);
  EXPECT_EQ(f.get(), PPLB_RESULT_ABORTED);
  EXPECT_EQ(t.engine->view(a)->state, 0);
}

namespace {

struct ServerConnect {
  // The order matters because each part needs an address from the one before: the server is told
  // the device's port, the client the server's address, and the device, last, the client's port.
  // With `report` false no report server is set; `punchMs` is the length of the client's punch
  // phase.
  explicit ServerConnect(ServerStandIn::Options o, bool report = false, uint32_t punchMs = 6000) {
    EngineConfig dc;
    dc.noTimeoutFile = "/nonexistent/notimeout";
    device = std::make_unique<Engine>(dc);
    EXPECT_EQ(device->start(), 0);
    device->openP2PSocket();
    o.device = makeAddr("127.0.0.1", device->localPort());
    server = std::make_unique<ServerStandIn>(o);
    EngineConfig cc;
    cc.noTimeoutFile = "/nonexistent/notimeout";
    cc.punchPhaseMs = punchMs;
    client = std::make_unique<Engine>(cc);
    client->setServers({server->address()}, report ? std::optional<PeerAddr>(server->address()) : std::nullopt);
    // Both engines share the loopback, so the LAN phase is skipped to make the connect go through
    // the servers.
    client->setLanPhaseMs(0);
    EXPECT_EQ(client->start(), 0);
    client->openP2PSocket();
    device->listenAsDevice(kUid, makeAddr("127.0.0.1", client->localPort()));
  }
  std::unique_ptr<Engine> device, client;
  std::unique_ptr<ServerStandIn> server;
};

}  // namespace

TEST(ConnectByUid, PunchedThroughTheGroupServersWithoutAReport) {
  ServerConnect c(ServerStandIn::Options{});
  int sid = c.client->connectByUid(kUid);
  ASSERT_GE(sid, 0);
  EXPECT_EQ(c.client->view(sid)->mode, 0);
  st_PPLB_SessionInfo info;
  ASSERT_EQ(c.client->check(sid, &info), 0);
  EXPECT_EQ(info.addressWord, 0x51u);
  EXPECT_EQ(info.groupKey[2], 3);
  EXPECT_EQ(c.server->received(kUsageReport), 0) << "no report server set";
  // The report may reach the server after connectByUid has returned, so it is waited for.
  EXPECT_TRUE(waitFor([&] { return c.server->received(kConnectionReport) == 1; }));
  int dsid = -1;
  ASSERT_TRUE(waitFor([&] { return (dsid = c.device->takeUnreported()) >= 0; }));
  uint8_t x[2] = {1, 2}, b[4];
  EXPECT_EQ(c.client->write(sid, x, 2, 0), 2);
  EXPECT_EQ(c.device->read(dsid, b, 4, 2000, nullptr, nullptr, 0), 2);
}

TEST(ConnectByUid, RelayWhenPunchingIsOffAndTheReportGoesToTheConfiguredServer) {
  ServerStandIn::Options o;
  o.punch = false;
  ServerConnect c(o, true, 0);
  int sid = c.client->connectByUid(kUid);
  ASSERT_GE(sid, 0);
  EXPECT_EQ(c.client->view(sid)->mode, 1);
  EXPECT_TRUE(waitFor([&] { return c.server->received(kUsageReport) == 1; }));
  // At least one, as the client may repeat the request before it is answered.
  EXPECT_TRUE(waitFor([&] { return c.server->received(kRelayRequest) >= 1; }));
}

TEST(ConnectByUid, ServerAnswersForUnknownAndRefusedUidsFreeTheSlot) {
  struct Case {
    ServerStandIn::Uid uid;
    int want;
  };
  for (Case k : {Case{ServerStandIn::Uid::Unknown, PPLB_RESULT_INVALID_UID}, Case{ServerStandIn::Uid::Refused, -40}}) {
    ServerStandIn::Options o;
    o.uid = k.uid;
    ServerConnect c(o);
    EXPECT_EQ(c.client->connectByUid(kUid), k.want);
    // The engine is new in each round, so its connect took slot 0.
    EXPECT_EQ(c.client->view(0)->state, 0);
  }
}

// Two devices connect at once, each into a slot reserved in advance: device
// A's stop ends only A's connect, and device B's goes on to its session. Nor
// does the global stop reach either of them, and neither waits for the other.
TEST(ConnectByUid, OneDevicesStopLeavesAnotherDevicesConnectRunning) {
  std::mutex m;  // the hook's captures outlive the engines
  std::vector<std::pair<uint16_t, std::string>> sent;
  // Counts the recorded messages with this command and UID, which lets the test tell how far each
  // of the two connects has got.
  auto sentFor = [&](uint16_t command, const char* uid) {
    std::lock_guard lock(m);
    return std::count(sent.begin(), sent.end(), std::make_pair(command, std::string(uid)));
  };
  ServerConnect c(ServerStandIn::Options{});  // answers for any UID; only kUid's device is there
  c.client->setSendHook([&](const PeerAddr&, const uint8_t* msg, size_t n) {
    // The UID is taken from the start of the payload. Messages too short to hold one are passed
    // over, so nothing is read past their end.
    if (n >= kHeaderSize + kUidLength) {
      std::lock_guard lock(m);
      sent.emplace_back(readHeader(msg).command, std::string(reinterpret_cast<const char*>(msg + kHeaderSize), kUidLength));
    }
    return false;
  });
  int a = c.client->alloc(), b = c.client->alloc();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  auto fa = std::async(std::launch::async, [&] { return c.client->connectByUid(kUid2, a); });
  // A punches for six seconds at a device that never answers.
  ASSERT_TRUE(waitFor([&] { return sentFor(kPunchRequest, kUid2) > 0; }));
  // A is known to be punching by now, so this stop falls in the middle of its connect. A has a
  // reserved slot, and the global stop must not end it.
  c.client->connectStop();
  auto fb = std::async(std::launch::async, [&] { return c.client->connectByUid(kUid, b); });
  // B's query goes out while A is still punching, which shows that B didn't wait for A to finish.
  ASSERT_TRUE(waitFor([&] { return sentFor(kGroupQuery, kUid) > 0; }));
  EXPECT_EQ(fa.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "A is still connecting";
  // Stopping by slot ends A well before its punch phase would, and B must carry on regardless.
  ASSERT_EQ(c.client->connectStopSession(a), 0);
  EXPECT_EQ(fa.get(), PPLB_RESULT_ABORTED);
  EXPECT_EQ(c.client->view(a)->state, 0);
  // A connect given a reserved slot returns that slot's number as its session id.
  EXPECT_EQ(fb.get(), b);
  EXPECT_EQ(c.client->view(b)->state, 2);
  EXPECT_EQ(c.client->view(b)->mode, 0);
  c.client->stop();  // before the hook's captures go
}
