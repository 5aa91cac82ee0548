/*
 * Exercises the stream, server and set wrappers against real kernel sockets on 127.0.0.1. The
 * fixture opens a listener for each test, and connectPair() then gives the two ends, client and
 * peer, so one thread can play both sides. Many checks are on time: a lower bound shows that a
 * call really waited, an upper bound that it ended for the expected reason and not by its
 * time-out.
 */
#include "oscl/Socket.h"
#include "oscl/SocketSet.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A loopback listener on a free port, with one accepted peer for the test to play.
class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Service "0" lets the kernel choose a free port, so test runs side by side do not collide.
    // The number is read back for the clients.
    ASSERT_EQ(server.listen("127.0.0.1", "0"), 0);
    port = std::to_string(server.localPort());
    ASSERT_NE(port, "0");
  }
  void connectPair() {
    // The connect can finish before accept is called, because the kernel completes the handshake
    // into the listen queue. No second thread is needed.
    ASSERT_EQ(client.connect("127.0.0.1", port.c_str(), 2), 0);
    peer = server.accept(2000);
    ASSERT_NE(peer, nullptr);
  }

  oscl::ServerStreamSocket server;
  std::string port;
  oscl::StreamSocket client;
  std::unique_ptr<oscl::StreamSocket> peer;
};

