// The session engine and session services, with the peer played by
// injected messages on a manual clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "EngineTestSupport.h"
#include "Aes256.h"
#include "Scrambler.h"

using namespace pplb;
using namespace pplb::testing;

namespace {

// The session mode follows from the peer's address: this private one gives LAN mode 2, while the
// loopback address below counts as a public peer and gives mode 0.
const PeerAddr kLanPeer = makeAddr("192.168.1.20", 32761);
const PeerAddr kPublicPeer = makeAddr("127.0.0.1", 40001);
const PeerAddr kStranger = makeAddr("127.0.0.1", 40999);

class EngineTest : public ::testing::Test {
 protected:
  // Every test gets its own started engine. If the start fails, the ASSERT in SetUp keeps the test
  // body from running.
  void SetUp() override { ASSERT_EQ(t.engine->start(), 0); }
  InjectedEngine t;
};

}  // namespace

TEST_F(EngineTest, KnockAnswerFromPrivateAddressGivesLanModeAndNothingLeaves) {
  int sid = t.connect(kLanPeer);
  ASSERT_GE(sid, 0);
  auto v = t.engine->view(sid);
  EXPECT_EQ(v->state, 2);
  EXPECT_EQ(v->mode, 2);
  EXPECT_EQ(v->role, 0);
  EXPECT_LE(v->knockCountdown, Engine::kKnockCountdown);
  // The countdown may already have run for a few turns while the connect finished, so up to 5 less
  // than the start value is accepted.
  EXPECT_GE(v->knockCountdown, Engine::kKnockCountdown - 5);
  // Every message went to the hook, which kept it off the network.
  for (auto& s : t.sent) EXPECT_EQ(s.to, kLanPeer);
  EXPECT_GE(t.sentWith(kKnockConfirm).size(), 1u);
  // A real socket is open although the hook keeps all traffic away from it.
  EXPECT_EQ(t.engine->localPort() == 0, false);

  int sid2 = t.connect(kPublicPeer, kUid2);
  ASSERT_GE(sid2, 0);
  EXPECT_EQ(t.engine->view(sid2)->mode, 0);
}

TEST_F(EngineTest, Version8KnockAnswerWithForeignTagIsIgnoredTagZeroAccepted) {
  auto f = t.startConnect(kPublicPeer);
  uint32_t tag = t.knockedTag();
  // The address is right and the tag wrong here; in the next message the tag is right and the
  // address wrong. Neither may end the connect.
  t.inject(buildMessage(kKnockAnswer, 0x33, knockPayload(kUid, tag + 1), 0, 0, 0, 8), kPublicPeer);
  t.inject(buildMessage(kKnockAnswer, 0x33, knockPayload(kUid, tag), 0, 0, 0, 9), kStranger);
  t.clock->advanceMs(100);
  ASSERT_NE(f.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  // Tag 0 stands for no tag and is accepted, as long as the answer comes from the address that was
  // knocked.
  t.inject(buildMessage(kKnockAnswer, 0x33, knockPayload(kUid, 0), 0, 0, 0, 8), kPublicPeer);
  EXPECT_GE(t.finish(f), 0);
}

TEST_F(EngineTest, PeerWithoutFreeSlotRefusesTheConnect) {
  auto f = t.startConnect(kPublicPeer);
  uint32_t tag = t.knockedTag();
  // An ordinary knock answer with one extra route flag, sent as version 7, the lowest version
  // above 6.
  auto m = buildMessage(kKnockAnswer, 0x33 | kRouteNoFreeSlot, knockPayload(kUid, tag), 0, 0, 0, 7);
  t.inject(m, kPublicPeer);
  EXPECT_EQ(t.finish(f), -48) << "a peer above version 6 says so with its own code";
}

TEST_F(EngineTest, TagsAtBothEndsOfTheRangeCarryData) {
  // After 65535 the 16-bit tag would wrap to 0. The second session is expected to get 1, so 0 is
  // never given to a session.
  t.engine->setNextTagForTest(65535);
  for (uint16_t want : {uint16_t(65535), uint16_t(1)}) {
    // Both 65535 and 1 leave 1 when divided by 7, so both peers are at port 40002 and the sessions
    // differ by tag and UID.
    PeerAddr peer{kPublicPeer.ip, uint16_t(kPublicPeer.port + want % 7)};
    int sid = t.connect(peer, want == 1 ? kUid2 : kUid);
    ASSERT_GE(sid, 0);
    t.clearSent();
    uint8_t out[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(t.engine->write(sid, out, 5, 0), 5);
    auto data = t.sentWith(kDataClient);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].header().tag, want);
    // Incoming data finds its session by the tag, so each message carries the tag just checked on
    // the outgoing side.
    t.inject(buildMessage(kDataDevice, 0x12, {9, 8, 7}, want), peer);
    uint8_t in[16];
    EXPECT_EQ(t.engine->read(sid, in, sizeof in, 0, nullptr, nullptr, 0), 3);
    EXPECT_EQ(in[0], 9);
  }
}

