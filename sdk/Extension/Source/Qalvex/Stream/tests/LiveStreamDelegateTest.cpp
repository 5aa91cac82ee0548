// Live stream bytes to whole frames: crafted streams under arbitrary splits,
// untrusted lengths and garbage, and ffmpeg-made clips end to end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Stream/QalvexLiveStreamDelegate.h"
#include "Stream/StreamFormat.h"
#include "SurveillanceSDK.h"
#include "TestWait.h"
#include "log/QxLog.h"
#include "media/MediaFrame.h"
#include "simulator/StreamClip.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One frame copied out of the delegate, so that a test can compare frames after the read buffer
// has been reused.
struct Got {
  uint64_t type;
  Bytes bytes;  // length + tail bytes as read
  uint64_t timestamp;
  uint32_t width, height;
  uint8_t hasAAC;
  uint32_t index, profile;
  uint8_t frameRate;
};

// A media-thread reader over tryReadMediaFrame.
struct Reader {
  // The read call gets the addresses of both fields, so the buffer can carry over from one read to
  // the next. It is released with std::free, so whatever fills it in must come from malloc or
  // realloc.
  uint8_t* data = nullptr;
  uint64_t capacity = 0;
  ~Reader() { std::free(data); }
  // Uses the non-blocking read, so it returns what the ring holds at this moment and ends at the
  // first nonzero result. An empty ring gives an empty vector.
  std::vector<Got> drain(QalvexLiveStreamDelegate& d) {
    std::vector<Got> out;
    for (;;) {
      MEDIA_FRAME f{};
      f.data = &data;
      f.capacity = &capacity;
      const int rc = d.tryReadMediaFrame(&f);
      if (rc != 0) break;
      // f.length already counts the tail bytes. The bytes are copied here because the next pass
      // hands the same buffer to the delegate again.
      out.push_back({f.type, Bytes(data, data + f.length), f.timestamp, f.width, f.height, f.hasAAC,
                     f.aacSampleRateIndex, f.aacProfile, f.frameRate});
    }
    return out;
  }
};

// Stream builder over the SDK's tag writer.
struct StreamBuilder {
  Bytes bytes;
  StreamBuilder& key(const Bytes& p, uint64_t ts, Bytes extra = {}) {
    return video(true, p, ts, std::move(extra));
  }
  StreamBuilder& p(const Bytes& pl, uint64_t ts) { return video(false, pl, ts, {}); }
  // The wire order is tag, extra bytes, payload, with both lengths in the tag. The extra length is
  // cut to 16 bits, so a test that passes more than 65535 extra bytes would write a tag that
  // disagrees with its data.
  StreamBuilder& video(bool k, const Bytes& p, uint64_t ts, Bytes extra) {
    uint8_t h[qxstream::kVideoTagSize];
    qxstream::writeVideoTag(h, k, uint32_t(p.size()), uint16_t(extra.size()), ts);
    append(h, sizeof h).append(extra).append(p);
    return *this;
  }
  StreamBuilder& audio(const Bytes& p, bool aac = true) {
    uint8_t h[qxstream::kAudioTagSize];
    // The audio length field has 16 bits, so keep audio payloads at 65535 bytes or fewer.
    qxstream::writeAudioTag(h, aac, uint16_t(p.size()));
    return append(h, sizeof h).append(p);
  }
  StreamBuilder& raw(const Bytes& b) { return append(b); }
  StreamBuilder& garbage(size_t n) { return append(Bytes(n, 0xEE)); }
  StreamBuilder& append(const uint8_t* p, size_t n) {
    bytes.insert(bytes.end(), p, p + n);
    return *this;
  }
  StreamBuilder& append(const Bytes& b) { return append(b.data(), b.size()); }
};

// Values stay between 0x10 and 0x5F, below both 'b' (0x62) and 'w' (0x77), so a payload cannot
// hold either letter. For example payload(3, 2) is 0x12, 0x15, 0x18. The pattern repeats every 80
// bytes.
Bytes payload(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(0x10 + (seed + i * 3) % 0x50);  // never 'w' followed by 'b'
  return b;
}

// Eight bytes in which the picture size code sits at offset 4, the line standard at 5 and the
// audio byte at 6. The nines are filler for positions these tests do not examine.
Bytes extraFor(uint8_t code, uint8_t lineStandard, uint8_t audioByte) { return {9, 9, 9, 9, code, lineStandard, audioByte, 9}; }

// Feeds bytes in pieces chosen by seed (0: whole, 1: byte by byte).
void feed(QalvexLiveStreamDelegate& d, const Bytes& bytes, uint32_t seed, int fps = 25) {
  if (seed == 0) {
    d.assembleFrame(bytes.data(), bytes.size(), fps);
    return;
  }
  std::mt19937 rng(seed);
  size_t pos = 0;
  while (pos < bytes.size()) {
    // Seeds above 1 mix piece sizes: about one piece in four may reach 5000 bytes, the others have
    // 1 to 40. Small pieces cut through tags, large ones can hold several frames. The next line
    // trims the last piece to what is left.
    size_t n = seed == 1 ? 1 : 1 + rng() % (rng() % 4 == 0 ? 5000 : 40);
    n = std::min(n, bytes.size() - pos);
    d.assembleFrame(bytes.data() + pos, n, fps);
    pos += n;
  }
}

// The timestamp defaults to 0, which is what audio frames are expected to carry.
struct Expect {
  uint64_t type;
  Bytes payload;
  uint64_t timestamp = 0;
};

// Compares type, payload, tail and timestamp in order. The ASSERT lines leave only this function,
// so the calling test goes on to its next checks after a mismatch.
void expectFrames(const std::vector<Got>& got, const std::vector<Expect>& want, const std::string& where) {
  ASSERT_EQ(got.size(), want.size()) << where;
  for (size_t i = 0; i < want.size(); ++i) {
    const size_t len = want[i].payload.size();
    EXPECT_EQ(got[i].type, want[i].type) << where << " frame " << i;
    // The tail is length mod 8 zero bytes, which is not the same as rounding up to a multiple of
    // 8: 333 & 7 is 5, so 333 bytes come out as 338, while 1000 bytes get no tail. The size must
    // match before the comparisons below may index into the bytes.
    ASSERT_EQ(got[i].bytes.size(), len + (len & 7)) << where << " frame " << i;
    EXPECT_TRUE(std::equal(want[i].payload.begin(), want[i].payload.end(), got[i].bytes.begin())) << where << " frame " << i;
    for (size_t k = len; k < got[i].bytes.size(); ++k) EXPECT_EQ(got[i].bytes[k], 0) << where;
    EXPECT_EQ(got[i].timestamp, want[i].timestamp) << where << " frame " << i;
  }
}

// Types are compared as whole values, so a missing flag or an additional one fails the test.
constexpr uint64_t kKey = MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY | MEDIA_FRAME_LIVE;
constexpr uint64_t kP = MEDIA_FRAME_VIDEO | MEDIA_FRAME_LIVE;

// build fills in the stream and the frames expected from it together, so that a case cannot drift
// apart from its expectation.
struct SplitCase {
  const char* name;
  std::function<void(StreamBuilder&, std::vector<Expect>&)> build;
};

// Streams whose frames come out the same whatever the split.
const SplitCase kSplitCases[] = {
    {"key, P, audio in order",
     [](StreamBuilder& s, std::vector<Expect>& e) {
       // The lengths cover both tail cases: 333 and 77 bytes each leave a remainder of 5, while
       // 1000, 64 and 8 leave none. The second audio frame is tagged as not AAC and must come out
       // with the plain audio type.
       const Bytes k = payload(1000, 1), p = payload(333, 2), a = payload(77, 3), g = payload(64, 4);
       s.key(k, 40000, extraFor(15, 0, 0)).p(p, 80000).audio(a).audio(g, false).p(payload(8, 5), 120000);
       e = {{kKey, k, 40000}, {kP, p, 80000}, {MEDIA_FRAME_AAC, a}, {MEDIA_FRAME_AUDIO, g}, {kP, payload(8, 5), 120000}};
     }},
    {"starts with P and audio: nothing before the first key frame",
     [](StreamBuilder& s, std::vector<Expect>& e) {
       const Bytes k = payload(500, 7);
       s.p(payload(300, 1), 1).audio(payload(20, 2)).key(k, 3).p(payload(9, 4), 4);
       e = {{kKey, k, 3}, {kP, payload(9, 4), 4}};
     }},
    {"short garbage between tags is skipped",
     [](StreamBuilder& s, std::vector<Expect>& e) {
       // The longest run here is 31 bytes, and no frame is lost under any split.
       // LongGarbageInOneMessageLosesTheFrameBehindIt covers a 40 byte run that arrives in one
       // piece.
       const Bytes k = payload(200, 1), p = payload(201, 2);
       s.garbage(5).key(k, 1).garbage(31).p(p, 2).garbage(3).audio(payload(5, 3));
       e = {{kKey, k, 1}, {kP, p, 2}, {MEDIA_FRAME_AAC, payload(5, 3)}};
     }},
    {"payload length near 2^32 is dropped, the stream goes on at the next key frame",
     [](StreamBuilder& s, std::vector<Expect>& e) {
       // With 8 extra bytes the total is 0xFFFFFFF8, which still fits in 32 bits, so this length
       // has to be refused for its size and not for an overflow. The P frame after it is lost too,
       // because a drop makes the delegate wait for a key frame.
       uint8_t h[qxstream::kVideoTagSize];
       qxstream::writeVideoTag(h, true, 0xFFFFFFF0u, 8, 5);
       const Bytes k = payload(100, 1);
       s.key(payload(10, 9), 1).append(h, sizeof h).p(payload(50, 2), 6).key(k, 7);
       e = {{kKey, payload(10, 9), 1}, {kKey, k, 7}};
     }},
    {"extra length and payload length whose sum wraps are dropped",
     [](StreamBuilder& s, std::vector<Expect>& e) {
       // In 32 bits 0xFFFFFFFF + 0xFFFF wraps to 0xFFFE, that is 65534, a length that would look
       // acceptable. The sum therefore has to be taken in a wider type or checked before adding.
       uint8_t h[qxstream::kVideoTagSize];
       qxstream::writeVideoTag(h, false, 0xFFFFFFFFu, 0xFFFF, 5);
       const Bytes k = payload(64, 1);
       s.append(h, sizeof h).key(k, 9);
       e = {{kKey, k, 9}};
     }},
    {"zero-length frames store nothing",
     [](StreamBuilder& s, std::vector<Expect>& e) {
       // The empty P and the empty audio frame consist of a tag alone. The P frame at time 3 must
       // still arrive, so an empty frame does not send the delegate back to waiting for a key
       // frame.
       const Bytes k = payload(16, 1);
       s.key(k, 1).p({}, 2).audio({}).p(payload(3, 2), 3);
       e = {{kKey, k, 1}, {kP, payload(3, 2), 3}};
     }},
};

class LiveStreamSplitTest : public ::testing::TestWithParam<SplitCase> {};