TEST_F(Loopback, RoundTripAndAcceptedPeerAddress) {
  connectPair();
  EXPECT_STREQ(client.host(), "127.0.0.1");
  EXPECT_STREQ(client.service(), port.c_str());
  EXPECT_STREQ(peer->host(), "127.0.0.1");
  const uint8_t msg[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  EXPECT_EQ(client.send(msg, sizeof msg), 20);
  uint8_t got[20] = {};
  EXPECT_EQ(peer->receive(got, sizeof got), 20);
  EXPECT_EQ(0, memcmp(msg, got, sizeof msg));
  EXPECT_EQ(client.send(msg, 0), 0);
  EXPECT_EQ(client.receive(got, 0), 0);
}

TEST_F(Loopback, ShortMessageThenSilenceReturnsCountAfterWait) {
  connectPair();
  const uint8_t part[12] = {};
  ASSERT_EQ(peer->send(part, sizeof part), 12);
  uint8_t buf[20];
  auto t0 = Clock::now();
  // Asks for 20 bytes when only 12 will come. The receive keeps waiting for the other 8 until the
  // silence wait runs out, then returns what it has; the 0.35 s bound proves that wait.
  EXPECT_EQ(client.receive(buf, sizeof buf), 12);
  double waited = secondsSince(t0);
  EXPECT_GE(waited, 0.35);
  EXPECT_LT(waited, 2.0);
}

TEST_F(Loopback, PeerCloseShowsAsShortCount) {
  connectPair();
  const uint8_t part[5] = {9, 9, 9, 9, 9};
  ASSERT_EQ(peer->send(part, sizeof part), 5);
  peer->close();
  uint8_t buf[20];
  auto t0 = Clock::now();
  EXPECT_EQ(client.receive(buf, sizeof buf), 5);
  EXPECT_LT(secondsSince(t0), 0.3);  // end of stream, not the silence wait
  EXPECT_EQ(client.receive(buf, sizeof buf), 0);
}

TEST_F(Loopback, SendToClosedPeerReturnsShortCountWithoutSignal) {
  connectPair();
  peer.reset();
  std::vector<uint8_t> big(4 << 20, 0x55);
  int32_t total = 0;
  // The first sends may still fit into kernel buffers before the closed end is noticed, so only
  // the total of the last of the four is checked.
  for (int i = 0; i < 4; ++i) total = client.send(big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_LT(total, static_cast<int32_t>(big.size()));  // the process is still alive to check
  struct sigaction now {};
  // With a null new action, sigaction only reads the current handling.
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

TEST_F(Loopback, CloseTwiceAndOperationsOnClosedSocket) {
  connectPair();
  client.close();
  client.close();
  EXPECT_EQ(client.descriptor(), -1);
  uint8_t buf[4] = {};
  EXPECT_EQ(client.receive(buf, sizeof buf), 0);
  EXPECT_EQ(client.send(buf, sizeof buf), 0);
  client.discardInput();
}

TEST_F(Loopback, CloseFromAnotherThreadEndsAWaitingReceive) {
  connectPair();
  // Longer than the 2 s limit checked below, so a pass means that the close ended the receive and
  // not its own wait.
  client.setReceiveWaitMs(5000);
  std::thread closer([this] {
    // Closed while the receive holds the descriptor.
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (client.callsInProgress() == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Makes sure the close meets a receive in progress and not one that has yet to begin.
    EXPECT_EQ(client.callsInProgress(), 1);
    client.close();
  });
  uint8_t buf[8];
  auto t0 = Clock::now();
  EXPECT_EQ(client.receive(buf, sizeof buf), 0);
  EXPECT_LT(secondsSince(t0), 2.0);
  closer.join();
}

// The readiness wait before a message: time-out, a wake, input (which a wake
// never hides), the peer's end, and a socket closed meanwhile.
TEST_F(Loopback, WaitReadableTellsInputWakeAndTimeOut) {
  connectPair();
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(wake, 0);
  const uint64_t one = 1;
  auto t0 = Clock::now();
  EXPECT_EQ(client.waitReadable(100, wake), 0);
  EXPECT_GE(secondsSince(t0), 0.09);
  ASSERT_EQ(::write(wake, &one, sizeof one), 8);
  // The eventfd stays readable until it is read. The wake is therefore still pending when the byte
  // arrives, and the next wait has both to report: input wins.
  EXPECT_EQ(client.waitReadable(5000, wake), oscl::StreamSocket::kWoken);
  const uint8_t byte = 7;
  ASSERT_EQ(peer->send(&byte, 1), 1);
  EXPECT_EQ(client.waitReadable(5000, wake), oscl::StreamSocket::kReadable);
  EXPECT_EQ(client.waitReadable(5000, -1), oscl::StreamSocket::kReadable);
  uint8_t got = 0;
  ASSERT_EQ(client.receive(&got, 1), 1);
  uint64_t drained = 0;
  // Reading resets the eventfd counter to zero, so with the byte also consumed the next wait finds
  // nothing and returns 0.
  ASSERT_EQ(::read(wake, &drained, sizeof drained), 8);
  EXPECT_EQ(client.waitReadable(0, wake), 0);
  peer->close();
  // The peer's end counts as readable, so that a following receive can find the end of the stream.
  EXPECT_EQ(client.waitReadable(5000, wake), oscl::StreamSocket::kReadable);
  client.close();
  EXPECT_EQ(client.waitReadable(5000, wake), -1);
  ::close(wake);
}

TEST_F(Loopback, DiscardInputDropsPendingBytesQuickly) {
  connectPair();
  std::vector<uint8_t> junk(100000, 0xEE);
  ASSERT_EQ(peer->send(junk.data(), static_cast<uint32_t>(junk.size())), 100000);
  // All of it waits at the client before the discard.
  auto arrived = [&] {
    // FIONREAD gives the number of bytes queued for reading. Waiting for all 100000 matters: bytes
    // arriving after the discard would be taken for the fresh message.
    int queued = 0;
    return ::ioctl(client.descriptor(), FIONREAD, &queued) == 0 && queued == 100000;
  };
  for (const auto end = Clock::now() + std::chrono::seconds(2); !arrived() && Clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(arrived());
  auto t0 = Clock::now();
  client.discardInput();
  EXPECT_LT(secondsSince(t0), 1.5);
  const uint8_t fresh[3] = {1, 2, 3};
  ASSERT_EQ(peer->send(fresh, 3), 3);
  uint8_t got[3] = {};
  EXPECT_EQ(client.receive(got, 3), 3);
  // A leftover junk byte would show here as 0xEE.
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[2], 3);
}

TEST(OsclConnect, RefusedPortFailsAtOnce) {
  std::string port;
  {
    oscl::ServerStreamSocket probe;
    ASSERT_EQ(probe.listen("127.0.0.1", "0"), 0);
    // The port was free a moment ago and its listener closes with this block, so a connect there
    // is refused by the kernel. The answer comes at once, far inside the 5 s allowed.
    port = std::to_string(probe.localPort());
  }  // closed: nothing listens there now
  oscl::StreamSocket s;
  auto t0 = Clock::now();
  EXPECT_EQ(s.connect("127.0.0.1", port.c_str(), 5), -1);
  EXPECT_LT(secondsSince(t0), 1.0);
  EXPECT_EQ(s.descriptor(), -1);
}

TEST(OsclConnect, UnresolvableHostFails) {
  oscl::StreamSocket s;
  // The .invalid top-level domain is reserved and never resolves. A null host must fail in the
  // same way.
  EXPECT_EQ(s.connect("no-such-host.invalid", "9000", 1), -1);
  EXPECT_EQ(s.connect(nullptr, "9000", 1), -1);
}

TEST(OsclConnect, FullAcceptBacklogTimesOut) {
  oscl::ServerStreamSocket server;
  // Asks for the smallest queue. How many connections still fit is up to the kernel, so the loop
  // tries up to 16 and stops at the first time-out.
  ASSERT_EQ(server.listen("127.0.0.1", "0", 0), 0);
  std::string port = std::to_string(server.localPort());
  std::vector<std::unique_ptr<oscl::StreamSocket>> clients;
  bool timedOut = false;
  // Nobody accepts: once the queue is full the kernel drops the handshake.
  for (int i = 0; i < 16 && !timedOut; ++i) {
    auto c = std::make_unique<oscl::StreamSocket>();
    auto t0 = Clock::now();
    if (c->connect("127.0.0.1", port.c_str(), 1) != 0) {
      double took = secondsSince(t0);
      // The time-out is 1 s; the margin below it allows for timer rounding, the one above for a
      // busy machine.
      EXPECT_GE(took, 0.9);
      EXPECT_LT(took, 3.0);
      timedOut = true;
    }
    // Keeps the earlier clients open while the queue fills.
    clients.push_back(std::move(c));
  }
  EXPECT_TRUE(timedOut);
}

TEST(OsclConnect, ClearedConnectingFlagRefusesConnect) {
  oscl::ServerStreamSocket server;
  ASSERT_EQ(server.listen("127.0.0.1", "0"), 0);
  oscl::StreamSocket s;
  // The other tests connect without touching this flag, so a new socket starts with it set. Once
  // cleared, connect fails even though a listener is there.
  s.setConnecting(false);
  EXPECT_EQ(s.connect("127.0.0.1", std::to_string(server.localPort()).c_str(), 1), -1);
}

TEST(OsclServer, AcceptTimesOutWithoutClient) {
  oscl::ServerStreamSocket server;
  ASSERT_EQ(server.listen("127.0.0.1", "0"), 0);
  EXPECT_EQ(server.accept(50), nullptr);
}

TEST(OsclSocketSet, ReportsOnlyReadyDescriptorsEvenAbove1023) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_max < 2048) GTEST_SKIP() << "descriptor limit too low";
  rlimit raised = lim;
  // dup2 refuses a target number at or above the soft limit, so the limit must be past 1500 first.
  raised.rlim_cur = 2048;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int high = dup2(fds[0], 1500);  // past what an fd_set can hold
  ASSERT_EQ(high, 1500);
  int quiet[2];
  ASSERT_EQ(pipe(quiet), 0);

  oscl::SocketSet read;
  read.add(high);
  read.add(quiet[0]);
  EXPECT_EQ(read.highest(), 1500);
  EXPECT_EQ(oscl::SocketSet::select(&read, nullptr, nullptr, 10), 0);

  // A select leaves only the ready descriptors in the set, as the checks after the next one show.
  // The set is therefore filled anew before each use.
  read.clear();
  read.add(high);
  read.add(quiet[0]);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_EQ(oscl::SocketSet::select(&read, nullptr, nullptr, 1000), 1);
  EXPECT_TRUE(read.test(high));
  EXPECT_FALSE(read.test(quiet[0]));

  oscl::SocketSet empty;
  // An empty set and a negative time-out are both refused with -1, unlike a time-out, which gives
  // 0.
  EXPECT_EQ(oscl::SocketSet::select(&empty, nullptr, nullptr, 10), -1);
  EXPECT_EQ(oscl::SocketSet::select(&read, nullptr, nullptr, -1), -1);

  // The duplicate at 1500 is a descriptor of its own and needs its own close. The old limit is put
  // back for the tests that follow.
  for (int fd : {fds[0], fds[1], high, quiet[0], quiet[1]}) close(fd);
  setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace
