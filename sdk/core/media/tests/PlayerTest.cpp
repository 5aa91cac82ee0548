// Player pacing, resync and decoder set-up, with stand-in decoders and a fake clock.
#include <gtest/gtest.h>

#include "media/Player.h"
#include "media/RecordFrameConversion.h"
#include "sdk/core/media/tests/MediaFakes.h"

using namespace mediatest;

namespace {

// Any non-empty input "decodes" to a 4 x 2 picture.
class StubVideoDecoder final : public VideoFrameDecoder {
 public:
  // The 12 bytes are a 4 x 2 I420 picture: 8 luma bytes and two chroma planes of 2 x 1. All take
  // the first input byte, so a test can tell from any rendered byte which frame it came from.
  // Empty input must fail before input[0] is read.
  int32_t decode(VIDEO_DECODE_REQUEST* r) override {
    if (r->inputLength == 0) return -1;
    std::memset(*r->output, r->input[0], 12);
    r->outputLength = 12;
    r->width = 4;
    r->height = 2;
    return 0;
  }
};

// The two flags choose which decoder factories return null, so a test can make opening fail on
// either side. Audio goes through the real decoder and only video is stubbed.
class TestPlayer final : public Player {
 public:
  TestPlayer(MediaClock* clock, bool audio, bool video) : Player(clock), audio_(audio), video_(video) {}
  // Shutdown runs here, not just in the base, because once this body ends virtual calls resolve to
  // Player and the flags are gone.
  ~TestPlayer() override { shutdown(); }

 protected:
  std::unique_ptr<AudioFrameDecoder> createAudioDecoder() override {
    return audio_ ? Player::createAudioDecoder() : nullptr;
  }
  std::unique_ptr<VideoFrameDecoder> createVideoDecoder() override {
    return video_ ? std::make_unique<StubVideoDecoder>() : nullptr;
  }

 private:
  bool audio_, video_;
};

// The clock is declared first because the player and the stream both take its address when
// constructed, and so it is also destroyed after them.
struct PlayerRig {
  explicit PlayerRig(bool audio = true, bool video = true) : player(&clock, audio, video), stream(&clock) {
    player.init();
  }
  // The listener is added before the start so that the sink sees the very first picture. A failed
  // ASSERT returns from this helper only, not from the test that called it.
  void startRendering() {
    ASSERT_EQ(player.mediaHandlerOpen(&stream, nullptr), 0);
    ASSERT_EQ(player.addRenderListener(&listener), 0);
    ASSERT_EQ(player.mediaHandlerStart(), 0);
  }
  FakeClock clock;
  TestPlayer player;
  FakeMediaStream stream;
  FrameSink sink;
  CocoaOnMediaRenderListener listener{FrameSink::callback, &sink};
};

// Times are offsets in milliseconds from a base of 10 s, stored in microseconds: at(1, 1000) has
// timestampUs 11'000'000. The single payload byte is the low byte of ms, here 0xE8, which the stub
// decoder spreads over the picture.
ScriptedFrame at(uint64_t type, int64_t ms, int64_t clockAdvance = 0) {
  ScriptedFrame f;
  f.type = type;
  f.timestampUs = uint64_t(10'000'000 + ms * 1000);
  f.data = {uint8_t(ms & 0xFF)};
  f.advanceClockMs = clockAdvance;
  return f;
}

// Timestamps are relative to the current pacing base, so they fall back to 0 after a re-base.
struct PacingCase {
  const char* name;
  std::vector<ScriptedFrame> frames;
  std::vector<int64_t> sleeps;      // milliseconds the media thread slept
  int flushes;
  std::vector<int64_t> timestamps;  // of the rendered pictures
};

class PacingTest : public ::testing::TestWithParam<PacingCase> {};

TEST_P(PacingTest, SleepsRebasesAndFlushes) {
  const PacingCase& c = GetParam();
  PlayerRig rig;
  rig.startRendering();
  for (const auto& f : c.frames) rig.stream.push(f);
  // Draining before the stop makes sure the whole script has been consumed; stopping first could
  // cut it short and the lists below would come up short.
  ASSERT_TRUE(rig.stream.waitDrained());
  ASSERT_EQ(rig.player.mediaHandlerStop(), 0);
  EXPECT_EQ(rig.clock.sleeps(), c.sleeps);
  EXPECT_EQ(rig.stream.flushes, c.flushes);
  std::vector<int64_t> stamps;
  for (const auto& f : rig.sink.snapshot()) stamps.push_back(f.desc.timestamp);
  EXPECT_EQ(stamps, c.timestamps);
  rig.player.mediaHandlerClose();
}

// In jump_ahead, 3040 is 3000 ms past the picture before it, so it is shown unslept with its
// old-base stamp; 3080 becomes the new 0 and 3120 sleeps 40. In far_behind, the clock moves 6040
// ms for a picture due at 40, which costs the one flush; 80 becomes 0, 120 sleeps 40, and 160 is
// 60 ms late and does not sleep. The names become test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Scripts, PacingTest,
    ::testing::Values(
        // Each picture 1 s ahead of the clock: sleep about that long.
        PacingCase{"one_second_ahead", {at(3, 0), at(1, 1000), at(1, 2000), at(1, 3000)}, {1000, 1000, 1000}, 0,
                   {0, 1000, 2000, 3000}},
        // A 3 s jump re-bases on the next picture instead of sleeping.
        PacingCase{"jump_ahead", {at(3, 0), at(1, 40), at(1, 3040), at(1, 3080), at(1, 3120)}, {40, 40}, 0,
                   {0, 40, 3040, 0, 40}},
        // 6 s behind the clock: one flush, then paced from the next picture.
        PacingCase{"far_behind", {at(3, 0), at(1, 40, 6040), at(1, 80), at(1, 120), at(1, 160, 100)}, {40}, 1,
                   {0, 40, 0, 40, 80}},
        // Slightly late pictures are shown at once and nothing is flushed.
        PacingCase{"a_little_late", {at(3, 0), at(1, 40, 1000), at(1, 80)}, {}, 0, {0, 40, 80}},
        // Live pictures are never held back.
        PacingCase{"live", {at(7, 0), at(5, 1000), at(5, 9000)}, {}, 0, {0, 1000, 9000}}),
    [](const auto& info) { return std::string(info.param.name); });