// Builds the stream once and replays it into a new delegate for each seed, so no state carries
// over between splits. Seed 0 passes it whole, seed 1 byte by byte, the rest in random pieces.
TEST_P(LiveStreamSplitTest, SameFramesWhateverTheSplit) {
  StreamBuilder s;
  std::vector<Expect> want;
  GetParam().build(s, want);
  for (uint32_t seed : {0u, 1u, 2u, 3u, 4u, 5u, 17u, 99u}) {
    auto d = QalvexLiveStreamDelegate::create();
    d->setStreamInfo(1002, 0, 0);
    // Must come before feed: a delegate that is not started drops the bytes it is given.
    ASSERT_EQ(d->start(0), 0);
    feed(*d, s.bytes, seed);
    Reader r;
    expectFrames(r.drain(*d), want, std::string(GetParam().name) + " seed " + std::to_string(seed));
    ASSERT_TRUE(d->mediaBuffer()->consistent());
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, LiveStreamSplitTest, ::testing::ValuesIn(kSplitCases));

// Each message goes in with a single call, since the loss depends on the garbage and the key frame
// arriving together. The P frame of the second message then has no key frame before it and is held
// back, and output begins at time 3.
TEST(LiveStreamDelegateTest, LongGarbageInOneMessageLosesTheFrameBehindIt) {
  auto d = QalvexLiveStreamDelegate::create();
  ASSERT_EQ(d->start(0), 0);
  std::vector<std::string> lines;
  qx::setLogSink([&](const std::string& l) { lines.push_back(l); });
  StreamBuilder m1, m2, m3;
  m1.garbage(40).key(payload(100, 1), 1);
  m2.p(payload(10, 2), 2).key(payload(30, 3), 3);
  m3.p(payload(12, 4), 4);
  feed(*d, m1.bytes, 0);
  feed(*d, m2.bytes, 0);
  feed(*d, m3.bytes, 0);
  // The sink captures lines by reference, so it is removed before that vector goes out of scope.
  qx::setLogSink({});
  Reader r;
  expectFrames(r.drain(*d), {{kKey, payload(30, 3), 3}, {kP, payload(12, 4), 4}}, "garbage");
  bool logged = false;
  for (const auto& l : lines) logged |= l.find("no frame tag in") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(LiveStreamDelegateTest, FrameLargerThanTheBufferIsDroppedAndLogged) {
  auto d = QalvexLiveStreamDelegate::create();
  ASSERT_EQ(d->start(1), 0);  // 320 KiB rings
  std::vector<std::string> lines;
  qx::setLogSink([&](const std::string& l) { lines.push_back(l); });
  StreamBuilder big, next;
  // 400000 bytes exceed the 327680 byte ring, so this frame can never fit. The key frame that
  // follows has to restore normal output.
  big.key(payload(400000, 1), 1);
  next.key(payload(1000, 2), 2).p(payload(20, 3), 3);
  feed(*d, big.bytes, 0);
  feed(*d, next.bytes, 0);
  qx::setLogSink({});
  Reader r;
  expectFrames(r.drain(*d), {{kKey, payload(1000, 2), 2}, {kP, payload(20, 3), 3}}, "big");
  bool logged = false;
  for (const auto& l : lines) logged |= l.find("larger than the") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(d->mediaBuffer()->consistent());
}

TEST(LiveStreamDelegateTest, KeyFrameExtraBytesSetSizeAndAacByVersion) {
  struct Case {
    uint32_t version;
    // In the row with 0x80 | (4 << 3) | (1 << 1), that is 0xA2, the top bit announces AAC, the 4
    // comes back as the sample rate index and the 1 as the profile. Version 1001 ignores the same
    // byte and leaves both fields at all ones. Line standard 1 selects the smaller height, such as
    // 240 in place of 288 for code 1, and code 255 yields 704x576.
    uint8_t code, line, audio;
    uint32_t w, h;
    uint8_t hasAAC;
    uint32_t index, profile;
  } cases[] = {
      {1001, 15, 0, 0x80, 1920, 1080, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {1002, 15, 0, 0x80, 1920, 1080, 1, 0, 0},
      {1002, 6, 0, 0x80 | (4 << 3) | (1 << 1), 1280, 720, 1, 4, 1},
      {1003, 1, 0, 0x00, 704, 288, 0, 0, 0},
      {1002, 1, 1, 0x00, 704, 240, 0, 0, 0},
      {1002, 4, 1, 0x00, 176, 120, 0, 0, 0},
      {1002, 22, 0, 0x00, 464, 288, 0, 0, 0},
      {1002, 43, 0, 0x00, 720, 416, 0, 0, 0},
      {1002, 44, 1, 0x00, 704, 480, 0, 0, 0},
      {1002, 255, 0, 0x00, 704, 576, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto d = QalvexLiveStreamDelegate::create();
    // No row expects 640x480, so a size that passes must have come from the extra bytes.
    d->setStreamInfo(int(c.version), 640, 480);
    ASSERT_EQ(d->start(0), 0);
    StreamBuilder s;
    // The audio frame shows that the values set by a key frame are also given to the frames after
    // it.
    s.key(payload(10, 1), 1, extraFor(c.code, c.line, c.audio)).audio(payload(4, 2));
    feed(*d, s.bytes, 0, 30);
    Reader r;
    const auto got = r.drain(*d);
    ASSERT_EQ(got.size(), 2u);
    for (const Got& g : got) {
      EXPECT_EQ(g.width, c.w) << int(c.code);
      EXPECT_EQ(g.height, c.h) << int(c.code);
      EXPECT_EQ(g.hasAAC, c.hasAAC) << int(c.code);
      EXPECT_EQ(g.frameRate, 30);
      // Rows of version 1002 or later without AAC enter neither branch, so the index and profile
      // in those rows are not checked.
      if (c.hasAAC) {
        EXPECT_EQ(g.index, c.index);
        EXPECT_EQ(g.profile, c.profile);
      } else if (c.version < 1002) {
        EXPECT_EQ(g.index, 0xFFFFFFFFu);
        EXPECT_EQ(g.profile, 0xFFFFFFFFu);
      }
    }
  }
  // Without 8 extra bytes a key frame keeps the size and clears the AAC fields.
  auto d = QalvexLiveStreamDelegate::create();
  d->setStreamInfo(1002, 640, 480);
  ASSERT_EQ(d->start(0), 0);
  StreamBuilder s;
  // The second key frame has only 3 extra bytes. Its width must stay at the 1920 set by the first
  // one, not return to the 640 from setStreamInfo.
  s.key(payload(10, 1), 1, extraFor(15, 0, 0x80)).key(payload(10, 2), 2, {1, 2, 3});
  feed(*d, s.bytes, 0);
  Reader r;
  const auto got = r.drain(*d);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].hasAAC, 1);
  EXPECT_EQ(got[1].hasAAC, 0);
  EXPECT_EQ(got[1].index, 0xFFFFFFFFu);
  EXPECT_EQ(got[1].width, 1920u);
}

TEST(LiveStreamDelegateTest, LifecycleStartStopFlushAndNotStarted) {
  auto d = QalvexLiveStreamDelegate::create();
  StreamBuilder s;
  s.key(payload(100, 1), 1).p(payload(10, 2), 2);
  Reader r;
  MEDIA_FRAME f{};
  // f shares the buffer of r. The blocked reader below may use it because drain has finished by
  // then.
  f.data = &r.data;
  f.capacity = &r.capacity;
  std::vector<std::string> lines;
  qx::setLogSink([&](const std::string& l) { lines.push_back(l); });
  feed(*d, s.bytes, 0);  // not started: dropped
  qx::setLogSink({});
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("not started"), std::string::npos);
  // The blocking read also returns at once when there is no started stream, instead of waiting for
  // one.
  EXPECT_EQ(d->readMediaFrame(&f), -1);
  EXPECT_EQ(d->stop(), -1);

  // Kinds 1 and 4 get 320 KiB and 512 KiB. The other kinds tried, including 7, get 3 MiB.
  struct KindSize {
    uint32_t kind, size;
  } sizes[] = {{0, 3145728}, {1, 327680}, {2, 3145728}, {3, 3145728}, {4, 524288}, {7, 3145728}};
  for (const KindSize& k : sizes) EXPECT_EQ(QalvexLiveStreamDelegate::bufferSizeForKind(k.kind), k.size);

  ASSERT_EQ(d->start(4), 0);
  EXPECT_EQ(d->mediaBuffer()->size(), 524288u);
  feed(*d, s.bytes, 0);
  d->flush();  // drops what is held; P frames wait for the next key frame
  StreamBuilder after;
  after.p(payload(5, 3), 3).key(payload(6, 4), 4);
  feed(*d, after.bytes, 0);
  expectFrames(r.drain(*d), {{kKey, payload(6, 4), 4}}, "flush");

  // A reader blocked on the empty ring is released by stop.
  int rc = 0;
  std::thread reader([&] { rc = d->readMediaFrame(&f); });
  // Waits until the thread is really blocked, so that stop is tested as a wake-up. This stays an
  // EXPECT because leaving the function before the join would destroy a running thread and end the
  // process.
  EXPECT_TRUE(livetest::waitFor([&] { return d->mediaBuffer()->waitingReaders() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(d->stop(), 0);
  reader.join();
  EXPECT_EQ(rc, -1);
  EXPECT_FALSE(d->started());
}

// The retained bytes are the raw stream with its tags, given as up to two pieces, a then b. The
// call returns 0 while there is nothing to give.
TEST(LiveStreamDelegateTest, RetainedBytesInArrivalOrder) {
  auto d = QalvexLiveStreamDelegate::create();
  ASSERT_EQ(d->start(1), 0);
  const uint8_t* a;
  const uint8_t* b;
  size_t al, bl;
  EXPECT_EQ(d->retainedBytes(&a, &al, &b, &bl), 0);
  StreamBuilder s;
  s.key(payload(1000, 1), 1);
  feed(*d, s.bytes, 0);
  ASSERT_EQ(d->retainedBytes(&a, &al, &b, &bl), 1);
  EXPECT_EQ(al, s.bytes.size());
  EXPECT_EQ(std::memcmp(a, s.bytes.data(), al), 0);
  // Past one whole ring: the whole ring, oldest bytes first.
  Bytes all;
  // 400 payloads of 1000 bytes overrun the 327680 byte ring, so the oldest bytes are overwritten.
  // The seed wraps after 256 frames, but the timestamps still differ.
  for (int i = 0; i < 400; ++i) {
    StreamBuilder f;
    f.p(payload(1000, uint8_t(i)), uint64_t(i));
    feed(*d, f.bytes, 0);
    all.insert(all.end(), f.bytes.begin(), f.bytes.end());
  }
  ASSERT_EQ(d->retainedBytes(&a, &al, &b, &bl), 1);
  EXPECT_EQ(al, 327680u);
  EXPECT_EQ(bl, 0u);
  Bytes joined(a, a + al);
  // all leaves out the earlier key frame, which does not matter: it is longer than the ring, so
  // its end alone covers what is retained.
  EXPECT_TRUE(std::equal(joined.begin(), joined.end(), all.end() - long(joined.size())));
  // The bytes stay readable after the stream stops and frees its rings.
  ASSERT_EQ(d->stop(), 0);
  // Reads through a itself and not through the joined copy, since the pointer is what has to
  // outlive stop.
  EXPECT_TRUE(std::equal(a, a + al, all.end() - long(al)));
}

// An ffmpeg clip wrapped by the simulator's independent tag writer comes out
// as the clip's access units, sizes, time stamps and AAC fields.
TEST(LiveStreamClipTest, GeneratedClipRoundTripsUnderArbitrarySplits) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  char dirTemplate[] = "/tmp/streamclipXXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  ASSERT_TRUE(qxsim::makeH264Clip(dir + "/v.h264", 320, 240, 25, 2.0, 10));
  ASSERT_TRUE(qxsim::makeAacClip(dir + "/a.aac", 48000, 2, 2.0));
  const auto h264 = qxsim::readFileBytes(dir + "/v.h264");
  const auto aac = qxsim::readFileBytes(dir + "/a.aac");
  std::system(("rm -rf '" + dir + "'").c_str());
  qxsim::LiveClip clip = qxsim::makeLiveClip(h264, aac, 320, 240, 25, 48000);
  // Two seconds at 25 pictures a second give about 50 pictures, and AAC at 1024 samples a frame
  // adds roughly 94 more.
  ASSERT_GE(clip.frames.size(), 100u);
  // Start the stream mid-group: everything before the second key frame is held back.
  size_t firstKey = 0, secondKey = 0;
  for (size_t i = 0; i < clip.frames.size(); ++i)
    if (!clip.frames[i].audio && clip.frames[i].key) {
      // A key frame at index 0 is passed over. If there is no later one, secondKey stays 0 and the
      // assertion below fails.
      if (i > 0) {
        secondKey = i;
        break;
      }
      firstKey = i;
    }
  ASSERT_EQ(firstKey, 0u);
  ASSERT_GT(secondKey, 0u);
  qxsim::LiveClip tail = clip;
  // Takes away the opening key frame and the two frames after it. secondKey still indexes clip, so
  // the expected frames are taken from clip and not from tail.
  tail.frames.erase(tail.frames.begin(), tail.frames.begin() + 3);
  const Bytes stream = qxsim::tagClip(tail);
  // Index 3 stands for 48000 Hz in ADTS, the rate this clip is made with, and serves when the
  // second frame is not audio.
  const uint8_t adtsIndex = clip.frames[1].audio ? clip.frames[1].aacSampleRateIndex : 3;
  for (uint32_t seed : {0u, 2u, 3u, 11u}) {
    auto d = QalvexLiveStreamDelegate::create();
    d->setStreamInfo(1002, 0, 0);
    ASSERT_EQ(d->start(0), 0);
    feed(*d, stream, seed);
    Reader r;
    const auto got = r.drain(*d);
    std::vector<const qxsim::ClipFrame*> want;
    // These pointers refer into clip, which must not change while they are in use.
    for (size_t i = secondKey; i < clip.frames.size(); ++i) want.push_back(&clip.frames[i]);
    ASSERT_EQ(got.size(), want.size()) << "seed " << seed;
    for (size_t i = 0; i < want.size(); ++i) {
      const qxsim::ClipFrame& w = *want[i];
      const Got& g = got[i];
      ASSERT_EQ(g.bytes.size(), w.bytes.size() + (w.bytes.size() & 7)) << i;
      ASSERT_TRUE(std::equal(w.bytes.begin(), w.bytes.end(), g.bytes.begin())) << i;
      EXPECT_EQ(g.width, 320u);
      EXPECT_EQ(g.height, 240u);
      if (w.audio) {
        EXPECT_EQ(g.type, uint64_t(MEDIA_FRAME_AAC));
        EXPECT_EQ(g.timestamp, 0u);
      } else {
        EXPECT_EQ(g.type, w.key ? kKey : kP) << i;
        EXPECT_EQ(g.timestamp, w.timestamp) << i;
      }
      EXPECT_EQ(g.hasAAC, 1);
      EXPECT_EQ(g.index, uint32_t(adtsIndex));
      EXPECT_EQ(g.profile, 1u);  // AAC LC
    }
  }
}

}  // namespace
