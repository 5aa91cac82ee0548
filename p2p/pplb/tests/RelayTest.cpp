// Sessions relayed by the server stand-in: a client engine connects by UID
// with punching off, a logged-in device engine gets the relayed end from its
// listen, and the two talk only through the relay's forwarding, which loses
// and doubles messages on a seeded pattern or loses everything for a while.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "EngineTestSupport.h"
#include "PplbServers.h"
#include "Rls.h"
#include "StreamPattern.h"

using namespace pplb;
using namespace pplb::testing;
using pplbservers::PplbServers;

namespace {

// The stand-in, a device logged in to it and a client that asks it for the
// device; all on one manual clock when one is given.
struct RelayRig {
  explicit RelayRig(PplbServers::Options o, std::shared_ptr<ManualClock> clock = nullptr) : manual(clock) {
    o.punch = false;
    o.clock = clock;
    servers = std::make_unique<PplbServers>(o);
    EXPECT_TRUE(servers->ok());
    EngineConfig dc;
    dc.clock = clock;
    dc.noTimeoutFile = "/nonexistent/notimeout";
    dc.masterServers = {servers->address()};
    dc.lanSearchPort = 0;
    device = std::make_unique<Engine>(dc);
    EngineConfig cc;
    cc.clock = clock;
    cc.noTimeoutFile = "/nonexistent/notimeout";
    cc.punchPhaseMs = 0;
    client = std::make_unique<Engine>(cc);
    client->setServers({servers->address()}, std::nullopt);
    client->setLanPhaseMs(0);
    EXPECT_EQ(device->start(), 0);
    EXPECT_EQ(client->start(), 0);
    EXPECT_EQ(drive([&] { return device->deviceLogin(kUid); }), 0);
    EXPECT_TRUE(waitFor([&] { return servers->loggedIn(kUid).port == device->localPort(); }));
  }

  ~RelayRig() {
    client->stop();
    device->stop();
  }

  // Runs `call` on its own thread; on a manual clock the clock moves on in
  // 100 ms steps until it returns.
  template <class F>
  int drive(F call) {
    auto f = std::async(std::launch::async, call);
    for (int i = 0; i < 3000 && f.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready; ++i)
      if (manual) manual->advanceMs(100);
    return f.get();
  }

  int connect() { return drive([&] { return client->connectByUid(kUid); }); }
  int listen() { return drive([&] { return device->listen(5000); }); }
  int usedSlots(Engine& e) {
    int used = 0;
    for (int i = 0; i < e.sessionCount(); ++i) used += e.view(i)->state != 0;
    return used;
  }

  std::shared_ptr<ManualClock> manual;
  std::unique_ptr<PplbServers> servers;
  std::unique_ptr<Engine> device, client;
};

std::vector<uint8_t> relayReady(const char* uid, uint32_t tag, const PeerAddr& other) {
  std::vector<uint8_t> p(56);
  std::memcpy(p.data(), uid, kUidLength);
  putU32(p.data() + 20, tag);
  writeAddress(p.data() + 40, other);
  return buildMessage(kRelayReady, 0x12, p);
}

}  // namespace

TEST(Relay, ClientAndDeviceMeetInRelayModeAndAStreamCrossesBothWaysAtTwoPercentLoss) {
  PplbServers::Options o;
  o.relayLossPercent = 2;
  o.relayDuplicatePercent = 1;
  o.relaySeed = 23;
  RelayRig r(o);
  int sid = r.connect();
  ASSERT_GE(sid, 0);
  EXPECT_EQ(r.client->view(sid)->mode, 1);
  int dsid = r.listen();
  ASSERT_GE(dsid, 0);
  auto dv = r.device->view(dsid);
  EXPECT_EQ(dv->state, 2);
  EXPECT_EQ(dv->mode, 1);
  EXPECT_EQ(dv->role, 1);
  EXPECT_EQ(dv->peer, r.servers->address()) << "the device talks to the relay, not to the client";
  st_PPLB_SessionInfo info;
  ASSERT_EQ(r.device->check(dsid, &info), 0);
  EXPECT_STREQ(info.uid, kUid);
  EXPECT_EQ(r.device->listen(1), PPLB_RESULT_TIMEOUT) << "one session per relay pair";

  Rls rc(*r.client), rd(*r.device);
  ASSERT_GE(rc.initialize(false), 0);
  ASSERT_GE(rd.initialize(false), 0);
  auto cs = std::async(std::launch::async, [&] { return rc.create(sid, 30000, 0); });
  auto ds = std::async(std::launch::async, [&] { return rd.create(dsid, 30000, 0); });
  int clientStream = cs.get(), deviceStream = ds.get();
  ASSERT_GE(clientStream, 0);
  ASSERT_GE(deviceStream, 0);
  const uint64_t up = 3ull << 20, down = 1ull << 20;
  auto w1 = std::async(std::launch::async, [&] { writeAll(rc, clientStream, up, 1); });
  auto w2 = std::async(std::launch::async, [&] { writeAll(rd, deviceStream, down, 2); });
  auto r1 = std::async(std::launch::async, [&] { return readAll(rd, deviceStream, up, 1); });
  auto r2 = std::async(std::launch::async, [&] { return readAll(rc, clientStream, down, 2); });
  w1.get();
  w2.get();
  EXPECT_EQ(r1.get(), up);
  EXPECT_EQ(r2.get(), down);
  EXPECT_EQ(rc.destroy(clientStream), 0);
  EXPECT_EQ(rd.destroy(deviceStream), 0);
  auto stats = r.servers->relayStats();
  EXPECT_GT(stats.lost, 0u);
  EXPECT_GT(stats.forwarded, 2000u) << "every byte went through the relay";
  EXPECT_EQ(stats.strangers, 0u);
}

