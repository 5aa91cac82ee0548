// DRW channels: the per-datagram rules on a session without threads, then
// whole sessions with their threads on loopback.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "LossyRelay.h"
#include "PPLA.h"
#include "PPLA_Drw.h"
#include "PPLA_Testing.h"
#include "TestSupport.h"

using namespace ppla;
using ppla_test::datagram;
using ppla_test::RawPeer;

namespace {

// Builds a data message: a 4-byte head with the channel and the index, high byte first, then n
// equal bytes. Index 130 becomes 0x00, 0x82.
std::vector<uint8_t> drwPayload(uint8_t ch, uint16_t idx, size_t n, uint8_t fill = 0x5A) {
  std::vector<uint8_t> p = {0xD1, ch, uint8_t(idx >> 8), uint8_t(idx)};
  p.insert(p.end(), n, fill);
  return p;
}

// Builds an acknowledgement: the same kind of head with the number of entries in place of the
// index, then two bytes for each index. A count of 0 or more overrides the true number, which lets
// a test send a head that disagrees with its body.
std::vector<uint8_t> ackPayload(uint8_t ch, const std::vector<uint16_t>& idx, int count = -1) {
  const uint16_t n = uint16_t(count < 0 ? idx.size() : size_t(count));
  std::vector<uint8_t> p = {0xD1, ch, uint8_t(n >> 8), uint8_t(n)};
  for (uint16_t i : idx) {
    p.push_back(uint8_t(i >> 8));
    p.push_back(uint8_t(i));
  }
  return p;
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  // The shifts below would keep a zero state at zero for ever; adding 1 makes seed 0 usable.
  // Different seeds give different streams, so data that ends up on the wrong channel or side does
  // not compare equal.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x);
  }
  return v;
}

// A session whose peer is a raw socket, without data threads: the test feeds
// datagrams to the handlers itself.
class DrwRules : public ::testing::Test {
 protected:
  void SetUp() override {
    ppla_test::initLibrary();
    // The last argument, false, leaves out the data threads, so nothing but the test touches the
    // lists between two calls.
    h_ = testOpenSession(peer_.addr(), 0, 0, false);
    ASSERT_GE(h_, 0);
  }
  void TearDown() override {
    if (h_ >= 0) PPLA_ForceClose(h_);
  }
  Session& s() { return testSession(h_); }
  Channel& ch(int c = 0) { return s().ch[c]; }
  // Takes the state mutex as the handler's caller, so a test must not hold it when calling this.
  // The payload goes straight to the handler, past the framing checks.
  void feed(uint8_t type, const std::vector<uint8_t>& payload) {
    std::lock_guard<std::mutex> lock(state().mutex);
    drwHandleDatagram(s(), peer_.addr(), type, payload.data(), payload.size(), counters_);
  }
  // Puts blocks on channel 0 as if they had been sent and not yet acknowledged, without a send
  // round.
  void putSent(std::initializer_list<uint16_t> idx) {
    for (uint16_t i : idx) ASSERT_EQ(ch().sent.insert(newNode(i, 1024)), 1);
  }
  std::vector<uint32_t> list(const BlockList& l) {
    std::vector<uint32_t> v;
    for (BlockNode* n = l.head(); n; n = n->next) v.push_back(n->Idx);
    return v;
  }
  RawPeer peer_;
  int32_t h_ = -1;
  RecvCounters counters_;
};

}  // namespace

