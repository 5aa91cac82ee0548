/*
 * Pins down the wire format byte by byte and the checks made on incoming datagrams. A datagram is
 * 0xF1, a type, a big-endian payload length and the payload. The parsers are fed hand-built bytes,
 * while sending and receiving go through real loopback sockets with RawPeer at the other end. Byte
 * order isn't uniform: address records are little-endian, but DID serials, relay fields and index
 * lists are big-endian. In the framing checks -3 means a wrong magic, -4 a length that disagrees
 * with the datagram, and -5 a payload larger than the buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PPLA_Log.h"
#include "PPLA_Wire.h"
#include "TestSupport.h"

using namespace ppla;
using ppla_test::RawPeer;

TEST(PplaWire, AddressRecordIsLittleEndianWithTheFirstOctetHighest) {
  uint8_t out[16];
  packAddr(out, makeAddr((192u << 24) | (168u << 16) | (1u << 8) | 20u, 32100));
  const uint8_t want[16] = {0x00, 0x00, 0x64, 0x7D, 0x14, 0x01, 0xA8, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(out, want, 16));
  const sockaddr_in back = unpackAddr(out);
  EXPECT_EQ(addrText(back), "192.168.1.20");
  EXPECT_EQ(ntohs(back.sin_port), 32100);
}

TEST(PplaWire, DidRecordHasABigEndianSerialAndCutsTextsToSeven) {
  DidParts d{};
  strcpy(d.prefix, "ABCDEFG");
  d.serial = 4217;
  strcpy(d.check, "WXYZ");
  uint8_t out[20];
  packDid(out, d);
  EXPECT_EQ(0, memcmp(out, "ABCDEFG\0", 8));
  EXPECT_EQ(out[8], 0);
  // 4217 is 0x1079, so the serial in bytes 8 to 11 reads 00 00 10 79.
  EXPECT_EQ(out[10], 0x10);
  EXPECT_EQ(out[11], 0x79);
  // A peer's 8-character field without a NUL is read as 7 characters.
  uint8_t in[20];
  // The record holds no NUL at all, so the terminators have to come from unpackDid.
  memset(in, 'Q', sizeof in);
  const DidParts r = unpackDid(in);
  EXPECT_STREQ(r.prefix, "QQQQQQQ");
  EXPECT_STREQ(r.check, "QQQQQQQ");
}

TEST(PplaWire, RelayFieldsAreBigEndian) {
  const uint8_t portAck[8] = {0x12, 0x34, 0x56, 0x78, 0x7D, 0x64, 0, 0};
  // The port bytes 7D 64 give 32100 with the high byte first, the reverse of an address record.
  const RlyPortAck a = unpackRlyPortAck(portAck);
  EXPECT_EQ(a.magic, 0x12345678u);
  EXPECT_EQ(a.port, 32100);
}

TEST(PplaWire, FramingChecksGiveTheirResults) {
  struct Case {
    std::vector<uint8_t> datagram;
    size_t bufSize;
    int result;
  } cases[] = {
      {{0xF1, 0xE0, 0x00, 0x00}, 16, 0},
      {{0xF1, 0xD0, 0x00, 0x05, 1, 2, 3, 4}, 16, -4},        // one more than received
      {{0xF1, 0xD0, 0x00, 0x03, 1, 2, 3, 4}, 16, -4},        // one less
      {{0xF1, 0xD0, 0x00}, 16, -4},                          // no whole header
      {{0xF2, 0xE0, 0x00, 0x00}, 16, -3},                    // magic
      {{0xF1, 0xD0, 0x00, 0x04, 1, 2, 3, 4}, 3, -5},         // payload larger than the buffer
  };
  for (const Case& c : cases) {
    uint8_t type = 0;
    uint16_t len = 0;
    uint8_t payload[16] = {};
    EXPECT_EQ(PPLA_Proto_Parse(c.datagram.data(), c.datagram.size(), &type, &len, payload, c.bufSize), c.result);
    // A result of -5 still fills the buffer: the first 3 of the 4 payload bytes are copied, so
    // this failure doesn't leave the output untouched.
    if (c.result == -5) {
      EXPECT_EQ(0, memcmp(payload, "\1\2\3", 3));
    }
  }
}

TEST(PplaWire, ReceiveOverLoopbackChecksEachDatagram) {
  RawPeer a, b;
  // Port 0 lets the system pick a free port, which getsockname then reports.
  const int skt = setupListenPort(0);
  ASSERT_GE(skt, 0);
  sockaddr_in me{};
  socklen_t len = sizeof me;
  getsockname(skt, reinterpret_cast<sockaddr*>(&me), &len);
  const uint16_t port = ntohs(me.sin_port);
  uint8_t type = 0, payload[8];
  uint16_t plen = 0;
  sockaddr_in from{};
  // Nothing has been sent yet, so a wait of 0 ends with -1.
  EXPECT_EQ(PPLA_Proto_Recv_ALL(skt, &from, 0, &type, &plen, payload, sizeof payload), -1);
  a.sendTo(port, {0xF1, 0xE1, 0x00, 0x00});
  EXPECT_EQ(PPLA_Proto_Recv_ALL(skt, &from, 2000, &type, &plen, payload, sizeof payload), 0);
  EXPECT_EQ(type, 0xE1);
  EXPECT_EQ(ntohs(from.sin_port), ntohs(a.addr().sin_port));
  b.sendTo(port, {0xF1, 0xD0, 0x00, 0x02, 9});
  EXPECT_EQ(PPLA_Proto_Recv_ALL(skt, &from, 2000, &type, &plen, payload, sizeof payload), -4);
  // The first byte is a valid magic, but the length field reads 0xF1F1, or 61937, against 16 bytes
  // of payload.
  b.sendTo(port, std::vector<uint8_t>(20, 0xF1));
  EXPECT_EQ(PPLA_Proto_Recv_ALL(skt, &from, 2000, &type, &plen, payload, sizeof payload), -4);
  // Well formed, but 9 bytes don't fit the 8-byte payload buffer.
  b.sendTo(port, ppla_test::datagram(0xD0, std::vector<uint8_t>(9, 7)));
  EXPECT_EQ(PPLA_Proto_Recv_ALL(skt, &from, 2000, &type, &plen, payload, sizeof payload), -5);
  close(skt);
}

TEST(PplaWire, RelayListCountIsCheckedAgainstThePayload) {
  // Four leading bytes and two 16-byte address records make 36; a count of 3 would need 52.
  std::vector<uint8_t> p(4 + 32, 0);
  sockaddr_in out[4];
  p[0] = 2;
  EXPECT_EQ(parseListReqAck(p.data(), p.size(), out, 4), 2);
  p[0] = 3;  // one more than the bytes hold
  EXPECT_EQ(parseListReqAck(p.data(), p.size(), out, 4), -1);
  // Read as a signed byte, 0x80 is -128.
  p[0] = 0x80;  // negative
  EXPECT_EQ(parseListReqAck(p.data(), p.size(), out, 4), -1);
  EXPECT_EQ(parseListReqAck(p.data(), 3, out, 4), -1);
}

TEST(PplaWire, AckIndexCountMustMatchTheLength) {
  uint16_t idx[81];
  // The count sits in bytes 2 and 3 and each index takes two bytes, so 8 = 4 + 2 * 2. Counts of 3
  // and 1 would need 10 and 6 bytes; both are refused, so spare bytes are an error as well as
  // missing ones.
  std::vector<uint8_t> p = {0xD1, 0, 0, 2, 0, 5, 0, 6};
  EXPECT_EQ(parseDrwAckIndexes(p.data(), p.size(), idx, 81), 2);
  EXPECT_EQ(idx[1], 6);
  p[3] = 3;
  EXPECT_EQ(parseDrwAckIndexes(p.data(), p.size(), idx, 81), -1);
  p[3] = 1;
  EXPECT_EQ(parseDrwAckIndexes(p.data(), p.size(), idx, 81), -1);
}

TEST(PplaWire, SendLinesAtLevelFour) {
  RawPeer peer;
  const int skt = setupListenPort(0);
  ASSERT_GE(skt, 0);
  DidParts d{};
  strcpy(d.prefix, "ABC");
  PPLA_Log_SetPath("");
  PPLA_Log_SetMask(PPLA_LOG_SEND);
  testing::internal::CaptureStdout();
  sendP2PReq(skt, peer.addr(), d, peer.addr());
  sendRlyRdy(skt, peer.addr(), d);
  sendDrw(skt, peer.addr(), 0, 1, reinterpret_cast<const uint8_t*>("x"), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  PPLA_Log_SetMask(0);
  const std::string port = std::to_string(ntohs(peer.addr().sin_port));
  EXPECT_NE(out.find("Send MSG_P2P_REQ to 127.0.0.1:" + port), std::string::npos) << out;
  EXPECT_NE(out.find("Send MSG_RLY_RDYto 127.0.0.1:" + port), std::string::npos) << out;
  EXPECT_NE(out.find("Send MSG_DRW 127.0.0.1:" + port), std::string::npos) << out;
  std::vector<uint8_t> got;
  ASSERT_TRUE(peer.recv(&got));
  // The request was sent first, so it is read first: a 4-byte header, a 20-byte DID and a 16-byte
  // address make 40.
  EXPECT_EQ(got.size(), 40u);
  EXPECT_EQ(got[1], MSG_P2P_REQ);
  close(skt);
}

TEST(PplaWire, RelayListBuilderRefusesOversizedLists) {
  RawPeer peer;
  const int skt = setupListenPort(0);
  std::vector<sockaddr_in> relays(80, peer.addr());
  EXPECT_EQ(sendListReqAck(skt, peer.addr(), relays.data(), 80), -2);  // 16 n = 1280
  // The largest list accepted: 79 records take 1264 bytes, and the header and count field bring
  // the datagram to 1272.
  EXPECT_EQ(sendListReqAck(skt, peer.addr(), relays.data(), 79), 4 + 4 + 16 * 79);
  close(skt);
}

TEST(PplaWire, BroadcastAddressFollowsTheNetmask) {
  const auto ip = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return htonl((a << 24) | (b << 16) | (c << 8) | d); };
  EXPECT_EQ(broadcastAddress(ip(192, 168, 1, 20), ip(255, 255, 255, 0)), ip(192, 168, 1, 255));
  EXPECT_EQ(broadcastAddress(ip(172, 16, 5, 9), ip(255, 255, 0, 0)), ip(172, 16, 255, 255));
  // This mask leaves the lowest bit of the third octet to the host part, so 2 becomes 3. Merely
  // setting the last octet to 255 would fail here.
  EXPECT_EQ(broadcastAddress(ip(10, 0, 2, 7), ip(255, 255, 254, 0)), ip(10, 0, 3, 255));
}

TEST(PplaWire, InterfaceListHoldsOnlyUpIPv4Interfaces) {
  const auto list = listInterfaces();
  EXPECT_LE(list.size(), 16u);
  bool loopback = false;
  // Addresses are kept in network order, so ntohl has to come before the shift that isolates the
  // first octet. The test needs a host whose loopback interface is up.
  for (const auto& e : list) loopback = loopback || (ntohl(e.addr) >> 24) == 127;
  EXPECT_TRUE(loopback);
}