TEST_F(EngineTest, WriteLimitAndChannelAndSessionChecks) {
  int sid = t.connect(kPublicPeer);
  ASSERT_GE(sid, 0);
  std::vector<uint8_t> big(1401, 0x42);
  t.clearSent();
  // One byte over the limit gives 0, not an error code, and nothing is sent. Callers must not read
  // 0 as a success.
  EXPECT_EQ(t.engine->write(sid, big.data(), 1401, 0), 0);
  EXPECT_TRUE(t.sentWith(kDataClient).empty());
  EXPECT_EQ(t.engine->write(sid, big.data(), 1400, 0), 1400);
  // Channel 5 is in range but was not switched on; channel 32 lies past the last one, 31. Both
  // give the same code.
  EXPECT_EQ(t.engine->write(sid, big.data(), 10, 5), PPLB_RESULT_CHANNEL);
  EXPECT_EQ(t.engine->write(sid, big.data(), 10, 32), PPLB_RESULT_CHANNEL);
  // Sessions are numbered from 0, so the count itself is the first number outside the table.
  EXPECT_EQ(t.engine->write(t.engine->sessionCount(), big.data(), 10, 0), PPLB_RESULT_INVALID_SESSION);
  EXPECT_EQ(t.engine->write(-1, big.data(), 10, 0), PPLB_RESULT_INVALID_SESSION);

  // Switching channel 0 off reports success but has no effect, as the next write shows.
  EXPECT_EQ(t.engine->channelOff(sid, 0), 0);
  EXPECT_EQ(t.engine->write(sid, big.data(), 10, 0), 10) << "channel 0 stays open";
  EXPECT_EQ(t.engine->channelOn(sid, 1), 0);
  EXPECT_EQ(t.engine->channelOn(sid, 2), 0);
  // Channels 0, 1 and 2 are in use, so the lowest free one is 3.
  EXPECT_EQ(t.engine->freeChannel(sid), 3);
  EXPECT_EQ(t.engine->channelOn(sid, 32), PPLB_RESULT_CHANNEL);

  st_PPLB_SessionInfo info;
  ASSERT_EQ(t.engine->check(sid, &info), 0);
  EXPECT_STREQ(info.uid, kUid);
  EXPECT_STREQ(info.peerIp, "127.0.0.1");
  EXPECT_EQ(info.peerPort, kPublicPeer.port);
  // Only the writes of 1400 bytes and of 10 bytes on channel 0 count; the refused ones do not.
  EXPECT_EQ(info.packetsSent, 2u);
  EXPECT_EQ(t.engine->peerVersion(sid), 9);
  EXPECT_EQ(t.engine->setPartialScrambling(sid, true), 0);
}

