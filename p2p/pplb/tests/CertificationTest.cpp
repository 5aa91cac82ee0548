// Authenticated sessions: the security modes of both ends against each
// other between two engines on loopback, the certification's keys, and its
// step interval and round count on a manual clock.
#include <gtest/gtest.h>

#include <cctype>
#include <future>

#include "Aes256.h"
#include "EngineTestSupport.h"

using namespace pplb;
using namespace pplb::testing;

namespace {

// Both keys are exactly 32 characters, because the tests below copy 32 bytes out of kKey to build
// an Aes256 key. They differ in the last character alone, so an engine that ignored the end of a
// key would take them for equal.
constexpr const char* kKey = "0123456789abcdefghijklmnopqrstuv";
constexpr const char* kOtherKey = "0123456789abcdefghijklmnopqrstuX";
constexpr int kSession = 1;  // a session id is wanted
const PeerAddr kPeer = makeAddr("127.0.0.1", 40001);

// Counts the slots whose state is not 0, which is how these tests tell a free slot from one in
// use.
int openSessions(Engine& e) {
  int n = 0;
  for (int i = 0; i < e.sessionCount(); ++i) n += e.view(i)->state != 0;
  return n;
}

// A device engine listening with certification and a client connecting to
// it by UID over the LAN phase, both on loopback and in real time.
struct Outcome {
  // Each holds what its end's call returned: a session id from 0 up, or a negative result code.
  int client, device;
  bool clientEnciphered, deviceEnciphered;
};

class AuthPair {
 public:
  AuthPair() {
    EngineConfig dc;
    dc.noTimeoutFile = "/nonexistent/notimeout";
    dc.sessionCount = 8;
    device = std::make_unique<Engine>(dc);
    EXPECT_EQ(device->start(), 0);
    device->listenAsDevice(kUid);
    EXPECT_EQ(device->openP2PSocket(), 0);
    EngineConfig cc;
    cc.noTimeoutFile = "/nonexistent/notimeout";
    cc.sessionCount = 8;
    // The search goes to the one loopback port the device is bound to, so the device's socket has
    // to be open before the client's config is filled in.
    cc.lanSearchTargets = {makeAddr("127.0.0.1", device->localPort())};
    client = std::make_unique<Engine>(cc);
    EXPECT_EQ(client->start(), 0);
  }

  Outcome run(uint32_t clientMode, const char* clientKey, uint32_t deviceMode, const char* deviceKey) {
    // The listen blocks until a client has certified or failed, so it runs on its own thread while
    // the connect runs on this one.
    auto d = std::async(std::launch::async, [&] { return device->listenAuth(10000, deviceKey, deviceMode); });
    // The device's mode goes out with its knock answers once its listen runs.
    EXPECT_TRUE(waitFor([&] { return device->listening(); }));
    Outcome o{};
    o.client = client->connectByUidAuth(kUid, clientKey, clientMode);
    o.device = d.get();
    st_PPLB_SessionInfo info;
    // check() is asked only for a non-negative id, and `info` is read only after it succeeded. A
    // failed end therefore reports false and can't pick up what the other end left in the shared
    // struct.
    o.clientEnciphered = o.client >= 0 && client->check(o.client, &info) == 0 && info.enciphered;
    o.deviceEnciphered = o.device >= 0 && device->check(o.device, &info) == 0 && info.enciphered;
    return o;
  }

  std::unique_ptr<Engine> device, client;
};

}  // namespace

TEST(Certification, ModeAboveTwoIsRefusedBeforeAnythingIsSent) {
  InjectedEngine t;
  // Mode 1 is valid, so this result comes from the engine not having been started. The mode checks
  // follow start() for that reason.
  EXPECT_EQ(t.engine->connectByUidAuth(kUid, kKey, 1), PPLB_RESULT_NOT_INITIALIZED);
  ASSERT_EQ(t.engine->start(), 0);
  EXPECT_EQ(t.engine->connectByUidAuth(kUid, kKey, 3), PPLB_RESULT_BAD_SECURITY_MODE);
  EXPECT_EQ(t.engine->listenAuth(0, kKey, 3), PPLB_RESULT_BAD_SECURITY_MODE);
  EXPECT_TRUE(t.sent.empty());
  EXPECT_EQ(PPLB_Connect_ByUID_Auth(kUid, kKey, 3), PPLB_RESULT_NOT_INITIALIZED) << "the library is not up";
}

