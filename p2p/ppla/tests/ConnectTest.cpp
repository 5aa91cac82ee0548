// Network detection, connect and listen against the rendezvous stand-in on
// 127.0.0.1. LAN searches go to a loopback port the test picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "PPLA.h"
#include "PPLA_Connect.h"
#include "PPLA_Did.h"
#include "PPLA_Listen.h"
#include "PPLA_NetDetect.h"
#include "RendezvousSim.h"
#include "TestSupport.h"

using namespace ppla;
using ppla_test::RawPeer;

namespace {

// The peer is destroyed on return, so the caller gets a number that was free a moment ago, and the
// test holds no socket on it.
uint16_t freePort() {
  RawPeer p;
  return ntohs(p.addr().sin_port);
}

// Uses EXPECT because a fatal gtest assertion can't stand in a function that returns a value.
std::string encoded(const std::string& plain) {
  char enc[400];
  EXPECT_TRUE(encodeServerString(plain.c_str(), enc, sizeof enc));
  return enc;
}

class Connect : public ::testing::Test {
 protected:
  // The library keeps global state, so what an earlier test left is shut down before the LAN
  // search is pointed at loopback.
  void SetUp() override {
    PPLA_DeInitialize();
    lanPort_ = freePort();
    setLanSearchPort(lanPort_);
    setLanSearchTargets({makeAddr(INADDR_LOOPBACK, lanPort_)});
  }
  // The library goes down first, while the servers its threads may still be talking to are up.
  void TearDown() override {
    PPLA_DeInitialize();
    sim_.stop();
  }
  // The order matters: the server list is taken from the running simulator, and the library is
  // initialised with that list in encoded form.
  void startSim(const rendezvous::Options& o = {}) {
    sim_.setOptions(o);
    ASSERT_TRUE(sim_.start(3));
    servers_ = encoded(sim_.serverList());
    ASSERT_EQ(PPLA_Initialize(servers_.c_str()), 0);
  }
  // Runs f on its own thread while the manual clock moves in 100 ms steps.
  template <typename F>
  int drive(ManualClock& clk, F f, int64_t* elapsed = nullptr, int64_t limitMs = 60000) {
    // 1000 means that f is still running, so f must not return it.
    std::atomic<int> result{1000};
    const int64_t start = clk.nowMs();
    // The clock has to know of the new thread before it is first asked whether everything is idle;
    // otherwise time could move before f has begun to wait.
    std::promise<void> counted;
    std::thread t([&] {
      clk.takePart();
      counted.set_value();
      result = f();
    });
    counted.get_future().wait();
    while (result == 1000 && clk.nowMs() - start < limitMs) step(clk);
    t.join();
    settle(clk);  // what the last step sent has reached the servers
    // Clock time, not real time, and it grows in steps of 100 ms, so tests compare it with a
    // tolerance.
    if (elapsed) *elapsed = clk.nowMs() - start;
    return result;
  }
  // Time moves only once the threads under test are all waiting on the clock
  // and the servers have answered all they were sent (none still working on
  // the last step, nothing on its way).
  void settle(ManualClock& clk) {
    // A server's answer can wake a library thread after the library was found idle. The activity
    // mark taken first is therefore checked again once the servers are quiet, and a change starts
    // another round.
    for (int round = 0; round < 1000; ++round) {
      uint64_t activity = 0;
      ASSERT_TRUE(clk.waitUntilIdle(&activity));
      ASSERT_TRUE(sim_.waitUntilIdle(std::chrono::seconds(5)));
      if (clk.stillIdle(activity)) return;
    }
    FAIL() << "the library and the servers never came to rest";
  }
  // A fatal failure inside settle returns from settle alone, so the clock still moves on here.
  void step(ManualClock& clk) {
    settle(clk);
    clk.advance(100);
  }
  rendezvous::RendezvousSim sim_;
  std::string servers_;
  uint16_t lanPort_ = 0;
};

}  // namespace