TEST_F(DrwRules, WindowGrowsOnlyWhenMostOfItIsAcknowledged) {
  feed(MSG_DRW_ACK, ackPayload(0, {1, 2, 3, 4, 5, 6, 7}));
  // The window starts at 10. Seven acknowledged indexes are too few to widen it, eight are enough.
  // No blocks are in flight here, so the indexes in the message are what counts, not the blocks
  // freed.
  EXPECT_EQ(ch().window(), 10);
  feed(MSG_DRW_ACK, ackPayload(0, {1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ch().window(), 11);
  // The window is now 94, and 70 indexes are about 74 % of it, enough to grow. The extra part
  // stops at 100, which with the base of 10 makes 110.
  ch().windowExtra = 84;
  std::vector<uint16_t> many(70);
  for (size_t i = 0; i < many.size(); ++i) many[i] = uint16_t(i);
  feed(MSG_DRW_ACK, ackPayload(0, many));
  EXPECT_EQ(ch().windowExtra, 100);  // not 101
  EXPECT_EQ(ch().window(), 110);
  EXPECT_FALSE(s().closedPeer);
}

TEST_F(DrwRules, AnAckFreesItsBlockAndSendsOlderOnesBack) {
  putSent({1, 2, 3, 4, 5});
  // Blocks 1 to 4 are older than the acknowledged 5, so they are taken as lost and queued for
  // another send.
  feed(MSG_DRW_ACK, ackPayload(0, {5}));
  EXPECT_TRUE(list(ch().sent).empty());
  EXPECT_EQ(list(ch().toSend), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(DrwRules, AliveMovesTheTwoOldestUnackedBlocksBack) {
  putSent({7, 8, 9, 10});
  // An alive from the peer is answered and also triggers a resend, limited to two blocks even
  // though four are in flight.
  feed(MSG_ALIVE, {});
  EXPECT_EQ(list(ch().toSend), (std::vector<uint32_t>{7, 8}));
  EXPECT_EQ(list(ch().sent), (std::vector<uint32_t>{9, 10}));
  std::vector<uint8_t> d;
  ASSERT_TRUE(peer_.recvType(MSG_ALIVE_ACK, &d));
}

TEST_F(DrwRules, AbnormalPacketsCloseTheSession) {
  // The count agrees with the 82 entries that follow, so it is the number of entries that is
  // refused.
  std::vector<uint16_t> idx(82, 1);
  feed(MSG_DRW_ACK, ackPayload(0, idx));
  EXPECT_TRUE(s().closedPeer);
  EXPECT_TRUE(s().bExitData);
}

TEST_F(DrwRules, DataOnChannelEightClosesButReceivedBlocksStayReadable) {
  feed(MSG_DRW, drwPayload(0, 0, 100, 1));
  feed(MSG_DRW, drwPayload(0, 1, 50, 2));
  feed(MSG_DRW, drwPayload(8, 2, 10));
  // The bad channel closes the whole session, not just that block.
  EXPECT_TRUE(s().closedPeer);
  uint8_t buf[200];
  int32_t n = 200;
  // The read asks for 200 bytes but gets the 150 that were in before the close, with success; the
  // close is reported once nothing is left.
  EXPECT_EQ(PPLA_Read(h_, 0, buf, &n, 1000), PPLA_OK);
  EXPECT_EQ(n, 150);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[149], 2);
  // PPLA_Read overwrote n with the delivered count, so it is set again before each call.
  n = 200;
  EXPECT_EQ(PPLA_Read(h_, 0, buf, &n, 1000), PPLA_ERR_SESSION_CLOSED_REMOTE);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(PPLA_Write(h_, 0, buf, 1), PPLA_ERR_SESSION_CLOSED_REMOTE);
}

TEST_F(DrwRules, DuplicatesAreAcknowledgedAgainButDeliveredOnce) {
  feed(MSG_DRW, drwPayload(0, 0, 10));
  feed(MSG_DRW, drwPayload(0, 0, 10));
  // Both copies are owed an acknowledgement, as the first one may have been lost, but a single
  // block is stored.
  EXPECT_EQ(ch().pendingCount, 2);
  EXPECT_EQ(ch().recv.count(), 1u);
  // Once read, a late copy is acknowledged and dropped.
  uint8_t buf[10];
  int32_t n = 10;
  ASSERT_EQ(PPLA_Read(h_, 0, buf, &n, 100), PPLA_OK);
  // Index 0 is now behind the reader. It must still be acknowledged, or the peer would keep
  // sending it.
  feed(MSG_DRW, drwPayload(0, 0, 10));
  EXPECT_EQ(ch().pendingCount, 3);
  EXPECT_EQ(ch().recv.count(), 0u);
  // Malformed data blocks do not count and deliver nothing.
  feed(MSG_DRW, {0xD2, 0, 0, 1, 9});
  // One byte over the block size of 1024; the next line tries an empty block.
  feed(MSG_DRW, drwPayload(0, 1, 1025));
  feed(MSG_DRW, drwPayload(0, 1, 0));
  EXPECT_EQ(ch().recv.count(), 0u);
}

TEST_F(DrwRules, MustAckSizeSendsAtOnce) {
  // Acknowledgements are gathered until 79 are owed; the last of these blocks makes them go out
  // without a send round.
  for (uint16_t i = 0; i < 79; ++i) feed(MSG_DRW, drwPayload(0, i, 1));
  EXPECT_EQ(ch().pendingCount, 0);
  std::vector<uint8_t> d;
  ASSERT_TRUE(peer_.recvType(MSG_DRW_ACK, &d));
  // The 4-byte message head, the 4-byte acknowledgement head and 79 indexes of two bytes make 166
  // bytes.
  EXPECT_EQ(d.size(), 4u + 4 + 2 * 79);
}

TEST_F(DrwRules, ReceiverStopsTakingBlocksAheadWhileTooMuchIsUnread) {
  // 0 is missing; blocks ahead are taken until more than 128 KiB wait.
  for (uint16_t i = 1; i <= 129; ++i) feed(MSG_DRW, drwPayload(0, i, 1024));
  // The limit is tested before a block is added: 128 blocks are exactly 131072 bytes, not more, so
  // the 129th still comes in. After it 132096 bytes wait and block 130 is turned away.
  EXPECT_EQ(ch().recv.bytes(), 129u * 1024);
  feed(MSG_DRW, drwPayload(0, 130, 1024));
  EXPECT_EQ(ch().recv.count(), 129u);
  feed(MSG_DRW, drwPayload(0, 0, 1024));  // the one the reader waits for still comes in
  EXPECT_EQ(ch().recv.count(), 130u);
}

TEST_F(DrwRules, AckCountMustMatchItsBytes) {
  putSent({1});
  // The head claims two entries and one follows. The message is dropped whole, so block 1 stays in
  // flight, and unlike an oversized one it does not close the session.
  feed(MSG_DRW_ACK, ackPayload(0, {1}, 2));
  EXPECT_EQ(ch().sent.count(), 1u);
  EXPECT_FALSE(s().closedPeer);
}

TEST_F(DrwRules, SendRoundRunsOneConsecutiveRunInsideTheWindow) {
  std::vector<uint8_t> data(1024 * 30, 1);
  int32_t done = PPLA_Write(h_, 0, data.data(), int32_t(data.size()));
  EXPECT_EQ(done, int32_t(data.size()));
  // Locked after PPLA_Write has returned, for the send round that is called directly here.
  std::lock_guard<std::mutex> lock(state().mutex);
  drwSendRound(s(), 1);
  // 29 blocks queued plus the gather block; 11 go out (the run stops once more than the window are in flight).
  EXPECT_EQ(ch().sent.count(), 11u);
  EXPECT_EQ(ch().toSend.count(), 19u);
}

TEST_F(DrwRules, WritesGatherUpToABlock) {
  std::vector<uint8_t> data(5000, 3);
  EXPECT_EQ(PPLA_Write(h_, 0, data.data(), 1024), 1024);
  // A block that is exactly full stays in the gather block; it moves to the queue when a further
  // byte arrives, as the 1025-byte write shows.
  EXPECT_EQ(ch().gatherFill, 1024);
  EXPECT_EQ(ch().writeQueue.count(), 0u);
  EXPECT_EQ(PPLA_Write(h_, 1, data.data(), 1025), 1025);
  EXPECT_EQ(s().ch[1].writeQueue.count(), 1u);
  EXPECT_EQ(s().ch[1].gatherFill, 1);
  EXPECT_EQ(PPLA_Write(h_, 2, data.data(), 100), 100);
  EXPECT_EQ(PPLA_Write(h_, 2, data.data(), 5000), 5000);
  // The 100 bytes already gathered and the new 5000 make 5100, which is four blocks of 1024 and
  // 1004 left over.
  EXPECT_EQ(s().ch[2].writeQueue.count(), 4u);
  EXPECT_EQ(s().ch[2].gatherFill, 1004);
  uint32_t unacked = 0;
  EXPECT_EQ(PPLA_Buffer_Check(h_, 2, &unacked, nullptr), 0);
  EXPECT_EQ(unacked, 4096u);  // the gather block is not counted
}

TEST_F(DrwRules, FullWriteQueueRefusesInsteadOfLosingBlocks) {
  uint8_t block[1024] = {};
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    // PPLA_Write_Block is called with the state mutex held, unlike PPLA_Write below, which runs
    // after the scope has released it.
    for (uint32_t i = 0; i < PPLA_WRITE_QUEUE_MAX; ++i) ASSERT_EQ(PPLA_Write_Block(h_, 0, block, 1024), 1024);
    EXPECT_EQ(PPLA_Write_Block(h_, 0, block, 1024), PPLA_ERR_WRITE_QUEUE_FULL);
  }
  // A write takes only what fits: here the gather block.
  std::vector<uint8_t> data(3000, 1);
  EXPECT_EQ(PPLA_Write(h_, 0, data.data(), 3000), 1024);
  // A full queue is not an error for PPLA_Write: it returns 0 and the caller may try again.
  EXPECT_EQ(PPLA_Write(h_, 0, data.data(), 3000), 0);
  uint32_t unacked = 0;
  ASSERT_EQ(PPLA_Buffer_Check(h_, 0, &unacked, nullptr), 0);
  EXPECT_EQ(unacked, PPLA_WRITE_QUEUE_MAX * 1024);
  EXPECT_FALSE(s().outOfMemory);
}

// Moves the clock on in 10 ms steps, each once the call under test waits
// again, until the call has stored its result (1 while it runs).
void advanceUntilSet(ManualClock& clk, const std::atomic<int32_t>& result) {
  while (result == 1) {
    // The call may finish between the loop's test and this wait, and then no waiter appears; the
    // second condition keeps that from failing the test.
    ASSERT_TRUE(clk.waitForWaiters(1) || result != 1);
    // Tested again so that the clock stands still once the call has returned, as callers measure
    // elapsed time on it.
    if (result == 1) clk.advance(10);
  }
}

// Fills the channel's write queue and its gather block: writes are refused.
void fillChannel(int32_t h) {
  uint8_t block[1024] = {};
  {
    // The lock ends with this scope, before the calls to PPLA_Write.
    std::lock_guard<std::mutex> lock(state().mutex);
    for (uint32_t i = 0; i < PPLA_WRITE_QUEUE_MAX; ++i) ASSERT_EQ(PPLA_Write_Block(h, 0, block, 1024), 1024);
  }
  ASSERT_EQ(PPLA_Write(h, 0, block, 1024), 1024);
  // Confirms that the channel is full: not even one byte is taken.
  ASSERT_EQ(PPLA_Write(h, 0, block, 1), 0);
}

TEST_F(DrwRules, WritableWaitEndsWhenTheSendRoundTakesBlocks) {
  // A fatal assertion inside the helper returns from the helper alone; this wrapper ends the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(fillChannel(h_));
  // A timeout of 0 reports the present state without waiting.
  EXPECT_EQ(PPLA_Wait_Writable(h_, 0, 0), PPLA_ERR_TIMEOUT);
  EXPECT_EQ(PPLA_Wait_Writable(h_, 1, 0), PPLA_OK);  // another channel has room
  std::atomic<int32_t> result{1};
  // The minute is far more than the wake-up needs, so a missed wake-up shows as a timeout result.
  std::thread writer([&] { result = PPLA_Wait_Writable(h_, 0, 60000); });
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    // The round moves blocks out of the write queue, and that makes the room the writer waits for.
    drwSendRound(s(), 1);
  }
  writer.join();
  EXPECT_EQ(result, PPLA_OK);
  uint8_t b[1] = {};
  EXPECT_EQ(PPLA_Write(h_, 0, b, 1), 1);
  EXPECT_EQ(PPLA_Wait_Writable(h_, PPLA_CHANNELS, 0), PPLA_ERR_INVALID_PARAMETER);
}

TEST_F(DrwRules, WritableWaitEndsWhenTheSessionCloses) {
  ASSERT_NO_FATAL_FAILURE(fillChannel(h_));
  std::atomic<int32_t> result{1};
  std::thread writer([&] { result = PPLA_Wait_Writable(h_, 0, 60000); });
  EXPECT_EQ(PPLA_ForceClose(h_), 0);
  writer.join();
  // The writer may be waiting already when the session closes, or may call after its handle is
  // gone; each order has its own result.
  EXPECT_TRUE(result == PPLA_ERR_SESSION_CLOSED_CALLED || result == PPLA_ERR_INVALID_SESSION_HANDLE) << result;
  EXPECT_EQ(PPLA_Wait_Writable(h_, 0, 0), PPLA_ERR_INVALID_SESSION_HANDLE);
  // Keeps TearDown from closing the handle a second time.
  h_ = -1;
}

// A session without data threads on a clock moved by hand.
class ThreadlessOnClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ppla_test::initLibrary();
    h = testOpenSession(peer.addr(), 0, 0, false);
    ASSERT_GE(h, 0);
  }
  void TearDown() override {
    if (h >= 0) PPLA_ForceClose(h);
  }
  ManualClock clk;
  // Declared after clk and so destroyed before it: the clock outlives its guard.
  ppla_test::ClockGuard guard{&clk};
  RawPeer peer;
  int32_t h = -1;
};

