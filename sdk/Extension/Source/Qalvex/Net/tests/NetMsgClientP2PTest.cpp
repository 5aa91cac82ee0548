/*
 * Drives NetMsgClient's P2P connect, send and receive paths against a fake of both P2P libraries.
 * The fixture puts the fake and the initialisation marks back to a known state, and the length of
 * the UID then decides which library a connect uses. Tests play the device by feeding bytes into
 * the fake's last session, or by holding and finishing its connects. Results are read from the
 * client's return values and from the fake's call counts, slot states and written bytes. Message
 * tests use the fixture's connect, which also starts the client, because receiving depends on the
 * send thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "NetTestSupport.h"
#include "device/P2PInit.h"
#include "p2p/testing/FakeP2P.h"
#include "simulator/DeviceSimulator.h"

namespace {

using namespace nettest;
using namespace std::chrono_literals;
using p2pfake::Lib;
using qxsim::frameV10;
using qxsim::frameV20;

// The two lengths stand on either side of the limit of 20. Nineteen letters without a serial
// number would fail p2pUidFormAccepted, so these tests rely on netPtpConnect going by length
// alone.
const std::string kUidA(19, 'A');  // library A: shorter than 20 characters
const std::string kUidB(20, 'B');

class P2PTest : public ::testing::Test {
 protected:
  // The initialisation marks are process-wide: left from an earlier test, they would make the call
  // counts and the queued initialisation failures depend on the order in which tests run.
  void SetUp() override {
    p2pfake::reset();
    qx::p2pResetMarks();
    qx::p2pSetServerList("servers-for-tests");
    client.setPtpReceiveLimitMsForTesting(600);
  }
  // Several tests have already stopped and disconnected the client, and some never start it, so
  // both calls have to bear being repeated or having nothing to do.
  void TearDown() override {
    client.stop();
    client.netDisconnect();
  }
  Lib lib() const { return lib_; }
  int32_t id() const { return p2pfake::lastSession(lib_); }
  // lib_ is set first because id() and peer() look up the session through it. A failing ASSERT
  // returns only from this helper; the calling test carries on with the failure recorded.
  void connect(Lib which) {
    lib_ = which;
    ASSERT_EQ(client.netPtpConnect(which == Lib::A ? kUidA.c_str() : kUidB.c_str()), 0);
    ASSERT_TRUE(client.isConnected());
    ASSERT_EQ(client.start(), 0);  // the P2P receive runs only while the send thread does
  }
  void peer(const Bytes& b) { p2pfake::peerSend(lib_, id(), b.data(), b.size()); }
  // Calls the receive operation until a message is whole or the time runs out.
  Bytes receive(int gen, uint32_t capacity, int calls = 6) {
    Bytes buf(capacity);
    for (int i = 0; i < calls; ++i) {
      const int r = gen == 2 ? client.netPtpRecvCmdV20(buf.data(), capacity) : client.netPtpRecvCmd(buf.data(), capacity);
      if (r == 0) {
        // The caller's buffer is larger than the message, so the result is cut to header plus
        // announced body: a generation 1 message with a 9-byte body gives 20 + 9 = 29 bytes.
        const uint32_t len = uint32_t((gen == 2 ? 24 : 20) + qx::getLE32(buf.data() + 8));
        return Bytes(buf.begin(), buf.begin() + len);
      }
    }
    return {};
  }

  NetMsgClient client;
  Lib lib_ = Lib::A;
};

TEST_F(P2PTest, UidLengthChoosesTheLibrary) {
  ASSERT_EQ(client.netPtpConnect(kUidA.c_str()), 0);
  EXPECT_EQ(p2pfake::callCount("QXP2P_Initialize"), 1);
  EXPECT_EQ(p2pfake::callCount("QXP2P_ConnectByServer"), 1);
  EXPECT_EQ(p2pfake::lastUid(), kUidA);
  EXPECT_EQ(p2pfake::lastServerList(), "servers-for-tests");
  EXPECT_EQ(p2pfake::callCount("PPLB_Connect_ByUID"), 0);
  client.netDisconnect();
  EXPECT_EQ(p2pfake::callCount("QXP2P_ForceClose"), 1);
  EXPECT_FALSE(client.isConnected());

  // The fake is not reset between the two halves, so the counts checked from here on are ones that
  // the library A connect leaves at 0.
  ASSERT_EQ(client.netPtpConnect(kUidB.c_str()), 0);
  EXPECT_EQ(p2pfake::callCount("PPLB_Session_Alloc"), 1);
  EXPECT_EQ(p2pfake::callCount("PPLB_Connect_ByUID_Session"), 1);
  EXPECT_EQ(p2pfake::callCount("PPLB_Connect_ByUID"), 0) << "never into a slot every stop reaches";
  EXPECT_EQ(p2pfake::callCount("RLS_Create"), 1);
  EXPECT_EQ(p2pfake::lastMaxSessionCount(), 32u);
  EXPECT_EQ(p2pfake::lastUid(), kUidB);
  EXPECT_EQ(client.getPplbCreatedCount(), 1);
  client.netDisconnect();
  EXPECT_EQ(p2pfake::callCount("PPLB_Session_Close"), 1);
  EXPECT_EQ(p2pfake::callCount("RLS_Destroy"), 1);
  EXPECT_EQ(p2pfake::callCount("PPLB_Connect_Stop"), 0) << "the global stop would end other devices' connects";
  EXPECT_EQ(client.getPplbClosedCount(), 1);
}

TEST_F(P2PTest, DestroyingTheClientClosesTheSessionOfEitherLibrary) {
  for (Lib which : {Lib::A, Lib::B}) {
    SCOPED_TRACE(which == Lib::A ? "library A" : "library B");
    int32_t session = -1;
    {
      // No stop or disconnect follows in this block: the destructor alone has to close the
      // session. The id is kept outside so that it can still be queried afterwards.
      NetMsgClient gone;
      ASSERT_EQ(gone.netPtpConnect(which == Lib::A ? kUidA.c_str() : kUidB.c_str()), 0);
      session = p2pfake::lastSession(which);
      ASSERT_TRUE(p2pfake::sessionOpen(which, session));
    }
    EXPECT_FALSE(p2pfake::sessionOpen(which, session));
  }
  EXPECT_EQ(p2pfake::callCount("QXP2P_ForceClose"), 1);
  EXPECT_EQ(p2pfake::callCount("PPLB_Session_Close"), 1);
}

TEST_F(P2PTest, ConnectFailures) {
  EXPECT_EQ(client.netPtpConnect(nullptr), -1);
  // A queued result serves one call. The failed initialisation leaves its mark clear, so the next
  // connect initialises again, succeeds and gets as far as the queued connect failure.
  p2pfake::queueInitA(-1);
  EXPECT_EQ(client.netPtpConnect(kUidA.c_str()), -1) << "library A needs its initialisation";
  EXPECT_EQ(p2pfake::callCount("QXP2P_ConnectByServer"), 0);
  p2pfake::queueConnectA(-13);
  EXPECT_EQ(client.netPtpConnect(kUidA.c_str()), -1);
  p2pfake::queueInitB(-5);
  EXPECT_EQ(client.netPtpConnect(kUidB.c_str()), -1);
  EXPECT_EQ(p2pfake::callCount("PPLB_Session_Alloc"), 1) << "a failed library-B start is logged and passed";
  p2pfake::queueConnectB(-2);
  EXPECT_EQ(client.netPtpConnect(kUidB.c_str()), -1);
  // Two library B attempts have run by now but only one connect call is allowed: the attempt with
  // the failed initialisation has to end before it.
  EXPECT_EQ(p2pfake::callCount("PPLB_Connect_ByUID_Session"), 1);
  EXPECT_FALSE(p2pfake::slotReservedB(0)) << "the failed connect's slot is free";
  p2pfake::queueRlsCreate(-10005);
  EXPECT_EQ(client.netPtpConnect(kUidB.c_str()), -1);
  EXPECT_FALSE(client.isConnected());
}

// Two devices connect by long UID at once: one device's disconnect stops its
// own connect and leaves the other's running.
TEST_F(P2PTest, DisconnectStopsOnlyItsOwnLibraryBConnect) {
  p2pfake::holdConnectsB(true);
  NetMsgClient other;
  // Starts at 1, which is neither success nor the expected -1, so a result that was never stored
  // cannot pass for one.
  std::atomic<int> mine{1}, theirs{1};
  std::thread a([&] { mine = client.netPtpConnect(kUidB.c_str()); });
  // Waiting here fixes the slot order: this client holds slot 0 before the other one starts and
  // takes slot 1. The ids used further down depend on it.
  ASSERT_TRUE(p2pfake::waitForHeldConnectsB(1));
  std::thread b([&] { theirs = other.netPtpConnect(std::string(20, 'C').c_str()); });
  ASSERT_TRUE(p2pfake::waitForHeldConnectsB(2));
  client.netDisconnect();
  a.join();
  EXPECT_EQ(mine.load(), -1);
  EXPECT_FALSE(p2pfake::slotStoppedB(1)) << "the other device's slot was not stopped";
  EXPECT_TRUE(p2pfake::waitForHeldConnectsB(1)) << "the other connect still runs";
  p2pfake::finishConnectB(1, 0);
  b.join();
  EXPECT_EQ(theirs.load(), 0);
  EXPECT_TRUE(other.isConnected());
  EXPECT_EQ(p2pfake::lastSession(Lib::B), 1);
  EXPECT_EQ(p2pfake::callCount("PPLB_Connect_Stop_Session"), 1);
  EXPECT_EQ(p2pfake::callCount("PPLB_Connect_Stop"), 0);
  other.netDisconnect();
}

// A failed connect frees its slot inside the library before it returns; a
// second device may reserve the same id in that moment. The first device's
// disconnect then must not stop the second one's connect.
TEST_F(P2PTest, ASlotReusedBeforeAFailedConnectReturnedIsNotStoppedByItsFormerOwner) {
  p2pfake::holdConnectsB(true);
  NetMsgClient other;
  std::atomic<int> theirs{1};
  std::thread b;
  std::atomic<bool> once{false};
  p2pfake::setConnectReturnHook([&](int32_t sid, int32_t result) {
    // Only the first failed connect gets past this line. A successful result returns before the
    // exchange, so finishing the second connect later does nothing here.
    if (result >= 0 || once.exchange(true)) return;
    EXPECT_FALSE(p2pfake::slotReservedB(sid));
    b = std::thread([&] { theirs = other.netPtpConnect(std::string(20, 'C').c_str()); });
    EXPECT_TRUE(p2pfake::waitForHeldConnectsB(1));
    EXPECT_TRUE(p2pfake::slotReservedB(sid)) << "the other device took the freed id";
    // The first connect has already lost slot 0 but has not yet returned to its client. A client
    // that still took the id for its own would now stop the other device's connect.
    client.netDisconnect();  // still inside the failed connect's call
    EXPECT_FALSE(p2pfake::slotStoppedB(sid));
  });
  std::thread a([&] { EXPECT_EQ(client.netPtpConnect(kUidB.c_str()), -1); });
  ASSERT_TRUE(p2pfake::waitForHeldConnectsB(1));
  p2pfake::finishConnectB(0, -42);
  a.join();
  // Also guards the join below: had the hook not run, b would hold no thread and join() would
  // throw. The join of a comes first because b is assigned on that thread.
  ASSERT_TRUE(once.load());
  EXPECT_EQ(p2pfake::callCount("PPLB_Connect_Stop_Session"), 0);
  p2pfake::finishConnectB(0, 0);
  b.join();
  EXPECT_EQ(theirs.load(), 0);
  // The hook refers to locals of this test, so it is removed before they go and before the
  // disconnect.
  p2pfake::setConnectReturnHook(nullptr);
  other.netDisconnect();
}

TEST_F(P2PTest, SendsOverBothLibraries) {
  for (Lib which : {Lib::A, Lib::B}) {
    SCOPED_TRACE(which == Lib::A ? "A" : "B");
    connect(which);
    Bytes m = request(93, 60, 7);
    NET_MSG_DESC d = descFor(m, time(nullptr));
    ASSERT_GE(client.netMsgSnd(&d), 0);
    // The write happens on the send thread, so the test polls for up to 200 x 5 ms, about a
    // second, and then compares the bytes whether or not they all came.
    for (int i = 0; i < 200 && p2pfake::written(which, id()).size() < m.size(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(p2pfake::written(which, id()), m);
    client.stop();
    client.netDisconnect();
  }
}

// Library A accepts only what its bounded queue holds. The rest of a message
// is written as the queue drains; a queue that stays full fails the message
// at the deadline, and is never reported as sent.
TEST_F(P2PTest, LibraryAWritesWhatItsFullQueueLeftOrFailsTheMessage) {
  struct Case {
    const char* name;
    std::vector<int32_t> accepts;
    bool sent;
  };
  // Each number is what one write accepts. In the first case only the three zeros cost a wait;
  // after the partial 7 the writer tries again at once, hence 3 waits. In the second, the run of
  // zeros has to outlast kPtpWriteSeconds waits, or the queue would open before the deadline.
  const std::vector<Case> cases = {
      {"drains", {0, 7, 0, 0, 10}, true},
      {"stays full", {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex m;
    std::condition_variable cv;
    std::atomic<time_t> clock{1000};
    // A plain int changed from the write path, so it is read only after client.stop().
    int waits = 0;
    std::vector<NetSendFailureReport> failures;
    // Time stands at 1000 and moves only with the waits, so the deadline is reached after a fixed
    // number of them, however fast the machine is.
    client.setClockForTesting([&] { return clock.load(); });
    client.setPtpWriteWaitForTesting([&] {
      ++waits;
      clock += 1;  // each wait stands for a second of a stuck queue
    });
    client.setSendFailureHandler([&](const NetSendFailureReport& r) {
      std::lock_guard lock(m);
      failures.push_back(r);
      cv.notify_all();
    });
    p2pfake::setWriteHook([&](Lib, int32_t, const uint8_t*, size_t) {
      // Taking the mutex keeps the notification from falling between the waiter's check of its
      // condition and its going to sleep.
      std::lock_guard lock(m);
      cv.notify_all();
    });
    p2pfake::setWriteAccepts(c.accepts);
    connect(Lib::A);
    Bytes msg = request(93, 60, 7);
    NET_MSG_DESC d = descFor(msg, clock.load());
    ASSERT_GE(client.netMsgSnd(&d), 0);
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, 10s, [&] {
        return !failures.empty() || p2pfake::written(Lib::A, id()).size() == msg.size();
      }));
    }
    client.stop();
    const Bytes got = p2pfake::written(Lib::A, id());
    if (c.sent) {
      EXPECT_EQ(got, msg);
      EXPECT_EQ(waits, 3);
      EXPECT_TRUE(failures.empty());
    } else {
      EXPECT_EQ(got.size(), 5u) << "only what the queue took";
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_EQ(failures[0].reason, NetSendFailure::SendFailed);
      EXPECT_EQ(waits, int(NetMsgClient::kPtpWriteSeconds));
    }
    client.netDisconnect();
    client.setSendFailureHandler(nullptr);
    client.setPtpWriteWaitForTesting(nullptr);
    p2pfake::setWriteHook(nullptr);
    p2pfake::reset();
  }
}

// One stream and what must come out of it, in order. Garbage and messages that have to be passed
// over appear in sent but not in expected.
struct BankCase {
  const char* name;
  int gen;
  uint32_t capacity;
  size_t readChunk;
  std::vector<Bytes> sent;
  std::vector<Bytes> expected;
};

TEST_F(P2PTest, CraftedStreamsThroughTheBank) {
  const Bytes a = frameV10(3, 0x101, 200, Bytes(300, 0xA1));
  const Bytes b = frameV10(5, 0x102, 200, Bytes(9, 0xB2));
  const Bytes tooBig = frameV10(6, 0x103, 200, Bytes(2000, 0xEE));  // beyond a 1024-byte caller buffer
  Bytes neverWhole = frameV10(7, 0, 200);
  // 0x00F00000 is 15728640, far above the bank's 102400 bytes. The reader steps one byte past this
  // magic and scans on to the next one, where the following message starts.
  qx::putLE32(neverWhole.data() + 8, 0x00F00000u);  // more than the bank can ever hold
  const Bytes x = frameV20(44, 0x104, 200, "<Extension />\n", qxsim::toBytes("<body />\n"));
  const Bytes y = frameV20(5, 0x105, 200, {}, Bytes(50000 - 24, 0xC3));  // larger than 40000
  // The first garbage block begins the magic with F0 DE and then breaks off, so a two-byte match
  // must not count as a start. In "generation 2" the trailing b is never delivered: read with a
  // 24-byte header it needs 24 + 9 = 33 bytes, and only 29 are sent.
  const BankCase cases[] = {
      {"whole", 1, 1024, 0, {a}, {a}},
      {"in seven-byte reads", 1, 1024, 7, {a, b}, {a, b}},
      {"garbage between", 1, 1024, 0, {{0x01, 0xF0, 0xDE, 0x02}, a, {0x05, 0x06}, b}, {a, b}},
      {"too large for the caller is skipped", 1, 1024, 0, {tooBig, b}, {b}},
      {"a header beyond the bank does not wedge", 1, 1024, 0, {neverWhole, a}, {a}},
      {"generation 2", 2, 1024, 5, {x, b}, {x}},
      {"generation 2 large message", 2, 60000, 0, {y, x}, {y, x}},
  };
  for (const BankCase& c : cases) {
    SCOPED_TRACE(c.name);
    connect(Lib::B);
    client.setVersion(c.gen);
    p2pfake::setReadChunk(c.readChunk);
    for (const Bytes& s : c.sent) peer(s);
    for (const Bytes& want : c.expected) EXPECT_EQ(receive(c.gen, c.capacity, 40), want);
    if (std::string(c.name).find("too large") != std::string::npos) {
      // The oversized message is 20 + 2000 = 2020 bytes against a capacity of 1024 and is passed
      // over as a whole. A header beyond the bank counts as skipped bytes instead.
      EXPECT_EQ(client.framingStats().droppedMessages, 1u);
    }
    client.stop();
    client.netDisconnect();
  }
}

TEST_F(P2PTest, HeaderSizedGarbageIsNoMessage) {
  connect(Lib::B);
  // Judged by length alone, these 20 bytes would be a complete empty message. They stay in the
  // bank, since the scan keeps the last header's worth of bytes, and are passed over once b
  // arrives behind them.
  peer(Bytes(20, 0x00));  // no magic, and a body length of 0
  Bytes buf(64);
  EXPECT_EQ(client.netPtpRecvCmd(buf.data(), 64), -1);
  const Bytes b = frameV10(5, 0x102, 200, Bytes(9, 0xB2));
  peer(b);
  EXPECT_EQ(receive(1, 64), b);
}

TEST_F(P2PTest, EachReceiveOperationServesItsGeneration) {
  connect(Lib::A);
  peer(frameV20(3, 1, 200));
  client.setVersion(2);
  Bytes buf(256);
  // The refused call must also leave the bytes alone: the next line still receives the same frame.
  EXPECT_EQ(client.netPtpRecvCmd(buf.data(), 256), -1) << "the generation-1 reader stops once generation 2 is set";
  EXPECT_EQ(client.netPtpRecvCmdV20(buf.data(), 256), 0);
  client.setVersion(1);
  EXPECT_EQ(client.netPtpRecvCmdV20(buf.data(), 256), -1);
}

TEST_F(P2PTest, OnlyBytesCountAsTraffic) {
  for (Lib which : {Lib::A, Lib::B}) {
    connect(which);
    // A moment long past, so that any update to the present time shows as a larger value.
    client.setLastRecvTime(1000);
    Bytes buf(256);
    EXPECT_EQ(client.netPtpRecvCmd(buf.data(), 256), -1);
    EXPECT_EQ(client.getLastRecvTime(), 1000) << "an idle session is silence, so its loss can be seen";
    peer(frameV10(3, 1, 200));
    EXPECT_FALSE(receive(1, 256).empty());
    EXPECT_GT(client.getLastRecvTime(), 1000);
    client.stop();
    client.netDisconnect();
  }
}

TEST_F(P2PTest, ReceiveRefusalsAndAClosedPeer) {
  Bytes buf(64);
  EXPECT_EQ(client.netPtpRecvCmd(buf.data(), 64), -1) << "not connected";
  connect(Lib::A);
  EXPECT_EQ(client.netPtpRecvCmd(nullptr, 64), -1);
  // 19 and 23 are one byte short of the generation 1 and generation 2 headers.
  EXPECT_EQ(client.netPtpRecvCmd(buf.data(), 19), -1);
  EXPECT_EQ(client.netPtpRecvCmdV20(buf.data(), 23), -1);
  uint32_t count = 0;
  EXPECT_EQ(client.netRecvCmd(buf.data(), &count, 64), -1) << "a P2P connection has no TCP receive";
  const Bytes m = frameV10(3, 1, 200, Bytes(30, 1));
  // The message has 20 + 30 = 50 bytes and would fit the buffer. Only the header and 5 body bytes
  // arrive before the peer closes, so the receive has to give up soon instead of waiting for the
  // rest.
  p2pfake::peerSend(Lib::A, id(), m.data(), 25);
  p2pfake::peerClose(Lib::A, id());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(client.netPtpRecvCmd(buf.data(), 64), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

}  // namespace