TEST(Certification, EqualKeysEncipherTheSessionBothWays) {
  AuthPair p;
  std::mutex m;
  std::vector<std::vector<uint8_t>> sent;
  // Returning false lets the message go out as usual; the hook only takes a copy. It can run on
  // the engine's threads while the test reads `sent`, hence the lock.
  p.client->setSendHook([&](const PeerAddr&, const uint8_t* msg, size_t n) {
    std::lock_guard lock(m);
    sent.emplace_back(msg, msg + n);
    return false;
  });
  Outcome o = p.run(1, kKey, 1, kKey);
  ASSERT_GE(o.client, 0);
  ASSERT_GE(o.device, 0);
  EXPECT_TRUE(o.clientEnciphered);
  EXPECT_TRUE(o.deviceEnciphered);
  {
    // Drops the messages of the connect and the certification, so that the scan below looks at
    // traffic sent after the session was enciphered.
    std::lock_guard lock(m);
    sent.clear();
  }
  const uint8_t hello[5] = {'h', 'e', 'l', 'l', 'o'};
  uint8_t b[16];
  ASSERT_EQ(p.client->write(o.client, hello, 5, 0), 5);
  ASSERT_EQ(p.device->read(o.device, b, sizeof b, 5000, nullptr, nullptr, 0), 5);
  EXPECT_EQ(std::memcmp(b, hello, 5), 0);
  const uint8_t answer[3] = {1, 2, 3};
  ASSERT_EQ(p.device->write(o.device, answer, 3, 0), 3);
  ASSERT_EQ(p.client->read(o.client, b, sizeof b, 5000, nullptr, nullptr, 0), 3);
  EXPECT_EQ(std::memcmp(b, answer, 3), 0);
  p.client->stop();  // before the hook's captures go
  std::lock_guard lock(m);
  bool data = false;
  for (auto& s : sent) {
    // Enciphering keeps the length, so the write of 5 bytes is found by its size, header plus 5.
    // The command can't be used to find it, as the header is enciphered too.
    if (s.size() != kHeaderSize + 5) continue;
    data = true;
    EXPECT_NE(readHeader(s.data()).command, kDataClient) << "the header went out in clear";
    EXPECT_NE(std::memcmp(s.data() + kHeaderSize, hello, 5), 0) << "the payload went out in clear";
  }
  // Without this the test would pass if no message of the expected size had been recorded, since
  // the loop would have compared nothing.
  EXPECT_TRUE(data);
}

TEST(Certification, DifferentKeysFailOnBothEndsAndLeaveNoSession) {
  // Mode 2 accepts a peer that doesn't certify, but a wrong key must still fail instead of falling
  // back to a session in clear.
  for (uint32_t mode : {1u, 2u}) {
    SCOPED_TRACE(mode);
    AuthPair p;
    Outcome o = p.run(mode, kKey, mode, kOtherKey);
    EXPECT_EQ(o.client, PPLB_RESULT_CERTIFICATION_FAILED);
    EXPECT_EQ(o.device, PPLB_RESULT_CERTIFICATION_FAILED);
    EXPECT_EQ(openSessions(*p.client), 0);
    EXPECT_EQ(openSessions(*p.device), 0) << "also in mode 2, where a failure once left it open";
  }
}