TEST_F(ThreadlessOnClock, WritableWaitGivesUpAtItsDeadline) {
  ASSERT_NO_FATAL_FAILURE(fillChannel(h));
  std::atomic<int32_t> result{1};
  const int64_t start = clk.nowMs();
  std::thread writer([&] { result = PPLA_Wait_Writable(h, 0, 30); });
  ASSERT_NO_FATAL_FAILURE(advanceUntilSet(clk, result));
  writer.join();
  EXPECT_EQ(result, PPLA_ERR_TIMEOUT);
  // The clock moves in steps of 10 ms, so the end can be off by one step.
  EXPECT_NEAR(double(clk.nowMs() - start), 30.0, 10.0);
}

TEST_F(ThreadlessOnClock, ReadTimesOutWithWhatItHas) {
  Channel& c = testSession(h).ch[0];
  // Puts 40 bytes where a read finds the rest of a partly read block, so there is data to return
  // without any datagram.
  memset(c.readBlock, 7, 40);
  c.readFill = 40;
  std::atomic<int32_t> result{1};
  int32_t n = 100;
  uint8_t buf[100];
  const int64_t start = clk.nowMs();
  std::thread reader([&] { result = PPLA_Read(h, 0, buf, &n, 200); });
  ASSERT_NO_FATAL_FAILURE(advanceUntilSet(clk, result));
  reader.join();
  EXPECT_EQ(result, PPLA_ERR_TIMEOUT);
  // On a timeout n still tells how many bytes are valid, here 40 of the 100 wanted.
  EXPECT_EQ(n, 40);
  EXPECT_EQ(buf[39], 7);
  EXPECT_NEAR(double(clk.nowMs() - start), 200.0, 20.0);
}

TEST(PplaDrwClock, SilentPeerTimesTheSessionOutAfterAboutSixSeconds) {
  ppla_test::initLibrary();
  ManualClock clk;
  ppla_test::ClockGuard guard(&clk);
  RawPeer silent;
  const int32_t h = testOpenSession(silent.addr());
  ASSERT_GE(h, 0);
  // Both data threads of the session must be waiting before time moves, or the first steps would
  // pass them by.
  ASSERT_TRUE(clk.waitForWaiters(2));
  Session& s = testSession(h);
  int64_t at = -1;
  // If the session has not timed out after 10 seconds of clock time, at stays -1 and the check
  // below fails.
  while (clk.nowMs() < 10000) {
    clk.advance(40);
    if (s.closedTimeout) {
      at = clk.nowMs();
      break;
    }
  }
  EXPECT_GE(at, 5800);
  EXPECT_LE(at, 6200);
  uint8_t b[1];
  EXPECT_EQ(PPLA_Write(h, 0, b, 1), PPLA_ERR_SESSION_CLOSED_TIMEOUT);
  // Seven alives went out, none more once it timed out.
  int alives = 0;
  std::vector<uint8_t> d;
  while (silent.recv(&d, 0)) alives += (d.size() == 4 && d[1] == MSG_ALIVE);
  EXPECT_GE(alives, 7);
  EXPECT_EQ(PPLA_ForceClose(h), 0);
}

