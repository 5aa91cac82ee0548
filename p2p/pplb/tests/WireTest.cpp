// Scrambler, header and address layout, pre-dispatch checks, TCP framing,
// AES-256 and the arithmetic helpers of library B.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Aes256.h"
#include "NetHelpers.h"
#include "Platform.h"
#include "Scrambler.h"
#include "ScramblerKey.h"
#include "TcpFramer.h"
#include "Wire.h"

using namespace pplb;

namespace {

// The same seed gives the same bytes on every platform, since the standard fixes the output of
// mt19937, so a failing length or split can be run again exactly.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Returns the message unscrambled, header first. The wire flags are replaced between makeHeader
// and writeHeader, because after writeHeader a change to h would no longer reach the bytes. The
// length field is 16 bits wide, so a payload must stay below 65536 bytes.
std::vector<uint8_t> message(uint16_t command, uint16_t route, std::vector<uint8_t> payload, uint8_t wire = 2) {
  std::vector<uint8_t> m(kHeaderSize + payload.size());
  PplbHeader h = makeHeader(command, route, uint16_t(payload.size()));
  h.wireFlags = wire;
  writeHeader(m.data(), h);
  std::copy(payload.begin(), payload.end(), m.begin() + kHeaderSize);
  return m;
}

}  // namespace

TEST(Scrambler, RoundTripsEveryLengthUpTo300WholeAndPartial) {
  for (size_t n = 0; n <= 300; ++n) {
    auto in = randomBytes(n, uint32_t(n));
    // The fixed limit of 64 exceeds the buffer for every n below 64, so both directions must stop
    // at the shorter of length and limit.
    for (size_t limit : {n, size_t(64)}) {
      std::vector<uint8_t> s(n), d(n);
      scramble(in.data(), s.data(), n, limit);
      descramble(s.data(), d.data(), n, limit);
      ASSERT_EQ(d, in) << "length " << n << " limit " << limit;
      // An empty buffer equals its scrambled form, so the comparison cannot start at length 0.
      if (n >= 16) {
        EXPECT_NE(s, in) << n;
      }
    }
  }
}

TEST(Scrambler, ShortTailIsOnlyXoredAndTailsOf8ArePermuted) {
  auto in = randomBytes(24, 7);
  std::vector<uint8_t> ten(in.begin(), in.begin() + 10), out(10);
  scramble(ten.data(), out.data(), 10, 10);
  for (size_t j = 0; j < 10; ++j) EXPECT_EQ(out[j], uint8_t(ten[j] ^ kScramblerKey[j])) << j;

  std::vector<uint8_t> full(24);
  scramble(in.data(), full.data(), 24, 24);
  std::vector<uint8_t> block(16);
  scramble(in.data(), block.data(), 16, 16);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), full.begin())) << "one whole block first";
  // The last 8 bytes start again at key index 0, and each byte takes the key byte of the place it
  // came from: where kPerm8[k] is 3, out[16 + k] is in[19] ^ key[3].
  for (size_t k = 0; k < 8; ++k)
    EXPECT_EQ(full[16 + k], uint8_t(in[16 + kPerm8[k]] ^ kScramblerKey[kPerm8[k]])) << k;
}

TEST(Scrambler, PartialDatagramChangesOnlyItsFirst64Bytes) {
  // With the 16-byte header this makes 200 bytes: the scrambled 64 cover the header and 48 payload
  // bytes, and 136 travel as they are.
  auto payload = randomBytes(184, 3);
  auto m = message(kDataClient, 0x21, payload, kWirePartial);
  std::vector<uint8_t> out(m.size());
  scrambleForSend(m.data(), m.size(), out.data());
  EXPECT_TRUE(std::equal(out.begin() + 64, out.end(), m.begin() + 64));
  EXPECT_FALSE(std::equal(out.begin(), out.begin() + 64, m.begin()));
  // No limit is passed here, so the receiver has to learn from the datagram itself that only its
  // start was scrambled.
  descrambleDatagram(out.data(), out.size());
  EXPECT_EQ(out, m);
}