TEST(Certification, SecurityModesOfBothEnds) {
  struct Case {
    uint32_t client, device;
    int clientWant, deviceWant;
    bool enciphered;
  };
  // Columns are the client's mode, the device's mode, both results and whether the session is
  // enciphered. Mode 0 against mode 1 fails, with each end's code naming what the other does. Mode
  // 2 goes along with either: against 0 the session stays in clear, and where both modes are
  // non-zero it is enciphered.
  const Case cases[] = {
      {0, 0, kSession, kSession, false},
      {0, 1, PPLB_RESULT_DEVICE_CERTIFYING, PPLB_RESULT_CLIENT_NOT_CERTIFYING, false},
      {0, 2, kSession, kSession, false},
      {1, 0, PPLB_RESULT_DEVICE_NOT_CERTIFYING, PPLB_RESULT_CLIENT_CERTIFYING, false},
      {1, 1, kSession, kSession, true},
      {1, 2, kSession, kSession, true},
      {2, 0, kSession, kSession, false},
      {2, 1, kSession, kSession, true},
      {2, 2, kSession, kSession, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "client " << c.client << ", device " << c.device);
    AuthPair p;
    Outcome o = p.run(c.client, kKey, c.device, kKey);
    // kSession only marks that some session is wanted. The id itself may be 0, so it is tested for
    // being non-negative and not compared with the marker.
    if (c.clientWant == kSession) {
      EXPECT_GE(o.client, 0);
    } else {
      EXPECT_EQ(o.client, c.clientWant);
      EXPECT_EQ(openSessions(*p.client), 0);
    }
    if (c.deviceWant == kSession) {
      EXPECT_GE(o.device, 0);
    } else {
      EXPECT_EQ(o.device, c.deviceWant);
      EXPECT_EQ(openSessions(*p.device), 0);
    }
    EXPECT_EQ(o.clientEnciphered, c.enciphered);
    EXPECT_EQ(o.deviceEnciphered, c.enciphered);
  }
}

namespace {

// A client session on a manual clock whose connect took `connectMs` and
// whose device announced `deviceMode`.
int measuredSession(InjectedEngine& t, uint32_t connectMs, uint16_t deviceMode, uint32_t* tag) {
  // The connect has to have knocked before its tag can be read. The clock then moves by
  // `connectMs` before the answer is injected, and that gap is what the engine measures as the
  // connect time.
  auto f = t.startConnect(kPeer);
  *tag = t.knockedTag();
  t.clock->advanceMs(connectMs, 2);
  t.inject(buildMessage(kKnockAnswer, 0x33, knockPayload(kUid, *tag), 0, 0, deviceMode), kPeer);
  return t.finish(f);
}

// Payload of 38 bytes: 32 bytes of data, then the step number at offset 34, the rest zero. A null
// `data32` leaves the data zero, for steps that carry none. The header takes only the low 16 bits
// of the tag.
std::vector<uint8_t> certifyMessage(uint16_t command, uint16_t step, uint32_t tag, const uint8_t* data32) {
  std::vector<uint8_t> p(38);
  if (data32) std::memcpy(p.data(), data32, 32);
  putU16(p.data() + 34, step);
  auto m = buildMessage(command, command == kDataDevice ? 0x12 : 0x21, p, uint16_t(tag));
  m[15] = kSubKindCertify;
  return m;
}

// The size is tested before the step is read at offset 34, so a shorter message is skipped without
// reading past its end.
size_t certifySteps(InjectedEngine& t, uint16_t command, uint16_t step) {
  size_t n = 0;
  for (auto& s : t.sentWith(command))
    n += s.header().subKind == kSubKindCertify && s.msg.size() == kHeaderSize + 38 &&
         getU16(s.msg.data() + kHeaderSize + 34) == step;
  return n;
}

// Moves time on in steps of `ms` until the call has returned.
int drive(InjectedEngine& t, std::future<int>& f, uint32_t ms) {
  // Each pass gives the call 1 ms of real time to finish before the manual clock moves again.
  // After 3000 passes the loop gives up and get() blocks, so `ms` times 3000 must cover the call's
  // time-out.
  for (int i = 0; i < 3000 && f.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready; ++i)
    t.clock->advanceMs(ms);
  return f.get();
}

}  // namespace