TEST_F(EngineTest, ReadReportsOutOfOrderAndTimesOutOnTheClock) {
  int sid = t.connect(kPublicPeer);
  ASSERT_GE(sid, 0);
  uint16_t tag = uint16_t(t.knockedTag());
  // The last argument is the message number in word6. Numbers 0 to 3 and 6 are missing on purpose.
  for (uint16_t w : {4, 5, 7}) t.inject(buildMessage(kDataDevice, 0x12, {uint8_t(w)}, tag, 0, w), kPublicPeer);
  struct Want {
    uint16_t word6;
    uint8_t outOfOrder;
  };
  // Number 4 is flagged because it does not begin the count, 5 follows 4 and is in order, and 7 is
  // flagged because 6 was skipped.
  for (Want w : {Want{4, 1}, Want{5, 0}, Want{7, 1}}) {
    uint8_t b[4];
    uint16_t word6 = 0;
    // Preset to 9, so a flag of 0 proves that the read wrote it.
    uint8_t ooo = 9;
    ASSERT_EQ(t.engine->read(sid, b, 1, 0, &word6, &ooo, 0), 1);
    EXPECT_EQ(word6, w.word6);
    EXPECT_EQ(ooo, w.outOfOrder);
  }
  uint8_t b[4];
  // With a limit of 0 an empty queue gives 0 at once; the time-out code is kept for reads that
  // really waited.
  EXPECT_EQ(t.engine->read(sid, b, 4, 0, nullptr, nullptr, 0), 0);
  auto r = std::async(std::launch::async, [&] { return t.engine->read(sid, b, 4, 100, nullptr, nullptr, 0); });
  // The reader has to be asleep first, so that its 100 ms are counted from before the clock moves:
  // 90 ms are too few, 10 more complete them.
  ASSERT_TRUE(t.clock->waitForSleepers(3));
  t.clock->advanceMs(90);
  EXPECT_NE(r.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  t.clock->advanceMs(10);
  EXPECT_EQ(r.get(), PPLB_RESULT_TIMEOUT);
}

TEST_F(EngineTest, CloseFromAnotherAddressIsIgnoredPeerCloseEndsTheSession) {
  int sid = t.connect(kPublicPeer);
  ASSERT_GE(sid, 0);
  uint16_t tag = uint16_t(t.knockedTag());
  std::vector<int> reasons;
  t.engine->setStatusCallback(sid, [&](int32_t, int32_t r) { reasons.push_back(r); });
  // The tag is the right one, so only the sender's address can give the stranger away, here and in
  // the data message after it.
  t.inject(buildMessage(kCloseDevice, 0x12, {}, tag), kStranger);
  t.inject(buildMessage(kDataDevice, 0x12, {1}, tag), kStranger);
  EXPECT_EQ(t.engine->view(sid)->state, 2);
  uint8_t b[4];
  EXPECT_EQ(t.engine->read(sid, b, 4, 0, nullptr, nullptr, 0), 0) << "data from a stranger is not queued";

  t.inject(buildMessage(kCloseDevice, 0x12, {}, tag), kPublicPeer);
  // The slot stays taken in state 3, and reads and writes report the reason, until close() frees
  // it.
  EXPECT_EQ(t.engine->view(sid)->state, 3);
  EXPECT_EQ(reasons, std::vector<int>{PPLB_RESULT_CLOSED_BY_PEER});
  EXPECT_EQ(t.engine->write(sid, b, 1, 0), PPLB_RESULT_CLOSED_BY_PEER);
  EXPECT_EQ(t.engine->read(sid, b, 1, 0, nullptr, nullptr, 0), PPLB_RESULT_CLOSED_BY_PEER);
  t.clearSent();
  t.engine->close(sid);
  EXPECT_TRUE(t.sentWith(kCloseClient).empty()) << "no goodbye after the peer left";
  EXPECT_EQ(t.engine->view(sid)->state, 0);
}

TEST_F(EngineTest, CloseSaysGoodbyeThreeTimes) {
  int sid = t.connect(kPublicPeer);
  ASSERT_GE(sid, 0);
  t.clearSent();
  t.engine->close(sid);
  auto bye = t.sentWith(kCloseClient);
  // One close sends the goodbye three times in a row, since a single UDP datagram may be lost.
  // Each is a bare header without payload.
  ASSERT_EQ(bye.size(), 3u);
  for (auto& b : bye) {
    EXPECT_EQ(b.to, kPublicPeer);
    EXPECT_EQ(b.header().routeFlags, 0x21);
    EXPECT_EQ(b.header().length, 0);
  }
  EXPECT_EQ(t.engine->view(sid)->state, 0);
}

TEST_F(EngineTest, SilentPeerTimesOutOnceSixteenToEighteenSecondsAfterItsLastMessage) {
  int sid = t.connect(kPublicPeer);
  ASSERT_GE(sid, 0);
  uint16_t tag = uint16_t(t.knockedTag());
  std::mutex m;
  std::vector<std::pair<int, uint64_t>> seen;
  // The callback comes from an engine thread, so the list it shares with the test is guarded by
  // the mutex.
  t.engine->setStatusCallback(sid, [&](int32_t, int32_t r) {
    std::lock_guard lock(m);
    seen.emplace_back(r, t.clock->nowMs());
  });
  // The session is aged a little before the keep-alive, so the silence measured below starts at
  // the peer's last message and not at the connect.
  t.clock->advanceMs(700, 2);
  t.inject(buildMessage(kKeepAliveDevice, 0x12, {}, tag), kPublicPeer);
  uint64_t last = t.clock->nowMs();
  // 250 steps of 100 ms make 25 seconds, well past the 18-second bound, so a second report would
  // have time to show up.
  for (int i = 0; i < 250; ++i) t.clock->advanceMs(100, 2);
  std::lock_guard lock(m);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, PPLB_RESULT_SESSION_TIMEOUT);
  EXPECT_GE(seen[0].second - last, 16000u);
  EXPECT_LE(seen[0].second - last, 18000u);
  // State 4 marks a session that timed out, apart from state 3 for one the peer closed.
  EXPECT_EQ(t.engine->view(sid)->state, 4);
  // The engine itself kept sending keep-alives all along; only the peer's messages hold off the
  // time-out.
  EXPECT_GE(t.sentWith(kKeepAliveClient).size(), 8u);
}

