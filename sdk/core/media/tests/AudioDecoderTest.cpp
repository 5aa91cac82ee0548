// G.711, IMA ADPCM and AAC decoding against ffmpeg's decode of the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "media/G711.h"
#include "media/ImaAdpcmDecoder.h"
#include "media/QalvexAACDecoder.h"
#include "sdk/core/media/tests/MediaTestClip.h"
#include "util/ByteOrder.h"

using namespace mediatest;

namespace {

// Reinterprets bytes in host order, which matches ffmpeg's s16le on a little-endian machine. An
// odd trailing byte is dropped.
std::vector<int16_t> samplesOf(const Bytes& pcm) {
  std::vector<int16_t> s(pcm.size() / 2);
  std::memcpy(s.data(), pcm.data(), s.size() * 2);
  return s;
}

struct LawCase {
  const char* name;
  G711Decoder::Law law;
  const char* format;  // ffmpeg's raw format and codec
};

class G711Test : public ::testing::TestWithParam<LawCase> {};

// Every code, then a tone encoded by ffmpeg itself.
TEST_P(G711Test, EqualsFfmpegDecode) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  const LawCase& c = GetParam();
  TempDir dir;
  Bytes codes(256);
  for (int i = 0; i < 256; ++i) codes[size_t(i)] = uint8_t(i);
  writeFile(dir.file("all.raw"), codes);
  // Encoded by ffmpeg so that the input does not depend on our own tables.
  ASSERT_TRUE(ffmpeg(std::string("-f lavfi -i sine=frequency=700:sample_rate=8000 -t 0.5 -c:a pcm_") + c.format +
                     " -f " + c.format + " '" + dir.file("tone.raw") + "'"));
  for (const char* name : {"all.raw", "tone.raw"}) {
    SCOPED_TRACE(name);
    const Bytes in = readFile(dir.file(name));
    // Raw files have no header, so ffmpeg must be told the format, rate and channel count.
    ASSERT_TRUE(ffmpeg(std::string("-f ") + c.format + " -ar 8000 -ac 1 -i '" + dir.file(name) + "' -f s16le '" +
                       dir.file("ref.pcm") + "'"));
    const Bytes ref = readFile(dir.file("ref.pcm"));
    Bytes out(in.size() * 2);
    uint32_t len = uint32_t(out.size()), rate = 0, ch = 0;
    G711Decoder decoder(c.law);
    // Success returns the PCM byte count, two per code, unlike the AAC decoder, which returns 0.
    ASSERT_EQ(decoder.decode(in.data(), int32_t(in.size()), out.data(), &len, &rate, &ch), int32_t(in.size() * 2));
    EXPECT_EQ(len, in.size() * 2);
    EXPECT_EQ(rate, 8000u);
    EXPECT_EQ(ch, 1u);
    EXPECT_TRUE(out == ref);
  }
}

