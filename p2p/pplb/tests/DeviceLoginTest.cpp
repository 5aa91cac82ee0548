// The device role against the loopback server stand-in: login, the login
// status and its lapse on the library's clock, listen, and which peers get a
// session slot.
#include <gtest/gtest.h>

#include <future>

#include "EngineTestSupport.h"
#include "ServerStandIn.h"

using namespace pplb;
using namespace pplb::testing;
using pplbservers::PplbServers;

namespace {

// A device engine on a manual clock, its LAN socket on any port.
struct Device {
  // The clock is made before the body runs because the config copies it. With no masters given,
  // the device contacts no server.
  explicit Device(std::vector<PeerAddr> masters = {}) : clock(std::make_shared<ManualClock>()) {
    EngineConfig c;
    c.clock = clock;
    // A path that does not exist keeps the no-timeout switch off; a file found there would keep
    // silent sessions connected.
    c.noTimeoutFile = "/nonexistent/notimeout";
    c.masterServers = std::move(masters);
    // Port 0 lets the system choose a free port, so tests must ask lanSocketPort() for the real
    // one.
    c.lanSearchPort = 0;
    engine = std::make_unique<Engine>(c);
    engine->setLoginStatusCallback([this](uint32_t s) {
      // The status may change on an engine thread while the test reads the list through
      // statuses(), so both take the mutex.
      std::lock_guard lock(mutex);
      seen.push_back(s);
    });
  }
  // Runs `call` on its own thread, moving the clock on until it returns.
  template <class F>
  int drive(F call) {
    // The call waits on the manual clock, which only moves in the loop below, so calling it on the
    // test's own thread would block for good. The loop allows at most 2000 turns of 100 ms, 200
    // seconds of library time; after that get() waits without moving the clock.
    auto f = std::async(std::launch::async, call);
    for (int i = 0; i < 2000 && f.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready; ++i)
      clock->advanceMs(100);
    return f.get();
  }
  std::vector<uint32_t> statuses() {
    std::lock_guard lock(mutex);
    return seen;
  }
  std::shared_ptr<ManualClock> clock;
  std::unique_ptr<Engine> engine;
  std::mutex mutex;
  std::vector<uint32_t> seen;
};

}  // namespace

TEST(DeviceLogin, LoginAnswersSetTheStatusWhichLapsesWhenTheyStop) {
  PplbServers servers(PplbServers::Options{});
  Device d({servers.address()});
  const std::set<std::string> before = threadIds();
  ASSERT_EQ(d.engine->start(), 0);
  // The UID is passed in lower case, and the next check finds it at the server under kUid.
  EXPECT_EQ(d.drive([&] { return d.engine->deviceLogin("abcdefghij0123456789"); }), 0);
  EXPECT_TRUE(waitFor([&] { return servers.loggedIn(kUid).port == d.engine->localPort(); })) << "upper-cased UID";
  // Masking with 6 asks for bits 2 and 4 together. Bit 4 is the one that stands for a recent login
  // answer; it drops again below while bit 2 stays.
  EXPECT_TRUE(waitFor([&] { return (d.engine->loginStatus() & 6) == 6; }));
  // A second login while the first is still running is refused with its own code, even for the
  // same UID.
  EXPECT_EQ(d.drive([&] { return d.engine->deviceLogin(kUid); }), -11);

  servers.setIgnoreUdp(true);
  // Stops as soon as bit 4 clears and gives up after five turns, so a status that never lapses
  // fails the check below instead of looping.
  for (int turn = 0; turn < 5 && (d.engine->loginStatus() & 4); ++turn) d.clock->advanceMs(40000, 3);
  EXPECT_TRUE(waitFor([&] { return (d.engine->loginStatus() & 4) == 0; })) << "no answer for four work turns";
  EXPECT_GE(servers.received(kDeviceLogin), 4) << "the login goes out every work turn";
  auto seen = d.statuses();
  ASSERT_GE(seen.size(), 3u);
  // Losing bit 4 from 6 leaves 2: the device stays logged in by its own account, only without a
  // server's answer.
  EXPECT_EQ(seen.back(), 2u);
  d.engine->stop();
  EXPECT_EQ(settledNewThreads(before), 0) << "stop joins the server thread";
}

