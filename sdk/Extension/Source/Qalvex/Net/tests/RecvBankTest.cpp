/*
 * Exercises the receive buffer without a socket: bytes are copied in by hand and whole messages
 * taken out, and the search for the next message start is checked on small arrays. Filling follows
 * a fixed order: prepareRoom, write at writePtr, then commit of the bytes written.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Net/NetMsgReader.h"
#include "simulator/DeviceSimulator.h"

namespace {

using qxsim::Bytes;

// Many messages through the bank in reads that straddle them, so that unread
// bytes are moved to the front again and again.
TEST(RecvBank, CompactionKeepsMessagesWhole) {
  qx::RecvBank bank;
  ASSERT_TRUE(bank.allocate());
  Bytes stream;
  std::vector<Bytes> sent;
  // Bodies grow from 2900 to 5083 bytes, so reads of at most 5003 bytes keep ending at different
  // places within a message.
  for (uint32_t i = 0; i < 60; ++i) {
    sent.push_back(qxsim::frameV10(i, i, 200, Bytes(2900 + i * 37, uint8_t(i))));
    stream.insert(stream.end(), sent.back().begin(), sent.back().end());
  }
  std::vector<Bytes> got;
  Bytes buf(40020);
  size_t pos = 0;
  bool compacted = false;
  while (got.size() < sent.size()) {
    uint32_t len = 0;
    const int r = bank.take(buf.data(), uint32_t(buf.size()), 20, &len);
    ASSERT_GE(r, 0);
    if (r == 1) {
      got.emplace_back(buf.begin(), buf.begin() + len);
      continue;
    }
    const uint32_t before = bank.writePos();
    const uint32_t room = bank.prepareRoom(20);
    // The write position can fall only when prepareRoom has moved the unread bytes to the front.
    compacted |= bank.writePos() < before;
    ASSERT_GE(room, 40020u);
    const size_t n = std::min<size_t>({room, 5003, stream.size() - pos});
    // Running out of stream while messages are still missing would otherwise loop for ever.
    ASSERT_GT(n, 0u);
    std::memcpy(bank.writePtr(), stream.data() + pos, n);
    bank.commit(uint32_t(n));
    pos += n;
  }
  EXPECT_TRUE(compacted);
  EXPECT_EQ(got, sent);
}

TEST(RecvBank, MagicFinderKeepsAPartialMagicAtTheEnd) {
  const uint8_t data[] = {0x00, 0xF0, 0xDE, 0xBC, 0x0A, 0x11, 0xF0, 0xDE};
  EXPECT_EQ(qx::findMagicCandidate(data, sizeof data), 1u);
  // This view begins with a full magic at offset 0, yet 5 is expected: the search starts after the
  // first byte, so a start already rejected is not found again.
  EXPECT_EQ(qx::findMagicCandidate(data + 1, sizeof data - 1), 5u) << "the tail F0 DE may begin a magic";
  const uint8_t none[] = {0xF0, 0x00, 0xDE, 0xBC, 0x0B};
  EXPECT_EQ(qx::findMagicCandidate(none, sizeof none), sizeof none);
}

}  // namespace