// A player that lacks a decoder must not open: it could only decode through nothing.
TEST(Player, OpenFailsWithoutDecoders) {
  // Capture starts before any rig exists, so it also covers what is logged while a player is set
  // up.
  LogCapture log;
  struct Case {
    bool audio, video;
    const char* line;
  } cases[] = {{false, true, "Create audio decoder fail."}, {true, false, "Create video decoder fail."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A new rig for each case starts the stream's open and close counts at zero.
    PlayerRig rig(c.audio, c.video);
    EXPECT_NE(rig.player.mediaHandlerOpen(&rig.stream, nullptr), 0);
    EXPECT_TRUE(log.contains(logLine("Player", "mediaStreamDidOpen", c.line)));
    EXPECT_EQ(rig.player.state(), int32_t(MediaHandlerStateId::Closed));
    EXPECT_EQ(rig.stream.opens, 1);
    EXPECT_EQ(rig.stream.closes, 1);  // the stream it opened is closed again
    // A failed open leaves nothing to start, so the start is refused as well.
    EXPECT_EQ(rig.player.mediaHandlerStart(), -1);
  }
}

// After a seek both paths wait for a key frame and pacing starts over.
TEST(Player, ResyncWaitsForKeyFrameAndRebases) {
  PlayerRig rig;
  // The stream refuses the seek, which shows that resync passes the error on and still makes the
  // player wait for a key frame.
  rig.stream.seekResult = E_QX_ERR_UNSUPPORTED;
  rig.startRendering();
  rig.stream.push(at(3, 0));
  rig.stream.push(at(1, 40));
  // Both pictures must be out before the resync, or it could drop one of them and the count of
  // four below would never be reached.
  ASSERT_TRUE(rig.sink.waitFor(2));
  ASSERT_TRUE(rig.stream.waitDrained());

  EXPECT_EQ(rig.player.resync(), E_QX_ERR_UNSUPPORTED);
  EXPECT_EQ(rig.stream.seeks, 1);
  rig.stream.push(at(1, 80));  // dropped: no key frame yet
  rig.stream.push(at(3, 5000));
  rig.stream.push(at(1, 5040));
  ASSERT_TRUE(rig.sink.waitFor(4));
  ASSERT_TRUE(rig.stream.waitDrained());
  rig.player.mediaHandlerClose();

  auto got = rig.sink.snapshot();
  ASSERT_EQ(got.size(), 4u);
  // 5000 & 0xFF is 136, while the dropped picture would have shown 80, so this proves that the
  // third picture came from the key frame.
  EXPECT_EQ(got[2].bytes[0], uint8_t(5000 & 0xFF));
  EXPECT_EQ(got[2].desc.timestamp, 0);
  EXPECT_EQ(got[3].desc.timestamp, 40);
  // The outer sleeps are the gaps 40 - 0 and 5040 - 5000. No sleep spans the jump from 40 to 5000,
  // because the key frame becomes the new base.
  EXPECT_EQ(rig.clock.sleeps(), (std::vector<int64_t>{40, 100, 40}));
}

// Frames the player does not render, and audio while muted.
TEST(Player, UnhandledTypesAndMutedAudioAreNotRendered) {
  PlayerRig rig;
  rig.startRendering();
  rig.stream.push(at(3, 0));
  // The key frame before these has already ended the wait for one, so that wait cannot be the
  // reason they are not rendered.
  for (uint64_t type : {0u, 2u, 4u, 6u, 9u, 12u, 15u, 512u, 1024u}) rig.stream.push(at(type, 0));
  ScriptedFrame g711;
  g711.type = MEDIA_FRAME_AUDIO;
  g711.data.assign(480, 0xFF);
  rig.stream.push(g711);
  ASSERT_TRUE(rig.stream.waitDrained());
  // Audio starts out muted: no call has muted it, yet only the picture arrives. The drain above
  // matters because an absence proves nothing while frames are still queued.
  EXPECT_EQ(rig.sink.types(), (std::vector<uint32_t>{1}));

  ASSERT_EQ(rig.player.mute(false), 0);
  rig.stream.push(g711);
  ASSERT_TRUE(rig.sink.waitFor(2));
  rig.player.mediaHandlerClose();
  auto got = rig.sink.snapshot();
  EXPECT_EQ(got[1].desc.type, 8u);
  // G.711 holds one byte per sample and the output is 16-bit, so 480 bytes become 960.
  EXPECT_EQ(got[1].desc.length, 960u);
}

// Record frames built from stream frames, one row per case.
TEST(RecordFrameConversion, FieldsByFrameKind) {
  // The last video time is both input and output: video frames set it, AAC frames borrow it as
  // their own time, and other kinds leave it alone. A kind that is not recorded still converts
  // with result 0 but yields type 0 and no data.
  struct Row {
    const char* name;
    uint64_t type;
    uint64_t lastVideoTimeBefore;
    uint32_t expectType;
    int64_t expectTime;
    bool streamFields;  // version, size and AAC fields
    uint64_t lastVideoTimeAfter;
  } rows[] = {
      {"aac before any video", 16, 0, 16, 0, false, 0},
      {"aac after video", 16, 7000, 16, 7000, false, 7000},
      {"live key frame", 7, 0, 7, 12345, true, 12345},
      {"live frame", 5, 0, 5, 12345, false, 12345},
      {"playback key frame", 3, 0, 3, 12345, true, 12345},
      {"device audio", 8, 500, 0, 0, false, 500},
      {"end of stream", 1024, 500, 0, 0, false, 500},
      {"unused kind", 512, 500, 0, 0, false, 500},
  };
  uint8_t bytes[16] = {1, 2, 3};
  uint8_t* buffer = bytes;
  uint64_t capacity = sizeof bytes;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MEDIA_FRAME frame{};
    frame.version = 1002;
    frame.type = r.type;
    frame.length = 3;
    frame.data = &buffer;
    frame.capacity = &capacity;
    // Microseconds are cut down to milliseconds, not rounded: 12'345'678 becomes 12345.
    frame.timestamp = 12'345'678;
    frame.frameRate = 25;
    frame.width = 704;
    frame.height = 576;
    frame.hasAAC = 1;
    frame.aacSampleRateIndex = 11;
    frame.aacProfile = 1;
    MEDIA_FRAME_DESC desc;
    // Zeroed first so that the zero expectations also hold for fields the conversion does not
    // write.
    std::memset(&desc, 0, sizeof desc);
    uint64_t last = r.lastVideoTimeBefore;
    ASSERT_EQ(convertToRecordFrame(frame, &desc, &last), 0);
    EXPECT_EQ(desc.type, r.expectType);
    EXPECT_EQ(desc.timestamp, r.expectTime);
    EXPECT_EQ(last, r.lastVideoTimeAfter);
    // Compares pointers: the record frame refers to the stream frame's buffer and holds no copy,
    // so it is valid only as long as that buffer.
    EXPECT_EQ(desc.data, r.expectType ? bytes : nullptr);
    EXPECT_EQ(desc.length, r.expectType ? 3u : 0u);
    EXPECT_EQ(desc.version, r.streamFields ? 1002 : 0);
    EXPECT_EQ(desc.width, r.streamFields ? 704u : 0u);
    EXPECT_EQ(desc.frameRate, r.streamFields ? 25u : 0u);
    EXPECT_EQ(desc.hasAAC, r.streamFields ? 1 : 0);
    // AAC frames carry the sample rate index and profile as key frames do, but they alone set the
    // channel count.
    const bool aac = r.expectType == 16;
    EXPECT_EQ(desc.audioRate, r.streamFields || aac ? 11u : 0u);
    EXPECT_EQ(desc.aacProfile, r.streamFields || aac ? 1 : 0);
    EXPECT_EQ(desc.channels, aac ? 1 : 0);
  }
}

}  // namespace
