// Reliable streams between two library B engines on loopback, directly and
// through a lossy relay.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

#include "EngineTestSupport.h"
#include "LossyRelay.h"
#include "Rls.h"
#include "StreamPattern.h"

using namespace pplb;
using namespace pplb::testing;

namespace {

// A connected session pair, optionally through a relay, with one stream
// layer on each side.
class StreamPair {
 public:
  // Brings up both engines, connects them and puts a stream layer on each; open() then adds the
  // streams. Without a clock the engines run on real time.
  explicit StreamPair(std::optional<LossyRelay::Options> lossy = std::nullopt,
                      std::shared_ptr<Clock> clock = nullptr) {
    EngineConfig c;
    c.clock = clock;
    c.noTimeoutFile = "/nonexistent/notimeout";
    client = std::make_unique<Engine>(c);
    device = std::make_unique<Engine>(c);
    EXPECT_EQ(client->start(), 0);
    EXPECT_EQ(device->start(), 0);
    client->openP2PSocket();
    device->openP2PSocket();
    PeerAddr devAddr = makeAddr("127.0.0.1", device->localPort());
    PeerAddr cliAddr = makeAddr("127.0.0.1", client->localPort());
    // On a direct path each engine deals with the other's port. Through the relay each sees only
    // the relay socket facing it, so the client's target and the address the device allows both
    // change.
    PeerAddr target = devAddr, allowed = cliAddr;
    if (lossy) {
      relay = std::make_unique<LossyRelay>(devAddr, *lossy);
      target = relay->clientSide();
      allowed = relay->deviceSide();
    }
    // The device has to be listening before the client's connect starts.
    device->listenAsDevice(kUid, allowed);
    manual = std::dynamic_pointer_cast<ManualClock>(clock);
    // The connect blocks, so it runs on another thread while drive() moves a manual clock from
    // this one.
    auto f = std::async(std::launch::async, [&] { return client->connectToPeer(kUid, target, 5000); });
    clientSid = drive(f);
    // The device's session may turn up a little after the client's connect returns, so it is
    // polled for; the condition stores the id as it tests it.
    EXPECT_TRUE(waitFor([&] { return (deviceSid = device->takeUnreported()) >= 0; }));
    rc = std::make_unique<Rls>(*client);
    rd = std::make_unique<Rls>(*device);
    rc->initialize(false);
    rd->initialize(false);
  }

  // The stream layers work on the engines, so they go first, while both engines still run.
  ~StreamPair() {
    rc.reset();
    rd.reset();
    client->stop();
    device->stop();
  }

