// Remote playback through the public device object against a simulated
// device of either generation: the pictures of a served recording arrive in
// order and equal the source's, a pause holds them, a resume goes on where
// it stopped, a seek brings the pictures from the key frame at the seek
// point, and a stop and close end the device's stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Protocol/QxCommand.h"
#include "ServedRecordings.h"
#include "Session/Md5.h"

namespace {

using namespace std::chrono_literals;
using rectest::ServedRecordings;

std::string hex(const uint8_t d[16]) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += k[d[i] >> 4];
    s += k[d[i] & 15];
  }
  return s;
}

// Digests of the pictures the application is handed, and a count of its sound.
struct Pictures {
  std::mutex m;
  std::vector<std::string> md5;
  int audio = 0;
  uint32_t width = 0, height = 0;
  static void proc(MEDIA_FRAME_DESC* f, void* ctx) {
    auto* self = static_cast<Pictures*>(ctx);
    std::lock_guard<std::mutex> l(self->m);
    if (f->type & MEDIA_FRAME_VIDEO) {
      uint8_t d[16];
      qx::md5(f->data, f->length, d);
      self->md5.push_back(hex(d));
      self->width = f->width;
      self->height = f->height;
    } else if (f->type & (MEDIA_FRAME_AUDIO | MEDIA_FRAME_AAC)) {
      ++self->audio;
    }
  }
  size_t count() {
    std::lock_guard<std::mutex> l(m);
    return md5.size();
  }
  std::vector<std::string> from(size_t at) {
    std::lock_guard<std::mutex> l(m);
    return at < md5.size() ? std::vector<std::string>(md5.begin() + long(at), md5.end()) : std::vector<std::string>{};
  }
};

struct Recorded {
  std::mutex m;
  int video = 0;
  bool firstWasKey = false;
  static void proc(MEDIA_FRAME_DESC* f, void* ctx) {
    auto* self = static_cast<Recorded*>(ctx);
    std::lock_guard<std::mutex> l(self->m);
    if ((f->type & MEDIA_FRAME_VIDEO) == 0 || f->type >= MEDIA_FRAME_AUDIO) return;
    if (self->video++ == 0) self->firstWasKey = (f->type & MEDIA_FRAME_KEY) != 0;
  }
  int videos() {
    std::lock_guard<std::mutex> l(m);
    return video;
  }
};

// Where `got` first holds want[start], and whether the pictures after it follow want in order.
bool followsFrom(const std::vector<std::string>& got, const std::vector<std::string>& want, size_t start,
                 size_t atLeast) {
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[start]) continue;
    size_t n = 0;
    while (i + n < got.size() && start + n < want.size() && got[i + n] == want[start + n]) ++n;
    return n >= atLeast && (i + n == got.size() || start + n == want.size());
  }
  return false;
}

class Playback : public ::testing::TestWithParam<int> {};

