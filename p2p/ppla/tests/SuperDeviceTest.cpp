/*
 * Runs a super device's relay over real loopback sockets, from start to shutdown. A client says
 * hello, asks for a port and is given a magic; device and client then each send a relay packet
 * with that magic, which pairs them, and from there datagrams pass between those two. An intruder
 * socket sends something before and after the pairing to show that it is kept out. Each stage
 * builds on the one before, so the order matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "PPLA.h"
#include "PPLA_SuperDevice.h"
#include "TestSupport.h"

using namespace ppla;
using ppla_test::datagram;
using ppla_test::RawPeer;

namespace {

// Builds a 28-byte payload: big-endian magic at 0, the 20-byte DID at 4 with the low byte of its
// serial at 15, and the role at 24.
std::vector<uint8_t> rlyPkt(uint32_t magic, uint8_t role) {
  std::vector<uint8_t> p(28, 0);
  p[0] = uint8_t(magic >> 24);
  p[1] = uint8_t(magic >> 16);
  p[2] = uint8_t(magic >> 8);
  p[3] = uint8_t(magic);
  memcpy(p.data() + 4, "ABCD", 4);
  p[15] = 42;
  memcpy(p.data() + 16, "WXYZ", 4);
  p[24] = role;
  return datagram(MSG_RLY_PKT, p);
}

}  // namespace

TEST(PplaSuperDevice, PairsByMagicAndForwardsOnlyBetweenThePair) {
  ppla_test::initLibrary();
  const int threadsBefore = ppla_test::threadCount();
  ASSERT_EQ(PPLA_SuperDevice_Enable(1), 0);
  DidParts did{};
  strcpy(did.prefix, "ABCD");
  did.serial = 42;
  strcpy(did.check, "WXYZ");
  ASSERT_TRUE(superDeviceStart(did));
  EXPECT_FALSE(superDeviceStart(did));  // one at a time
  // The port reads 0 until the relay has one; the wait gives up after 200 rounds of 5 ms, about
  // one second.
  for (int i = 0; i < 200 && superDevicePort() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const uint16_t port = superDevicePort();
  ASSERT_GE(port, 2000);
  ASSERT_LE(port, 8999);
  RawPeer client, device, intruder;
  std::vector<uint8_t> d;
  client.sendTo(port, {0xF1, MSG_RLY_HELLO, 0, 0});
  ASSERT_TRUE(client.recvType(MSG_RLY_HELLO_ACK, &d));
  client.sendTo(port, {0xF1, MSG_RLY_PORT, 0, 0});
  ASSERT_TRUE(client.recvType(MSG_RLY_PORT_ACK, &d));
  ASSERT_EQ(d.size(), 12u);
  // The 12 bytes are a 4-byte header and 8 of payload, which begins with the magic.
  const uint32_t magic = getBE32(d.data() + 4);
  // It answers four times, then pairs.
  for (int i = 1; i < 4; ++i) ASSERT_TRUE(client.recvType(MSG_RLY_PORT_ACK, &d)) << i;
  for (int i = 0; i < 200 && superDeviceState() != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(superDeviceState(), 2);
  intruder.sendTo(port, rlyPkt(magic ^ 1, 1));  // a wrong magic pairs nothing
  device.sendTo(port, rlyPkt(magic, 1));
  client.drain();
  client.sendTo(port, rlyPkt(magic, 0));
  ASSERT_TRUE(client.recvType(MSG_RLY_RDY, &d));
  ASSERT_TRUE(device.recvType(MSG_RLY_RDY, &d));
  device.drain();
  client.sendTo(port, {0xF1, MSG_ALIVE, 0, 0});
  ASSERT_TRUE(device.recvType(MSG_ALIVE, &d));
  intruder.sendTo(port, {0xF1, MSG_CLOSE, 0, 0});
  device.sendTo(port, {0xF1, MSG_ALIVE_ACK, 0, 0});
  // The client gets the device's answer and nothing of the intruder's.
  ASSERT_TRUE(client.recv(&d));
  while (d.size() == 24 && d[1] == MSG_RLY_RDY) ASSERT_TRUE(client.recv(&d));
  EXPECT_EQ(d[1], MSG_ALIVE_ACK);
  EXPECT_FALSE(client.recv(&d, 50) && d[1] == MSG_CLOSE);
  EXPECT_EQ(PPLA_SuperDevice_Enable(0), 0);
  EXPECT_EQ(superDeviceState(), 0);
  ASSERT_TRUE(client.recvType(MSG_CLOSE, &d));
  // threadsBefore was counted after initLibrary, so a match means that the relay's own threads
  // have ended.
  EXPECT_EQ(ppla_test::settledThreadCount(threadsBefore), threadsBefore);
}