  // Waits for a future, moving a manual clock along meanwhile.
  template <class T>
  T drive(std::future<T>& f) {
    // With a manual clock 4000 rounds of 5 ms cover 20 s of engine time; on real time the 1 ms
    // waits give about 4 s. After that get() simply blocks until the call returns.
    for (int i = 0; i < 4000 && f.wait_for(std::chrono::milliseconds(manual ? 0 : 1)) != std::future_status::ready;
         ++i)
      if (manual) {
        manual->advanceMs(5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // loopback delivery
      }
    return f.get();
  }

  // Both creates run at the same time because each end needs the other to answer. On a manual
  // clock, driving the first also moves time for the second, as the engines share it.
  bool open() {
    auto a = std::async(std::launch::async, [&] { return rc->create(clientSid, 30000, 0); });
    auto b = std::async(std::launch::async, [&] { return rd->create(deviceSid, 30000, 0); });
    clientStream = drive(a);
    deviceStream = drive(b);
    return clientStream >= 0 && deviceStream >= 0;
  }

  // Members are destroyed in reverse order, so the stream layers must stay declared after the
  // engines they refer to.
  std::unique_ptr<Engine> client, device;
  std::unique_ptr<LossyRelay> relay;
  std::shared_ptr<ManualClock> manual;
  std::unique_ptr<Rls> rc, rd;
  int clientSid = -1, deviceSid = -1, clientStream = -1, deviceStream = -1;
};

}  // namespace

// Frames carry at most 1280 bytes here, so 3000 splits into 1280 + 1280 + 440, with indexes 0, 1
// and 2.
TEST(Rls, ThreeThousandBytesGoOutAsThreeConsecutiveFrames) {
  std::mutex m;  // the hook's captures outlive the engines
  std::vector<std::pair<uint16_t, uint32_t>> frames;
  StreamPair p;
  ASSERT_TRUE(p.open());
  // The hook only watches: it returns false and the frames still reach the device, as the read
  // below needs. It runs on the engine's sending threads, hence the lock.
  p.client->setSendHook([&](const PeerAddr&, const uint8_t* msg, size_t n) {
    if (n >= kHeaderSize + kRlsHeaderSize && readHeader(msg).command == kDataClient) {
      RlsHeader h = readRlsHeader(msg + kHeaderSize);
      std::lock_guard lock(m);
      if (h.type == kRlsData) frames.emplace_back(h.length, h.indexLow);
    }
    return false;
  });
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  ASSERT_EQ(p.rc->write(p.clientStream, data.data(), 3000), 3000);
  std::vector<uint8_t> got;
  while (got.size() < 3000) {
    uint8_t buf[4096];
    int n = p.rd->read(p.deviceStream, buf, sizeof buf, 1000);
    ASSERT_GT(n, 0);
    got.insert(got.end(), buf, buf + n);
  }
  EXPECT_EQ(got, data);
  p.client->setSendHook(nullptr);  // before the hook's captures go
  std::lock_guard lock(m);
  // At least three rather than exactly three, since a frame sent again is recorded too.
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0], (std::pair<uint16_t, uint32_t>{1280, 0}));
  EXPECT_EQ(frames[1], (std::pair<uint16_t, uint32_t>{1280, 1}));
  EXPECT_EQ(frames[2], (std::pair<uint16_t, uint32_t>{440, 2}));
}

TEST(Rls, TwentyMegabytesCrossBothWaysThroughALossyRelay) {
  int before = threadCount();
  {
    // Drops 5%, doubles 1% and holds back 2% of the datagrams, with seed 42. The inner scope
    // destroys the pair before the threads are counted.
    StreamPair p(LossyRelay::Options{0.05, 0.01, 0.02, 42});
    ASSERT_TRUE(p.open());
    const uint64_t total = 20ull << 20;
    // All four calls run at once so that readers drain while writers fill. Pattern 1 goes from
    // client to device and pattern 2 comes back, so data delivered to the wrong side would not
    // match.
    auto w1 = std::async(std::launch::async, [&] { writeAll(*p.rc, p.clientStream, total, 1); });
    auto w2 = std::async(std::launch::async, [&] { writeAll(*p.rd, p.deviceStream, total, 2); });
    auto r1 = std::async(std::launch::async, [&] { return readAll(*p.rd, p.deviceStream, total, 1); });
    auto r2 = std::async(std::launch::async, [&] { return readAll(*p.rc, p.clientStream, total, 2); });
    w1.get();
    w2.get();
    EXPECT_EQ(r1.get(), total);
    EXPECT_EQ(r2.get(), total);
    EXPECT_EQ(p.rc->destroy(p.clientStream), 0);
    EXPECT_EQ(p.rd->destroy(p.deviceStream), 0);
  }
  EXPECT_EQ(settledThreadCount(before), before);
}