TEST_F(Connect, DetectionClassifiesTheNat) {
  rendezvous::Options o;
  // Three servers that report the same mapped port, 40000, give type 2; once the second reports
  // 40017 the ports differ and the type becomes 3.
  o.mappedPort[0] = o.mappedPort[1] = o.mappedPort[2] = 40000;
  startSim(o);
  // On the manual clock, so a loaded machine cannot run the answer window out.
  ManualClock clk;
  ppla_test::ClockGuard guard(&clk);
  NetInfo rec;
  ASSERT_EQ(drive(clk, [&] { return PPLA_NetworkDetectByServer(&rec, 0, servers_.c_str()); }), 0);
  EXPECT_EQ(rec.natType, 2);
  EXPECT_EQ(rec.serverHello, 1);
  EXPECT_STREQ(rec.MyWanIP, "127.0.0.1");
  EXPECT_STREQ(rec.MyLanIP, "127.0.0.1");
  o.mappedPort[1] = 40017;
  sim_.setOptions(o);
  ASSERT_EQ(drive(clk, [&] { return PPLA_NetworkDetectByServer(&rec, 0, servers_.c_str()); }), 0);
  EXPECT_EQ(rec.natType, 3);
  // With one answer there is no second port to compare, so the type stays 0. With two answers and
  // the last argument true it is 1.
  const uint16_t ports[3] = {40000, 40000, 0};
  EXPECT_EQ(natType(1, ports, false), 0);
  EXPECT_EQ(natType(2, ports, true), 1);
}

TEST_F(Connect, DetectionThatReachedNoServerIsNotRecorded) {
  rendezvous::Options o;
  o.answerHello = false;
  startSim(o);
  ManualClock clk;
  ppla_test::ClockGuard guard(&clk);
  NetInfo rec;
  int64_t elapsed = 0;
  EXPECT_EQ(drive(clk, [&] { return PPLA_NetworkDetect(&rec, 0); }, &elapsed), 0);
  // No answer ends the wait early, so the detection uses its whole window of about 5000 ms.
  EXPECT_NEAR(double(elapsed), 5000, 200);
  EXPECT_EQ(rec.serverHello, 0);
  EXPECT_EQ(rec.natType, 0);
  // Zero means that no detection is on record, so the failed one does not keep a later one from
  // running.
  EXPECT_EQ(state().LastResolveTime.load(), 0u);
  // With the servers answering, the next one is.
  sim_.setOptions({});
  EXPECT_EQ(drive(clk, [&] { return PPLA_NetworkDetect(&rec, 0); }), 0);
  EXPECT_NE(state().LastResolveTime.load(), 0u);
  EXPECT_EQ(rec.serverHello, 1);
}

TEST_F(Connect, UnconfiguredLibrarySendsNothingToServers) {
  ASSERT_EQ(PPLA_Initialize(""), 0);
  NetInfo rec;
  EXPECT_EQ(PPLA_NetworkDetect(&rec, 0), 0);
  EXPECT_EQ(rec.serverReached, 0);
}

TEST_F(Connect, PunchingThroughTheServerMakesADirectSession) {
  startSim();
  // Counted after the simulator and the library have started, so their threads belong to the
  // baseline and the final check sees what the sessions leave behind.
  const int threadsBefore = ppla_test::threadCount();
  std::atomic<int> device{1000};
  std::thread listener([&] { device = PPLA_ListenByDID("ABCD-000042-WXYZ", 60, 0, 1); });
  // Connecting before the login has arrived would get the servers' answer that the device is not
  // online.
  ASSERT_TRUE(sim_.waitForDevice("ABCD-000042-WXYZ", std::chrono::seconds(5)));  // a real device's login on its way
  // Mode 0: no LAN search, so the path comes from the server's punch order.
  const int32_t client = PPLA_ConnectByServer("abcd000042wxyz", 0, 0, servers_.c_str());
  // Joined before the assertions below: one that fails returns from the test, and destroying a
  // joinable std::thread ends the process.
  listener.join();
  ASSERT_GE(client, 0);
  ASSERT_GE(device.load(), 0);
  st_PPLA_SessionInfo info{};
  ASSERT_EQ(PPLA_Check(client, &info), 0);
  EXPECT_EQ(info.bMode, 0);
  // The ID was passed in lower case without dashes; the session holds the normalised form.
  EXPECT_STREQ(info.DID, "ABCD-000042-WXYZ");
  const uint8_t hello[] = "hello device";
  ASSERT_EQ(PPLA_Write(client, 0, hello, sizeof hello), int32_t(sizeof hello));
  uint8_t got[64] = {};
  // On input n is the number of bytes wanted, on return the number delivered.
  int32_t n = sizeof hello;
  EXPECT_EQ(PPLA_Read(device, 0, got, &n, 3000), 0);
  EXPECT_EQ(n, int32_t(sizeof hello));
  EXPECT_STREQ(reinterpret_cast<char*>(got), "hello device");
  EXPECT_EQ(PPLA_ForceClose(client), 0);
  EXPECT_EQ(PPLA_ForceClose(device), 0);
  EXPECT_EQ(ppla_test::settledThreadCount(threadsBefore), threadsBefore);
}