TEST(DeviceLogin, ALapsedLoginLeavesNoNatRecordInTheDeviceInformation) {
  PplbServers servers(PplbServers::Options{});
  Device d({servers.address()});
  ASSERT_EQ(d.engine->start(), 0);
  ASSERT_EQ(d.drive([&] { return d.engine->deviceLogin(kUid); }), 0);
  ASSERT_TRUE(waitFor([&] { return (d.engine->loginStatus() & 4) != 0; }));
  // The servers' extended answer about the own UID brings the NAT record.
  std::vector<uint8_t> g(60 + 16);
  // The 76 bytes hold the UID at 0, a 16-bit 1 at 26, the seven record bytes 1 to 7 at 44 to 50
  // and one 16-byte server address at 60.
  std::memcpy(g.data(), kUid, kUidLength);
  putU16(g.data() + 26, 1);
  for (int i = 0; i < 7; ++i) g[44 + size_t(i)] = uint8_t(i + 1);
  writeAddress(g.data() + 60, servers.address());
  auto answer = buildMessage(kGroupAnswerEx, 0x12, g);
  d.engine->injectMessage(answer.data(), answer.size(), servers.address());

  EngineConfig cc;
  cc.noTimeoutFile = "/nonexistent/notimeout";
  // This engine is not given the manual clock, so its queries can be called directly, without
  // drive().
  Engine client(cc);
  ASSERT_EQ(client.start(), 0);
  client.setLocalQueryPort(d.engine->lanSocketPort());
  auto natRecord = [&] {
    // Starts zeroed, so a query that got no answer leaves result 0 and fails the check for at
    // least 1.
    st_PPLB_DeviceInfo info{};
    EXPECT_EQ(client.queryLocalDevice(kUid, &info), 0);
    EXPECT_GE(info.result, 1);
    return std::vector<uint8_t>(info.natRecord, info.natRecord + 7);
  };
  EXPECT_EQ(natRecord(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));

  servers.setIgnoreUdp(true);
  for (int turn = 0; turn < 5 && (d.engine->loginStatus() & 4); ++turn) d.clock->advanceMs(40000, 3);
  ASSERT_TRUE(waitFor([&] { return (d.engine->loginStatus() & 4) == 0; }));
  // The device still answers the query with a result of at least 1; just the seven record bytes
  // have gone back to zero.
  EXPECT_EQ(natRecord(), std::vector<uint8_t>(7, 0)) << "the record lapsed with the login answer";
}

TEST(DeviceLogin, RejectedUidsLockTheLoginOutAndUnknownUidsEndIt) {
  Device d;
  // A login before start() gets the not-initialized code and is not one of the three rejections
  // counted below.
  EXPECT_EQ(d.engine->deviceLogin(kUid), PPLB_RESULT_NOT_INITIALIZED);
  ASSERT_EQ(d.engine->start(), 0);
  // One UID is too short, one has the right 20 characters but ends in a dash, and one is null.
  for (const char* bad : {"ABC", "ABCDEFGHIJ012345678-", static_cast<const char*>(nullptr)})
    EXPECT_EQ(d.engine->deviceLogin(bad), PPLB_RESULT_INVALID_UID);
  // This UID is valid and would be accepted on a fresh engine, as the last device in this test
  // shows.
  EXPECT_EQ(d.engine->deviceLogin(kUid), PPLB_RESULT_INVALID_UID) << "three rejections lock the login out";

  PplbServers::Options o;
  o.uid = PplbServers::Uid::Unknown;
  PplbServers servers(o);
  Device u({servers.address()});
  ASSERT_EQ(u.engine->start(), 0);
  // The same code as for a malformed UID, but here it comes from the servers' answer, before a
  // single login message has gone out.
  EXPECT_EQ(u.drive([&] { return u.engine->deviceLogin(kUid); }), PPLB_RESULT_INVALID_UID);
  EXPECT_EQ(servers.received(kDeviceLogin), 0);

  // A group answer without the option the device requires ends its login.
  PplbServers plain(PplbServers::Options{});
  Device strict({plain.address()});
  strict.engine->setGroupOptionRequired(true);
  ASSERT_EQ(strict.engine->start(), 0);
  EXPECT_EQ(strict.drive([&] { return strict.engine->deviceLogin(kUid); }), -40);
  EXPECT_GE(plain.received(kGroupQuery), 1);
  EXPECT_EQ(plain.received(kDeviceLogin), 0);

  Device lan;  // no master servers: a LAN device that contacts nobody
  ASSERT_EQ(lan.engine->start(), 0);
  // Without servers there is nothing to wait for, so the call returns at once and needs no
  // drive().
  EXPECT_EQ(lan.engine->deviceLogin(kUid), 0);
  EXPECT_NE(lan.engine->lanSocketPort(), 0);
}

