// The library A device bridge: each session reaches a TCP device on
// loopback, and the bridge listens again after a session ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "P2PDeviceBridge.h"
#include "PPLA.h"
#include "PPLA_Connect.h"
#include "PPLA_Did.h"
#include "PPLA_Listen.h"
#include "RendezvousSim.h"
#include "TestSupport.h"

using namespace ppla;
using ppla_test::RawPeer;

namespace {

// A TCP device that answers every byte with the same byte, one client at a time.
class EchoDevice {
 public:
  EchoDevice() {
    ls_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = makeAddr(INADDR_LOOPBACK, 0);
    socklen_t len = sizeof a;
    bind(ls_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(ls_, 4);
    getsockname(ls_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = accept(ls_, nullptr, nullptr);
        if (c < 0) return;
        ++clients_;
        char buf[4096];
        for (;;) {
          const ssize_t n = recv(c, buf, sizeof buf, 0);
          if (n <= 0 || send(c, buf, size_t(n), MSG_NOSIGNAL) != n) break;
        }
        close(c);
      }
    });
  }
  ~EchoDevice() {
    shutdown(ls_, SHUT_RDWR);
    close(ls_);
    thread_.join();
  }
  uint16_t port() const { return port_; }
  int clients() const { return clients_; }

 private:
  int ls_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> clients_{0};
  std::thread thread_;
};

bool echoOnce(int32_t h, const std::vector<uint8_t>& msg) {
  if (PPLA_Write(h, 0, msg.data(), int32_t(msg.size())) != int32_t(msg.size())) return false;
  std::vector<uint8_t> got(msg.size());
  int32_t n = int32_t(got.size());
  return PPLA_Read(h, 0, got.data(), &n, 5000) == 0 && got == msg;
}

}  // namespace

TEST(PplaBridge, EachSessionReachesTheTcpDeviceAndTheBridgeListensAgain) {
  PPLA_DeInitialize();
  RawPeer lan;
  setLanSearchPort(ntohs(lan.addr().sin_port));
  setLanSearchTargets({lan.addr()});
  rendezvous::RendezvousSim sim;
  ASSERT_TRUE(sim.start(3));
  char enc[200];
  ASSERT_TRUE(encodeServerString(sim.serverList().c_str(), enc, sizeof enc));
  ASSERT_EQ(PPLA_Initialize(enc), 0);
  const int threadsBefore = ppla_test::threadCount();
  {
    EchoDevice device;
    p2pdevice::P2PDeviceBridge bridge;
    ASSERT_TRUE(bridge.start("ABCD-000060-WXYZ", device.port(), 1));
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(sim.waitForDevice("ABCD-000060-WXYZ", std::chrono::seconds(5)));  // the bridge's login on its way
      const int32_t h = PPLA_ConnectByServer("ABCD-000060-WXYZ", 0, 0, enc);
      ASSERT_GE(h, 0) << round;
      EXPECT_TRUE(echoOnce(h, std::vector<uint8_t>(3000, uint8_t(round + 1))));
      EXPECT_EQ(PPLA_Close(h), 0);
      EXPECT_TRUE(bridge.waitForSessionsServed(round + 1, std::chrono::seconds(5)));  // the bridge sees the close
      EXPECT_EQ(bridge.sessionsServed(), round + 1);
    }
    bridge.stop();
    EXPECT_EQ(device.clients(), 2);
  }
  EXPECT_EQ(PPLA_DeInitialize(), 0);
  EXPECT_EQ(ppla_test::settledThreadCount(threadsBefore), threadsBefore);
}

// The relay is paired with one session at a time; a later session's sides
// must still get their answers from it once the first is over.
TEST(PplaBridge, RelayServesOneSessionAfterAnother) {
  PPLA_DeInitialize();
  RawPeer lan;
  setLanSearchPort(ntohs(lan.addr().sin_port));
  setLanSearchTargets({lan.addr()});
  rendezvous::RendezvousSim sim;
  ASSERT_TRUE(sim.start(3));
  rendezvous::Options o;
  o.punch = false;
  sim.setOptions(o);
  char enc[200];
  ASSERT_TRUE(encodeServerString(sim.serverList().c_str(), enc, sizeof enc));
  ASSERT_EQ(PPLA_Initialize(enc), 0);
  {
    EchoDevice device;
    p2pdevice::P2PDeviceBridge bridge;
    ASSERT_TRUE(bridge.start("ABCD-000062-WXYZ", device.port(), 1));
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(sim.waitForDevice("ABCD-000062-WXYZ", std::chrono::seconds(5)));  // the bridge's login on its way
      const int32_t h = PPLA_ConnectByServer("ABCD-000062-WXYZ", 0, 0, enc);
      ASSERT_GE(h, 0) << round;
      EXPECT_TRUE(echoOnce(h, std::vector<uint8_t>(3000, uint8_t(round + 1))));
      EXPECT_EQ(PPLA_Close(h), 0);
      EXPECT_TRUE(bridge.waitForSessionsServed(round + 1, std::chrono::seconds(5)));  // the bridge sees the close
      EXPECT_EQ(bridge.sessionsServed(), round + 1);
    }
    bridge.stop();
  }
  EXPECT_GT(sim.relayed(), 0);
  EXPECT_EQ(PPLA_DeInitialize(), 0);
}
