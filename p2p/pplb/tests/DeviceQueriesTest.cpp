// The device check a server makes and the device information a program on
// the same host asks for: who is answered, what the answers carry, and what
// the asking side keeps of them.
#include <gtest/gtest.h>

#include <future>

#include "EngineTestSupport.h"

using namespace pplb;
using namespace pplb::testing;

namespace {

// Three of these addresses share the loopback host and differ only by port, so it is the server
// list, not the host, that tells the master from the stranger. The fourth is a private address on
// another host.
const PeerAddr kMaster = makeAddr("127.0.0.1", 10240);
const PeerAddr kPeer = makeAddr("127.0.0.1", 40001);
const PeerAddr kStranger = makeAddr("127.0.0.1", 40999);
const PeerAddr kLanHost = makeAddr("192.168.1.20", 40001);

// Bytes after the UID stay zero. A size under 20 cuts the UID short, which is how the tests make a
// payload that is too small.
std::vector<uint8_t> uidPayload(const char* uid, size_t size) {
  std::vector<uint8_t> p(size);
  std::memcpy(p.data(), uid, std::min(size, kUidLength));
  return p;
}

}  // namespace

TEST(DeviceQueries, CheckIsAnsweredToTheOwnServersWithTheSlotState) {
  struct Case {
    const char* name;
    PeerAddr from;
    const char* uid;
    size_t length;
    bool full;
    // Silence needs a number of its own, because 0 and -1 are both results that an answer can
    // carry.
    int want;  // 1: no answer
  };
  const Case cases[] = {
      {"own UID, a free slot", kMaster, kUid, 20, false, 0},
      {"another UID", kMaster, kUid2, 20, false, -1},
      {"no free slot", kMaster, kUid, 20, true, -1},
      {"short payload", kMaster, kUid, 19, false, 1},
      {"not a server", kStranger, kUid, 20, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh engine, so the slots taken in one do not count in the next.
    InjectedEngine t("/nonexistent/notimeout", {kMaster});
    // A table of two slots lets two alloc() calls fill it.
    t.engine->setSessionCount(2);
    ASSERT_EQ(t.engine->start(), 0);
    t.engine->listenAsDevice(kUid);
    if (c.full) {
      ASSERT_GE(t.engine->alloc(), 0);
      ASSERT_GE(t.engine->alloc(), 0);
    }
    t.inject(buildMessage(kDeviceCheck, 0x21, uidPayload(c.uid, c.length)), c.from);
    auto answers = t.sentWith(kDeviceCheck);
    if (c.want == 1) {
      EXPECT_TRUE(answers.empty());
      continue;
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].to, c.from);
    PplbHeader h = answers[0].header();
    EXPECT_EQ(h.routeFlags, 0x14);
    // The 24 bytes are the 20 of the UID and a 32-bit result.
    ASSERT_EQ(h.length, 24);
    EXPECT_EQ(h.word6, 0) << "no authenticated listen runs";
    // The answer repeats the UID that was asked about, even when it is not the device's own. The
    // information answer, tested further down, does the opposite.
    EXPECT_EQ(std::memcmp(answers[0].msg.data() + kHeaderSize, c.uid, kUidLength), 0);
    // Read back as signed, since -1 travels as 0xFFFFFFFF.
    EXPECT_EQ(int32_t(getU32(answers[0].msg.data() + kHeaderSize + 20)), c.want);
  }
}

TEST(DeviceQueries, CheckCarriesTheClientsSecurityModeToTheNextSession) {
  InjectedEngine t("/nonexistent/notimeout", {kMaster});
  ASSERT_EQ(t.engine->start(), 0);
  t.engine->listenAsDevice(kUid, kPeer);
  // The 1 goes into the header's word6, which here carries the client's security mode. The device
  // keeps it until the next session is made.
  t.inject(buildMessage(kDeviceCheck, 0x21, uidPayload(kUid, 20), 0, 0, 1), kMaster);
  // The client's knock confirm echoes the device's word, so its mode is the
  // one the check said.
  t.inject(buildMessage(kKnockConfirm, 0x33, knockPayload(kUid, 91), 0, 0, 0), kPeer);
  int sid = t.engine->takeUnreported();
  ASSERT_GE(sid, 0);
  // The device asks for mode 0 while the check announced 1. The mismatch ends the certification
  // with this code, and the slot is free again afterwards, state 0.
  EXPECT_EQ(t.engine->certifyAsDevice(sid, "0123456789abcdefghijklmnopqrstuv", 0), PPLB_RESULT_CLIENT_CERTIFYING);
  EXPECT_EQ(t.engine->view(sid)->state, 0);
}