TEST(PplaDrwClock, DatagramsFromAnyoneButThePeerChangeNothing) {
  ppla_test::initLibrary();
  ManualClock clk;
  ppla_test::ClockGuard guard(&clk);
  RawPeer peer, intruder;
  const int32_t h = testOpenSession(peer.addr());
  ASSERT_GE(h, 0);
  const uint16_t port = testLocalPort(h);
  ASSERT_TRUE(clk.waitForWaiters(2));
  std::vector<uint8_t> data(100, 9);
  ASSERT_EQ(PPLA_Write(h, 0, data.data(), 100), 100);
  clk.advance(10);  // one send round: the block goes to the peer
  std::vector<uint8_t> d;
  ASSERT_TRUE(peer.recvType(MSG_DRW, &d));

  // A close, a 20-byte data block and an acknowledgement for block 0, which really is in flight.
  // Any of them would have a visible effect if the sender were not checked.
  intruder.sendTo(port, {0xF1, 0xF0, 0x00, 0x00});
  intruder.sendTo(port, datagram(MSG_DRW, drwPayload(0, 0, 20)));
  intruder.sendTo(port, datagram(MSG_DRW_ACK, ackPayload(0, {0})));
  // The peer's alive is answered after the intruder's datagrams were handled.
  peer.drain();
  peer.sendTo(port, {0xF1, 0xE0, 0x00, 0x00});
  ASSERT_TRUE(peer.recvType(MSG_ALIVE_ACK, &d));
  uint32_t unacked = 0, readable = 0;
  ASSERT_EQ(PPLA_Buffer_Check(h, 0, &unacked, &readable), 0);
  // The 100 bytes are still unacknowledged and nothing is readable, so neither forged message was
  // taken; a success result rules out the close.
  EXPECT_EQ(unacked, 100u);
  EXPECT_EQ(readable, 0u);

  // The genuine acknowledgement frees the block.
  peer.sendTo(port, datagram(MSG_DRW_ACK, ackPayload(0, {0})));
  peer.sendTo(port, {0xF1, 0xE0, 0x00, 0x00});
  ASSERT_TRUE(peer.recvType(MSG_ALIVE_ACK, &d));
  ASSERT_EQ(PPLA_Buffer_Check(h, 0, &unacked, &readable), 0);
  EXPECT_EQ(unacked, 0u);
  // And the peer's close is heard.
  peer.sendTo(port, {0xF1, 0xF0, 0x00, 0x00});
  // The session's threads run on the clock, so it is moved until they have handled the close, for
  // 100 steps at most.
  for (int i = 0; i < 100 && !testSession(h).closedPeer; ++i) clk.advance(40);
  EXPECT_EQ(PPLA_Buffer_Check(h, 0, &unacked, &readable), PPLA_ERR_SESSION_CLOSED_REMOTE);
  EXPECT_EQ(PPLA_ForceClose(h), 0);
}

