/*
 * Runs the client's TCP receive calls against a simulated device on the loopback address and
 * checks that the byte stream is cut back into the messages that were sent. The simulator sends
 * chosen pieces, the fixture calls the receive operation in a loop, and a return of 0 marks a
 * whole message in buf. A partial message lives in buf and count between calls, so both must be
 * passed on unchanged until that 0, after which count goes back to 0. Further cases cover a peer
 * that closes early, refused arguments and failed connects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "simulator/DeviceSimulator.h"

namespace {

using namespace nettest;
using namespace std::chrono_literals;
using qxsim::frameV10;
using qxsim::frameV20;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Takes the half-open range from..to without a bounds check, so to must not exceed b.size().
Bytes slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

class TcpRecvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the port exists only once the simulator runs, and sendToClient needs the
    // accepted connection that waitForClient waits for.
    ASSERT_EQ(sim.start(), 0);
    ASSERT_EQ(client.netConnect("127.0.0.1", sim.portText().c_str(), 2), 0);
    // Every drain ends with a call that waits on an empty socket, so a short wait keeps the many
    // chunks quick.
    client.setReceiveWaitMsForTesting(40);
    ASSERT_NE(sim.waitForClient(), nullptr);
  }

  // Calls the receive operation of the generation until a message is whole or
  // the time runs out; returns the message, empty on time-out.
  Bytes receive(int gen, uint32_t capacity, std::chrono::milliseconds limit = 1500ms) {
    buf.resize(capacity);
    const auto end = std::chrono::steady_clock::now() + limit;
    // The limit is checked between calls only, so the last call can run past it by its own receive
    // wait.
    while (std::chrono::steady_clock::now() < end) {
      const int r = gen == 2 ? client.netRecvCmdV20(buf.data(), &count, capacity)
                             : client.netRecvCmd(buf.data(), &count, capacity);
      EXPECT_LE(count, capacity);
      if (r == 0) {
        Bytes msg(buf.begin(), buf.begin() + count);
        // The next message must start at the front of buf, so the count is cleared only once this
        // one is copied out.
        count = 0;
        return msg;
      }
    }
    return {};
  }

  // Calls the receive operation until one call takes nothing in (it waited
  // its receive wait on an empty socket), adding each whole message to got.
  void drain(int gen, uint32_t capacity, std::vector<Bytes>& got) {
    buf.resize(capacity);
    // The bound turns a reader that keeps making progress without end into a test failure instead
    // of a hang.
    for (int calls = 0; calls < 10000; ++calls) {
      const uint32_t countBefore = count;
      const uint64_t skippedBefore = client.framingStats().skippedBytes;
      const int r = gen == 2 ? client.netRecvCmdV20(buf.data(), &count, capacity)
                             : client.netRecvCmd(buf.data(), &count, capacity);
      ASSERT_LE(count, capacity);
      if (r == 0) {
        got.emplace_back(buf.begin(), buf.begin() + count);
        count = 0;
      } else if (count == countBefore && client.framingStats().skippedBytes == skippedBefore) {
        return;
      }
    }
    ADD_FAILURE() << "the reader never ran out of input";
  }

  qxsim::DeviceSimulator sim;
  NetMsgClient client;
  Bytes buf;
  uint32_t count = 0;
};

struct StreamCase {
  const char* name;
  int gen;
  uint32_t capacity;
  std::vector<Bytes> chunks;    // each read to its end before the next is sent
  std::vector<Bytes> expected;  // whole messages, in order
};

// Builds the table from a few frames. Frame a is 120 bytes (20 of header, 100 of body), so "header
// split" delivers 3, 17 and 100 bytes: a cut inside the magic, then one exactly where the header
// ends.
std::vector<StreamCase> streamCases() {
  const Bytes a = frameV10(3, 0x00000101u, 200, Bytes(100, 0xA1));
  const Bytes b = frameV10(5, 0x01000002u, 300, Bytes(7, 0xB2));
  const Bytes empty = frameV10(93, 0x02000003u, 200);
  const Bytes x = frameV20(44, 0x01000003u, 200, "<Extension version=\"1.1\">\n</Extension>\n",
                           qxsim::toBytes("<body />\n"));
  const Bytes y = frameV20(5, 0x00000104u, 200, {}, Bytes(300, 0xC3));
  // Offset 8 holds the body length. The header announces 5000 bytes that never follow, so a reader
  // that believed it would swallow b; it has to drop the header and search on.
  Bytes oversized = frameV10(3, 0, 200);
  qx::putLE32(oversized.data() + 8, 5000);  // beyond a 1024-byte buffer
  // 20 header bytes and 1004 body bytes make 1024, the whole capacity, so an off-by-one in the
  // size check would refuse this message.
  Bytes fits = frameV10(6, 0, 200, Bytes(1024 - 20, 0x44));
  // Contains near misses: F0 DE BC followed by 0B instead of 0A, and a lone F0, so matching only
  // the start of the magic is not enough.
  const Bytes garbage = {0x01, 0x02, 0x03, 0xF0, 0xDE, 0xBC, 0x0B, 0x0A, 0xF0, 0x99, 0x00};
  return {
      {"whole", 1, 1024, {a}, {a}},
      {"header split", 1, 1024, {slice(a, 0, 3), slice(a, 3, 20), slice(a, 20, a.size())}, {a}},
      {"body in many parts", 1, 1024, {slice(a, 0, 25), slice(a, 25, 60), slice(a, 60, a.size())}, {a}},
      {"two messages in one read", 1, 1024, {cat({a, b})}, {a, b}},
      {"three with an empty body", 1, 1024, {cat({b, empty, a})}, {b, empty, a}},
      {"garbage between", 1, 1024, {cat({a, garbage, b})}, {a, b}},
      {"one bad byte before", 1, 1024, {cat({{0x00}, a})}, {a}},
      {"twenty bytes of garbage first", 1, 1024, {cat({Bytes(20, 0x77), b})}, {b}},
      {"oversized header skipped", 1, 1024, {cat({oversized, Bytes(300, 0x11), b})}, {b}},
      {"body exactly fits", 1, 1024, {fits}, {fits}},
      {"garbage split across reads", 1, 1024, {{0xF0, 0xDE}, cat({{0xBC}, a})}, {a}},
      {"generation 2 with Extension", 2, 1024, {x}, {x}},
      {"generation 2 pair split", 2, 1024, {slice(cat({x, y}), 0, 30), slice(cat({x, y}), 30, x.size() + y.size())}, {x, y}},
      {"generation 2 after garbage", 2, 1024, {cat({garbage, y, garbage, x})}, {y, x}},
  };
}

TEST_F(TcpRecvTest, CraftedStreamsAreFramed) {
  for (const StreamCase& c : streamCases()) {
    SCOPED_TRACE(c.name);
    // All cases share one client and connection, so a partial message left by a failed case must
    // not count towards the next. Between the chunks of one case count is kept on purpose.
    count = 0;
    std::vector<Bytes> got;
    // Each chunk is read to its end before the next is sent, so the reader
    // meets every split the case makes.
    for (const Bytes& chunk : c.chunks) {
      ASSERT_TRUE(sim.sendToClient(chunk));
      drain(c.gen, c.capacity, got);
    }
    EXPECT_EQ(got, c.expected);
  }
  // The counter is read once at the end, as several of the cases above contain bytes that belong
  // to no message.
  EXPECT_GT(client.framingStats().skippedBytes, 0u);
}

TEST_F(TcpRecvTest, BodyInTwoPartsKeepsTheCountAcrossCalls) {
  const Bytes m = frameV10(3, 1, 200, Bytes(40, 0x33));
  sim.sendToClient(slice(m, 0, 30));
  buf.resize(1024);
  int r = -1;
  // A call may return before all 30 bytes are in, hence the loop; it ends as soon as the count
  // shows them held.
  for (int i = 0; i < 20 && count < 30; ++i) r = client.netRecvCmd(buf.data(), &count, 1024);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(count, 30u) << "header and the first ten body bytes are held";
  sim.sendToClient(slice(m, 30, m.size()));
  // r is still -1 here, so the loop runs. It passes the same buffer with count at 30, and the
  // remaining 30 bytes are appended to reach 60.
  for (int i = 0; i < 20 && r != 0; ++i) r = client.netRecvCmd(buf.data(), &count, 1024);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + count), m);
}

TEST_F(TcpRecvTest, PeerClosingMidMessageGivesErrorsNotAHang) {
  const Bytes m = frameV10(3, 1, 200, Bytes(400, 0x33));
  // The peer's end comes after the bytes it sent, whenever the client reads.
  sim.sendToClient(slice(m, 0, 150));
  sim.closeClient();
  buf.resize(1024);
  const auto t0 = std::chrono::steady_clock::now();
  // With a 40 ms receive wait, even 20 calls that each waited in full would take about 800 ms,
  // well below the 3 s allowed.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(client.netRecvCmd(buf.data(), &count, 1024), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s) << "each call returns promptly";
  EXPECT_EQ(count, 150u) << "the partial message is kept, never overrun";
}

TEST_F(TcpRecvTest, RefusalsAndTheLastReceiveTime) {
  buf.resize(64);
  EXPECT_EQ(client.netRecvCmd(nullptr, &count, 64), -1);
  // 19 bytes cannot hold even the 20-byte generation-1 header, so the call is refused before
  // anything is read.
  EXPECT_EQ(client.netRecvCmd(buf.data(), &count, 19), -1);
  EXPECT_EQ(client.netRecvCmdV20(buf.data(), &count, 23), -1);
  EXPECT_EQ(client.netRecvCmd(buf.data(), nullptr, 64), -1);
  EXPECT_EQ(client.netPtpRecvCmd(buf.data(), 64), -1) << "a TCP connection has no P2P receive";

  // A low marker value: a call that receives nothing must leave exactly 1000, while a real receive
  // must replace it with something greater.
  client.setLastRecvTime(1000);
  EXPECT_EQ(client.netRecvCmd(buf.data(), &count, 64), -1);
  EXPECT_EQ(client.getLastRecvTime(), 1000) << "silence is not traffic";
  sim.sendToClient(frameV10(3, 1, 200));
  EXPECT_EQ(receive(1, 64).size(), 20u);
  EXPECT_GT(client.getLastRecvTime(), 1000);
}

TEST(NetMsgClientConnect, RefusesNullAndFailsWithoutListener) {
  NetMsgClient client;
  EXPECT_EQ(client.netConnect(nullptr, "1", 1), -1);
  EXPECT_EQ(client.netConnect("127.0.0.1", nullptr, 1), -1);
  // Starting and stopping a simulator yields a port number that was valid a moment ago and now has
  // no listener. The text is copied before the stop.
  qxsim::DeviceSimulator sim;
  ASSERT_EQ(sim.start(), 0);
  const std::string port = sim.portText();
  sim.stop();  // nothing listens there now
  EXPECT_EQ(client.netConnect("127.0.0.1", port.c_str(), 1), -1);
  EXPECT_FALSE(client.isConnected());
}

}  // namespace