TEST_F(Connect, LanSearchFindsTheDeviceWithoutServers) {
  ASSERT_EQ(PPLA_Initialize(""), 0);
  std::atomic<int> device{1000};
  std::thread listener([&] { device = PPLA_ListenByDID("ABCD-000043-WXYZ", 60, 0, 0); });
  const int32_t client = PPLA_ConnectByServer("ABCD-000043-WXYZ", 1, 0, "");
  // Without a client the listen would run on to its own timeout, so it is broken off to let the
  // join return.
  if (client < 0) PPLA_Listen_Break();
  listener.join();
  ASSERT_GE(client, 0);
  ASSERT_GE(device.load(), 0);
  PPLA_ForceClose(client);
  PPLA_ForceClose(device);
}

TEST_F(Connect, LanAnswerWithAnotherIdIsIgnored) {
  ASSERT_EQ(PPLA_Initialize(""), 0);
  ManualClock clk;
  ppla_test::ClockGuard guard(&clk);
  std::atomic<int> device{1000};
  std::thread listener([&] { device = PPLA_ListenByDID("ABCD-000044-WXYZ", 60, 0, 0); });
  // The connect starts only once three waits are pending on the clock, so the listen is under way
  // and its device could answer the search.
  ASSERT_TRUE(clk.waitForWaiters(3));
  // Bit 5: no relay phase.
  EXPECT_EQ(drive(clk, [] { return PPLA_ConnectByServer("ABCD-000099-WXYZ", 0x21, 0, ""); }), PPLA_ERR_TIMEOUT);
  PPLA_Listen_Break();
  while (device == 1000) step(clk);
  listener.join();
  EXPECT_EQ(device.load(), PPLA_ERR_USER_LISTEN_BREAK);
}

TEST_F(Connect, ServerAnswersMapToResults) {
  rendezvous::Options o;
  startSim(o);
  ManualClock clk;
  ppla_test::ClockGuard guard(&clk);
  int64_t elapsed = 0;
  // Not logged in: the servers answer -2.
  EXPECT_EQ(drive(clk, [&] { return PPLA_ConnectByServer("ABCD-000045-WXYZ", 1, 0, servers_.c_str()); }, &elapsed),
            PPLA_ERR_DEVICE_NOT_ONLINE);
  // A definite "not online" answer ends the connect well before the 12 seconds or so that it takes
  // without any answer.
  EXPECT_LT(elapsed, 6000);  // after the P2P phase, no relay phase
  o.answerP2P = false;
  sim_.setOptions(o);
  EXPECT_EQ(drive(clk, [&] { return PPLA_ConnectByServer("ABCD-000045-WXYZ", 1, 0, servers_.c_str()); }, &elapsed),
            PPLA_ERR_TIMEOUT);
  // With no P2P answer the connect runs through its phases; the margin of 700 ms allows for the
  // clock's 100 ms steps.
  EXPECT_NEAR(double(elapsed), 12000, 700);
  // These two run on the test's own thread, where nobody moves the clock, so the ID must be
  // refused before the first wait.
  EXPECT_EQ(PPLA_ConnectByServer("1ABC-042-DEF", 1, 0, servers_.c_str()), PPLA_ERR_INVALID_ID);
  EXPECT_EQ(PPLA_ConnectByServer(("ABC-042-" + std::string(60, 'X')).c_str(), 1, 0, servers_.c_str()),
            PPLA_ERR_INVALID_ID);
}