TEST(EngineNoTimeout, NotimeoutFileKeepsSilentSessionsConnected) {
  std::string path = ::testing::TempDir() + "/notimeout";
  // The file is left empty, as its presence alone is what counts. It has to exist before the
  // engine starts.
  std::fclose(std::fopen(path.c_str(), "w"));
  InjectedEngine t(path);
  ::testing::internal::CaptureStdout();
  // start() is where the file is noticed, and it says so on standard output, which is captured
  // around this call.
  ASSERT_EQ(t.engine->start(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "PPLB_DebugMode OK\n");
  int sid = t.connect(kPublicPeer);
  ASSERT_GE(sid, 0);
  // 30 seconds of silence, where a normal session gives up after 18 at most.
  for (int i = 0; i < 30; ++i) t.clock->advanceMs(1000, 2);
  EXPECT_EQ(t.engine->view(sid)->state, 2);
  std::remove(path.c_str());
}

TEST_F(EngineTest, ReservedSlotConnectStopsOnlyItself) {
  int a = t.engine->alloc();
  int b = t.engine->alloc();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  auto fa = t.startConnect(kPublicPeer, a);
  // Waits until the knock is out, so the stops below meet a connect that is really under way.
  t.knockedTag();
  // Stopping the other reserved slot succeeds but must leave the connect on slot a running.
  EXPECT_EQ(t.engine->connectStopSession(b), 0);
  t.engine->connectStop();  // the global stop leaves reserved slots alone
  t.clock->advanceMs(100);
  EXPECT_NE(fa.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  EXPECT_EQ(t.engine->connectStopSession(a), 0);
  EXPECT_EQ(t.finish(fa), PPLB_RESULT_ABORTED);
  EXPECT_EQ(t.engine->view(a)->state, 0);
  // The aborted connect gave the slot back, so its number is no longer valid for a connect until
  // alloc() hands it out again.
  EXPECT_EQ(t.engine->connectToPeer(kUid, kPublicPeer, 100, a), PPLB_RESULT_INVALID_SESSION);
}

TEST_F(EngineTest, UidIsCheckedAndTableCountIsClamped) {
  EXPECT_EQ(t.engine->connectToPeer("ABC", kPublicPeer, 100), PPLB_RESULT_INVALID_UID);
  EXPECT_EQ(t.engine->connectToPeer("ABCDEFGHIJ012345678-", kPublicPeer, 100), PPLB_RESULT_INVALID_UID);
  // A request for 100000 slots is cut to 128 without an error, so the real size has to be read
  // back.
  t.engine->setSessionCount(100000);
  EXPECT_EQ(t.engine->sessionCount(), 128);
  t.engine->setSessionCount(2);
  EXPECT_GE(t.engine->alloc(), 0);
  EXPECT_GE(t.engine->alloc(), 0);
  EXPECT_EQ(t.engine->alloc(), PPLB_RESULT_NO_SLOT);
  // Starting twice is refused; the fixture has already started this engine.
  EXPECT_EQ(t.engine->start(), PPLB_RESULT_ALREADY_INITIALIZED);
}

TEST_F(EngineTest, RuntsAreDroppedScrambledDatagramsAreRead) {
  int sid = t.connect(kPublicPeer);
  ASSERT_GE(sid, 0);
  uint16_t tag = uint16_t(t.knockedTag());
  // Ten bytes are shorter than the 16-byte header. The datagram has to be dropped without harm to
  // the session, which still reads the next one.
  uint8_t runt[10] = {0x04, 0x02};
  t.engine->receiveDatagram(runt, sizeof runt, kPublicPeer);
  auto m = buildMessage(kDataDevice, 0x12, {5, 6, 7}, tag);
  std::vector<uint8_t> wire(m.size());
  // receiveDatagram() takes the scrambled form found on the wire, whereas the other tests inject
  // plain messages.
  scramble(m.data(), wire.data(), m.size(), m.size());
  t.engine->receiveDatagram(wire.data(), wire.size(), kPublicPeer);
  uint8_t b[8];
  EXPECT_EQ(t.engine->read(sid, b, 8, 0, nullptr, nullptr, 0), 3);
}

TEST(EngineGroups, PeerAddressCountsOnlyFromTheUidsGroupServers) {
  const PeerAddr master = makeAddr("127.0.0.1", 41000);
  const PeerAddr group = makeAddr("127.0.0.1", 41001);
  const PeerAddr device = makeAddr("127.0.0.1", 41002);
  InjectedEngine t("/nonexistent/notimeout", {master});
  ASSERT_EQ(t.engine->start(), 0);
  // Nothing answers at this address, so the connect stays open while the server messages are
  // tried.
  auto f = t.startConnect(makeAddr("127.0.0.1", 41003));
  t.knockedTag();
  // A group answer that claims far more servers than it carries.
  std::vector<uint8_t> answer(92 + 16);
  std::memcpy(answer.data(), kUid, 20);
  putU16(answer.data() + 68, 7);
  // The count claims 5000 servers, but after offset 92 there are 16 bytes left, room for one
  // address. The engine has to go by the length of the message.
  putU16(answer.data() + 74, 5000);
  writeAddress(answer.data() + 76, makeAddr("127.0.0.1", 5555));
  writeAddress(answer.data() + 92, group);
  t.inject(buildMessage(kGroupAnswer, 0x12, answer), group);  // not a master: ignored
  std::vector<uint8_t> pa(36);
  std::memcpy(pa.data(), kUid, 20);
  writeAddress(pa.data() + 20, device);
  t.clearSent();
  // The group answer above did not come from a master, so this sender is not yet known as a group
  // server and its word about the device leads to no knock.
  t.inject(buildMessage(kPeerAddress, 0x21, pa), group);
  EXPECT_TRUE(t.sentWith(kKnock).empty() || t.sentWith(kKnock).back().to != device);
  // The same answer from the master makes the group server count.
  t.inject(buildMessage(kGroupAnswer, 0x12, answer), master);
  t.clearSent();
  // The stranger sends first, then the group server. Exactly one knock to the device shows that
  // only the second was believed.
  t.inject(buildMessage(kPeerAddress, 0x21, pa), kStranger);
  t.inject(buildMessage(kPeerAddress, 0x21, pa), group);
  auto knocks = t.sentWith(kKnock);
  int toDevice = 0;
  for (auto& k : knocks) toDevice += k.to == device;
  EXPECT_EQ(toDevice, 1);
  // A knock answer from the named address connects.
  t.inject(buildMessage(kKnockAnswer, 0x33, knockPayload(kUid, 0)), device);
  EXPECT_GE(t.finish(f), 0);
}

TEST(EngineLan, LanSearchGoesOnlyToTheConfiguredDestinations) {
  int rx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  // The socket was bound to port 0, so its real port has to be read back before it can serve as
  // the search target.
  getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);
  EngineConfig c;
  c.noTimeoutFile = "/nonexistent/notimeout";
  c.lanSearchTargets = {fromSockaddr(a)};
  Engine e(c);
  ASSERT_EQ(e.start(), 0);
  ASSERT_EQ(e.openP2PSocket(), 0);
  auto m = buildMessage(kLanSearch, 0x21, std::vector<uint8_t>(36));
  // The return value counts the destinations, of which there is one here.
  EXPECT_EQ(e.broadcast(m.data(), m.size()), 1);
  uint8_t buf[128];
  // This goes over a real socket on loopback, and the recv blocks until the datagram is there.
  ssize_t n = recv(rx, buf, sizeof buf, 0);
  ASSERT_EQ(n, ssize_t(m.size()));
  descrambleDatagram(buf, size_t(n));
  EXPECT_EQ(readHeader(buf).command, kLanSearch);
  // Byte 3 on the wire carries a flag saying that the sender knows partial scrambling.
  EXPECT_EQ(buf[3] & kWireKnowsPartial, kWireKnowsPartial);
  close(rx);
}

TEST_F(EngineTest, EncipheredSessionMasksPayloadsAndEnciphersHeadersBothWays) {
  int sid = t.connect(kPublicPeer);
  ASSERT_GE(sid, 0);
  uint16_t tag = uint16_t(t.knockedTag());
  uint8_t key[32];
  // The 32 key bytes run from a to z and then from a to f.
  for (int i = 0; i < 32; ++i) key[i] = uint8_t('a' + i % 26);
  ASSERT_EQ(t.engine->setSessionKey(sid, key), 0);
  const uint8_t plain[4] = {1, 2, 3, 4};
  t.clearSent();
  // Message numbers start at 0, so the 24th write has number 23, checked below.
  for (int i = 0; i < 24; ++i) ASSERT_EQ(t.engine->write(sid, plain, 4, 0), 4);
  auto data = t.sentWith(kDataClient);
  EXPECT_TRUE(data.empty()) << "headers are enciphered";
  std::vector<uint8_t> last;
  {
    std::lock_guard lock(t.mutex);
    last = t.sent.back().msg;
  }
  // Only the first 16 bytes, the header, are enciphered as one block. The payload is merely
  // combined with a one-byte mask, which the header carries in its sub-kind.
  Aes256(key).decryptBlock(last.data());
  PplbHeader h = readHeader(last.data());
  EXPECT_EQ(h.command, kDataClient);
  EXPECT_EQ(h.word6, 23);
  EXPECT_EQ(h.subKind, payloadMask(1));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(uint8_t(last[16 + size_t(i)] ^ h.subKind), plain[i]);

  // The peer's enciphered message is deciphered on arrival.
  auto m = buildMessage(kDataDevice, 0x12, {9, 9, 9}, tag, 0, 5);
  // The peer's steps have an order: the mask goes into byte 15 and over the payload first, then
  // the header is enciphered, then everything is scrambled. Byte 15 could not be set after the
  // header was enciphered.
  uint8_t mask = payloadMask(5);
  m[15] = mask;
  for (size_t i = 16; i < m.size(); ++i) m[i] ^= mask;
  Aes256(key).encryptBlock(m.data());
  std::vector<uint8_t> wire(m.size());
  scramble(m.data(), wire.data(), m.size(), m.size());
  ::testing::internal::CaptureStdout();
  t.engine->receiveDatagram(wire.data(), wire.size(), kPublicPeer);
  ::testing::internal::GetCapturedStdout();
  uint8_t b[8];
  ASSERT_EQ(t.engine->read(sid, b, 8, 0, nullptr, nullptr, 0), 3);
  // The original 9 comes back, so both the header and the payload mask were undone on arrival.
  EXPECT_EQ(b[0], 9);
}

TEST_F(EngineTest, CertificationStepsFollowTheState) {
  int sid = t.connect(kPublicPeer);
  ASSERT_GE(sid, 0);
  uint16_t tag = uint16_t(t.knockedTag());
  // Builds a certification message: 32 bytes of fill, the step number at 34, and the sub-kind in
  // byte 15 that sets it apart from ordinary data.
  auto certify = [&](uint16_t step, uint8_t fill) {
    std::vector<uint8_t> p(38, fill);
    putU16(p.data() + 32, 0);
    putU16(p.data() + 34, step);
    p[36] = p[37] = 0;
    auto m = buildMessage(kDataDevice, 0x12, p, tag);
    m[15] = kSubKindCertify;
    t.inject(m, kPublicPeer);
  };
  // Counts the certification messages sent since the last clearSent(), which is why the list is
  // cleared just before the step that should produce them.
  auto dones = [&] {
    int n = 0;
    for (auto& s : t.sentWith(kDataClient)) n += s.header().subKind == kSubKindCertify;
    return n;
  };
  certify(0x0701, 'c');
  EXPECT_EQ(t.engine->certificationState(), 0) << "a challenge outside a certification is ignored";
  // Only from this state on is step 0x0701 taken up, which moves the state from 3 to 2.
  t.engine->setCertification(3, "0123456789abcdef0123456789abcdef");
  certify(0x0701, 'c');
  EXPECT_EQ(t.engine->certificationState(), 2);
  t.clearSent();
  ::testing::internal::CaptureStdout();
  // Step 0x0703 moves the state from 2 to 1, prints the line and sends the first of two messages
  // at once.
  certify(0x0703, 'k');
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "MSG_CERTIFY_OK\n");
  EXPECT_EQ(t.engine->certificationState(), 1);
  EXPECT_EQ(dones(), 1);
  // The second goes out with the periodic sender's next turn.
  for (int i = 0; i < 3 && dones() < 2; ++i) t.clock->advanceMs(100, 2);
  EXPECT_EQ(dones(), 2);
  // Step 0x0705 returns the state to 0, while 0x0704 sets it to -1.
  certify(0x0705, 0);
  EXPECT_EQ(t.engine->certificationState(), 0);
  certify(0x0704, 0);
  EXPECT_EQ(t.engine->certificationState(), -1);
}

TEST(EngineGroups, RelayReadyFromTheAnsweringServerGivesRelayMode) {
  const PeerAddr master = makeAddr("127.0.0.1", 41000);
  const PeerAddr group = makeAddr("127.0.0.1", 41001);
  InjectedEngine t("/nonexistent/notimeout", {master});
  ASSERT_EQ(t.engine->start(), 0);
  auto f = t.startConnect(makeAddr("127.0.0.1", 41003));
  t.knockedTag();
  std::vector<uint8_t> answer(92 + 16);
  std::memcpy(answer.data(), kUid, 20);
  putU16(answer.data() + 68, 3);
  putU16(answer.data() + 74, 1);
  writeAddress(answer.data() + 92, group);
  // The order matters: the master's answer names the group server, that server's address answer
  // must follow, and only then does its relay-ready message count.
  t.inject(buildMessage(kGroupAnswer, 0x12, answer), master);
  ASSERT_EQ(t.engine->expectAddressAnswer(0), 0);
  std::vector<uint8_t> addr(44);
  std::memcpy(addr.data(), kUid, 20);
  addr[36] = 3;
  // This word turns up unchanged as addressWord in the session information.
  putU32(addr.data() + 40, 0xABCD);
  t.inject(buildMessage(kAddressAnswer, 0x12, addr), kStranger);  // not a group server
  std::vector<uint8_t> ready(56);
  std::memcpy(ready.data(), kUid, 20);
  // The value has more than 16 bits; the relayed messages below carry only its low half, 0x2345,
  // as their tag.
  putU32(ready.data() + 20, 0x12345);
  writeAddress(ready.data() + 40, makeAddr("127.0.0.1", 41004));
  // Sent by the right server but too early, before its address answer, so the session stays in
  // state 1.
  t.inject(buildMessage(kRelayReady, 0x12, ready), group);
  EXPECT_EQ(t.engine->view(0)->state, 1) << "still waiting for the address answer";
  t.inject(buildMessage(kAddressAnswer, 0x12, addr), group);
  t.inject(buildMessage(kRelayReady, 0x12, ready), kStranger);
  EXPECT_EQ(t.engine->view(0)->state, 1) << "relay ready only from the answering server";
  t.inject(buildMessage(kRelayReady, 0x12, ready), group);
  int sid = t.finish(f);
  ASSERT_EQ(sid, 0);
  EXPECT_EQ(t.engine->view(sid)->mode, 1);
  st_PPLB_SessionInfo info;
  ASSERT_EQ(t.engine->check(sid, &info), 0);
  EXPECT_EQ(info.addressWord, 0xABCDu);
  EXPECT_EQ(info.deviceNatType, 3);
  EXPECT_EQ(info.groupKey[0], 3);

  // The stranger uses the right tag, yet its data is dropped: the one read below returns 3, the
  // first byte from the group server.
  t.inject(buildMessage(kRelayDataIn2, 0x12, {1, 2}, 0x2345), kStranger);
  t.inject(buildMessage(kRelayDataIn2, 0x12, {3, 4}, 0x2345), group);
  uint8_t b[4];
  ASSERT_EQ(t.engine->read(sid, b, 4, 0, nullptr, nullptr, 0), 2);
  EXPECT_EQ(b[0], 3);
  t.clearSent();
  EXPECT_EQ(t.engine->write(sid, b, 2, 0), 2);
  auto out = t.sentWith(kRelayDataClient);
  ASSERT_EQ(out.size(), 1u);
  // Data going out in relay mode has its own command and route flags and carries the relay's tag,
  // not the tag used for knocking.
  EXPECT_EQ(out[0].header().tag, 0x2345);
  EXPECT_EQ(out[0].header().routeFlags, 0x24);
  t.clearSent();
  t.engine->close(sid);
  // A relayed session is closed with a single message, where a direct one sends three.
  EXPECT_EQ(t.sentWith(kRelayCloseClient).size(), 1u);
}

TEST_F(EngineTest, LanAnswerLetsThatDeviceKnock) {
  const PeerAddr lanDevice = makeAddr("192.168.1.30", 32761);
  auto f = t.startConnect(makeAddr("127.0.0.1", 41003));
  t.knockedTag();
  std::vector<uint8_t> lan(168);
  std::memcpy(lan.data(), kUid, 20);
  // The address inside the answer differs from the one it came from, and the knock goes to the
  // sender's address.
  writeAddress(lan.data() + 20, makeAddr("192.168.1.2", 5000));
  t.clearSent();
  t.inject(buildMessage(kLanSearchAnswer, 0x12, lan), lanDevice);
  auto knocks = t.sentWith(kKnock);
  ASSERT_FALSE(knocks.empty());
  EXPECT_EQ(knocks.back().to, lanDevice);
  EXPECT_EQ(knocks.back().header().subKind, 1);
  EXPECT_EQ(t.sentWith(kPeerAddress).size(), 1u);
  // The knock answer is accepted because the search answer made this device a known peer; the
  // address given to the connect was another one.
  t.inject(buildMessage(kKnockAnswer, 0x33, knockPayload(kUid, 0)), lanDevice);
  int sid = t.finish(f);
  ASSERT_GE(sid, 0);
  EXPECT_EQ(t.engine->view(sid)->mode, 2);
}
