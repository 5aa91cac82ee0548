// MediaSession and its media thread over a scripted stream.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "media/G711.h"
#include "media/MediaHandler.h"
#include "media/MediaSession.h"
#include "media/Player.h"
#include "media/Recorder.h"
#include "sdk/core/media/tests/MediaFakes.h"
#include "sdk/core/media/tests/MediaTestClip.h"

using namespace mediatest;

namespace {

ScriptedFrame video(uint64_t type, uint64_t tsUs, size_t bytes = 32) {
  ScriptedFrame f;
  f.type = type;
  f.timestampUs = tsUs;
  f.data.assign(bytes, uint8_t(tsUs / 1000));
  return f;
}

ScriptedFrame audio(uint64_t type, size_t bytes) {
  ScriptedFrame f;
  f.type = type;
  f.data.assign(bytes, 0x5A);
  return f;
}

class MediaSessionTest : public ::testing::Test {
 protected:
  // Opens a session of the given type over a fresh fake stream.
  void open(int32_t type) {
    stream = new FakeMediaStream(&clock);
    factory.next = stream;
    session = std::make_unique<MediaSession>(&factory, &clock);
    ASSERT_EQ(session->mediaOpen(&spec, type), 0);
  }
  int32_t state() { return session->handler()->state(); }
  // True once the media thread waits to be started again, reading nothing.
  bool parked() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!session->handler()->isParked()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  FakeClock clock;
  FakeFactory factory;
  FakeMediaStream* stream = nullptr;  // owned by the session
  std::unique_ptr<MediaSession> session;
  int spec = 0;
  FrameSink record, render;
};

TEST_F(MediaSessionTest, OpenPicksStreamAndHandlerByType) {
  struct Case {
    int32_t type;
    const char* stream;
    bool player;
  } cases[] = {{0, "live", true}, {1, "record", false}, {2, "download", false}, {3, "playback", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    open(c.type);
    EXPECT_EQ(factory.asked, c.stream);
    EXPECT_EQ(dynamic_cast<Player*>(session->handler()) != nullptr, c.player);
    EXPECT_EQ(dynamic_cast<Recorder*>(session->handler()) != nullptr, !c.player);
    EXPECT_EQ(stream->opens, 1);
    EXPECT_EQ(state(), int32_t(MediaHandlerStateId::Opened));
    EXPECT_EQ(session->mediaOpen(&spec, c.type), E_QX_ERR_BUSY);
    session->mediaClose();
    EXPECT_EQ(stream->closes, 1);
    EXPECT_EQ(state(), int32_t(MediaHandlerStateId::Closed));
  }
}

TEST_F(MediaSessionTest, OpenFailuresAreReportedAndLogged) {
  LogCapture log;
  MediaSession unknown(&factory, &clock);
  EXPECT_EQ(unknown.mediaOpen(&spec, 4), E_QX_ERR_INVALID_PARAM);
  EXPECT_EQ(unknown.handler(), nullptr);
  EXPECT_EQ(unknown.mediaStart(), -1);
  EXPECT_EQ(unknown.mediaPause(), -1);
  EXPECT_EQ(unknown.mediaStop(), 0);

  factory.error = -5;
  MediaSession noStream(&factory, &clock);
  EXPECT_EQ(noStream.mediaOpen(&spec, 0), -5);
  EXPECT_TRUE(log.contains(logLine("MediaSession", "mediaOpen", "New media stream object fail.")));

  auto* failing = new FakeMediaStream();
  failing->openResult = -9;
  factory.next = failing;
  MediaSession badOpen(&factory, &clock);
  EXPECT_EQ(badOpen.mediaOpen(&spec, 3), -9);
  EXPECT_TRUE(log.contains(logLine("MediaSession", "mediaOpen", "Open player fail,errorCode=-9.\n")));
  // Nothing was opened, so nothing can be started.
  EXPECT_EQ(badOpen.mediaStart(), -1);
}

TEST_F(MediaSessionTest, StartStopAndRestartRunTheThread) {
  LogCapture log;
  open(1);
  EXPECT_EQ(session->addRecordListener(FrameSink::callback, &record), -1);  // not started yet
  ASSERT_EQ(session->mediaStart(), 0);
  EXPECT_EQ(session->mediaStart(), 0);
  EXPECT_TRUE(log.contains(logLine("Media Handler State", "mediaHandlerStart", "player is already started ...")));
  ASSERT_EQ(session->addRecordListener(FrameSink::callback, &record), 0);
  stream->push(video(3, 1'000'000));
  ASSERT_TRUE(record.waitFor(2));

  EXPECT_EQ(session->mediaStop(), 0);
  EXPECT_EQ(stream->stops, 1);
  EXPECT_FALSE(session->handler()->isRunning());
  EXPECT_EQ(session->mediaStop(), -1);
  EXPECT_TRUE(log.contains(logLine("Media Handler State", "mediaHandlerStop", "player has not started ...")));

  // A new thread after the restart; the listener stayed attached.
  ASSERT_EQ(session->mediaStart(), 0);
  EXPECT_EQ(stream->starts, 2);
  stream->push(video(3, 2'000'000));
  ASSERT_TRUE(record.waitFor(3));
  session->mediaClose();
  EXPECT_EQ(record.types(), (std::vector<uint32_t>{64, 3, 3, 128}));
  EXPECT_TRUE(log.contains(logLine("Media Handler State", "run", "-------- MediaHandler Thread End -------")));
}

// A start whose stream refuses is a failure, and a later start can still succeed.
TEST_F(MediaSessionTest, FailedStartIsNotStartedAndCanBeRetried) {
  open(3);
  stream->startResult = -5;
  EXPECT_EQ(session->mediaStart(), -5);
  EXPECT_EQ(state(), int32_t(MediaHandlerStateId::Opened));
  EXPECT_FALSE(session->handler()->isRunning());
  EXPECT_EQ(session->addRecordListener(FrameSink::callback, &record), -1);

  stream->startResult = 0;
  ASSERT_EQ(session->mediaStart(), 0);
  EXPECT_EQ(state(), int32_t(MediaHandlerStateId::Started));
  EXPECT_TRUE(session->handler()->isRunning());
  ASSERT_EQ(session->addRecordListener(FrameSink::callback, &record), 0);
  stream->push(video(3, 0));
  EXPECT_TRUE(record.waitFor(2));
  session->mediaClose();
}

// The playback window pauses and then starts again to resume.
TEST_F(MediaSessionTest, PausedPlaybackResumesOnStart) {
  open(3);
  ASSERT_EQ(session->mediaStart(), 0);
  ASSERT_EQ(session->addRecordListener(FrameSink::callback, &record), 0);
  stream->push(video(3, 0));
  ASSERT_TRUE(record.waitFor(2));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(session->mediaPause(), 0);
    EXPECT_EQ(state(), int32_t(MediaHandlerStateId::Paused));
    // Queue only once the thread has stopped reading.
    ASSERT_TRUE(parked());
    const size_t before = record.snapshot().size();
    stream->push(video(1, 40'000 * uint64_t(round + 1)));
    // Nothing wakes a paused thread for a frame: in 100 ms a reading one
    // would have passed it on.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(session->handler()->isParked());
    EXPECT_EQ(record.snapshot().size(), before);
    // First round through start, as the playback window does; then resume.
    ASSERT_EQ(round == 0 ? session->mediaStart() : session->mediaResume(), 0);
    EXPECT_EQ(state(), int32_t(MediaHandlerStateId::Started));
    EXPECT_TRUE(record.waitFor(before + 1));
  }
  session->mediaClose();
}

TEST_F(MediaSessionTest, ClosingAPausedSessionWakesAndJoinsTheThread) {
  open(3);
  ASSERT_EQ(session->mediaStart(), 0);
  ASSERT_EQ(session->addRecordListener(FrameSink::callback, &record), 0);
  ASSERT_EQ(session->mediaPause(), 0);
  ASSERT_TRUE(parked());  // the close must wake it
  session->mediaClose();
  EXPECT_FALSE(session->handler()->isRunning());
  EXPECT_EQ(state(), int32_t(MediaHandlerStateId::Closed));
  EXPECT_EQ(stream->stops, 1);
  EXPECT_EQ(stream->closes, 1);
  EXPECT_EQ(record.types(), (std::vector<uint32_t>{64, 128}));
}

// A session deleted while its thread runs (the owner skipped the close) joins
// the thread before the stream and handler go.
TEST_F(MediaSessionTest, DeletingARunningSessionJoinsItsThread) {
  open(0);
  ASSERT_EQ(session->addRenderListener(FrameSink::callback, &render), 0);
  ASSERT_EQ(session->mediaStart(), 0);
  for (int i = 0; i < 20; ++i) stream->push(video(i == 0 ? 7 : 5, uint64_t(i) * 40'000));
  session.reset();
  SUCCEED();
}

// A stopped stream file answers every read with its end frame; each reaches
// the record path as an empty frame and the session still stops.
TEST_F(MediaSessionTest, EndOfStreamFramesAreDeliveredEmpty) {
  open(2);
  ASSERT_EQ(session->mediaStart(), 0);
  ASSERT_EQ(session->addRecordListener(FrameSink::callback, &record), 0);
  stream->push(video(3, 0));
  for (int i = 0; i < 5; ++i) {
    ScriptedFrame end;
    end.type = MEDIA_FRAME_END;
    end.result = E_QX_ERR_NO_FRAME;
    stream->push(end);
  }
  ASSERT_TRUE(record.waitFor(7));
  EXPECT_EQ(session->mediaStop(), 0);
  session->mediaClose();
  EXPECT_EQ(record.types(), (std::vector<uint32_t>{64, 3, 0, 0, 0, 0, 0, 128}));
}

// Start marker, nothing before the first key frame, the record fields, empty
// frames for what is neither video nor AAC, and the stop marker.
TEST_F(MediaSessionTest, RecorderDeliversMarkersAndKeyFrameFirst) {
  open(2);
  ASSERT_EQ(session->mediaStart(), 0);
  ASSERT_EQ(session->addRecordListener(FrameSink::callback, &record), 0);
  ASSERT_EQ(record.types(), (std::vector<uint32_t>{64}));  // at once, on this thread

  stream->push(video(1, 900'000));
  stream->push(audio(16, 20));
  stream->push(audio(8, 480));
  ScriptedFrame key = video(3, 2'000'000, 100);
  key.version = 1002;
  key.width = 1920;
  key.height = 1080;
  key.frameRate = 25;
  key.hasAAC = 1;
  key.aacIndex = 8;
  key.aacProfile = 1;
  stream->push(key);
  ScriptedFrame aac = audio(16, 20);
  aac.aacIndex = 8;
  aac.aacProfile = 1;
  stream->push(aac);
  stream->push(video(1, 2'040'000, 50));
  stream->push(audio(8, 480));
  ScriptedFrame end;
  end.type = MEDIA_FRAME_END;
  end.result = E_QX_ERR_NO_FRAME;
  stream->push(end);
  ASSERT_TRUE(stream->waitDrained());
  EXPECT_EQ(session->addRecordListener(FrameSink::callback, &record), E_QX_ERR_BUSY);
  EXPECT_EQ(session->removeRecordListener(), 0);
  EXPECT_EQ(session->removeRecordListener(), E_QX_ERR_BUSY);

  auto got = record.snapshot();
  ASSERT_EQ(record.types(), (std::vector<uint32_t>{64, 3, 16, 1, 0, 0, 128}));
  const MEDIA_FRAME_DESC& k = got[1].desc;
  EXPECT_EQ(k.timestamp, 2000);
  EXPECT_EQ(k.version, 1002);
  EXPECT_EQ(k.width, 1920u);
  EXPECT_EQ(k.height, 1080u);
  EXPECT_EQ(k.frameRate, 25u);
  EXPECT_EQ(k.hasAAC, 1);
  EXPECT_EQ(k.audioRate, 8u);
  EXPECT_EQ(k.aacProfile, 1);
  EXPECT_EQ(got[1].bytes, key.data);
  EXPECT_EQ(got[2].desc.timestamp, 2000);  // AAC carries the last video time
  EXPECT_EQ(got[2].desc.channels, 1);
  EXPECT_EQ(got[2].desc.audioRate, 8u);
  EXPECT_EQ(got[3].desc.timestamp, 2040);
  EXPECT_EQ(got[3].desc.width, 0u);  // only key frames carry the stream fields
  for (size_t i : {4u, 5u, 6u}) {
    MEDIA_FRAME_DESC zero;
    std::memset(&zero, 0, sizeof zero);
    zero.type = got[i].desc.type;
    EXPECT_EQ(std::memcmp(&got[i].desc, &zero, sizeof zero), 0) << i;
  }
  session->mediaClose();
}

TEST_F(MediaSessionTest, MutedPlayerRecordsAudioButRendersNone) {
  open(0);
  ASSERT_EQ(session->addRenderListener(FrameSink::callback, &render), 0);
  FrameSink second;
  EXPECT_EQ(session->addRenderListener(FrameSink::callback, &second), E_QX_ERR_BUSY);
  ASSERT_EQ(session->mediaStart(), 0);
  ASSERT_EQ(session->addRecordListener(FrameSink::callback, &record), 0);

  // The key frame does not decode (it is not H.264) but opens both paths.
  stream->push(video(7, 0));
  stream->push(audio(8, 480));
  ScriptedFrame aac = audio(16, 20);
  stream->push(aac);
  ASSERT_TRUE(stream->waitDrained());
  EXPECT_TRUE(render.snapshot().empty());
  EXPECT_EQ(record.types(), (std::vector<uint32_t>{64, 7, 0, 16}));

  // Unmuted, G.711 reaches the render listener as PCM.
  ASSERT_EQ(session->mediaMute(false), 0);
  ScriptedFrame g711 = audio(8, 480);
  for (size_t i = 0; i < g711.data.size(); ++i) g711.data[i] = uint8_t(i);
  stream->push(g711);
  ASSERT_TRUE(render.waitFor(1));
  auto got = render.snapshot();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].desc.type, 8u);
  EXPECT_EQ(got[0].desc.length, 960u);
  EXPECT_EQ(got[0].desc.audioRate, 8000u);
  EXPECT_EQ(got[0].desc.channels, 1);
  EXPECT_EQ(got[0].desc.hasAAC, 0);
  std::vector<int16_t> expect(480);
  g711::expandUlaw(g711.data.data(), 480, expect.data());
  EXPECT_EQ(std::memcmp(got[0].bytes.data(), expect.data(), 960), 0);
  EXPECT_TRUE(second.snapshot().empty());
  session->mediaClose();
}

// AAC reaches the render listener as PCM in the stream's own layout: a mono
// stream gives half the bytes of a stereo one.
TEST_F(MediaSessionTest, AacRendersAsPcmInTheStreamsLayout) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  TempDir dir;
  struct Case {
    const char* args;
    uint32_t rate, channels;
  } cases[] = {{"-f lavfi -i sine=frequency=440:sample_rate=16000 -t 0.5", 16000, 1},
               {"-f lavfi -i sine=frequency=440:sample_rate=32000 -ac 2 -t 0.5", 32000, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    ASSERT_TRUE(ffmpeg(std::string(c.args) + " -c:a aac -f adts '" + dir.file("a.aac") + "'"));
    const auto frames = splitAdts(readFile(dir.file("a.aac")));
    ASSERT_GT(frames.size(), 4u);
    FrameSink sink;
    open(0);
    ASSERT_EQ(session->addRenderListener(FrameSink::callback, &sink), 0);
    ASSERT_EQ(session->mediaMute(false), 0);
    ASSERT_EQ(session->mediaStart(), 0);
    stream->push(video(7, 0));  // opens the render path
    for (const auto& f : frames) {
      ScriptedFrame a;
      a.type = MEDIA_FRAME_AAC;
      a.data = f;
      stream->push(a);
    }
    ASSERT_TRUE(stream->waitDrained());
    session->mediaClose();
    auto got = sink.snapshot();
    // The codec holds the first frame back; that frame has no PCM to pass on.
    ASSERT_EQ(got.size(), frames.size() - 1);
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].desc.type, 16u);
      EXPECT_EQ(got[i].desc.hasAAC, 1);
      EXPECT_EQ(got[i].desc.length, 1024u * 2 * c.channels);
      EXPECT_EQ(got[i].desc.channels, c.channels);
      EXPECT_EQ(got[i].desc.audioRate, c.rate);
      EXPECT_EQ(got[i].desc.timestamp, 0);
    }
  }
}

// A playback clip made by ffmpeg, through the session to the render listener:
// every picture equals ffmpeg's own decode, stamped relative to the first.
// A 176x144 clip of `frames` access units and ffmpeg's decode of it.
struct ClipAndReference {
  std::vector<AccessUnit> units;
  Bytes ref;
  static constexpr size_t kPictureBytes = 176 * 144 * 3 / 2;
  static ClipAndReference make(int frames, const std::string& extra) {
    ClipAndReference c;
    TempDir dir;
    if (!makeH264(dir.file("c.h264"), 176, 144, frames, extra, "ultrafast", 6) ||
        !ffmpeg("-i '" + dir.file("c.h264") + "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" +
                dir.file("ref.yuv") + "'")) {
      return c;
    }
    c.ref = readFile(dir.file("ref.yuv"));
    c.units = splitAccessUnits(readFile(dir.file("c.h264")));
    return c;
  }
};

TEST_F(MediaSessionTest, PlaybackClipRendersFfmpegIdenticalPictures) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  const int frames = 12;
  const auto clip = ClipAndReference::make(frames, "");
  const Bytes& ref = clip.ref;
  const auto& units = clip.units;
  const size_t pictureBytes = ClipAndReference::kPictureBytes;
  ASSERT_EQ(ref.size(), pictureBytes * frames);
  ASSERT_EQ(units.size(), size_t(frames));

  open(3);
  ASSERT_EQ(session->addRenderListener(FrameSink::callback, &render), 0);
  ASSERT_EQ(session->mediaStart(), 0);
  ASSERT_EQ(session->addRecordListener(FrameSink::callback, &record), 0);
  for (int i = 0; i < frames; ++i) {
    ScriptedFrame f;
    f.type = units[size_t(i)].key ? 3 : 1;
    f.timestampUs = 5'000'000 + uint64_t(i) * 40'000;
    f.data = units[size_t(i)].data;
    stream->push(f);
  }
  ASSERT_TRUE(render.waitFor(frames));
  session->mediaClose();
  auto got = render.snapshot();
  ASSERT_EQ(got.size(), size_t(frames));
  for (int i = 0; i < frames; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[size_t(i)].desc.type, 1u);
    EXPECT_EQ(got[size_t(i)].desc.width, 176u);
    EXPECT_EQ(got[size_t(i)].desc.height, 144u);
    EXPECT_EQ(got[size_t(i)].desc.timestamp, 40 * i);
    ASSERT_EQ(got[size_t(i)].bytes.size(), pictureBytes);
    EXPECT_EQ(std::memcmp(got[size_t(i)].bytes.data(), ref.data() + size_t(i) * pictureBytes, pictureBytes), 0);
  }
  // Each picture was 40 ms ahead of the (fake) clock.
  for (int64_t s : clock.sleeps()) EXPECT_EQ(s, 40);
  EXPECT_EQ(clock.sleeps().size(), size_t(frames - 1));
  auto recorded = record.types();
  ASSERT_GE(recorded.size(), 3u);
  EXPECT_EQ(recorded[0], 64u);
  EXPECT_EQ(recorded[1], 3u);
  EXPECT_EQ(recorded.back(), 128u);
}

