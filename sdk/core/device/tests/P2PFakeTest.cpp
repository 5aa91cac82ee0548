#include "p2p/PPLB.h"
#include "p2p/QXP2P.h"
#include "p2p/testing/FakeP2P.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class FakeP2P : public ::testing::Test {
 protected:
  void SetUp() override { p2pfake::reset(); }
  void TearDown() override { p2pfake::reset(); }
};

// A library initialises once and then answers that it already is. A queued failure is used up by
// one call and leaves the library uninitialised, so the next call succeeds; both calls are
// counted.
TEST_F(FakeP2P, InitialisesOnceUnlessScripted) {
  EXPECT_EQ(QXP2P_Initialize("servers"), 0);
  EXPECT_EQ(QXP2P_Initialize("servers"), QXP2P_ERR_ALREADY_INITIALIZED);
  EXPECT_EQ(p2pfake::lastServerList(), "servers");
  EXPECT_EQ(PPLB_Initialize2(0), 0);
  EXPECT_EQ(PPLB_Initialize2(0), PPLB_ERR_ALREADY_INITIALIZED);
  EXPECT_GE(RLS_Initialize(), 0);
  EXPECT_EQ(RLS_Initialize(), RLS_ERR_ALREADY_INITIALIZED);
  p2pfake::reset();
  p2pfake::queueInitB(PPLB_ERR_THREAD_START);
  EXPECT_EQ(PPLB_Initialize2(0), PPLB_ERR_THREAD_START);
  EXPECT_EQ(PPLB_Initialize2(0), 0);
  EXPECT_EQ(p2pfake::callCount("PPLB_Initialize2"), 2);
}

TEST_F(FakeP2P, LibraryASessionIsABytePipe) {
  // Applies to one connect only, so the second attempt below gets a session.
  p2pfake::queueConnectA(-1);
  EXPECT_LT(QXP2P_ConnectByServer("ABCD", 1, 0, ""), 0);
  int32_t sid = QXP2P_ConnectByServer("ABCD", 1, 0, "");
  ASSERT_GE(sid, 0);
  EXPECT_EQ(p2pfake::lastUid(), "ABCD");
  const uint8_t out[4] = {1, 2, 3, 4};
  EXPECT_EQ(QXP2P_Write(sid, 0, out, 4), 4);
  // Channel 1 is refused and adds nothing, so the written bytes checked next are the first four
  // alone.
  EXPECT_EQ(QXP2P_Write(sid, 1, out, 4), QXP2P_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p2pfake::written(p2pfake::Lib::A, sid), std::vector<uint8_t>(out, out + 4));

  p2pfake::peerSend(p2pfake::Lib::A, sid, "hello", 5);
  uint32_t readable = 0;
  EXPECT_EQ(QXP2P_Buffer_Check(sid, 0, nullptr, &readable), 0);
  EXPECT_EQ(readable, 5u);
  uint8_t buf[8];
  // Size is the room on entry and the bytes delivered on return. With 8 asked for and 5 available,
  // the read waits out its 20 ms and reports a time-out, yet the 5 bytes are valid.
  uint32_t size = 8;
  EXPECT_EQ(QXP2P_Read(sid, 0, buf, &size, 20), QXP2P_ERR_TIMEOUT);  // partial data on time-out
  EXPECT_EQ(size, 5u);

  EXPECT_EQ(QXP2P_ForceClose(sid), 0);
  EXPECT_EQ(QXP2P_ForceClose(sid), QXP2P_ERR_INVALID_SESSION);
  EXPECT_EQ(QXP2P_Write(sid, 0, out, 4), QXP2P_ERR_INVALID_SESSION);
}

TEST_F(FakeP2P, ReadWakesWhenThePeerSends) {
  int32_t sid = QXP2P_ConnectByServer("ABCD", 1, 0, "");
  std::thread peer([sid] {
    // Sent once the read waits for it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Waiting for a blocked reader makes sure the send wakes a read instead of finding its data
    // already there. The deadline keeps the thread from spinning for good if no read arrives.
    while (p2pfake::waitingReads() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(p2pfake::waitingReads(), 1);
    p2pfake::peerSend(p2pfake::Lib::A, sid, "abcd", 4);
  });
  uint8_t buf[4];
  uint32_t size = 4;
  EXPECT_EQ(QXP2P_Read(sid, 0, buf, &size, 2000), 0);
  EXPECT_EQ(size, 4u);
  peer.join();
  p2pfake::peerClose(p2pfake::Lib::A, sid);
  // The previous read overwrote the size, so the room has to be given again.
  size = 4;
  EXPECT_EQ(QXP2P_Read(sid, 0, buf, &size, 2000), QXP2P_ERR_REMOTE_CLOSED);
}

// Unlike library A, a read here returns the byte count, and a short read is a success. A time-out
// is reported only when nothing is left.
TEST_F(FakeP2P, LibraryBStreamsChunkAndTimeOut) {
  int32_t sid = PPLB_Connect_ByUID("0123456789012345678901");
  ASSERT_GE(sid, 0);
  int32_t rls = RLS_Create(sid, 30000, 0);
  ASSERT_GE(rls, 0);
  EXPECT_LT(RLS_Create(sid, 30000, 0), 0);  // channel already has a stream
  int echoes = 0;
  // Echoes each write back as if the peer had sent it, and runs before RLS_Write returns, as the
  // count just after the write shows.
  p2pfake::setWriteHook([&](p2pfake::Lib lib, int32_t id, const uint8_t* d, size_t n) {
    ++echoes;
    p2pfake::peerSend(lib, id, d, n);
  });
  // Caps one read at 3 bytes, so the 7 echoed bytes come back as 3, 3 and 1 although 16 are asked
  // for.
  p2pfake::setReadChunk(3);
  EXPECT_EQ(RLS_Write(rls, reinterpret_cast<const uint8_t*>("0123456"), 7), 7);
  EXPECT_EQ(echoes, 1);
  uint8_t buf[16];
  EXPECT_EQ(RLS_Read(rls, buf, 16, 100), 3);
  EXPECT_EQ(RLS_Read(rls, buf, 16, 100), 3);
  EXPECT_EQ(RLS_Read(rls, buf, 16, 100), 1);
  EXPECT_EQ(RLS_Read(rls, buf, 16, 10), RLS_ERR_TIMEOUT);
  RLS_Destroy(rls);
  EXPECT_FALSE(p2pfake::sessionOpen(p2pfake::Lib::B, rls));
  EXPECT_LT(RLS_Read(rls, buf, 16, 10), 0);
}

}  // namespace
