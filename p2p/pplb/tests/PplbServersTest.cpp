// The loopback server stand-in itself: both group answer forms carry a
// connect, and with UDP ignored it still answers over TCP.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "ServerStandIn.h"
#include "TcpFramer.h"

using namespace pplb;
using namespace pplb::testing;
using pplbservers::PplbServers;

TEST(PplbServers, BothGroupAnswerFormsCarryAPunchedConnectToALoggedInDevice) {
  // Each form gets its own servers, device and client, so nothing learnt from one answer form can
  // help the other.
  for (auto form : {PplbServers::GroupForm::Plain, PplbServers::GroupForm::Extended}) {
    SCOPED_TRACE(form == PplbServers::GroupForm::Plain ? "plain" : "extended");
    PplbServers::Options o;
    o.groupForm = form;
    PplbServers servers(o);
    ASSERT_TRUE(servers.ok());
    auto device = loggedInDevice(servers);
    ASSERT_TRUE(device);

    auto client = clientOf(servers);
    ASSERT_TRUE(client);
    int sid = client->connectByUid(kUid);
    ASSERT_GE(sid, 0);
    // Mode 0 is what a punched session reports; the relayed sessions in RelayTest report 1.
    EXPECT_EQ(client->view(sid)->mode, 0);
    st_PPLB_SessionInfo info;
    ASSERT_EQ(client->check(sid, &info), 0);
    EXPECT_EQ(info.groupKey[2], 3);
    EXPECT_EQ(servers.messages(kDeviceLogin).front().payload.size(), 44u);
  }
}

TEST(PplbServers, IgnoringUdpRecordsTheQueryAndAnswersOverTcp) {
  PplbServers::Options o;
  o.tcp = true;
  o.ignoreUdp = true;
  PplbServers servers(o);
  ASSERT_TRUE(servers.ok());
  ASSERT_NE(servers.tcpPort(), 0);

  // Scrambles into a second buffer of the same size; the same query is built once for UDP and once
  // for TCP.
  auto groupQuery = [] {
    auto q = buildMessage(kGroupQuery, 0x18, std::vector<uint8_t>(kUid, kUid + kUidLength));
    std::vector<uint8_t> out(q.size());
    scrambleForSend(q.data(), q.size(), out.data());
    return out;
  };
  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = toSockaddr(servers.address());
  auto q = groupQuery();
  sendto(udp, q.data(), q.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // Waiting until the query is on record makes the silence checked next meaningful: the server has
  // the datagram and did not merely lack time to receive it.
  EXPECT_TRUE(waitFor([&] { return servers.received(kGroupQuery) == 1; }));
  pollfd pu{udp, POLLIN, 0};
  // A result of 0 means that 100 ms passed with nothing to read.
  EXPECT_EQ(poll(&pu, 1, 100), 0) << "no answer over UDP";
  close(udp);

  int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in t = toSockaddr(makeAddr("127.0.0.1", servers.tcpPort()));
  ASSERT_EQ(connect(tcp, reinterpret_cast<sockaddr*>(&t), sizeof t), 0);
  auto hello = buildMessage(kTcpHello, 0x3F, {});
  std::vector<uint8_t> out(hello.size());
  scrambleForSend(hello.data(), hello.size(), out.data());
  // Hello and query leave in one send, so the server may find both messages in a single read and
  // has to split them itself.
  std::vector<uint8_t> both(out);
  q = groupQuery();
  both.insert(both.end(), q.begin(), q.end());
  ASSERT_EQ(send(tcp, both.data(), both.size(), MSG_NOSIGNAL), ssize_t(both.size()));
  TcpFramer framer;
  std::vector<uint16_t> commands;
  std::vector<uint8_t> m;
  uint8_t buf[2048];
  // TCP keeps no message borders: one recv may bring both answers or only part of one. The framer
  // keeps the remainder between rounds, and the loop ends once two commands are decoded.
  while (commands.size() < 2) {
    pollfd p{tcp, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 5000), 0);
    ssize_t n = recv(tcp, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    framer.feed(buf, size_t(n));
    while (framer.next(m) == TcpFramer::Result::kMessage) commands.push_back(readHeader(m.data()).command);
  }
  EXPECT_EQ(commands, (std::vector<uint16_t>{kTcpHello, kGroupAnswer}));
  close(tcp);
  auto got = servers.messages(kGroupQuery);
  // Two queries in order of arrival: the UDP one that got no answer, then the TCP one.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].overTcp);
  EXPECT_TRUE(got[1].overTcp);
}