TEST(Wire, HeaderAndAddressLayout) {
  // The bytes are compared with literals rather than read back through readHeader, so that
  // matching errors in writer and reader cannot cancel out.
  auto m = message(kKnock, 0x33, std::vector<uint8_t>(24));
  EXPECT_EQ(m[0], 0x04);
  EXPECT_EQ(m[1], 0x02);
  EXPECT_EQ(m[2], 9);
  EXPECT_EQ(m[8], 0x01);
  EXPECT_EQ(m[9], 0x04);
  uint8_t a[16];
  writeAddress(a, makeAddr("192.168.1.20", 32100));
  // The port is in network order: 32100 is 0x7D64. The buffer starts uninitialised, so
  // writeAddress must write the eight trailing zeros too.
  const uint8_t want[16] = {0, 2, 0x7D, 0x64, 192, 168, 1, 20, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(a, want, 16));
  EXPECT_EQ(readAddress(a), makeAddr("192.168.1.20", 32100));
  EXPECT_TRUE(isPrivateAddress(makeAddr("172.20.0.1", 1)));
  EXPECT_FALSE(isPrivateAddress(makeAddr("172.32.0.1", 1)));
  EXPECT_FALSE(isPrivateAddress(makeAddr("127.0.0.1", 1)));
}

TEST(Wire, MalformedMessagesAreDroppedWithTheirLogLine) {
  struct Case {
    std::vector<uint8_t> msg;
    size_t received;
    const char* line;
  };
  auto good = message(kKeepAliveClient, 0x21, {});
  auto badMagic = good;
  badMagic[0] = 0x05;
  auto badFlags = message(kKeepAliveClient, 0x0040, {});
  // Each bad case has a single fault, so the order of the checks is not pinned. Magic and flag are
  // logged in hex, lengths in decimal: bytes 05 02 read little-endian as 205, while 16 received
  // bytes print as 16.
  std::vector<Case> cases = {
      {good, 16, nullptr},
      {badMagic, 16, "@@@@@@@MagicWord err[205] Len [0]-[16] Flag [21]\n"},
      {good, 20, "@@@@@@@Len err[0]-[20]\n"},
      {badFlags, 16, "@@@@@@@@Flag err[40]\n"},
  };
  for (auto& c : cases) {
    ::testing::internal::CaptureStdout();
    bool ok = checkMessage(readHeader(c.msg.data()), c.received);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, c.line == nullptr);
    EXPECT_EQ(out, c.line ? c.line : "");
  }
}

TEST(TcpFramer, StrayBytesResyncAndAnySplitReassembles) {
  auto m1 = message(kPeerAddress, 0x21, randomBytes(36, 1));
  auto m2 = message(kDataClient, 0x21, randomBytes(300, 2));
  std::vector<uint8_t> stream = {0xAA, 0x55};
  for (auto* m : {&m1, &m2}) {
    std::vector<uint8_t> s(m->size());
    // Over TCP the whole message is scrambled, so the limit is the full size.
    scramble(m->data(), s.data(), s.size(), s.size());
    stream.insert(stream.end(), s.begin(), s.end());
  }
  // The stream is 2 + 52 + 316 = 370 bytes, cut at 0, 7, 14 and so on up to 364. At 49 the first
  // drain yields nothing; at 56 it yields m1 and the framer must keep the 2 bytes of m2 until the
  // second feed.
  for (size_t split = 0; split <= stream.size(); split += 7) {
    TcpFramer f;
    std::vector<std::vector<uint8_t>> got;
    std::vector<uint8_t> out;
    f.feed(stream.data(), split);
    while (f.next(out) == TcpFramer::Result::kMessage) got.push_back(out);
    f.feed(stream.data() + split, stream.size() - split);
    while (f.next(out) == TcpFramer::Result::kMessage) got.push_back(out);
    ASSERT_EQ(got.size(), 2u) << split;
    EXPECT_EQ(got[0], m1);
    EXPECT_EQ(got[1], m2);
  }
}

TEST(TcpFramer, GarbageWithoutMagicBreaksTheConnectionWithinTheBound) {
  TcpFramer f;
  // The 64 extra bytes take the junk past the bound in one feed, so the first call to next must
  // already give up.
  std::vector<uint8_t> junk(TcpFramer::kMaxResync + 64, 0x11), out;
  f.feed(junk.data(), junk.size());
  EXPECT_EQ(f.next(out), TcpFramer::Result::kBroken);
}