TEST(Rls, QuietReadTimesOutAfterOneSecondOnTheClock) {
  auto clock = std::make_shared<ManualClock>();
  StreamPair p(std::nullopt, clock);
  ASSERT_TRUE(p.open());
  uint8_t b[16];
  // A time-out of 0 returns at once on an empty stream; nothing moves the manual clock during this
  // call.
  EXPECT_EQ(p.rc->read(p.clientStream, b, sizeof b, 0), RLS_RESULT_TIMEOUT);
  auto r = std::async(std::launch::async, [&] { return p.rc->read(p.clientStream, b, sizeof b, 1000); });
  // Both engines' tick and periodic threads, both stream threads and the reader.
  ASSERT_TRUE(waitFor([&] { return p.manual->sleeping() >= 7; }));
  // The reader must already be asleep here, or its second would start from the later time. 990 ms
  // leaves it waiting, and 10 more make exactly 1000.
  p.manual->advanceMs(990);
  EXPECT_NE(r.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  p.manual->advanceMs(10);
  EXPECT_EQ(r.get(), RLS_RESULT_TIMEOUT);
  p.rc->abort(p.clientStream);
  p.rd->abort(p.deviceStream);
}

TEST(Rls, GracefulCloseDeliversEverythingThenReportsTheEnd) {
  StreamPair p;
  ASSERT_TRUE(p.open());
  std::vector<uint8_t> data(5000, 0x5A);
  ASSERT_EQ(p.rc->write(p.clientStream, data.data(), 5000), 5000);
  // Closing straight after the write is the point: the 5000 bytes may still be on their way, and
  // the device must get them all before it sees the end.
  EXPECT_EQ(p.rc->destroy(p.clientStream), 0);
  size_t got = 0;
  uint8_t buf[8192];
  int n;
  while ((n = p.rd->read(p.deviceStream, buf, sizeof buf, 1000)) > 0) got += size_t(n);
  EXPECT_EQ(got, 5000u);
  // The loop has to stop on the closed stream, not on a read that timed out.
  EXPECT_EQ(n, RLS_RESULT_NOT_CONNECTED);
  EXPECT_EQ(p.rd->destroy(p.deviceStream), 0);
}

TEST(Rls, DestroyAfterTheSessionClosedReturnsPromptly) {
  StreamPair p;
  ASSERT_TRUE(p.open());
  p.client->close(p.clientSid);
  // Measured on real time: with the session gone no peer can confirm the close, so destroy must
  // not linger for one.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(p.rc->destroy(p.clientStream), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(Rls, ArgumentsAndSlotChecks) {
  StreamPair p;
  ASSERT_TRUE(p.open());
  // Channel 0 of this session already carries the stream from open().
  EXPECT_EQ(p.rc->create(p.clientSid, 100, 0), RLS_RESULT_CHANNEL_IN_USE);
  uint8_t b[4];
  EXPECT_EQ(p.rc->read(128, b, 4, 0), RLS_RESULT_INVALID_ID);
  EXPECT_EQ(p.rc->read(-1, b, 4, 0), RLS_RESULT_INVALID_ID);
  EXPECT_EQ(p.rc->write(p.clientStream, b, -1), RLS_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(p.rc->read(p.clientStream, b, -1, 0), RLS_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(p.rc->createExit(-1, 0), RLS_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(p.rc->createExit(p.clientSid, 32), RLS_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(p.rc->initialize(false), RLS_RESULT_ALREADY_INITIALIZED);
  st_RLS_Status st;
  EXPECT_EQ(p.rc->statusCheck(p.clientStream, &st), 0);
  EXPECT_EQ(st.keepAliveLimit, 20);
  // A frame on another session with this stream's tag reaches nothing.
  uint8_t frame[kRlsHeaderSize];
  writeRlsHeader(frame, RlsHeader{kRlsMagic, kRlsRst, 4, 0, 0, 0, 0, 1, 0});
  p.rc->onFrame(p.clientSid + 1, 0, frame, sizeof frame, 0);
  EXPECT_EQ(p.rc->streamState(p.clientStream), 2);
  EXPECT_EQ(p.rc->abort(p.clientStream), 0);
  // The arguments are valid, so the refusal comes from the id, which abort has released.
  EXPECT_EQ(p.rc->write(p.clientStream, b, 1), RLS_RESULT_INVALID_ID);
}