TEST(CertificationClock, StepIntervalAndRoundsFollowTheConnectTime) {
  struct Case {
    uint32_t connectMs;
    int interval;
    size_t rounds;  // 0: not counted
  };
  // The interval is the connect time plus 10 ms, as 50 gives 60 and 3 gives 13, but 0 and 2 both
  // give 10 and the long connects stop at 500. The rounds fill 15 s: 30 times 500 and 250 times 60
  // are both 15000 ms.
  const Case cases[] = {{2000, 500, 30}, {50, 60, 250}, {2, 10, 0}, {0, 10, 0}, {3, 13, 0}, {1001, 500, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connectMs);
    InjectedEngine t;
    ASSERT_EQ(t.engine->start(), 0);
    uint32_t tag;
    int sid = measuredSession(t, c.connectMs, 1, &tag);
    ASSERT_GE(sid, 0);
    EXPECT_EQ(t.engine->retryInterval(sid), c.interval);
    // A wrong guard word yields 99999 in place of an interval.
    EXPECT_EQ(PPLB_Session_Get_Retry_Interval(sid, PPLB_GUARD_WORD + 1), 99999);
    if (!c.rounds) continue;
    // The challenge arrives; the client answers it once a step until its
    // rounds are spent.
    t.clearSent();
    auto f = std::async(std::launch::async, [&] { return t.engine->certifyAsClient(sid, kKey, 1, true); });
    // State 3 is the wait for the challenge. Injecting earlier could deliver the challenge before
    // the call is there to take it.
    ASSERT_TRUE(waitFor([&] { return t.engine->certificationState() == 3; }));
    uint8_t challenge[32];
    std::memset(challenge, 'c', sizeof challenge);
    t.inject(certifyMessage(kDataDevice, 0x0701, tag, challenge), kPeer);
    // The device never sends the step that would follow the response, so the client repeats its
    // response until the rounds run out. Moving the clock by exactly one interval at a time makes
    // the count below one response per step.
    EXPECT_EQ(drive(t, f, uint32_t(c.interval)), PPLB_RESULT_DEVICE_NOT_CERTIFYING);
    EXPECT_EQ(certifySteps(t, kDataClient, 0x0702), c.rounds);
    auto responses = t.sentWith(kDataClient);
    ASSERT_FALSE(responses.empty());
    uint8_t expect[32];
    std::memcpy(expect, challenge, 32);
    uint8_t key[32];
    std::memcpy(key, kKey, 32);
    // The expected response is the challenge enciphered in place with the shared key, two AES
    // blocks in ECB mode.
    Aes256(key).encryptEcb(expect, 32);
    EXPECT_EQ(std::memcmp(responses[0].msg.data() + kHeaderSize, expect, 32), 0) << "the enciphered challenge";
    EXPECT_EQ(t.engine->view(sid)->state, 0) << "a mode-1 failure closes the session";
    EXPECT_EQ(t.engine->certificationState(), 0);
  }
}

TEST(CertificationClock, UnmeasuredDeviceSessionStepsEveryHundredMilliseconds) {
  const PeerAddr peer = kPeer;
  InjectedEngine t;
  ASSERT_EQ(t.engine->start(), 0);
  t.engine->listenAsDevice(kUid, peer);
  // No connect ran here, so the session comes from an injected knock answer and its tag, 77, is
  // the test's own choice.
  t.inject(buildMessage(kKnockAnswer, 0x33, knockPayload(kUid, 77), 0, 0, 2), peer);
  int sid = t.engine->takeUnreported();
  ASSERT_GE(sid, 0);
  EXPECT_EQ(t.engine->retryInterval(sid), 0) << "nothing measured the connect";
  EXPECT_EQ(t.engine->missedKeepAlives(sid), 0);
  EXPECT_EQ(PPLB_Session_Get_Missed_Keepalives(sid, 0), 255);
  t.clearSent();
  auto f = std::async(std::launch::async, [&] { return t.engine->certifyAsDevice(sid, kKey, 2); });
  // Nobody answers the challenge, so the device sends it again at each step until its time is up.
  EXPECT_EQ(drive(t, f, 100), PPLB_RESULT_CERTIFICATION_FAILED);
  EXPECT_EQ(certifySteps(t, kDataDevice, 0x0701), 150u) << "15 s of 100 ms steps";
  auto challenges = t.sentWith(kDataDevice);
  ASSERT_FALSE(challenges.empty());
  const uint8_t* c = challenges[0].msg.data() + kHeaderSize;
  // The challenge is 32 random-looking bytes limited to letters and digits.
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(std::isalnum(c[i])) << i;
  EXPECT_EQ(t.engine->view(sid)->state, 0) << "closed in mode 2 too";
}

