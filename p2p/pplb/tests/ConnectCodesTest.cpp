// Connect by UID through the servers on a manual clock: every result a
// connect can end with frees its slot, whether the connect took the slot
// itself or was given one reserved in advance. The servers are played by
// answers injected between clock steps, so each phase's time-out is reached
// by advancing the clock, never by waiting.
#include <gtest/gtest.h>

#include <future>

#include "EngineTestSupport.h"

using namespace pplb;
using namespace pplb::testing;

namespace {

const PeerAddr kMaster = makeAddr("127.0.0.1", 10240);  // also the UID's one group server
const PeerAddr kDevice = makeAddr("127.0.0.1", 40000);

enum class Uid { Known, Unknown, Refused };
enum class Address { Answer, Unreachable, Silent };
enum class Relay { Ready, Unavailable, Refused, Silent, StopWhenAsked };

struct Scripted {
  Uid uid = Uid::Known;
  bool natAnswer = true;
  Address address = Address::Answer;
  Relay relay = Relay::Ready;
};

std::vector<uint8_t> uidPayload(size_t size) {
  std::vector<uint8_t> p(size);
  std::memcpy(p.data(), kUid, kUidLength);
  return p;
}

// Answers what the connect sent since the last call. True when the connect
// asked for a relay and the script says to stop it then.
bool answer(InjectedEngine& t, size_t& seen, const Scripted& s) {
  std::vector<Sent> sent;
  {
    std::lock_guard lock(t.mutex);
    sent.assign(t.sent.begin() + std::ptrdiff_t(seen), t.sent.end());
    seen = t.sent.size();
  }
  bool stop = false;
  for (const Sent& m : sent) {
    if (!(m.to == kMaster)) continue;
    switch (m.header().command) {
      case kGroupQuery: {
        if (s.uid != Uid::Known) {
          t.inject(buildMessage(s.uid == Uid::Unknown ? kUidUnknown : kUidRefused, 0x12, uidPayload(kUidLength)),
                   kMaster);
          break;
        }
        std::vector<uint8_t> a = uidPayload(92 + 16);
        putU16(a.data() + 68, 1);
        putU16(a.data() + 70, 2);
        putU16(a.data() + 72, 3);
        putU16(a.data() + 74, 1);
        writeAddress(a.data() + 76, makeAddr("127.0.0.1", 5555));
        writeAddress(a.data() + 92, kMaster);
        t.inject(buildMessage(kGroupAnswer, 0x12, a), kMaster);
        break;
      }
      case kNatProbe: {
        if (!s.natAnswer) break;
        std::vector<uint8_t> a(16);
        writeAddress(a.data(), makeAddr("127.0.0.1", 5555));
        t.inject(buildMessage(kNatProbeAnswer, 0x12, a), kMaster);
        break;
      }
      case kAddressQuery: {
        if (s.address == Address::Silent) break;
        if (s.address == Address::Unreachable) {
          std::vector<uint8_t> a = uidPayload(24);
          putU32(a.data() + 20, uint32_t(-6));
          t.inject(buildMessage(kAddressFailed, 0x12, a), kMaster);
          break;
        }
        std::vector<uint8_t> a = uidPayload(44);
        a[36] = 5;  // the device's NAT type: too strict to punch
        t.inject(buildMessage(kAddressAnswer, 0x12, a), kMaster);
        break;
      }
      case kRelayRequest: {
        if (s.relay == Relay::StopWhenAsked) stop = true;
        if (s.relay == Relay::Silent || s.relay == Relay::StopWhenAsked) break;
        if (s.relay == Relay::Ready) {
          std::vector<uint8_t> r = uidPayload(56);
          putU32(r.data() + 20, 0x777);
          writeAddress(r.data() + 40, kDevice);
          t.inject(buildMessage(kRelayReady, 0x12, r), kMaster);
          break;
        }
        std::vector<uint8_t> a = uidPayload(24);
        putU32(a.data() + 20, uint32_t(s.relay == Relay::Unavailable ? -5 : -1));
        t.inject(buildMessage(kRelayAnswer, 0x12, a), kMaster);
        break;
      }
      default:
        break;
    }
  }
  return stop;
}

struct Case {
  const char* name;
  const char* uid;
  Scripted script;
  int want;  // 1: a session id
};

}  // namespace