TEST_P(Playback, StartPauseResumeSeekAndStop) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  rectest::TempDir dir;
  const auto clip = rectest::makeClip(dir, 4.0, 10);
  ASSERT_TRUE(clip);
  const std::vector<std::string> source = rectest::videoFrameMd5(clip->h264Path);
  ASSERT_EQ(source.size(), 100u);

  qxsim::SimRecording r;
  r.channel = 1;
  r.name = "ch01_20261201_100000.264";
  r.start = rectest::at(10, 0, 0);
  r.end = rectest::at(10, 0, 4);
  r.clip = clip->clip;
  ServedRecordings device;
  ASSERT_EQ(device.start(GetParam(), {r}), 0);
  rectest::ClosingDevice dev;
  ASSERT_EQ(device.open(dev), 0);
  ASSERT_EQ(dev.openConfig(), 0);  // the seek is a configuration write
  Pictures seen;
  const std::string cache = dir.file("playback1.cache");
  ASSERT_EQ(dev.playbackOpen(1, r.name.c_str(), false, cache.c_str(), &Pictures::proc, &seen), 0);
  ASSERT_EQ(dev.playbackMute(1, false), 0);
  ASSERT_EQ(dev.playbackStart(1), 0);
  ASSERT_TRUE(rectest::waitFor([&] { return seen.count() >= 15; }, 10s)) << seen.count() << " pictures";
  EXPECT_TRUE(followsFrom(seen.from(0), source, 0, 15));
  {
    std::lock_guard<std::mutex> l(seen.m);
    EXPECT_EQ(seen.width, 320u);
    EXPECT_EQ(seen.height, 240u);
  }

  // A pause holds the pictures; the resume goes on with the next one. The
  // device goes on sending in real time: the pictures it sent are the time
  // in which a playing channel would have shown them.
  dev.playbackPause(1);
  const uint64_t sentAtPause = device.records().playbackFramesSent();
  ASSERT_TRUE(rectest::waitFor([&] { return device.records().playbackFramesSent() >= sentAtPause + 5; }, 5s));
  const size_t paused = seen.count();
  ASSERT_TRUE(rectest::waitFor([&] { return device.records().playbackFramesSent() >= sentAtPause + 17; }, 5s));
  EXPECT_EQ(seen.count(), paused);
  ASSERT_EQ(dev.playbackStart(1), 0);
  ASSERT_TRUE(rectest::waitFor([&] { return seen.count() >= paused + 5; }, 5s));
  EXPECT_TRUE(followsFrom(seen.from(0), source, 0, paused + 5));

  // The player's record path: encoded frames from a key frame on.
  Recorded recorded;
  ASSERT_EQ(dev.playbackRecordStart(1, &Recorded::proc, &recorded), 0);
  ASSERT_TRUE(rectest::waitFor([&] { return recorded.videos() >= 5; }, 5s));
  ASSERT_EQ(dev.playbackRecordStop(1), 0);
  EXPECT_TRUE(recorded.firstWasKey);

  // Seek to 10:00:02, the key frame of picture 50. Pictures decoded from the
  // old position may still come; then, with nothing wrong in between, the
  // pictures from a key frame at the seek point on (the player's pause after
  // a seek can pass over the first one).
  const size_t beforeSeek = seen.count();
  const tagQX_TIME to = rectest::qxTime(rectest::at(10, 0, 2));
  ASSERT_TRUE(dev.playbackSeek(&to));
  auto afterSeek = [&] {
    std::vector<int> idx;
    for (const auto& m : seen.from(beforeSeek)) {
      auto it = std::find(source.begin(), source.end(), m);
      idx.push_back(it == source.end() ? -1 : int(it - source.begin()));
    }
    return idx;
  };
  auto describe = [&] {
    std::string t;
    for (int i : afterSeek()) t += " " + std::to_string(i);
    return t;
  };
  ASSERT_TRUE(rectest::waitFor([&] { return afterSeek().size() >= 20 && afterSeek().back() >= 70; }, 10s))
      << describe();
  const std::vector<int> idx = afterSeek();
  size_t first = 0;
  while (first < idx.size() && idx[first] >= 0 && idx[first] < 50) ++first;
  ASSERT_LT(first, idx.size()) << describe();
  EXPECT_TRUE(idx[first] == 50 || idx[first] == 60) << describe();
  for (size_t i = first; i < idx.size(); ++i) EXPECT_EQ(idx[i], idx[first] + int(i - first)) << describe();
  for (int i : idx) EXPECT_GE(i, 0) << "a picture that is not the source's:" << describe();
  EXPECT_EQ(device.records().seeks(), 1);
  EXPECT_EQ(device.records().firstFrameAfterSeek(), 50);

  dev.playbackStop(1);
  dev.playbackClose(1);
  EXPECT_TRUE(rectest::waitFor([&] { return device.records().playbackStops() == 1; }, 5s));
  EXPECT_EQ(device.records().playbackStarts(), 1);
  EXPECT_GT(seen.audio, 0);
  dev.close();
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, Playback, ::testing::Values(1, 2),
                         [](const auto& info) { return "V" + std::to_string(info.param) + "0"; });

}  // namespace
