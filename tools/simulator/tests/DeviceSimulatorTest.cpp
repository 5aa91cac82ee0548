/*
 * Checks the device simulator over real loopback TCP connections inside the test process. Tests
 * script replies or handlers where they need them, connect a RawClient, send framed messages and
 * compare raw reply bytes at fixed offsets. The simulator takes in data while the test runs on, so
 * a wait call comes before recorded messages are looked at. The last test counts the process's
 * open descriptors to see that ended connections let go of theirs.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>

#include "simulator/DeviceSimulator.h"
#include "util/ByteOrder.h"

namespace {

using qxsim::Bytes;

// A bare client socket, so the simulator is tested without the SDK's transport.
class RawClient {
 public:
  explicit RawClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // A constructor cannot hold a fatal assertion, so the outcome is kept for the test to check
    // through ok().
    ok_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would end
  // the whole test run. A partial send fails the assertion, which leaves only this method, not the
  // calling test.
  void send(const Bytes& b) { ASSERT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
  // Reads exactly n bytes or fails after the time-out; an empty result means the peer closed.
  Bytes read(size_t n, int timeoutMs = 3000) {
    Bytes out;
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      // The time-out applies to each wait, not to the whole read. A time-out, a close and a socket
      // error all end the loop with the bytes gathered so far, so callers compare the size with n.
      if (::poll(&p, 1, timeoutMs) <= 0) break;
      uint8_t b[4096];
      // Asks for no more than is still missing, so bytes of a following reply stay in the socket
      // for the next call. For n = 5000 the first request is for 4096 bytes and, if that is
      // filled, the second for 904.
      const ssize_t r = ::recv(fd_, b, std::min(sizeof b, n - out.size()), 0);
      if (r <= 0) break;
      out.insert(out.end(), b, b + r);
    }
    return out;
  }
  void close() {
    ::close(fd_);
    // The destructor tests for a negative value, so the descriptor is not closed twice.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// GoogleTest builds a new fixture for each test, so every test has its own simulator, with its own
// counters and connection numbers. The port is asked for only after SetUp has started it.
class DeviceSimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sim.start(), 0); }
  qxsim::DeviceSimulator sim;
};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(DeviceSimulatorTest, FramesSplitJoinedAndGarbledStreams) {
  RawClient client(sim.port());
  ASSERT_TRUE(client.ok());
  const Bytes a = qxsim::frameV10(106, 0x01000001u, QX_CLASS_V10, {1, 2, 3, 4, 5, 6, 7, 8});
  const Bytes b = qxsim::frameV10(4, 0x02000002u, QX_CLASS_V10, Bytes(12, 9));
  const Bytes c = qxsim::frameV10(23, 0x03000003u, QX_CLASS_V10);
  // a split in three writes, then garbage holding a partial magic, then b and c in one write.
  // Each part is read before the next is sent, so the parts arrive apart.
  client.send(Bytes(a.begin(), a.begin() + 3));
  ASSERT_TRUE(sim.waitForBytesRead(3));
  client.send(Bytes(a.begin() + 3, a.begin() + 21));
  // The count is a running total: 3 bytes from the first write and 18 from the second make 21.
  ASSERT_TRUE(sim.waitForBytesRead(21));
  client.send(Bytes(a.begin() + 21, a.end()));
  client.send(concat({{0x11, 0xF0, 0xDE, 0x22, 0xF0}, b, c}));
  ASSERT_TRUE(sim.waitForMessages(3));
  const auto msgs = sim.messages();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].header.msgId, 106u);
  EXPECT_EQ(msgs[0].body, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(msgs[1].header.msgId, 4u);
  EXPECT_EQ(msgs[1].header.msgHandle, 0x02000002u);
  EXPECT_EQ(msgs[1].body, Bytes(12, 9));
  EXPECT_EQ(msgs[2].header.msgId, 23u);
  EXPECT_TRUE(msgs[2].body.empty());
  // All five garbage bytes count as skipped, including those that look like the start of a magic.
  EXPECT_EQ(sim.stats().bytesSkipped, 5u);
}

TEST_F(DeviceSimulatorTest, OversizedHeaderIsSkippedAndTheNextMessageFramed) {
  sim.setMaxBody(1000);
  RawClient client(sim.port());
  ASSERT_TRUE(client.ok());
  Bytes huge = qxsim::frameV10(7, 0, QX_CLASS_V10);
  // Overwrites the little-endian body length at offset 8 with 5000, above the limit of 1000, while
  // no body follows. A framer that trusted the length would swallow the next message as body.
  qx::putLE32(huge.data() + 8, 5000);
  client.send(concat({huge, qxsim::frameV10(8, 0, QX_CLASS_V10, Bytes(4, 1))}));
  ASSERT_TRUE(sim.waitForMessages(1));
  EXPECT_EQ(sim.messages()[0].header.msgId, 8u);
  EXPECT_EQ(sim.stats().oversized, 1u);
}

TEST_F(DeviceSimulatorTest, ScriptedRepliesSwitchGenerationAndHandlersByGeneration) {
  qxsim::SimReply announce;
  announce.status = 0x66140000u;
  announce.switchToGeneration = 2;
  sim.scriptReply(1, announce);
  sim.on(2, 44, [](qxsim::SimConnection& conn, const qxsim::SimMessage& m) {
    conn.reply(m, QX_STATUS_DONE, qxsim::toBytes("<x/>"));
  });
  // Registered for the same message id under generation 1, so a dispatch that ignored the switch
  // would fail the test here.
  sim.on(1, 44, [](qxsim::SimConnection&, const qxsim::SimMessage&) { ADD_FAILURE() << "wrong generation"; });
  RawClient client(sim.port());
  ASSERT_TRUE(client.ok());
  client.send(qxsim::frameV10(1, 0x01000000u, QX_CLASS_LOGIN_FIRST, Bytes(1836, 0)));
  // The login is still answered with the 20-byte header; the switch shows only in the next
  // exchange.
  const Bytes login = client.read(20);
  ASSERT_EQ(login.size(), 20u);
  EXPECT_EQ(qx::getLE32(login.data() + 4), 1u);
  EXPECT_EQ(qx::getLE32(login.data() + 12), 0x01000000u) << "a reply echoes the request's handle";
  EXPECT_EQ(qx::getLE32(login.data() + 16), 0x66140000u);

  const std::string ext = "<Extension><channelId>3</channelId></Extension>";
  client.send(qxsim::frameV20(44, 0x02000003u, QX_CLASS_V20, ext, qxsim::toBytes("PAY")));
  // 24 header bytes plus the 4 bytes of "<x/>", which is also the length expected at offset 8.
  const Bytes reply = client.read(28);
  ASSERT_EQ(reply.size(), 28u);
  EXPECT_EQ(qx::getLE32(reply.data() + 8), 4u);
  EXPECT_EQ(qx::getLE32(reply.data() + 20), 0u) << "generation-2 header carries the payload offset";
  EXPECT_EQ(std::string(reply.begin() + 24, reply.end()), "<x/>");

  ASSERT_TRUE(sim.waitForMessages(2));
  const auto m = sim.messages()[1];
  EXPECT_EQ(m.generation, 2);
  EXPECT_EQ(m.extension(), ext);
  EXPECT_EQ(m.payloadText(), "PAY");
}

TEST_F(DeviceSimulatorTest, UnhandledMessagesGoToTheFallback) {
  sim.onUnhandled([](qxsim::SimConnection& conn, const qxsim::SimMessage& m) { conn.reply(m, 300); });
  sim.on(7, [](qxsim::SimConnection& conn, const qxsim::SimMessage& m) { conn.reply(m, 200); });
  RawClient client(sim.port());
  ASSERT_TRUE(client.ok());
  // Both requests go out in one write, and the replies must come back in request order: 300 from
  // the fallback for id 8, then 200 from the handler for id 7.
  client.send(concat({qxsim::frameV10(8, 1, QX_CLASS_V10), qxsim::frameV10(7, 2, QX_CLASS_V10)}));
  const Bytes replies = client.read(40);
  ASSERT_EQ(replies.size(), 40u);
  EXPECT_EQ(qx::getLE32(replies.data() + 16), 300u);
  // The second reply starts after the first one's 20 bytes, so its status is at offset 36.
  EXPECT_EQ(qx::getLE32(replies.data() + 20 + 16), 200u);
}

TEST_F(DeviceSimulatorTest, PeerClosingMidMessageAndServerSideClose) {
  {
    RawClient client(sim.port());
    ASSERT_TRUE(client.ok());
    const Bytes m = qxsim::frameV10(9, 0, QX_CLASS_V10, Bytes(100, 1));
    // Only 50 bytes of the message are sent before the scope ends and the destructor closes the
    // socket. The unfinished message must not be recorded.
    client.send(Bytes(m.begin(), m.begin() + 50));
  }
  RawClient second(sim.port());
  ASSERT_TRUE(second.ok());
  second.send(qxsim::frameV10(10, 0, QX_CLASS_V10));
  ASSERT_TRUE(sim.waitForMessages(1));
  EXPECT_EQ(sim.messages()[0].header.msgId, 10u);
  // Connections are numbered from 1 and the cut-off client took the first number.
  EXPECT_EQ(sim.messages()[0].connection, 2u);
  sim.closeClient();
  EXPECT_TRUE(second.read(1).empty()) << "the client sees the close";
}

// Counts descriptors of the whole process through Linux's /proc. The iterator's own descriptor is
// included in each count, so it cancels out when two counts are compared.
size_t openDescriptors() {
  const std::filesystem::directory_iterator fds("/proc/self/fd");
  return size_t(std::distance(begin(fds), end(fds)));
}

// A client that logs in again and again (a reconnecting device) must not
// leave the simulator holding one descriptor per closed connection.
TEST_F(DeviceSimulatorTest, EndedConnectionsGiveBackTheirDescriptors) {
  constexpr uint64_t kRounds = 40;
  // Taken with the simulator already started, so what it opened at start is part of the baseline.
  const size_t before = openDescriptors();
  uint64_t accepted = 0;
  // One connection the simulator ends; the client sees it end.
  auto oneRound = [&] {
    RawClient client(sim.port());
    ASSERT_TRUE(client.ok());
    ++accepted;
    std::shared_ptr<qxsim::SimConnection> conn;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // waitForClient may still hand back an earlier connection, so the loop goes on until the id
    // matches the number of connections made.
    while (!(conn && conn->id() == accepted) && std::chrono::steady_clock::now() < deadline)
      conn = sim.waitForClient(std::chrono::milliseconds(100));
    ASSERT_TRUE(conn && conn->id() == accepted);
    conn->close();
    // Gives up the test's share, so that this pointer does not keep the ended connection alive.
    conn.reset();
    EXPECT_TRUE(client.read(1).empty()) << "the client sees the close";
  };
  for (uint64_t round = 1; round <= kRounds; ++round) oneRound();
  // A connection goes at the next accept once its reader has ended; under
  // load a few readers may still be ending, so a few more connections may
  // be needed, never one per connection made.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (openDescriptors() > before + 4 && std::chrono::steady_clock::now() < deadline) oneRound();
  // One descriptor kept per connection would put the count about 40 above the baseline; 4 leaves
  // room for readers still ending.
  EXPECT_LE(openDescriptors(), before + 4);
  EXPECT_LT(accepted, 2 * kRounds) << "the descriptors went only as fast as connections came";
  EXPECT_EQ(sim.stats().connections, accepted);
}

}  // namespace
