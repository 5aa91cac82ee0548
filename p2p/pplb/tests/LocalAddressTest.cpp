// The own address that punch requests and device logins carry: the address
// this host really sends from toward the answering server, learnt once, with
// the P2P socket's port. Shown with servers on another address of this
// machine and with an injected look-up standing for a LAN.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "EngineTestSupport.h"
#include "NetHelpers.h"
#include "ServerStandIn.h"

using namespace pplb;
using namespace pplb::testing;

namespace {

// The address the kernel picks for a UDP socket connected toward `to`,
// asked here without the library's helper.
uint32_t routedSource(const PeerAddr& to) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(to.port);
  dst.sin_addr.s_addr = htonl(to.ip);
  sockaddr_in self{};
  socklen_t len = sizeof self;
  uint32_t ip = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) == 0)
    ip = ntohl(self.sin_addr.s_addr);
  ::close(fd);
  return ip;
}

// Servers on `bindIp`, a device logged in to them and a client that punches
// through them to it.
struct PunchRig {
  PunchRig(uint32_t bindIp, LocalAddressLookup deviceLookup, LocalAddressLookup clientLookup) {
    ServerStandIn::Options o;
    o.bindIp = bindIp;
    servers = std::make_unique<ServerStandIn>(o);
    EXPECT_TRUE(servers->ok());
    EngineConfig dc, cc;
    dc.localAddress = std::move(deviceLookup);
    cc.localAddress = std::move(clientLookup);
    device = loggedInDevice(*servers, std::move(dc));
    client = clientOf(*servers, std::move(cc));
    EXPECT_TRUE(device && client);
  }
  ~PunchRig() {
    if (client) client->stop();
    if (device) device->stop();
  }
  PeerAddr addressIn(uint16_t command) {
    auto got = servers->messages(command);
    if (got.empty() || got.front().payload.size() < 36) return PeerAddr{};
    return readAddress(got.front().payload.data() + 20);
  }
  std::unique_ptr<ServerStandIn> servers;
  std::unique_ptr<Engine> device, client;
};

// The first address of this machine that is not loopback, 0 without one.
uint32_t otherOwnAddress() {
  InterfaceList list;
  if (listInterfaces(list) <= 0) return 0;
  for (uint32_t a : list.address)
    if ((a >> 24) != 127) return a;
  return 0;
}

}  // namespace

TEST(LocalAddress, PunchRequestAndDeviceLoginCarryTheAddressUsedTowardTheServer) {
  const uint32_t own = otherOwnAddress();
  if (own == 0) GTEST_SKIP() << "this machine has no address besides loopback";
  PunchRig rig(own, nullptr, nullptr);
  ASSERT_TRUE(rig.device && rig.client);
  const uint32_t expected = routedSource(rig.servers->address());
  ASSERT_NE(expected, 0u);
  ASSERT_NE(expected >> 24, 127u) << "the servers are not reached over loopback";
  EXPECT_EQ(rig.addressIn(kDeviceLogin), (PeerAddr{expected, rig.device->localPort()}));
  const int sid = rig.client->connectByUid(kUid);
  EXPECT_GE(sid, 0);
  EXPECT_EQ(rig.addressIn(kPunchRequest), (PeerAddr{expected, rig.client->localPort()}));
  EXPECT_EQ(rig.client->localAddress(), (PeerAddr{expected, rig.client->localPort()}));
}

// On a LAN the look-up names the LAN address; it is asked once, toward the
// server that answered the first NAT probe, and later connects keep it.
TEST(LocalAddress, TheLookUpIsAskedOnceTowardTheAnsweringServer) {
  std::mutex m;
  std::vector<PeerAddr> asked;
  auto lookup = [&](uint32_t answer) {
    return [&, answer](const PeerAddr& toward) {
      std::lock_guard lock(m);
      asked.push_back(toward);
      return answer;
    };
  };
  const uint32_t deviceLan = ntohl(inet_addr("192.168.7.21")), clientLan = ntohl(inet_addr("192.168.7.20"));
  {
    PunchRig rig(INADDR_LOOPBACK, lookup(deviceLan), lookup(clientLan));
    ASSERT_TRUE(rig.device && rig.client);
    EXPECT_EQ(rig.addressIn(kDeviceLogin), (PeerAddr{deviceLan, rig.device->localPort()}));
    for (int round = 0; round < 2; ++round) {
      const int sid = rig.client->connectByUid(kUid);
      ASSERT_GE(sid, 0) << "round " << round;
      rig.client->close(sid);
    }
    auto punches = rig.servers->messages(kPunchRequest);
    ASSERT_FALSE(punches.empty());
    for (auto& p : punches)
      EXPECT_EQ(readAddress(p.payload.data() + 20), (PeerAddr{clientLan, rig.client->localPort()}));
    EXPECT_GE(rig.servers->received(kNatProbe), 2) << "each connect probed";
    std::lock_guard lock(m);
    ASSERT_EQ(asked.size(), 2u) << "once for the device, once for the client";
    for (auto& a : asked) EXPECT_EQ(a, rig.servers->address());
  }
}