TEST(DeviceQueries, InfoIsAnsweredOnThisHostOnly) {
  InjectedEngine t("/nonexistent/notimeout", {kMaster});
  ASSERT_EQ(t.engine->start(), 0);
  t.engine->listenAsDevice(kUid);
  // The extended group answer for the own UID brings the NAT record.
  std::vector<uint8_t> g = uidPayload(kUid, 60 + 16);
  // Same layout as a server would send: a 16-bit 1 at 26, the record at 44 to 50 and one address
  // at 60. It is injected from kMaster because the engine goes by who sent it.
  putU16(g.data() + 26, 1);
  for (int i = 0; i < 7; ++i) g[44 + size_t(i)] = uint8_t(i + 1);
  writeAddress(g.data() + 60, kMaster);
  t.inject(buildMessage(kGroupAnswerEx, 0x12, g), kMaster);

  struct Case {
    const char* name;
    PeerAddr from;
    const char* uid;
    size_t length;
    uint8_t version;
    int want;  // 1..2 own, -1 another UID, 0: no answer
  };
  const Case cases[] = {
      {"own UID", kPeer, kUid, 28, kVersion, 1},
      {"another UID", kPeer, kUid2, 28, kVersion, -1},
      {"an old asker", kPeer, kUid, 28, 5, 0},
      {"short payload", kPeer, kUid, 19, kVersion, 0},
      {"from the LAN", kLanHost, kUid, 28, kVersion, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one engine here, so the answers to the one before have to be dropped first.
    t.clearSent();
    t.inject(buildMessage(kDeviceInfoQuery, 0x21, uidPayload(c.uid, c.length), 0, 0, 0, c.version), c.from);
    auto answers = t.sentWith(kDeviceInfo);
    if (c.want == 0) {
      EXPECT_TRUE(answers.empty());
      continue;
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].to, c.from);
    EXPECT_EQ(answers[0].header().routeFlags, 0x12);
    // The 48 bytes hold the UID at 0, the result at 28, the seven record bytes at 32 to 38 and
    // zeros from 39 on.
    ASSERT_EQ(answers[0].msg.size(), kHeaderSize + 48);
    const uint8_t* a = answers[0].msg.data() + kHeaderSize;
    EXPECT_EQ(std::memcmp(a, kUid, kUidLength), 0) << "always the device's own UID";
    EXPECT_EQ(int32_t(getU32(a + 28)), c.want);
    // The record goes out with the result -1 too, so an asker with the wrong UID still learns it
    // along with the device's own UID.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(a[32 + i], i + 1);
    for (int i = 39; i < 48; ++i) EXPECT_EQ(a[i], 0);
  }
}