namespace {

// Writes all of data on a channel, taking the bounded queue's partial answers.
bool writeAll(int32_t h, uint8_t ch, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    const int32_t chunk = int32_t(std::min<size_t>(40000, data.size() - done));
    const int32_t r = PPLA_Write(h, ch, data.data() + done, chunk);
    if (r < 0) return false;
    done += size_t(r);
    // The queue is full: let the send thread make room (no notice exists for it).
    if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Reads exactly total bytes. A timeout is not a failure, as the bytes delivered before it are
// kept, and no read asks for more than is still missing, so data beyond total stays in the
// channel.
bool readAll(int32_t h, uint8_t ch, std::vector<uint8_t>* out, size_t total) {
  out->clear();
  uint8_t buf[8192];
  int quiet = 0;
  while (out->size() < total) {
    int32_t n = int32_t(std::min<size_t>(sizeof buf, total - out->size()));
    const int32_t r = PPLA_Read(h, ch, buf, &n, 1000);
    if (r != 0 && r != PPLA_ERR_TIMEOUT) return false;
    out->insert(out->end(), buf, buf + n);
    quiet = n ? 0 : quiet + 1;
    if (quiet > 60) return false;  // a minute without data
  }
  return true;
}

}  // namespace

TEST(PplaDrwPair, CarriesDataBothWaysAndLeavesNoThreads) {
  ppla_test::initLibrary();
  const int threadsBefore = ppla_test::threadCount();
  int32_t a = -1, b = -1;
  ASSERT_EQ(testOpenPair(&a, &b), 0);
  // Two threads for each of the two sessions.
  EXPECT_EQ(ppla_test::settledThreadCount(threadsBefore + 4), threadsBefore + 4);
  // Each side's socket takes the peer's whole window of full blocks at once
  // (the kernel counts about 2304 bytes for such a datagram). The system's
  // default buffer did not, and each drop shrank the window.
  constexpr int kFullWindowBytes = (PPLA_WINDOW_BASE + PPLA_WINDOW_EXTRA_MAX) * 2304;
  for (const int32_t h : {a, b}) {
    int size = 0;
    socklen_t len = sizeof size;
    ASSERT_EQ(getsockopt(state().sessions[h].Skt.load(), SOL_SOCKET, SO_RCVBUF, &size, &len), 0);
    // The window can grow to 10 + 100 = 110 blocks, which at 2304 bytes each takes 253440 bytes.
    EXPECT_GE(size, kFullWindowBytes) << "session " << h;
  }
  const std::vector<uint8_t> up = pattern(3 << 20, 1), down = pattern(100000, 2);
  std::vector<uint8_t> gotUp, gotDown;
  bool okUp = false, okDown = false;
  // The readers run before the first write: the queue and the window are bounded, so writing 3 MiB
  // on this thread could not finish without someone reading.
  std::thread r1([&] { okUp = readAll(b, 0, &gotUp, up.size()); });
  std::thread r2([&] { okDown = readAll(a, 0, &gotDown, down.size()); });
  EXPECT_TRUE(writeAll(a, 0, up));
  EXPECT_TRUE(writeAll(b, 0, down));
  r1.join();
  r2.join();
  EXPECT_TRUE(okUp && okDown);
  EXPECT_TRUE(gotUp == up);
  EXPECT_TRUE(gotDown == down);
  st_PPLA_SessionInfo info{};
  ASSERT_EQ(PPLA_Check(b, &info), 0);
  EXPECT_EQ(info.bCorD, 1);
  EXPECT_STREQ(info.DID, "TEST-000001-ABCD");
  EXPECT_EQ(PPLA_Close(a), 0);
  EXPECT_EQ(PPLA_ForceClose(b), 0);
  // A closed handle is refused, not closed twice.
  EXPECT_EQ(PPLA_Close(a), PPLA_ERR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(ppla_test::settledThreadCount(threadsBefore), threadsBefore);
}

TEST(PplaDrwPair, LossyRelayDeliversTwoChannelsInOrder) {
  ppla_test::initLibrary();
  udprelay::Options o;
  o.drop = 0.05;
  o.duplicate = 0.02;
  o.reorder = 0.02;
  o.seed = 7;
  udprelay::LossyRelay relay(o);
  ASSERT_TRUE(relay.start());
  const int32_t a = testOpenSession(makeAddr(INADDR_LOOPBACK, relay.portA()));
  const int32_t b = testOpenSession(makeAddr(INADDR_LOOPBACK, relay.portB()), 0, 1);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Each side needs the other's address: the sessions open towards the relay's ports first, and
  // then the relay learns the local ports they got.
  relay.setEndpoints(makeAddr(INADDR_LOOPBACK, testLocalPort(a)), makeAddr(INADDR_LOOPBACK, testLocalPort(b)));
  // Two different streams of 10 MiB, so blocks delivered to the wrong channel would not compare
  // equal.
  const std::vector<uint8_t> d0 = pattern(10 << 20, 3), d3 = pattern(10 << 20, 4);
  std::vector<uint8_t> g0, g3;
  bool ok0 = false, ok3 = false, w0 = false, w3 = false;
  std::thread r0([&] { ok0 = readAll(b, 0, &g0, d0.size()); });
  std::thread r3([&] { ok3 = readAll(b, 3, &g3, d3.size()); });
  std::thread t0([&] { w0 = writeAll(a, 0, d0); });
  std::thread t3([&] { w3 = writeAll(a, 3, d3); });
  t0.join();
  t3.join();
  r0.join();
  r3.join();
  EXPECT_TRUE(w0 && w3 && ok0 && ok3);
  EXPECT_TRUE(g0 == d0);
  EXPECT_TRUE(g3 == d3);
  const udprelay::Stats st = relay.stats();
  // Without real losses, copies and swaps the comparison above would prove little, so the relay's
  // counts are checked too.
  EXPECT_GT(st.dropped, 0u);
  EXPECT_GT(st.duplicated, 0u);
  EXPECT_GT(st.reordered, 0u);
  PPLA_ForceClose(a);
  PPLA_ForceClose(b);
  relay.stop();
}

TEST(PplaDrwClock, CloseWaitsForUnackedDataOnlyForABoundedTime) {
  ppla_test::initLibrary();
  ManualClock clk;
  ppla_test::ClockGuard guard(&clk);
  RawPeer peer;  // keeps the session alive but never acknowledges data
  const int32_t h = testOpenSession(peer.addr());
  ASSERT_GE(h, 0);
  ASSERT_TRUE(clk.waitForWaiters(2));
  std::vector<uint8_t> data(4000, 1);
  // Three full blocks and 928 bytes in the gather block, none of which the peer will acknowledge.
  ASSERT_EQ(PPLA_Write(h, 0, data.data(), 4000), 4000);
  std::atomic<int> result{1000};
  const int64_t start = clk.nowMs();
  std::thread closer([&] { result = PPLA_Close(h); });
  while (result == 1000 && clk.nowMs() - start < 60000) {
    std::vector<uint8_t> d;
    while (peer.recv(&d, 0)) {
      // Answering the alives keeps the session from timing out after about six seconds, so what
      // ends the wait is the close's own limit.
      if (d.size() == 4 && d[1] == MSG_ALIVE) peer.sendTo(testLocalPort(h), {0xF1, 0xE1, 0x00, 0x00});
    }
    clk.advance(40);
  }
  closer.join();
  EXPECT_EQ(result, 0);
  const int64_t waited = clk.nowMs() - start;
  // The close gives up after about ten seconds and still returns 0, although the data was never
  // acknowledged.
  EXPECT_GE(waited, 9000);
  EXPECT_LE(waited, 11000);
  EXPECT_FALSE(testSession(h).closedTimeout);  // the peer answered throughout
}