TEST_F(Connect, SecondConnectSkipsDetectionUnlessItFailed) {
  rendezvous::Options o;
  o.answerHello = false;
  startSim(o);
  ManualClock clk;
  ppla_test::ClockGuard guard(&clk);
  // The online check: one request, no session kept.
  EXPECT_EQ(drive(clk, [&] { return PPLA_ConnectByServer("ABCD-000046-WXYZ", 0x7F, 0, servers_.c_str()); }),
            PPLA_ERR_DEVICE_NOT_ONLINE);
  const int afterFailed = sim_.hellos();
  // The failed detection is not recorded, which is why the next connect detects again.
  EXPECT_EQ(afterFailed, 6);  // detection's three and the connect's three
  sim_.setOptions({});
  drive(clk, [&] { return PPLA_ConnectByServer("ABCD-000046-WXYZ", 0x7F, 0, servers_.c_str()); });
  EXPECT_EQ(sim_.hellos() - afterFailed, 6);  // detection ran again, and was recorded
  drive(clk, [&] { return PPLA_ConnectByServer("ABCD-000046-WXYZ", 0x7F, 0, servers_.c_str()); });
  // The count since the failure goes from 6 to 9: the connect's own three hellos and none for
  // detection.
  EXPECT_EQ(sim_.hellos() - afterFailed, 9);  // within a day: no detection
}

TEST_F(Connect, ForgedReadyFromAThirdSocketDoesNotBecomeThePeer) {
  rendezvous::Options o;
  o.answerP2P = false;
  startSim(o);
  ManualClock clk;
  ppla_test::ClockGuard guard(&clk);
  // The connect gets a fixed local port so that the intruder knows where to send.
  const uint16_t port = freePort();
  RawPeer intruder;
  std::atomic<int> result{1000};
  std::thread t([&] { result = PPLA_ConnectByServer("ABCD-000047-WXYZ", 0x20, port, servers_.c_str()); });
  DidParts d{};
  // The forged packet is a 4-byte head with length 0x14, or 20, then the ID: prefix in 8 bytes,
  // serial in 4 with the high byte first, check in 8. The resize fills the unused bytes with
  // zeros, and the last serial byte, 47, matches ABCD-000047-WXYZ, so the ID can't be the reason
  // for a refusal.
  splitDid("ABCD-000047-WXYZ", &d);
  std::vector<uint8_t> rdy = {0xF1, 0x42, 0x00, 0x14};
  rdy.resize(24);
  memcpy(rdy.data() + 4, d.prefix, strlen(d.prefix));
  rdy[12] = 0;
  rdy[13] = 0;
  rdy[14] = 0;
  rdy[15] = 47;
  memcpy(rdy.data() + 16, d.check, strlen(d.check));
  // Port and address are stored low byte first: 1, 0 is port 1 and 1, 0, 0, 127 is 127.0.0.1.
  const std::vector<uint8_t> punchTo = {0xF1, 0x40, 0x00, 0x10, 0, 0, 1, 0, 1, 0, 0, 127, 0, 0, 0, 0, 0, 0, 0, 0};
  // The forgeries are repeated over up to 30 steps, 3 seconds of clock time, so that some arrive
  // while the connect is waiting for a peer.
  for (int i = 0; i < 30 && result == 1000; ++i) {
    intruder.sendTo(port, rdy);
    intruder.sendTo(port, punchTo);  // not from a server: no punching towards 127.0.0.1:1
    step(clk);
  }
  while (result == 1000) step(clk);
  t.join();
  // The servers give no P2P answer, so a handle here could come only from the forged ready.
  EXPECT_EQ(result, PPLA_ERR_TIMEOUT);
}

TEST_F(Connect, ListenChecksItsTimeoutAndBreaksQuickly) {
  ASSERT_EQ(PPLA_Initialize(""), 0);
  // 59 and 86401 are refused at once, whereas the tests here listen with 60.
  EXPECT_EQ(PPLA_ListenByDID("ABCD-000048-WXYZ", 59, 0, 0), PPLA_ERR_INVALID_PARAMETER);
  EXPECT_EQ(PPLA_ListenByDID("ABCD-000048-WXYZ", 86401, 0, 0), PPLA_ERR_INVALID_PARAMETER);
  ManualClock clk;
  ppla_test::ClockGuard guard(&clk);
  std::atomic<int> device{1000};
  std::thread listener([&] { device = PPLA_ListenByDID("ABCD-000048-WXYZ", 60, 0, 0); });
  ASSERT_TRUE(clk.waitForWaiters(3));
  const int64_t start = clk.nowMs();
  PPLA_Listen_Break();
  while (device == 1000) step(clk);
  listener.join();
  EXPECT_EQ(device.load(), PPLA_ERR_USER_LISTEN_BREAK);
  // The break must take effect within three steps of the clock.
  EXPECT_LE(clk.nowMs() - start, 300);
}