TEST(CertificationClock, DeviceKeyExchangeAndStopWhileWaiting) {
  const PeerAddr peer = kPeer;
  // Device side: a matching response gets the session key until the client
  // says it has it; then the session enciphers.
  {
    InjectedEngine t;
    ASSERT_EQ(t.engine->start(), 0);
    t.engine->listenAsDevice(kUid, peer);
    t.inject(buildMessage(kKnockAnswer, 0x33, knockPayload(kUid, 78), 0, 0, 1), peer);
    int sid = t.engine->takeUnreported();
    ASSERT_GE(sid, 0);
    t.clearSent();
    auto f = std::async(std::launch::async, [&] { return t.engine->certifyAsDevice(sid, kKey, 1); });
    // The first challenge goes out before the clock moves, so exactly one is there to be answered.
    ASSERT_TRUE(waitFor([&] { return certifySteps(t, kDataDevice, 0x0701) == 1; }));
    uint8_t response[32], key[32];
    std::memcpy(response, t.sentWith(kDataDevice)[0].msg.data() + kHeaderSize, 32);
    std::memcpy(key, kKey, 32);
    // Plays the client: the device's own challenge, enciphered with the same key, is the response
    // it expects.
    Aes256(key).encryptEcb(response, 32);
    t.inject(certifyMessage(kDataClient, 0x0702, 78, response), peer);
    // Stops at the first step 0x0703 seen, because the device would repeat it on later steps and
    // the count of one below would fail.
    for (int i = 0; i < 5 && certifySteps(t, kDataDevice, 0x0703) == 0; ++i) t.clock->advanceMs(100);
    ASSERT_EQ(certifySteps(t, kDataDevice, 0x0703), 1u);
    // Step 0x0705 is the client's word that it has the session key. It carries no data, and the
    // device's call returns the session id only after it.
    t.inject(certifyMessage(kDataClient, 0x0705, 78, nullptr), peer);
    EXPECT_EQ(drive(t, f, 100), sid);
    st_PPLB_SessionInfo info;
    ASSERT_EQ(t.engine->check(sid, &info), 0);
    EXPECT_EQ(info.enciphered, 1);
  }
  // Client side: a stop while the challenge is awaited closes the session.
  {
    InjectedEngine t;
    ASSERT_EQ(t.engine->start(), 0);
    uint32_t tag;
    int sid = measuredSession(t, 50, 2, &tag);
    ASSERT_GE(sid, 0);
    t.clearSent();
    auto f = std::async(std::launch::async, [&] { return t.engine->certifyAsClient(sid, kKey, 2, true); });
    ASSERT_TRUE(waitFor([&] { return t.engine->certificationState() == 3; }));
    t.engine->connectStop();
    // A connect of 50 ms gives a step of 60 ms, so the clock moves by one step at a time. Mode 2
    // doesn't turn the stop into a session in clear.
    EXPECT_EQ(drive(t, f, 60), PPLB_RESULT_ABORTED);
    EXPECT_EQ(t.engine->view(sid)->state, 0);
    EXPECT_EQ(t.sentWith(kCloseClient).size(), 3u) << "the device hears the session end";
  }
}