// Pictures by reference: each held picture stays ffmpeg's decode after the
// session closed, the frame callback gets the sound and no picture, and a
// session set back to copies copies again.
struct PictureSink {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<QX_PICTURE_DESC> held;
  static void callback(const QX_PICTURE_DESC* p, void* context) {
    auto* self = static_cast<PictureSink*>(context);
    QX_PICTURE_DESC kept = *p;
    kept.picture = sdkPictureRetain(p->picture);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->held.push_back(kept);
    }
    self->cv.notify_all();
  }
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return held.size() >= count; });
  }
  ~PictureSink() {
    for (const auto& p : held) sdkPictureRelease(p.picture);
  }
};

TEST_F(MediaSessionTest, PicturesByReferenceReachThePictureCallbackAndSoundTheFrameCallback) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  const int frames = 12;
  const auto clip = ClipAndReference::make(frames, "-bf 2");
  const Bytes& ref = clip.ref;
  const auto& units = clip.units;
  const size_t pictureBytes = ClipAndReference::kPictureBytes;
  ASSERT_EQ(ref.size(), pictureBytes * frames);
  ASSERT_EQ(units.size(), size_t(frames));

  PictureSink pictures;
  open(0);
  ASSERT_EQ(session->addRenderListener(FrameSink::callback, &render), 0);
  ASSERT_EQ(session->setPictureCallback(PictureSink::callback, &pictures), 0);
  ASSERT_EQ(session->mediaStart(), 0);
  ASSERT_EQ(session->mediaMute(false), 0);
  auto push = [&](int i) {
    ScriptedFrame f;
    f.type = (units[size_t(i)].key ? 3 : 1) | 4;  // live
    f.timestampUs = uint64_t(i) * 40'000;
    f.data = units[size_t(i)].data;
    stream->push(f);
  };
  for (int i = 0; i < frames - 2; ++i) push(i);
  stream->push(audio(8, 480));
  ASSERT_TRUE(stream->waitDrained());
  ASSERT_TRUE(render.waitFor(1));
  EXPECT_EQ(render.types(), (std::vector<uint32_t>{8}));

  // Back to copies for the last two frames: they reach the frame callback.
  ASSERT_EQ(session->setPictureCallback(nullptr, nullptr), 0);
  push(frames - 2);
  push(frames - 1);
  ASSERT_TRUE(stream->waitDrained());
  session->mediaClose();

  std::lock_guard<std::mutex> lock(pictures.mutex);
  // Reordering holds pictures back; the copies carry on where references stopped.
  const auto copies = render.snapshot();
  ASSERT_GE(pictures.held.size(), size_t(frames - 2 - 3));
  for (size_t i = 0; i < pictures.held.size(); ++i) {
    SCOPED_TRACE(i);
    const QX_PICTURE_DESC& p = pictures.held[i];
    ASSERT_EQ(p.width, 176u);
    ASSERT_EQ(p.height, 144u);
    Bytes packed;
    const uint32_t cols[3] = {176, 88, 88}, rows[3] = {144, 72, 72};
    for (int k = 0; k < 3; ++k)
      for (uint32_t r = 0; r < rows[k]; ++r)
        packed.insert(packed.end(), p.planes[k] + size_t(r) * size_t(p.strides[k]),
                      p.planes[k] + size_t(r) * size_t(p.strides[k]) + cols[k]);
    EXPECT_EQ(std::memcmp(packed.data(), ref.data() + i * pictureBytes, pictureBytes), 0);
  }
  size_t copied = 0;
  for (const auto& c : copies) {
    if (c.desc.type != 1) continue;
    const size_t at = pictures.held.size() + copied++;
    ASSERT_LT(at, size_t(frames));
    ASSERT_EQ(c.bytes.size(), pictureBytes);
    EXPECT_EQ(std::memcmp(c.bytes.data(), ref.data() + at * pictureBytes, pictureBytes), 0) << at;
  }
  EXPECT_GT(copied, 0u);
}

}  // namespace