TEST(Aes256, Fips197Vector) {
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = uint8_t(i);
  uint8_t block[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                       0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  const uint8_t cipher[16] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                              0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
  uint8_t plain[16];
  // Encryption works in place, so the plaintext is kept for the check after decryption.
  std::memcpy(plain, block, 16);
  Aes256 aes(key);
  ASSERT_EQ(aes.encryptEcb(block, 16), 0);
  EXPECT_EQ(0, std::memcmp(block, cipher, 16));
  ASSERT_EQ(aes.decryptEcb(block, 16), 0);
  EXPECT_EQ(0, std::memcmp(block, plain, 16));
  // 40 bytes are two blocks and a half; a length that is no multiple of 16 is refused, not padded.
  uint8_t forty[40] = {};
  EXPECT_EQ(aes.encryptEcb(forty, 40), -1);
  EXPECT_EQ(aes.decryptEcb(forty, 40), -1);
}

TEST(Aes256, MatchesOpensslOnRandomBlocks) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
  auto key = randomBytes(32, 11);
  auto data = randomBytes(64, 12);
  std::string dir = ::testing::TempDir();
  std::string in = dir + "/aes_in.bin", outPath = dir + "/aes_out.bin";
  // The temporary stream closes at the end of this statement, so the data is on file before
  // openssl reads it.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), long(data.size()));
  std::string hex;
  char b[3];
  for (auto k : key) {
    std::snprintf(b, sizeof b, "%02x", k);
    hex += b;
  }
  // Without -nopad openssl would add a padding block, giving 80 bytes for the 64 put in, and the
  // comparison would fail.
  std::string cmd = "openssl enc -aes-256-ecb -nopad -K " + hex + " -in " + in + " -out " + outPath + " </dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream f(outPath, std::ios::binary);
  std::vector<uint8_t> want((std::istreambuf_iterator<char>(f)), {});
  Aes256(key.data()).encryptEcb(data.data(), data.size());
  EXPECT_EQ(data, want);
}

TEST(Aes256, MaskTableByWord6) {
  // The indexes in each pair differ by a multiple of 11: 23 is 2 * 11 + 1, and 11 falls back to 0.
  EXPECT_EQ(payloadMask(23), payloadMask(1));
  EXPECT_EQ(payloadMask(11), payloadMask(0));
}

TEST(Platform, CubeRootAndIndexAdvance) {
  // The root is rounded down. 1625 cubed is 4291015625, which still fits in 32 bits; 1626 cubed
  // does not, so a 32-bit trial product would wrap.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {999, 9}, {1000, 10}, {0xFFFFFFFFu, 1625}, {27, 3}, {26, 2}};
  for (auto [x, y] : cases) EXPECT_EQ(cubeRoot(x), y) << x;
  // The second part carries into the first at 0xF0000000, well before 32 bits overflow.
  FrameIndex i{0, 0xF0000000u};
  advanceIndex(i);
  EXPECT_EQ(i, (FrameIndex{1, 0}));
  FrameIndex j{0, 5};
  advanceIndex(j);
  EXPECT_EQ(j, (FrameIndex{0, 6}));
}

TEST(NetHelpers, BroadcastGoesToAddressOrNotMask) {
  InterfaceList list;
  list.address = {makeAddr("192.168.1.10", 0).ip, makeAddr("10.1.2.3", 0).ip};
  list.netmask = {makeAddr("255.255.255.0", 0).ip, makeAddr("255.255.0.0", 0).ip};
  auto t = broadcastTargets(list, 32761);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], makeAddr("192.168.1.255", 32761));
  EXPECT_EQ(t[1], makeAddr("10.1.255.255", 32761));
}

TEST(NetHelpers, InterfaceListSkipsLoopback) {
  InterfaceList list;
  int n = listInterfaces(list);
  // A host with only loopback passes with an empty list; only a negative result is a failure.
  ASSERT_GE(n, 0);
  for (uint32_t a : list.address) EXPECT_NE(a >> 24, 127u);
  EXPECT_LE(list.address.size(), kMaxInterfaces);
}

#include "ServerList.h"

TEST(ServerList, EntriesPortsAndRefusals) {
  auto ok = parseServerList("127.0.0.1, 127.0.0.2:21047 localhost:80", 10240, 5);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[0], makeAddr("127.0.0.1", 10240));
  EXPECT_EQ((*ok)[1], makeAddr("127.0.0.2", 21047));
  EXPECT_EQ((*ok)[2], makeAddr("127.0.0.1", 80));
  // Empty text is a valid list of no servers, distinct from the nullopt of a refused one.
  EXPECT_TRUE(parseServerList("", 10240, 5)->empty());
  // Too many entries refuse the whole list instead of cutting it short: the sixth address here
  // exceeds the limit of 5.
  for (const char* bad : {"127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:x", ":80", "255.255.255.255",
                          "127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6", "127.0.0.1:"})
    EXPECT_FALSE(parseServerList(bad, 10240, 5)) << bad;
  EXPECT_FALSE(parseServerList("127.0.0.1 127.0.0.2", 21047, 1)) << "one report server";
}