TEST(DeviceQueries, LocalQueryKeepsOnlyAnAnswerAboutItsName) {
  InjectedEngine t;
  // Nothing needs to listen on this port: the sent messages are only recorded, and the answers are
  // injected.
  t.engine->setLocalQueryPort(40500);
  ASSERT_EQ(t.engine->start(), 0);
  auto answer = [](const char* uid, int32_t result, size_t length) {
    std::vector<uint8_t> p = uidPayload(uid, length);
    // Bytes 20 to 27 become 0xB4 to 0xBB, a pattern that shows whether the whole 28-byte login
    // record was copied and not just the UID. The 38-byte case still holds a good result but ends
    // one byte before the record at 32 to 38 does.
    for (size_t i = 20; i < 28 && i < length; ++i) p[i] = uint8_t(0xA0 + i);
    if (length >= 32) putU32(p.data() + 28, uint32_t(result));
    for (size_t i = 32; i < 39 && i < length; ++i) p[i] = uint8_t(i);
    return p;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;  // empty: no answer
    uint8_t version;
    PeerAddr from;
    int32_t result;  // what the record's result field holds after; 0xEEEEEEEE: untouched
    bool filled;
  };
  // The value a 32-bit field shows when the memset below is all that ever wrote to it.
  const int32_t untouched = int32_t(0xEEEEEEEE);
  const Case cases[] = {
      {"the device's answer", answer(kUid, 2, 48), kVersion, kPeer, 2, true},
      {"no answer: nothing from the last query", {}, kVersion, kPeer, untouched, false},
      {"short payload", answer(kUid, 2, 38), kVersion, kPeer, untouched, false},
      {"about another device", answer(kUid2, 1, 48), kVersion, kPeer, untouched, false},
      {"not this device", answer(kUid, -1, 48), kVersion, kPeer, -1, false},
      {"an old device", answer(kUid, 1, 10), 5, kPeer, -2, false},
      {"from the LAN", answer(kUid, 2, 48), kVersion, kLanHost, untouched, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    st_PPLB_DeviceInfo info;
    std::memset(&info, 0xEE, sizeof info);
    t.clearSent();
    auto f = std::async(std::launch::async, [&] { return t.engine->queryLocalDevice(kUid, &info); });
    // An answer injected before the query is out could be taken as belonging to no query, so the
    // test waits until it has been sent.
    ASSERT_TRUE(waitFor([&] { return !t.sentWith(kDeviceInfoQuery).empty(); }));
    auto q = t.sentWith(kDeviceInfoQuery)[0];
    EXPECT_EQ(q.to, makeAddr("127.0.0.1", 40500));
    EXPECT_EQ(q.header().routeFlags, 0x21);
    ASSERT_EQ(q.msg.size(), kHeaderSize + 28);
    EXPECT_EQ(std::memcmp(q.msg.data() + kHeaderSize, kUid, kUidLength), 0);
    if (!c.payload.empty())
      t.inject(buildMessage(kDeviceInfo, 0x12, c.payload, 0, 0, 0, c.version), c.from);
    // The query must be asleep before the clock moves, or its waiting time would start after the
    // jump and never run out.
    ASSERT_TRUE(t.clock->waitForSleepers(3));
    t.clock->advanceMs(1000);
    // The call returns 0 with or without an answer; callers have to look at the result field to
    // tell the difference.
    EXPECT_EQ(f.get(), 0);
    EXPECT_EQ(info.result, c.result);
    if (c.filled) {
      EXPECT_EQ(std::memcmp(info.loginRecord, c.payload.data(), 28), 0);
      EXPECT_EQ(std::memcmp(info.natRecord, c.payload.data() + 32, 7), 0);
      // A usable answer also clears this field, which held 0xEE bytes before.
      EXPECT_EQ(info.zero1, 0);
    } else {
      // An answer of -1 or from an old device changes the result but leaves the records as they
      // were.
      EXPECT_EQ(info.loginRecord[0], 0xEE);
    }
    // This part of the record keeps the caller's bytes in every case, a good answer included.
    EXPECT_EQ(info.untouched[0], 0xEE);
  }
  // A null record is refused with an error instead of being written to.
  EXPECT_EQ(t.engine->queryLocalDevice(kUid, nullptr), PPLB_RESULT_ERROR);
}

TEST(DeviceQueries, LocalQueryReachesTheDeviceOnThisHost) {
  EngineConfig dc;
  dc.noTimeoutFile = "/nonexistent/notimeout";
  dc.lanSearchPort = 0;  // any port: the test tells the client which
  Engine device(dc);
  ASSERT_EQ(device.start(), 0);
  ASSERT_EQ(device.deviceLogin(kUid), 0);  // no servers: on this host only
  EngineConfig cc;
  cc.noTimeoutFile = "/nonexistent/notimeout";
  Engine client(cc);
  ASSERT_EQ(client.start(), 0);
  client.setLocalQueryPort(device.lanSocketPort());
  st_PPLB_DeviceInfo info{};
  ASSERT_EQ(client.queryLocalDevice(kUid, &info), 0);
  // Compare the result 2 in the cases above: a device that knows its UID but has no server answer
  // reports 1.
  EXPECT_EQ(info.result, 1) << "own UID, no server answered";
  EXPECT_EQ(std::memcmp(info.loginRecord, kUid, kUidLength), 0);
  // The exported function checks its guard word, and one flipped bit is enough to be turned away.
  EXPECT_EQ(PPLB_Query_Local_Device(kUid, &info, PPLB_GUARD_WORD ^ 1), -9999);
}