TEST(DeviceLogin, ListenEndsByTimeOutExitOrASession) {
  Device d;
  EXPECT_EQ(d.engine->listen(0), PPLB_RESULT_NOT_INITIALIZED);
  ASSERT_EQ(d.engine->start(), 0);
  ASSERT_EQ(d.engine->deviceLogin(kUid), 0);
  EXPECT_EQ(d.drive([&] { return d.engine->listen(500); }), PPLB_RESULT_TIMEOUT);

  auto f = std::async(std::launch::async, [&] { return d.engine->listen(0); });
  // The first listen must be asleep before the second is tried. Otherwise the second could get in
  // first and, having no time limit, would block the test.
  ASSERT_TRUE(d.clock->waitForSleepers(3));
  EXPECT_EQ(d.engine->listen(0), -17) << "one listen at a time";
  d.engine->listenExit();
  EXPECT_EQ(f.get(), -39);

  // A LAN searcher may knock; its session is what the listen returns.
  EngineConfig cc;
  cc.noTimeoutFile = "/nonexistent/notimeout";
  cc.lanSearchTargets = {makeAddr("127.0.0.1", d.engine->lanSocketPort())};
  Engine client(cc);
  ASSERT_EQ(client.start(), 0);
  // The client is connected before the device listens again, so the session is already waiting
  // when that listen starts.
  int sid = client.connectByUid(kUid);
  ASSERT_GE(sid, 0);
  EXPECT_EQ(client.view(sid)->mode, 2);
  int dsid = d.drive([&] { return d.engine->listen(0); });
  ASSERT_GE(dsid, 0);
  uint8_t x[3] = {4, 5, 6}, b[4];
  EXPECT_EQ(client.write(sid, x, 3, 0), 3);
  // The read waits on the device's manual clock and so needs drive(). It returns the 3 bytes that
  // came, not the 4 there is room for.
  EXPECT_EQ(d.drive([&] { return d.engine->read(dsid, b, 4, 1000, nullptr, nullptr, 0); }), 3);
}

TEST(DeviceLogin, OnlyPeersAServerAnnouncedGetASlot) {
  PplbServers servers(PplbServers::Options{});
  auto device = loggedInDevice(servers);
  ASSERT_TRUE(device);

  // A stranger's knock answers get no slot, however many.
  int stranger = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = toSockaddr(makeAddr("127.0.0.1", device->localPort()));
  // 200 different tags are more than the 128 slots a session table can have, so if each answer
  // took a slot there would be none left for the client below.
  for (uint32_t tag = 1; tag <= 200; ++tag) {
    auto m = buildMessage(kKnockAnswer, 0x33, knockPayload(kUid, tag));
    std::vector<uint8_t> out(m.size());
    // These bytes go over a real socket, so they need the scrambled form that the receiving side
    // expects.
    scrambleForSend(m.data(), m.size(), out.data());
    sendto(stranger, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  close(stranger);

  // The client whom the server announced gets one: a punched session.
  auto client = clientOf(servers);
  ASSERT_TRUE(client);
  int sid = client->connectByUid(kUid);
  ASSERT_GE(sid, 0);
  EXPECT_EQ(client->view(sid)->mode, 0);
  int dsid = -1;
  // The assignment inside the condition keeps the session number, since takeUnreported() hands out
  // each session once.
  ASSERT_TRUE(waitFor([&] { return (dsid = device->takeUnreported()) >= 0; }));
  EXPECT_EQ(device->view(dsid)->peer.port, client->localPort());
  EXPECT_EQ(device->takeUnreported(), -1) << "no slot went to the stranger";
}