INSTANTIATE_TEST_SUITE_P(Laws, G711Test,
                         ::testing::Values(LawCase{"alaw", G711Decoder::Law::A, "alaw"},
                                           LawCase{"mulaw", G711Decoder::Law::Mu, "mulaw"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(G711, MuLawSpotValuesAndRefusedShortOutput) {
  EXPECT_EQ(g711::ulawToLinear(0x00), -32124);
  EXPECT_EQ(g711::ulawToLinear(0x80), 32124);
  EXPECT_EQ(g711::ulawToLinear(0x7F), 0);
  EXPECT_EQ(g711::ulawToLinear(0xFF), 0);
  EXPECT_EQ(g711::alawToLinear(0xD5), 8);
  EXPECT_EQ(g711::alawToLinear(0x55), -8);

  // Ten codes need 20 bytes of PCM; the output is one byte short, and the decoder must refuse
  // rather than write part of it.
  uint8_t in[10] = {};
  uint8_t out[19];
  uint32_t len = sizeof out;
  G711Decoder decoder(G711Decoder::Law::Mu);
  EXPECT_LT(decoder.decode(in, sizeof in, out, &len, nullptr, nullptr), 0);
}

// A device ADPCM block: 8-byte header with the predictor at 4 and the index
// at 6, then the codes high nibble first.
Bytes deviceBlock(int16_t predictor, uint8_t index, const uint8_t* lowFirstCodes, size_t n) {
  // Header bytes 0 to 3 and 7 keep the 0xEE filler, so a decoder that relied on them would not
  // match the reference.
  Bytes block(8 + n, 0xEE);
  qx::putLE16(block.data() + 4, uint16_t(predictor));
  block[6] = index;
  // Swaps the nibbles, as QuickTime stores the earlier sample in the low one: 0x3A becomes 0xA3.
  for (size_t i = 0; i < n; ++i) block[8 + i] = uint8_t((lowFirstCodes[i] << 4) | (lowFirstCodes[i] >> 4));
  return block;
}

// The sound data of an AIFF-C file (its "SSND" chunk).
Bytes soundChunk(const Bytes& file) {
  // Skips the 12-byte FORM header: tag, size and form type.
  size_t pos = 12;
  while (pos + 8 <= file.size()) {
    const uint8_t* h = file.data() + pos;
    // AIFF sizes are big-endian.
    const size_t size = size_t(h[4]) << 24 | size_t(h[5]) << 16 | size_t(h[6]) << 8 | h[7];
    const size_t body = pos + 8;
    if (body + size > file.size()) break;
    // The chunk body opens with two 4-byte fields, offset and block size, before the sound data.
    // They are skipped, not applied.
    if (std::memcmp(h, "SSND", 4) == 0 && size >= 8) {
      return Bytes(file.begin() + long(body + 8), file.begin() + long(body + size));
    }
    // Chunks are padded to an even length: a size of 5 advances by 8 + 6 bytes.
    pos = body + size + (size & 1);
  }
  return {};
}

// ffmpeg encodes a tone as QuickTime IMA ADPCM, whose nibble arithmetic is the
// device's; each 34-byte block is re-packed into the device's block layout and
// our decode must give ffmpeg's own samples for it.
TEST(ImaAdpcmDecoder, RepackedBlocksEqualFfmpegDecode) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  TempDir dir;
  const std::string enc = dir.file("tone.aiff");
  ASSERT_TRUE(ffmpeg("-f lavfi -i \"aevalsrc=0.6*sin(2*PI*440*t)+0.3*sin(2*PI*1900*t):s=8000\" -t 1 "
                     "-c:a adpcm_ima_qt '" + enc + "'"));
  ASSERT_TRUE(ffmpeg("-i '" + enc + "' -f s16le '" + dir.file("ref.pcm") + "'"));
  const Bytes blocks = soundChunk(readFile(enc));
  const std::vector<int16_t> ref = samplesOf(readFile(dir.file("ref.pcm")));
  // Two header bytes and 32 code bytes, which hold 64 samples.
  const size_t block = 34;
  // One second at 8000 Hz is 125 blocks. The lower bound stops an empty parse from passing with
  // the loop never run.
  ASSERT_GE(blocks.size(), block * 100);

  auto decoder = ImaAdpcmDecoder::create();
  size_t refPos = 0;
  for (size_t off = 0; off + block <= blocks.size(); off += block) {
    SCOPED_TRACE(off / block);
    const uint8_t* b = blocks.data() + off;
    // A big-endian word: the predictor's top 9 bits and a 7-bit index.
    const uint16_t word = uint16_t((b[0] << 8) | b[1]);
    // For word 0x1234 the predictor is 0x1200 and the index 0x34, or 52.
    int16_t predictor = int16_t(word & 0xFF80);
    // ffmpeg keeps its running predictor when the header is within 127 of it;
    // the device block carries the full value, so give it that one.
    if (refPos > 0 && std::abs(predictor - ref[refPos - 1]) <= 0x7F) predictor = ref[refPos - 1];
    const Bytes dev = deviceBlock(predictor, uint8_t(word & 0x7F), b + 2, block - 2);
    // Each code byte holds two samples of two bytes, so 32 code bytes give the 128 checked below.
    Bytes out(4 * (dev.size() - 8));
    uint32_t len = uint32_t(out.size()), rate = 0, ch = 0;
    ASSERT_EQ(decoder->decode(dev.data(), int32_t(dev.size()), out.data(), &len, &rate, &ch), int32_t(out.size()));
    ASSERT_EQ(len, 128u);
    const std::vector<int16_t> ours = samplesOf(out);
    ASSERT_LE(refPos + ours.size(), ref.size());
    ASSERT_TRUE(std::equal(ours.begin(), ours.end(), ref.begin() + long(refPos)));
    refPos += ours.size();
  }
  // Equality here proves that no reference samples were left uncompared.
  EXPECT_EQ(refPos, ref.size());
}

// The frame size alone picks G.711 or ADPCM.
TEST(ImaAdpcmDecoder, SizeDecidesTheCodingAndTheLength) {
  // Below 480 bytes the input is ADPCM: the 8-byte header is dropped and each remaining byte gives
  // four, so 479 yields 471 * 4 = 1884. From 480 on it is G.711 and the size doubles. Up to 8
  // bytes there are no codes, which is an empty success and not an error.
  struct Case {
    int32_t length;
    uint32_t pcmBytes;
  } cases[] = {{0, 0}, {1, 0}, {8, 0}, {9, 4}, {479, 1884}, {480, 960}, {1000, 2000}};
  auto decoder = ImaAdpcmDecoder::create();
  Bytes in(1000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37);
  Bytes out(4096);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    uint32_t len = uint32_t(out.size()), rate = 0, ch = 0;
    EXPECT_EQ(decoder->decode(in.data(), c.length, out.data(), &len, &rate, &ch), int32_t(c.pcmBytes));
    EXPECT_EQ(len, c.pcmBytes);
    EXPECT_EQ(rate, 8000u);
    EXPECT_EQ(ch, 1u);
    if (c.length >= 480) {
      std::vector<int16_t> expect(size_t(c.length));
      g711::expandUlaw(in.data(), expect.size(), expect.data());
      EXPECT_EQ(std::memcmp(out.data(), expect.data(), len), 0);
    }
  }
  // 479 input bytes need 1884 bytes of output, so 100 must be refused. A negative length must be
  // refused too.
  uint32_t small = 100;
  EXPECT_LT(decoder->decode(in.data(), 479, out.data(), &small, nullptr, nullptr), 0);
  EXPECT_LT(decoder->decode(in.data(), -5, out.data(), &small, nullptr, nullptr), 0);
}

// The IMA step table ends at index 88. The two blocks differ only in their index, 100 against 88,
// so equal output shows that the larger one is clamped.
TEST(ImaAdpcmDecoder, IndexAbove88StartsAt88AndEncoderRoundTrips) {
  auto decoder = ImaAdpcmDecoder::create();
  Bytes codes(64);
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = uint8_t(i * 29 + 3);
  Bytes high = deviceBlock(1000, 100, codes.data(), codes.size());
  Bytes top = deviceBlock(1000, 88, codes.data(), codes.size());
  // Larger than the 256 bytes that 64 codes produce. The zeroed tail is compared as well, so a
  // write past the reported length would show.
  Bytes a(256 * 4), b(256 * 4);
  uint32_t la = uint32_t(a.size()), lb = uint32_t(b.size());
  ASSERT_GT(decoder->decode(high.data(), int32_t(high.size()), a.data(), &la, nullptr, nullptr), 0);
  ASSERT_GT(decoder->decode(top.data(), int32_t(top.size()), b.data(), &lb, nullptr, nullptr), 0);
  EXPECT_EQ(la, lb);
  EXPECT_TRUE(a == b);

  // The encoder tracks the tone closely and its codes decode back to its own state.
  std::vector<int16_t> tone(400);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
  ImaAdpcmEncoder encoder;
  Bytes block(8 + tone.size() / 2, 0);
  // The header must hold the state before encoding. It is written first because encode moves the
  // predictor and index on.
  qx::putLE16(block.data() + 4, uint16_t(encoder.predictor()));
  block[6] = encoder.index();
  ASSERT_EQ(encoder.encode(tone.data(), tone.size(), block.data() + 8), tone.size() / 2);
  Bytes pcm(tone.size() * 2);
  uint32_t len = uint32_t(pcm.size());
  ASSERT_EQ(decoder->decode(block.data(), int32_t(block.size()), pcm.data(), &len, nullptr, nullptr),
            int32_t(pcm.size()));
  std::vector<int16_t> back = samplesOf(pcm);
  // Encoder and decoder rebuild samples by the same steps, so the last decoded one must be the
  // encoder's final predictor exactly.
  EXPECT_EQ(back.back(), encoder.predictor());
  // The first 40 samples are left out because the adaptive step needs time to grow to the tone's
  // slope.
  for (size_t i = 40; i < tone.size(); ++i) EXPECT_NEAR(back[i], tone[i], 800) << i;
}

struct AacCase {
  const char* name;
  const char* source;
  int rate;
  int channels;
};

class AacTest : public ::testing::TestWithParam<AacCase> {};

// The codec yields nothing for the first frame, so our n-th sample is ffmpeg's
// (n + 1024)-th.
TEST_P(AacTest, SampleCountLayoutAndCloseToFfmpeg) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  const AacCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(ffmpeg(std::string("-f lavfi -i \"") + c.source + "\" -t 1 -c:a aac -f adts '" + dir.file("a.aac") +
                     "'"));
  ASSERT_TRUE(ffmpeg("-i '" + dir.file("a.aac") + "' -f s16le '" + dir.file("ref.pcm") + "'"));
  const auto frames = splitAdts(readFile(dir.file("a.aac")));
  const std::vector<int16_t> ref = samplesOf(readFile(dir.file("ref.pcm")));
  ASSERT_GT(frames.size(), 10u);

  QalvexAACDecoder* aac = QalvexAACDecoder::sharedDecoder();
  static int owners[2];
  // One address per layout: the decoder tells owners apart by pointer, not by value.
  const int* owner = &owners[c.channels - 1];
  ASSERT_EQ(aac->attach(owner, frames[0].data(), int32_t(frames[0].size())), 0);
  std::vector<int16_t> ours;
  Bytes out(614400);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    // The length is capacity going in and bytes coming out, so it has to be reset for each frame.
    uint32_t len = uint32_t(out.size()), rate = 0, ch = 0;
    ASSERT_EQ(aac->decode(frames[i].data(), int32_t(frames[i].size()), out.data(), &len, &rate, &ch), 0);
    if (i == 0) continue;
    // 1024 samples of two bytes per channel: 2048 for mono, 4096 for stereo. The mono case also
    // covers folding the codec's two equal channels back into one.
    ASSERT_EQ(len, 1024u * 2 * uint32_t(c.channels));
    EXPECT_EQ(ch, uint32_t(c.channels));
    EXPECT_EQ(rate, uint32_t(c.rate));
    auto pcm = samplesOf(Bytes(out.begin(), out.begin() + len));
    ours.insert(ours.end(), pcm.begin(), pcm.end());
  }
  const size_t skip = 1024 * size_t(c.channels);
  // Checked before the comparison loop, which indexes the reference by our position plus the skip.
  ASSERT_EQ(ours.size() + skip, ref.size());
  int worst = 0;
  double energy = 0, error = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int d = ours[i] - ref[i + skip];
    worst = std::max(worst, std::abs(d));
    // Widened to double first, since the square of a large 16-bit difference can overflow int.
    error += double(d) * d;
    energy += double(ref[i + skip]) * ref[i + skip];
  }
  // Two limits: no single sample may stray far, and the total error energy must lie 50 dB below
  // the signal. AAC decoders may round differently, so exact equality is not asked for.
  EXPECT_LE(worst, 256);
  EXPECT_LT(error / energy, 1e-5);
  // Clears the owner, so the next attach sets the shared decoder up again, even for the same
  // address.
  aac->detach(owner);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AacTest,
    ::testing::Values(AacCase{"mono", "sine=frequency=440:sample_rate=16000", 16000, 1},
                      AacCase{"stereo", "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(660*2*PI*t):s=44100", 44100, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Two players taking turns: each switch re-initialises the decoder from the
// new owner's frame, so each gets its own stream's rate and layout.
TEST(QalvexAACDecoder, AlternatingOwnersReinitialise) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  TempDir dir;
  ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=8000 -t 2 -c:a aac -f adts '" + dir.file("m.aac") +
                     "'"));
  ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=500:sample_rate=48000 -ac 2 -t 1 -c:a aac -f adts '" +
                     dir.file("s.aac") + "'"));
  const auto mono = splitAdts(readFile(dir.file("m.aac")));
  const auto stereo = splitAdts(readFile(dir.file("s.aac")));
  // The loop below reads frames 0 to 7 of each stream.
  ASSERT_GT(mono.size(), 8u);
  ASSERT_GT(stereo.size(), 8u);
  QalvexAACDecoder* aac = QalvexAACDecoder::sharedDecoder();
  // Only the addresses matter; two distinct objects give two owners although both hold 0.
  const int a = 0, b = 0;
  Bytes out(65536);
  for (size_t i = 0; i < 4; ++i) {
    for (const auto& [owner, frames, rate, channels] :
         {std::tuple{&a, &mono, 8000u, 1u}, std::tuple{&b, &stereo, 48000u, 2u}}) {
      // Twice per turn: the second frame of a turn keeps the decoder as it is.
      for (size_t k = 0; k < 2; ++k) {
        // Each turn takes the stream's next two frames: turn 1 uses frames 2 and 3. The first
        // re-initialises the decoder, the second finds its owner unchanged.
        const Bytes& f = (*frames)[2 * i + k];
        uint32_t len = uint32_t(out.size()), r = 0, ch = 0;
        ASSERT_EQ(aac->decodeFor(owner, f.data(), int32_t(f.size()), out.data(), &len, &r, &ch), 0);
        if (len == 0) continue;  // the first frame after an initialisation
        EXPECT_EQ(r, rate);
        EXPECT_EQ(ch, channels);
        EXPECT_EQ(len, 1024u * 2 * channels);
      }
    }
  }
  // A null owner is rejected before any state changes, so b keeps the decoder it took in the last
  // turn.
  EXPECT_EQ(aac->attach(nullptr, mono[0].data(), int32_t(mono[0].size())), -1);
  EXPECT_EQ(aac->attach(&b, stereo[0].data(), int32_t(stereo[0].size())), 0);
  aac->detach(&a);  // not the owner: no effect
  EXPECT_EQ(aac->attach(&b, stereo[0].data(), int32_t(stereo[0].size())), 0);
  aac->detach(&b);
  // Garbage cannot set the decoder up for a new owner, and decoding then fails.
  Bytes junk(64, 0x11);
  // The bytes lack the ADTS sync pattern, so setup fails. By then a has already become the owner
  // and the earlier initialisation has been dropped.
  EXPECT_LT(aac->attach(&a, junk.data(), int32_t(junk.size())), 0);
  uint32_t len = uint32_t(out.size());
  // The frame itself is valid; it fails because the decoder is no longer initialised. The length
  // is zeroed before that check, so the caller does not see its old capacity as output.
  EXPECT_LT(aac->decode(stereo[1].data(), int32_t(stereo[1].size()), out.data(), &len, nullptr, nullptr), 0);
  EXPECT_EQ(len, 0u);
  // Needed despite the failed attach, which still recorded a as owner. The shared decoder outlives
  // this test, and a later object at the same stack address could otherwise pass for a.
  aac->detach(&a);
}

}  // namespace