TEST(ConnectCodes, EveryResultFreesTheSlot) {
  const Case cases[] = {
      {"three characters", "ABC", {}, PPLB_RESULT_INVALID_UID},
      {"UID unknown", kUid, {Uid::Unknown}, PPLB_RESULT_INVALID_UID},
      {"UID refused", kUid, {Uid::Refused}, -40},
      {"NAT probe unanswered", kUid, {Uid::Known, false}, PPLB_RESULT_ERROR},
      {"address unanswered", kUid, {Uid::Known, true, Address::Silent}, -19},
      {"device unreachable", kUid, {Uid::Known, true, Address::Unreachable}, -45},
      {"relay unavailable", kUid, {Uid::Known, true, Address::Answer, Relay::Unavailable}, -43},
      {"relay refused", kUid, {Uid::Known, true, Address::Answer, Relay::Refused}, PPLB_RESULT_REFUSED},
      {"relay phase runs out", kUid, {Uid::Known, true, Address::Answer, Relay::Silent}, -42},
      {"stopped in the relay phase", kUid, {Uid::Known, true, Address::Answer, Relay::StopWhenAsked},
       PPLB_RESULT_ABORTED},
      {"relayed", kUid, {}, 1},
  };
  for (const Case& c : cases) {
    for (bool reserved : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reserved ? ", reserved slot" : ", own slot"));
      InjectedEngine t("/nonexistent/notimeout", {kMaster});
      ASSERT_EQ(t.engine->start(), 0);
      t.engine->setLanPhaseMs(0);
      t.engine->setSessionCount(32);
      int slot = reserved ? t.engine->alloc() : -1;
      if (reserved) {
        ASSERT_EQ(slot, 0);
      }
      auto f = std::async(std::launch::async, [&] { return t.engine->connectByUid(c.uid, slot); });
      if (c.want != PPLB_RESULT_INVALID_UID || std::strlen(c.uid) == kUidLength) {
        ASSERT_TRUE(t.clock->waitForSleepers(3));  // tick, periodic sender and the connect
      }
      size_t seen = 0;
      int steps = 0;
      for (; steps < 400 && f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++steps) {
        if (answer(t, seen, c.script)) {
          if (reserved)
            t.engine->connectStopSession(slot);
          else
            t.engine->connectStop();
        }
        t.clock->advanceMs(100, 2);
      }
      int r = f.get();
      EXPECT_LT(steps, 400);
      if (c.want == 1) {
        ASSERT_GE(r, 0);
        EXPECT_EQ(t.engine->view(r)->state, 2);
        EXPECT_EQ(t.engine->view(r)->mode, 1);
        t.engine->close(r);
      } else {
        EXPECT_EQ(r, c.want);
      }
      if (std::strlen(c.uid) != kUidLength) {
        std::lock_guard lock(t.mutex);
        EXPECT_TRUE(t.sent.empty()) << "nothing sent for a bad UID";
      }
      for (int i = 0; i < 32; ++i) EXPECT_EQ(t.engine->view(i)->state, 0) << "slot " << i;
      EXPECT_EQ(t.engine->alloc(), 0) << "the first slot is free again";
    }
  }
}

TEST(ConnectCodes, AThirtyThirdConnectUnderCountThirtyTwoFindsNoSlot) {
  InjectedEngine t;
  ASSERT_EQ(t.engine->start(), 0);
  t.engine->setSessionCount(32);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(t.engine->alloc(), i);
  EXPECT_EQ(t.engine->connectByUid(kUid), PPLB_RESULT_NO_SLOT);
  EXPECT_EQ(t.engine->alloc(), PPLB_RESULT_NO_SLOT);
  EXPECT_TRUE(t.sent.empty());
  EXPECT_EQ(t.engine->connectByUid(kUid, 32), PPLB_RESULT_INVALID_SESSION) << "beyond the count";
  EXPECT_EQ(t.engine->connectStopSession(32), PPLB_RESULT_INVALID_SESSION);
  t.engine->close(31);
  EXPECT_EQ(t.engine->alloc(), 31);
}

// A reserved slot stopped before its connect began ends that connect at
// once, and a stop meant for the connects without a reserved slot is left
// for them.
TEST(ConnectCodes, StopsReachOnlyTheConnectsTheyAreMeantFor) {
  InjectedEngine t;
  ASSERT_EQ(t.engine->start(), 0);
  int a = t.engine->alloc();
  ASSERT_EQ(t.engine->connectStopSession(a), 0);
  EXPECT_EQ(t.engine->connectByUid(kUid, a), PPLB_RESULT_ABORTED);
  EXPECT_EQ(t.engine->view(a)->state, 0);
  EXPECT_TRUE(t.sent.empty());

  int b = t.engine->alloc();
  EXPECT_EQ(t.engine->connectByUid("ABC", b), PPLB_RESULT_INVALID_UID);
  EXPECT_EQ(t.engine->view(b)->state, 0) << "a reserved slot is freed by a bad UID too";
  EXPECT_EQ(t.engine->connectByUid(kUid, b), PPLB_RESULT_INVALID_SESSION) << "no longer reserved";

  // A connect without a reserved slot waits in its LAN phase when the global
  // stop comes; a reserved connect that starts and ends meanwhile leaves it.
  t.engine->setLanPhaseMs(1500);
  auto own = std::async(std::launch::async, [&] { return t.engine->connectByUid(kUid); });
  ASSERT_TRUE(t.clock->waitForSleepers(3));
  t.engine->connectStop();
  t.engine->setLanPhaseMs(0);
  int c = t.engine->alloc();
  EXPECT_EQ(t.engine->connectByUid(kUid2, c), PPLB_RESULT_NOTHING_REACHABLE) << "no master servers set";
  EXPECT_EQ(t.engine->view(c)->state, 0);
  for (int i = 0; i < 40 && own.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i)
    t.clock->advanceMs(100, 2);
  EXPECT_EQ(own.get(), PPLB_RESULT_ABORTED);
}