TEST_F(Connect, LoginStatusHoldsSixtySeconds) {
  startSim();
  ManualClock clk;
  ppla_test::ClockGuard guard(&clk);
  std::atomic<int> device{1000};
  std::thread listener([&] { device = PPLA_ListenByDID("ABCD-000049-WXYZ", 60, 0, 1); });
  while (state().gLastSuccessLoginTime == 0) step(clk);
  PPLA_Listen_Break();
  while (device == 1000) step(clk);
  listener.join();
  // Read after the listen has ended, since a later answer from another server could still move it.
  const uint32_t at = state().gLastSuccessLoginTime;  // the last of the servers' answers
  // 9 is neither answer, so the check passes only if the call writes the flag.
  uint8_t flag = 9;
  while (clk.wallSeconds() < at + 60) step(clk);
  ASSERT_EQ(PPLA_LoginStatus_Check(&flag), 0);
  // The limit is inclusive: at 60 seconds the login still counts, at 61 it no longer does.
  EXPECT_EQ(flag, 1);
  while (clk.wallSeconds() < at + 61) step(clk);
  ASSERT_EQ(PPLA_LoginStatus_Check(&flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(PPLA_LoginStatus_Check(nullptr), PPLA_ERR_INVALID_PARAMETER);
}

TEST_F(Connect, WithoutPunchingTheSessionGoesByRelay) {
  rendezvous::Options o;
  o.punch = false;
  o.relayDrop = 0.02;  // once paired, the relay loses 2 % of what it forwards
  // A fixed seed for the simulator's random choices.
  o.seed = 5;
  startSim(o);
  std::atomic<int> device{1000};
  std::thread listener([&] { device = PPLA_ListenByDID("ABCD-000050-WXYZ", 60, 0, 1); });
  ASSERT_TRUE(sim_.waitForDevice("ABCD-000050-WXYZ", std::chrono::seconds(5)));  // a real device's login on its way
  // No LAN search and no P2P phase: straight to the relay.
  const int32_t client = PPLA_ConnectByServer("ABCD-000050-WXYZ", 0x1E, 0, servers_.c_str());
  if (client < 0) PPLA_Listen_Break();
  listener.join();
  ASSERT_GE(client, 0);
  ASSERT_GE(device.load(), 0);
  st_PPLA_SessionInfo info{};
  ASSERT_EQ(PPLA_Check(client, &info), 0);
  EXPECT_EQ(info.bMode, 1);
  // The session's remote address is the relay and not the other side.
  EXPECT_EQ(ntohs(info.RemoteAddr.sin_port), sim_.relayPort());
  ASSERT_EQ(PPLA_Check(device, &info), 0);
  EXPECT_EQ(info.bMode, 1);
  std::vector<uint8_t> data(1 << 20);
  // i * 131 alone repeats every 256 bytes, so every 1024-byte stretch would look alike. Adding i
  // >> 10 shifts each stretch by one, the first starting with 0 and the second with 1, so a lost
  // or swapped block shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + (i >> 10));
  std::thread writer([&] {
    for (size_t done = 0; done < data.size();) {
      // A write may take less than it is offered, even nothing, so the loop goes on from the count
      // it returns.
      const int32_t w = PPLA_Write(device, 0, data.data() + done, int32_t(std::min<size_t>(40000, data.size() - done)));
      if (w < 0) return;
      done += size_t(w);
    }
  });
  std::vector<uint8_t> got;
  std::vector<uint8_t> buf(65536);
  // Ends once everything is in or after 30 reads in a row without data, about 30 seconds.
  for (int quiet = 0; got.size() < data.size() && quiet < 30;) {
    int32_t n = int32_t(std::min(buf.size(), data.size() - got.size()));
    const int32_t r = PPLA_Read(client, 0, buf.data(), &n, 1000);
    // A timeout is no failure here: n still tells how many bytes came, and they are kept.
    if (r != 0 && r != PPLA_ERR_TIMEOUT) break;
    got.insert(got.end(), buf.begin(), buf.begin() + n);
    quiet = n ? 0 : quiet + 1;
  }
  writer.join();
  EXPECT_TRUE(got == data);
  EXPECT_GT(sim_.relayed(), 0);
  PPLA_ForceClose(client);
  PPLA_ForceClose(device);
}
