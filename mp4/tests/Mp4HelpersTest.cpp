/*
 * Checks the building blocks of the MP4 reader and writer separately: annex-B splitting, bit and
 * byte packing, AAC headers, and H.264 sequence and slice headers. Many inputs are short byte
 * arrays worked out by hand, so a failure points at one function and one value. The fast start
 * code search is instead compared with a plain scan over generated data, and the sequence header
 * parser also runs on streams made by ffmpeg. What the writers produce is read back through the
 * matching reader or compared byte by byte. Tests that expect a logged refusal install a message
 * capture before the failing call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mp4Aac.h"
#include "Mp4Avc.h"
#include "Mp4Bits.h"
#include "Mp4Log.h"
#include "Mp4TestMedia.h"

using namespace qx::mp4;
using Bytes = std::vector<uint8_t>;

namespace {

// Collects library messages for the length of a test.
struct MessageCapture {
  std::vector<std::string> lines;
  MessageCapture() {
    // The sink holds a pointer to this object, so a capture must stay where it was built and must
    // not be copied or moved while installed.
    setMessageSink([this](const std::string& t) { lines.push_back(t); });
  }
  // An empty function replaces the sink, not the one that was set before, so ending an inner
  // capture would also cut off an outer one.
  ~MessageCapture() { setMessageSink({}); }
  bool saw(const std::string& text) const {
    for (auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// The first start code at or after `from` by a plain byte-by-byte check.
size_t startCodeByBytes(const Bytes& buf, size_t from, uint32_t* sc) {
  // Gives buf.size() when no code is found, the same convention the fast search is held to in the
  // comparison below.
  size_t at = from;
  while (at < buf.size() && !qx_avc_startswith_annexb(buf.data() + at, buf.size() - at, sc)) ++at;
  return at;
}

}  // namespace

// Two or more zeros followed by a one make a start code, and the length counts all of them: 00 00
// 00 00 01 gives 5. The code has to begin at the first byte, so 01 00 00 01 is no match, while a
// bare 00 00 01 with nothing behind it is one.
TEST(AnnexB, StartCodeForms) {
  struct Case {
    Bytes data;
    int found;
    uint32_t length;
  } cases[] = {
      {{0, 0, 1, 0x67}, 1, 3}, {{0, 0, 0, 1, 0x67}, 1, 4}, {{0, 0, 0, 0, 1, 0x67}, 1, 5},
      {{0, 0, 2, 0x67}, 0, 0}, {{0, 0, 0, 2}, 0, 0},       {{0, 1, 0x67}, 0, 0},
      {{0, 0}, 0, 0},          {{0, 0, 1}, 1, 3},          {{1, 0, 0, 1}, 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t len = 0;
    EXPECT_EQ(qx_avc_startswith_annexb(c.data.data(), c.data.size(), &len), c.found);
    EXPECT_EQ(len, c.length);
  }
  // The length output is optional; with a null pointer only the yes or no answer comes back.
  EXPECT_EQ(qx_avc_startswith_annexb(cases[0].data.data(), cases[0].data.size(), nullptr), 1);
}

TEST(AnnexB, NalUnitEndsBeforeZerosOfNextStartCode) {
  // Three units start at offsets 0, 8 and 14 of these 19 bytes. A reported length includes the
  // start code, so they measure 4+4, 4+2 and 3+2, and adding the length to the offset leads to the
  // next unit.
  Bytes au = {0, 0, 0, 1, 0x67, 0xAA, 0x00, 0xBB, 0, 0, 0, 1, 0x68, 0xCC, 0, 0, 1, 0x65, 0x88};
  uint32_t sc = 0;
  size_t len = 0;
  ASSERT_EQ(qx_avc_find_nalu(au.data(), au.size(), &sc, &len), 0);
  EXPECT_EQ(sc, 4u);
  EXPECT_EQ(len, 8u);  // the lone 00 inside the unit does not end it
  ASSERT_EQ(qx_avc_find_nalu(au.data() + 8, au.size() - 8, &sc, &len), 0);
  EXPECT_EQ(len, 6u);
  ASSERT_EQ(qx_avc_find_nalu(au.data() + 14, au.size() - 14, &sc, &len), 0);
  EXPECT_EQ(sc, 3u);
  EXPECT_EQ(len, 5u);  // runs to the end

  MessageCapture cap;
  // Input must begin with a start code. One that only follows later, here at offset 1, does not
  // rescue the call.
  Bytes bad = {0x67, 0, 0, 1};
  EXPECT_EQ(qx_avc_find_nalu(bad.data(), bad.size(), &sc, &len), -1);
  EXPECT_TRUE(cap.saw("h264 raw data invalid."));
}

TEST(AnnexB, DemuxWalksEveryPiece) {
  // The pieces are 3+3, 4+2 and 3+4 bytes and cover all 19. The third zero before the second unit
  // belongs to its four-byte start code, not to the end of the first piece.
  Bytes au = {0, 0, 1, 0x65, 1, 2, 0, 0, 0, 1, 0x41, 3, 0, 0, 1, 0x41, 4, 5, 6};
  std::vector<std::pair<size_t, uint32_t>> got;
  size_t off = 0;
  while (off < au.size()) {
    const uint8_t* p = nullptr;
    size_t n = 0;
    uint32_t sc = 0;
    ASSERT_EQ(qx_mp4_annexb_demux(au.data() + off, au.size() - off, &p, &n, &sc), 0);
    ASSERT_EQ(p, au.data() + off);
    got.push_back({n, sc});
    off += n;
  }
  EXPECT_EQ(got, (std::vector<std::pair<size_t, uint32_t>>{{6, 3}, {6, 4}, {7, 3}}));

  // The outputs start with non-empty values so that the checks show the call resets them: empty
  // input is a success with a null piece of length 0, not an error.
  const uint8_t* p = au.data();
  size_t n = 9;
  uint32_t sc = 9;
  EXPECT_EQ(qx_mp4_annexb_demux(au.data(), 0, &p, &n, &sc), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(n, 0u);
  MessageCapture cap;
  EXPECT_EQ(qx_mp4_annexb_demux(au.data() + 3, au.size() - 3, &p, &n, &sc), -1);
  EXPECT_TRUE(cap.saw("annexb error"));
}

TEST(AnnexB, FindStartCodeMatchesByteScan) {
  // Dense: zeros and ones everywhere, codes a few bytes apart. Sparse: no
  // zero or one but the planted codes, so long stretches go through the wide
  // scan and codes fall at every place inside and across its blocks, up to
  // the buffer's last bytes.
  struct Case {
    const char* name;
    size_t size;
    bool sparse;
    bool everyFrom;  // else from just past each code found
  } cases[] = {{"dense", 20000, false, false}, {"sparse", 6000, true, true}, {"sparse tail", 70, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buf(c.size);
    uint32_t x = 12345;
    for (auto& b : buf) {
      // A fixed seed makes the same bytes on each run, so a failing offset can be reproduced.
      x = x * 1103515245 + 12345;
      uint8_t v = uint8_t(x >> 24);
      // Sparse bytes fall in 2 to 255. In dense data about a third of the bytes become 0 and ten
      // of the 256 values become 1, which yields many codes and near misses.
      b = c.sparse ? uint8_t(2 + v % 254) : v < 90 ? 0 : (v < 100 ? 1 : v);
    }
    if (c.sparse) {
      // Codes of three, four and five bytes, 40 to 140 bytes apart, one
      // ending the buffer.
      size_t at = 1, k = 0;
      // The bound leaves room for the longest code, four zeros and a one. With 70 bytes, codes
      // land at 1 (two zeros) and 48 (three zeros); the next place would be 121, so the loop ends
      // and the code at 67 closes the buffer.
      for (; at + 5 < buf.size(); at += 40 + (at * 7) % 101, ++k) {
        const size_t zeros = 2 + k % 3;
        for (size_t z = 0; z < zeros; ++z) buf[at + z] = 0;
        buf[at + zeros] = 1;
      }
      buf[buf.size() - 3] = 0;
      buf[buf.size() - 2] = 0;
      buf[buf.size() - 1] = 1;
    }
    size_t found = 0;
    // Starting at buf.size() is included for the sparse cases: an empty rest must report "none"
    // and not read on. In dense data the next start is one byte into the code just found, so 00 00
    // 00 01 is met again as a three-byte code.
    for (size_t from = 0; from <= buf.size();) {
      uint32_t sc = 0, slowSc = 0;
      const size_t fast = findStartCode(buf.data(), buf.size(), from, &sc);
      const size_t slow = startCodeByBytes(buf, from, &slowSc);
      ASSERT_EQ(fast, slow) << "from " << from;
      if (fast < buf.size()) {
        ASSERT_EQ(sc, slowSc) << "from " << from;
        ++found;
      }
      if (c.everyFrom)
        ++from;
      else if (fast == buf.size())
        break;
      else
        from = fast + 1;
    }
    // Without this check, two searches that both found nothing would agree and pass.
    EXPECT_GT(found, 0u);
  }
}

TEST(BitReader, BitsExpGolombAndEnd) {
  // 1 | 010 | 011 | 00100 | 00101 | 0001000 -> ue 0,1,2,3,4,7; then se reads.
  Bytes d = {0b10100110, 0b01000010, 0b10001000};
  // The six codes take 1+3+3+5+5+7 = 24 bits, exactly the three bytes. The last has three zeros,
  // then 1000 = 8, less one gives 7. The single bit asked for afterwards is past the end and
  // yields 0 with the error flag set.
  BitReader br(d.data(), d.data() + d.size());
  EXPECT_EQ(br.readUe(), 0u);
  EXPECT_EQ(br.readUe(), 1u);
  EXPECT_EQ(br.readUe(), 2u);
  EXPECT_EQ(br.readUe(), 3u);
  EXPECT_EQ(br.readUe(), 4u);
  EXPECT_EQ(br.readUe(), 7u);
  EXPECT_FALSE(br.error);
  EXPECT_EQ(br.readBits(1), 0u);
  EXPECT_TRUE(br.error);

  Bytes s = {0b01001100, 0b10000101, 0b00000000};  // se: 1, -1, 2, -2
  // Signed codes map the unsigned values 1, 2, 3, 4 to 1, -1, 2, -2: odd values are positive, even
  // ones negative.
  BitReader bs(s.data(), s.data() + s.size());
  EXPECT_EQ(bs.readSe(), 1);
  EXPECT_EQ(bs.readSe(), -1);
  EXPECT_EQ(bs.readSe(), 2);
  EXPECT_EQ(bs.readSe(), -2);

  Bytes w = {0x12, 0x34, 0x56, 0x78, 0x9A};
  BitReader bw(w.data(), w.data() + w.size());
  EXPECT_EQ(bw.readBits(4), 0x1u);
  // After four bits the 32-bit read is not byte aligned and touches all five bytes; the low half
  // of 0x9A is what remains.
  EXPECT_EQ(bw.readBits(32), 0x23456789u);
  EXPECT_EQ(bw.bitsLeft(), 4u);

  // 40 zero bits: no valid code, and no undefined shift.
  Bytes z(5, 0);
  z.push_back(0xFF);
  BitReader bz(z.data(), z.data() + z.size());
  EXPECT_EQ(bz.readUe(), 0u);
  EXPECT_TRUE(bz.error);

  MessageCapture cap;
  uint8_t out[8];
  BitReader bb(w.data(), w.data() + 2);
  // A byte read that does not fit takes nothing, so the two bytes are still there for the smaller
  // read that follows.
  EXPECT_EQ(bb.readBytes(out, 3), -1);
  EXPECT_TRUE(cap.saw("data overflow,pos:"));
  EXPECT_EQ(bb.readBytes(out, 2), 0);
  EXPECT_EQ(out[1], 0x34);
}

TEST(BitWriter, RoundTripsThroughReaderAndPadsLastByte) {
  uint8_t buf[16] = {};
  BitWriter bw(buf, sizeof buf);
  // The widths add up to 75 bits. The 31-bit field runs from bit 16 to 46 and the 20-bit one from
  // 48 to 67, so both cross a 32-bit boundary; the zero-width entry must change nothing. Flushing
  // then pads five bits to fill the tenth byte.
  const std::pair<unsigned, uint32_t> fields[] = {{3, 5},        {13, 0x1ABC}, {31, 0x7FFFFFFE}, {1, 1},
                                                  {20, 0xABCDE}, {0, 0},       {7, 0x55}};
  unsigned total = 0;
  for (auto [n, v] : fields) {
    bw.putBits(n, v);
    total += n;
  }
  bw.putBits(4, 16);  // does not fit 4 bits: ignored
  EXPECT_EQ(bw.bitsWritten(), total);
  bw.flush();
  BitReader br(buf, buf + sizeof buf);
  for (auto [n, v] : fields) EXPECT_EQ(br.readBits(n), v);
  EXPECT_EQ(br.readBits(8 - total % 8), 0u);  // zero padding

  uint8_t small[3] = {};
  BitWriter tiny(small, 3);
  tiny.putBits(31, 0);
  tiny.putBits(8, 0);  // a word would not fit
  EXPECT_TRUE(tiny.overflow);
  // A negative size means no room at all, which has to show as overflow after the flush instead of
  // a write.
  BitWriter none(small, -1);
  none.putBits(8, 1);
  none.flush();
  EXPECT_TRUE(none.overflow);
}

// The box is 8 header bytes plus 1+2+3+4+8 of content, 26 in all, with the 64-bit value at offset
// 18. Closing the box stores that total in its first four bytes, and a patch overwrites written
// bytes without moving the end.
TEST(ByteWriter, BoundedPutsBoxesAndPatches) {
  uint8_t buf[40] = {};
  ByteWriter w(buf, sizeof buf);
  uint8_t* box = w.boxOpen("test");
  ASSERT_EQ(box, buf);
  EXPECT_EQ(w.putU8(1), 0);
  EXPECT_EQ(w.putU16(0x0203), 0);
  EXPECT_EQ(w.putU24(0x040506), 0);
  EXPECT_EQ(w.putU32(0x0708090A), 0);
  EXPECT_EQ(w.putU64(0x0B0C0D0E0F101112ull), 0);
  EXPECT_EQ(w.boxClose(box), 0);
  EXPECT_EQ(getBE32(buf), 26u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 4), 4), "test");
  EXPECT_EQ(getBE64(buf + 18), 0x0B0C0D0E0F101112ull);
  EXPECT_EQ(w.patchU32(buf + 8, 0xDEADBEEF), 0);
  EXPECT_EQ(getBE32(buf + 8), 0xDEADBEEFu);
  EXPECT_EQ(w.size(), 26u);
  EXPECT_FALSE(w.failed());

  // 14 bytes left: a u64 fits, then nothing larger than the rest.
  MessageCapture cap;
  EXPECT_EQ(w.putU64(1), 0);
  EXPECT_EQ(w.putU64(2), -1);
  EXPECT_EQ(w.putBytes("abcdefg", 7), -1);
  EXPECT_TRUE(cap.saw("data overflow,last:"));
  EXPECT_EQ(w.size(), 34u);
  // Six bytes are left and a box header needs eight, so opening returns null. Closing and patching
  // accept that null and answer -1, so a caller may carry on and look at the failure state at the
  // end.
  EXPECT_EQ(w.boxOpen("full"), nullptr);
  EXPECT_TRUE(w.failed());
  EXPECT_EQ(w.boxClose(nullptr), -1);
  EXPECT_EQ(w.patchU32(nullptr, 1), -1);
  EXPECT_EQ(w.patchU32(buf + 32, 1), -1);  // would reach past what was written
}

TEST(ByteWriter, MdatMatrixAndDescriptor) {
  uint8_t buf[80];
  ByteWriter w(buf, sizeof buf);
  // A content of 100 bytes gets an 8-byte header and the size 108. One of 2^32 bytes no longer
  // fits 32 bits, so the size field is 1 and a 64-bit size follows the type, counting a 16-byte
  // header.
  EXPECT_EQ(w.mdatHeader(100), 0);
  EXPECT_EQ(getBE32(buf), 108u);
  EXPECT_EQ(w.mdatHeader(0x100000000ull), 0);
  EXPECT_EQ(getBE32(buf + 8), 1u);
  EXPECT_EQ(getBE64(buf + 16), 0x100000010ull);
  EXPECT_EQ(w.matrix(1, 0, 0, 1, 0, 0), 0);
  // The first eight entries are 16.16 fixed point where used here, so 1 is 0x10000; the last has
  // 30 fraction bits. These 36 bytes follow 24 bytes of headers, which puts the descriptor tag at
  // offset 60.
  const uint32_t want[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(getBE32(buf + 24 + 4 * i), want[i]);
  EXPECT_EQ(w.descriptorHeader(3, 25 + 128), 0);
  EXPECT_EQ(buf[60], 3);
  EXPECT_EQ(buf[61], 25);
  EXPECT_EQ(bswap16(0x1234), 0x3412);
  EXPECT_EQ(bswap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(bswap64(0x0102030405060708ull), 0x0807060504030201ull);
}

TEST(Aac, AdtsAndAudioSpecificConfigVectors) {
  uint8_t adts[7];
  ASSERT_EQ(adtsHeaderBuild(adts, 1, 8, 1, 100), 0);
  // The length field holds 107, header included. Its 13 bits are spread over three bytes: 107 >> 3
  // is 0x0D, and the low three bits, 011, open the next byte, 0x7F. Parsing takes the 7 off again
  // and returns 100.
  EXPECT_EQ(Bytes(adts, adts + 7), (Bytes{0xFF, 0xF1, 0x60, 0x40, 0x0D, 0x7F, 0xFC}));
  uint32_t prof = 9, sfi = 9, ch = 9, len = 0;
  ASSERT_EQ(adtsHeaderParse(adts, 7, &prof, &sfi, &ch, &len), 0);
  EXPECT_EQ(prof, 1u);
  EXPECT_EQ(sfi, 8u);
  EXPECT_EQ(ch, 1u);
  EXPECT_EQ(len, 100u);
  ASSERT_EQ(adtsHeaderBuild(adts, 1, 3, 2, 8191 - 7), 0);
  ASSERT_EQ(adtsHeaderParse(adts, 7, &prof, &sfi, &ch, &len), 0);
  EXPECT_EQ(len, 8184u);
  EXPECT_EQ(ch, 2u);
  EXPECT_EQ(adtsHeaderBuild(adts, 1, 3, 2, 8191 - 6), -1);  // length does not fit 13 bits

  MessageCapture cap;
  Bytes bad = {0xFF, 0xE1, 0x60, 0x40, 0x0D, 0x7F, 0xFC};
  EXPECT_EQ(adtsHeaderParse(bad.data(), bad.size(), &prof, &sfi, &ch, &len), -1);
  EXPECT_TRUE(cap.saw("error adts header:ffe"));
  Bytes tiny = {0xFF, 0xF1, 0x60, 0x40, 0x00, 0x9F, 0xFC};  // frame length 4 < 7
  EXPECT_EQ(adtsHeaderParse(tiny.data(), tiny.size(), &prof, &sfi, &ch, &len), -1);
  EXPECT_EQ(adtsHeaderParse(adts, 6, &prof, &sfi, &ch, &len), -1);

  uint8_t asc[2];
  ASSERT_EQ(ascBuild(asc, 1, 8, 1), 0);
  // Five bits of object type (profile plus 1, so 00010), four of rate index (1000) and four of
  // channels (0001), then three zeros, give 00010100 00001000.
  EXPECT_EQ(Bytes(asc, asc + 2), (Bytes{0x14, 0x08}));
  ASSERT_EQ(ascBuild(asc, 1, 4, 2), 0);
  EXPECT_EQ(Bytes(asc, asc + 2), (Bytes{0x12, 0x10}));
  ASSERT_EQ(ascParse(asc, 2, &prof, &sfi, &ch), 0);
  EXPECT_EQ(prof, 1u);
  EXPECT_EQ(sfi, 4u);
  EXPECT_EQ(ch, 2u);
  EXPECT_EQ(ascParse(asc, 2, nullptr, &sfi, &ch), -1);
  EXPECT_EQ(ascParse(asc, 1, &prof, &sfi, &ch), -1);

  const std::pair<uint32_t, int> rates[] = {{0, 96000}, {3, 48000}, {4, 44100}, {8, 16000},
                                            {11, 8000}, {12, 7350}, {13, -1},   {0xFFFFFFFF, -1}};
  for (auto [i, hz] : rates) EXPECT_EQ(aacSamplingRate(i), hz) << i;
}

namespace {

// First SPS NAL unit (header byte on) of an annex-B stream.
Bytes firstSps(const Bytes& es) {
  // A found length includes the start code, so it steps from unit to unit, while the header byte
  // sits at off + sc. The 0x1F mask drops the reference bits above the unit type. A stream without
  // an SPS yields an empty result.
  size_t off = 0;
  while (off < es.size()) {
    uint32_t sc = 0;
    size_t len = 0;
    if (qx_avc_find_nalu(es.data() + off, es.size() - off, &sc, &len) != 0) break;
    if ((es[off + sc] & 0x1F) == QX_AVC_NAL_SPS)
      return Bytes(es.begin() + long(off + sc), es.begin() + long(off + len));
    off += len;
  }
  return {};
}

}  // namespace

TEST(Sps, SizesOfEncoderMadeStreams) {
  MP4TEST_NEED_FFMPEG();
  mp4test::ScratchDir dir;
  struct Case {
    const char* name;
    const char* size;
    const char* opts;
    uint32_t profile, width, height;
  } cases[] = {
      {"base720", "1280x720", "-preset ultrafast -profile:v baseline -pix_fmt yuv420p", 66, 1280, 720},
      {"crop1080", "1920x1080", "-preset veryfast -profile:v main -pix_fmt yuv420p", 77, 1920, 1080},
      {"cqm", "1920x1080", "-preset ultrafast -profile:v high -pix_fmt yuv420p -x264-params cqm=jvt", 100, 1920, 1080},
      // Interlaced crops count in pairs of field lines: 576 coded lines, 572 shown.
      {"interlaced", "720x572", "-preset veryfast -pix_fmt yuv420p -flags +ildct+ilme -x264-params interlaced=1", 100,
       720, 572},
      {"yuv444", "318x238", "-preset ultrafast -pix_fmt yuv444p", 244, 318, 238},
      {"yuv422i", "640x356", "-preset veryfast -pix_fmt yuv422p -x264-params interlaced=1", 122, 640, 356},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes es = mp4test::makeH264(dir, std::string(c.name) + ".h264", c.size, 25, 0.2, c.opts);
    Bytes sps = firstSps(es);
    ASSERT_FALSE(sps.empty());
    qx_avc_sps r{};
    ASSERT_EQ(qx_avc_parse_sps(&r, sps.data(), sps.size()), 0);
    EXPECT_EQ(r.profile_idc, c.profile);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_GE(r.max_num_ref_frames, 1u);
    EXPECT_EQ(r.level_idc, sps[3]);
  }
}

TEST(Sps, HandBuiltBaseline720AndTruncations) {
  // profile 66, level 31, id 0, log2_max_frame_num_minus4 0, poc type 2,
  // 1 ref, width_mbs_minus1 79, height_map_units_minus1 44, frame_mbs_only.
  uint8_t buf[32] = {};
  BitWriter bw(buf, sizeof buf);
  bw.putBits(8, 0x67);
  bw.putBits(8, 66);
  bw.putBits(8, 0xC0);
  bw.putBits(8, 31);
  // Unsigned Exp-Golomb: 79 becomes 80, which has seven bits, so six zeros and 1010000 are
  // written. The value 0 becomes a single 1 with no zeros before it.
  auto ue = [&](uint32_t v) {
    uint32_t x = v + 1;
    unsigned bits = 32 - unsigned(__builtin_clz(x));
    bw.putBits(bits - 1, 0);
    bw.putBits(bits, x);
  };
  ue(0);
  ue(0);
  ue(2);
  ue(1);
  bw.putBits(1, 0);
  ue(79);
  ue(44);
  bw.putBits(1, 1);
  bw.putBits(1, 1);
  bw.putBits(1, 0);  // no cropping
  bw.putBits(1, 0);  // no VUI
  bw.putBits(1, 1);  // stop bit
  bw.flush();
  // The header takes 70 bits, hence 9 bytes. Sizes come out as (79+1)*16 = 1280 and (44+1)*16 =
  // 720. The cropping flag is bit 67, in the last byte, so each cut to 0 through 7 bytes loses it.
  size_t n = (bw.bitsWritten() + 7) / 8;
  qx_avc_sps r{};
  ASSERT_EQ(qx_avc_parse_sps(&r, buf, n), 0);
  EXPECT_EQ(r.width, 1280u);
  EXPECT_EQ(r.height, 720u);
  EXPECT_EQ(r.constraint_flags, 0xC0u);
  EXPECT_EQ(r.max_num_ref_frames, 1u);

  // Every cut before the cropping flag is refused, never read past.
  for (size_t cut = 0; cut + 1 < n; ++cut) {
    std::vector<uint8_t> part(buf, buf + cut);
    qx_avc_sps t{};
    EXPECT_EQ(qx_avc_parse_sps(&t, part.data(), part.size()), -1) << cut;
  }
  // Corrupt: every byte 0 after the header gives an over-long code.
  Bytes zeros(64, 0);
  zeros[0] = 0x67;
  zeros[1] = 100;
  qx_avc_sps t{};
  EXPECT_EQ(qx_avc_parse_sps(&t, zeros.data(), zeros.size()), -1);
}

namespace {

// A slice NAL (header 0x41) starting with first_mb_in_slice and slice_type as
// Exp-Golomb codes, then filler bits.
Bytes sliceHeader(uint32_t firstMb, uint32_t type, size_t fill = 6) {
  uint8_t buf[32] = {};
  BitWriter bw(buf, sizeof buf);
  for (uint32_t v : {firstMb, type}) {
    // Counts the bits below the top one of v + 1: for 4 that is 5, so two zeros go in front of
    // 101.
    unsigned zeros = 0;
    while ((v + 1) >> (zeros + 1)) ++zeros;
    if (zeros) bw.putBits(zeros, 0);
    bw.putBits(zeros + 1, v + 1);
  }
  bw.putBits(8, 0xA5);
  bw.flush();
  Bytes b{0x41};
  b.insert(b.end(), buf, buf + (bw.bitsWritten() + 7) / 8);
  b.insert(b.end(), fill, 0x5A);
  return b;
}

}  // namespace

TEST(Slice, TellsBSlicesFromTheOthers) {
  // Every slice type, at the first macroblock and far into a large picture.
  for (uint32_t firstMb : {0u, 1u, 8159u, 65535u}) {
    // Types 5 to 9 repeat 0 to 4 for pictures whose slices all share one type, so both 1 and 6 are
    // B.
    for (uint32_t type = 0; type < 10; ++type) {
      SCOPED_TRACE(testing::Message() << "first_mb " << firstMb << " type " << type);
      EXPECT_EQ(isBSlice(sliceHeader(firstMb, type).data(), sliceHeader(firstMb, type).size()), type % 5 == 1);
    }
  }
  // An emulation-prevention byte inside the header is taken out first: a
  // first_mb_in_slice of 2^22 - 1 starts 00 00 02, stored as 00 00 03 02.
  for (uint32_t type : {1u, 6u, 0u}) {
    const Bytes plain = sliceHeader(4194303, type, 0);
    Bytes escaped;
    for (size_t i = 0, zeros = 0; i < plain.size(); ++i) {
      // After two zeros, a byte of 3 or less gets a 03 in front and the count starts again. For
      // type 1 this happens a second time, just before the byte that carries the slice type, so
      // removing only the first 03 would misread it.
      if (zeros >= 2 && plain[i] <= 3) {
        escaped.push_back(3);
        zeros = 0;
      }
      zeros = plain[i] == 0 ? zeros + 1 : 0;
      escaped.push_back(plain[i]);
    }
    ASSERT_EQ(escaped[3], 3);
    EXPECT_EQ(isBSlice(escaped.data(), escaped.size()), type % 5 == 1) << type;
  }
  Bytes withEpb = {0x41, 0x00, 0x00, 0x03, 0x01};  // 00 00 | 03 | 01: 23 zeros then a code cut short
  EXPECT_FALSE(isBSlice(withEpb.data(), withEpb.size()));
  // Too short or all zeros: not known to be B.
  const Bytes shortOnes[] = {{0x41}, {0x41, 0x00}, {0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
  for (const Bytes& b : shortOnes) EXPECT_FALSE(isBSlice(b.data(), b.size()));
  EXPECT_FALSE(isBSlice(nullptr, 8));
}