TEST(Relay, RelayAnswersOtherThanAvailableEndTheConnectAndFreeTheSlot) {
  struct Case {
    int32_t answer;
    int want;
  };
  for (Case k : {Case{-5, -43}, Case{-1, PPLB_RESULT_REFUSED}, Case{-6, -45}}) {
    SCOPED_TRACE(k.answer);
    PplbServers::Options o;
    o.relayResult = k.answer;
    RelayRig r(o);
    EXPECT_EQ(r.connect(), k.want);
    EXPECT_EQ(r.usedSlots(*r.client), 0);
    EXPECT_EQ(r.usedSlots(*r.device), 0) << "no relay ready, no device slot";
    EXPECT_EQ(r.servers->relayStats().pairs, 0u);
  }
}

// Each end closes in turn; the relayed close reaches the other, which sees
// its session closed by the peer. Relayed kinds from a third address are
// not forwarded.
TEST(Relay, EitherEndsCloseReachesTheOtherAndStrangersAreNotForwarded) {
  for (bool deviceCloses : {false, true}) {
    SCOPED_TRACE(deviceCloses ? "device closes" : "client closes");
    RelayRig r(PplbServers::Options{});
    int sid = r.connect();
    ASSERT_GE(sid, 0);
    int dsid = r.listen();
    ASSERT_GE(dsid, 0);
    uint16_t tag = 0x0100;  // the stand-in's first relay tag

    int stranger = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto data = buildMessage(kRelayDataClient, 0x24, {1, 2, 3}, tag);
    std::vector<uint8_t> out(data.size());
    scrambleForSend(data.data(), data.size(), out.data());
    sockaddr_in to = toSockaddr(r.servers->address());
    sendto(stranger, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(stranger);
    EXPECT_TRUE(waitFor([&] { return r.servers->relayStats().strangers == 1; }));

    uint8_t x[2] = {5, 6}, b[4];
    EXPECT_EQ(r.client->write(sid, x, 2, 0), 2);
    EXPECT_EQ(r.device->read(dsid, b, 4, 2000, nullptr, nullptr, 0), 2) << "only the client's own message";
    EXPECT_EQ(r.device->read(dsid, b, 4, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(r.device->write(dsid, x, 2, 0), 2);
    EXPECT_EQ(r.client->read(sid, b, 4, 2000, nullptr, nullptr, 0), 2);

    Engine& closer = deviceCloses ? *r.device : *r.client;
    Engine& other = deviceCloses ? *r.client : *r.device;
    closer.close(deviceCloses ? dsid : sid);
    int otherSid = deviceCloses ? sid : dsid;
    EXPECT_TRUE(waitFor([&] { return other.view(otherSid)->state == 3; }));
    EXPECT_EQ(other.read(otherSid, b, 4, 0, nullptr, nullptr, 0), PPLB_RESULT_CLOSED_BY_PEER);
    EXPECT_EQ(r.servers->relayStats().pairs, 0u) << "a close ends the pair";
  }
}

// Both ends' relay keep-alives go through the stand-in every 2 s tick. Lost
// for less than the time-out, the sessions stay; lost for longer, both time
// out.
TEST(Relay, ALossIntervalShorterThanTheTimeOutKeepsTheSessionsALongerOneEndsThem) {
  auto clock = std::make_shared<ManualClock>();
  RelayRig r(PplbServers::Options{}, clock);
  int sid = r.connect();
  ASSERT_GE(sid, 0);
  int dsid = r.listen();
  ASSERT_GE(dsid, 0);
  std::atomic<int> reason{0};
  r.client->setStatusCallback(sid, [&](int32_t, int32_t why) { reason = why; });
  // Four of the clock's sleepers keep the ticks: both engines' tick and
  // periodic threads (the device's server thread sleeps on a work turn).
  auto tick = [&](int sends) {
    uint64_t seen = r.servers->relayStats().seen;
    clock->advanceMs(2000, 4);
    if (sends) {
      EXPECT_TRUE(waitFor([&] { return r.servers->relayStats().seen >= seen + uint64_t(sends); }));
    }
  };
  auto missed = [&] { return std::make_pair(r.client->view(sid)->missed, r.device->view(dsid)->missed); };
  // A byte each way, read at the far end: whatever the relay forwarded
  // before it has arrived, and it resets both counts.
  auto exchange = [&] {
    uint8_t byte = 7, got[4];
    EXPECT_EQ(r.client->write(sid, &byte, 1, 0), 1);
    EXPECT_TRUE(waitFor([&] { return r.device->read(dsid, got, sizeof got, 0, nullptr, nullptr, 0) == 1; }));
    EXPECT_EQ(r.device->write(dsid, &byte, 1, 0), 1);
    EXPECT_TRUE(waitFor([&] { return r.client->read(sid, got, sizeof got, 0, nullptr, nullptr, 0) == 1; }));
  };
  tick(2);
  exchange();
  EXPECT_EQ(missed(), std::make_pair(0, 0));

  r.servers->startLossInterval(9000);
  for (int k = 1; k <= 4; ++k) tick(2);
  EXPECT_EQ(missed(), std::make_pair(4, 4)) << "four ticks' keep-alives lost";
  tick(2);
  // Each end counts its own round and hears the other's keep-alive, in
  // either order: 0 or 1, and never again 5.
  EXPECT_TRUE(waitFor([&] { return missed().first <= 1 && missed().second <= 1; })) << "the fifth gets through";
  EXPECT_EQ(r.client->view(sid)->state, 2);
  EXPECT_EQ(r.device->view(dsid)->state, 2);
  exchange();

  r.servers->startLossInterval(30000);
  for (int k = 1; k <= 8; ++k) tick(2);
  EXPECT_EQ(missed(), std::make_pair(8, 8));
  EXPECT_EQ(r.client->view(sid)->state, 2);
  tick(0);
  EXPECT_TRUE(waitFor([&] { return r.client->view(sid)->state == 4; }));
  EXPECT_TRUE(waitFor([&] { return r.device->view(dsid)->state == 4; }));
  r.client->quiesceCallbacks();
  EXPECT_EQ(reason.load(), PPLB_RESULT_SESSION_TIMEOUT);
}

// Only the device's own servers may hand it a relayed client.
TEST(Relay, ARelayReadyFromAStrangerGivesTheDeviceNoSlot) {
  RelayRig r(PplbServers::Options{});
  const PeerAddr client = makeAddr("127.0.0.1", 45000), stranger = makeAddr("127.0.0.1", 45001);
  auto ready = relayReady(kUid, 0x0321, client);
  r.device->injectMessage(ready.data(), ready.size(), stranger);
  auto other = relayReady(kUid2, 0x0322, client);
  r.device->injectMessage(other.data(), other.size(), r.servers->address());
  EXPECT_EQ(r.usedSlots(*r.device), 0) << "a stranger's, and one for another UID";

  r.device->injectMessage(ready.data(), ready.size(), r.servers->address());
  r.device->injectMessage(ready.data(), ready.size(), r.servers->address());
  EXPECT_EQ(r.usedSlots(*r.device), 1) << "the server's, once";
  int dsid = r.device->listen(1);
  ASSERT_GE(dsid, 0);
  EXPECT_EQ(r.device->view(dsid)->mode, 1);
  EXPECT_EQ(r.device->view(dsid)->role, 1);
}

// A LAN search gathers search answers only; a connect's server answers that
// come meanwhile are not devices found.
TEST(Relay, ServerAnswersDuringALanSearchAreNotSearchResults) {
  InjectedEngine t;
  ASSERT_EQ(t.engine->start(), 0);
  std::vector<Engine::LanFound> found;
  auto f = std::async(std::launch::async, [&] { return t.engine->lanSearch(0, 1000, found); });
  ASSERT_TRUE(waitFor([&] { return !t.sentWith(kLanSearch).empty(); }));
  const PeerAddr server = makeAddr("127.0.0.1", 10240), dev = makeAddr("127.0.0.1", 40000);
  t.inject(relayReady(kUid, 0x0100, dev), server);
  for (uint16_t command : {kAddressAnswer, kRelayAnswer}) {
    std::vector<uint8_t> p(44);
    std::memcpy(p.data(), kUid, kUidLength);
    t.inject(buildMessage(command, 0x12, p), server);
  }
  std::vector<uint8_t> answer(36);
  std::memcpy(answer.data(), kUid2, kUidLength);
  writeAddress(answer.data() + 20, makeAddr("127.0.0.1", t.engine->localPort()));
  t.inject(buildMessage(kLanSearchAnswer, 0x12, answer), dev);
  ASSERT_TRUE(t.clock->waitForSleepers(3));
  t.clock->advanceMs(1000);
  ASSERT_EQ(f.get(), 1);
  EXPECT_EQ(found[0].uid, kUid2);
}
