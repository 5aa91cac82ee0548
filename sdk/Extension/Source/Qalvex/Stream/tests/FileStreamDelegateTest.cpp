// The stream file of playback and downloads: frames written by one thread
// and read back by another, the tail of a finished file, stop and clean,
// garbage, false tags and failed writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Stream/QalvexFileStreamDelegate.h"
#include "Stream/StreamFormat.h"
#include "SurveillanceSDK.h"
#include "TestWait.h"
#include "media/MediaFrame.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A key frame's extra bytes carry the audio byte at 6.
Bytes video(bool key, size_t n, uint64_t ts, uint8_t fill, uint8_t audioByte = 0) {
  Bytes b(qxstream::kVideoTagSize);
  const uint16_t extra = key ? 8 : 0;
  qxstream::writeVideoTag(b.data(), key, uint32_t(n), extra, ts);
  b.insert(b.end(), extra, 0);
  if (key) b[qxstream::kVideoTagSize + 6] = audioByte;
  b.insert(b.end(), n, fill);
  return b;
}

Bytes audio(bool aac, size_t n, uint8_t fill) {
  Bytes b(qxstream::kAudioTagSize);
  qxstream::writeAudioTag(b.data(), aac, uint16_t(n));
  b.insert(b.end(), n, fill);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/qxfilestreamXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
    path_ = dir_ + "/stream";
    ASSERT_EQ(d_.open(path_.c_str()), 0);
    d_.setStreamInfo(1002, 320, 240, 25);
  }
  void TearDown() override {
    d_.close();
    std::free(buf_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // One read: its result, and the frame's type, length, time stamp and first byte.
  struct Read {
    int result;
    uint64_t type, length, timestamp;
    uint8_t first;
  };
  Read read() {
    MEDIA_FRAME f{};
    f.data = &buf_;
    f.capacity = &cap_;
    const int r = d_.streamReadFrame(&f);
    return {r, f.type, f.length, f.timestamp, (r == 0 && f.length) ? buf_[0] : uint8_t(0)};
  }
  void write(const Bytes& b) { ASSERT_EQ(d_.streamWriteFrame(b.data(), b.size()), 0); }
  // True once a read blocks for the bytes or a stop: what comes next must wake it.
  bool readerWaits() {
    return livetest::waitFor([&] { return d_.waitingReads() == 1; }, std::chrono::seconds(5));
  }

  QalvexFileStreamDelegate d_;
  std::string dir_, path_;
  uint8_t* buf_ = nullptr;
  uint64_t cap_ = 0;
};

TEST_F(FileStreamTest, FinishedFileGivesEveryFrameItsTailIncludedThenTheEnd) {
  // Far below the 512 bytes a search reads: all of it is the tail.
  write(cat({video(true, 30, 0, 'k'), audio(true, 12, 'a'), video(false, 20, 40000, 'p'), audio(false, 9, 'g')}));
  d_.endOfData();
  const Read a = read(), b = read(), c = read(), e = read();
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.type, uint64_t(MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY));
  EXPECT_EQ(a.length, 30u);
  EXPECT_EQ(a.first, 'k');
  EXPECT_EQ(b.type, uint64_t(MEDIA_FRAME_AAC));
  EXPECT_EQ(b.timestamp, 0u);
  EXPECT_EQ(c.type, uint64_t(MEDIA_FRAME_VIDEO));
  EXPECT_EQ(c.timestamp, 40000u);
  EXPECT_EQ(e.type, uint64_t(MEDIA_FRAME_AUDIO));
  EXPECT_EQ(e.length, 9u);
  const Read end = read();
  EXPECT_EQ(end.result, E_QX_ERR_NO_FRAME);
  EXPECT_EQ(end.type, uint64_t(MEDIA_FRAME_END));
  EXPECT_EQ(d_.readPosition(), d_.writtenLength());
}

// A recording's sound as its key frames describe it, so a download keeps it:
// every frame after a key frame carries the key frame's AAC description.
TEST_F(FileStreamTest, FramesCarryTheAacTheirKeyFrameDescribes) {
  const uint8_t aac48k = 0x80 | (3 << 3) | (1 << 1);  // AAC, index 3, profile 1
  write(cat({video(true, 30, 0, 'k', aac48k), audio(true, 12, 'a'), video(false, 20, 40000, 'p'),
             video(true, 30, 80000, 'k', 0), audio(false, 9, 'g'), video(false, 20, 120000, 'p')}));
  d_.endOfData();
  struct Want {
    uint64_t type;
    uint8_t hasAAC;
    uint32_t index, profile;
  };
  const Want wants[] = {{MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY, 1, 3, 1}, {MEDIA_FRAME_AAC, 1, 3, 1},
                        {MEDIA_FRAME_VIDEO, 1, 3, 1},                   {MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY, 0, 0, 0},
                        {MEDIA_FRAME_AUDIO, 0, 0, 0},                   {MEDIA_FRAME_VIDEO, 0, 0, 0}};
  for (const Want& w : wants) {
    MEDIA_FRAME f{};
    f.data = &buf_;
    f.capacity = &cap_;
    ASSERT_EQ(d_.streamReadFrame(&f), 0);
    SCOPED_TRACE(f.type);
    EXPECT_EQ(f.type, w.type);
    EXPECT_EQ(f.hasAAC, w.hasAAC);
    if (w.hasAAC) {
      EXPECT_EQ(f.aacSampleRateIndex, w.index);
      EXPECT_EQ(f.aacProfile, w.profile);
    }
  }

  // Streams older than the audio byte never claim AAC.
  ASSERT_EQ(d_.open(path_.c_str()), 0);
  d_.setStreamInfo(1001, 320, 240, 25);
  write(video(true, 30, 0, 'k', aac48k));
  d_.endOfData();
  MEDIA_FRAME f{};
  f.data = &buf_;
  f.capacity = &cap_;
  ASSERT_EQ(d_.streamReadFrame(&f), 0);
  EXPECT_EQ(f.hasAAC, 0);
}

TEST_F(FileStreamTest, ReaderWaitsForTheRestOfAFrameAndStopEndsTheWait) {
  const Bytes frame = video(true, 2000, 5, 'x');
  write(Bytes(frame.begin(), frame.begin() + 100));
  std::thread writer([&] {
    EXPECT_TRUE(readerWaits());
    d_.streamWriteFrame(frame.data() + 100, frame.size() - 100);
  });
  const Read r = read();
  writer.join();
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.length, 2000u);

  write(Bytes(frame.begin(), frame.begin() + 40));  // a frame the writer never finishes
  std::thread stopper([&] {
    EXPECT_TRUE(readerWaits());
    d_.onStop();
  });
  const Read end = read();
  stopper.join();
  EXPECT_EQ(end.result, E_QX_ERR_NO_FRAME);
  EXPECT_EQ(end.type, uint64_t(MEDIA_FRAME_END));
  EXPECT_EQ(read().result, E_QX_ERR_NO_FRAME);  // stopped: every later read ends at once
}

TEST_F(FileStreamTest, GarbageIsSkippedWithoutGoingBackAndFalseLengthsAreRefused) {
  Bytes huge(qxstream::kVideoTagSize);
  qxstream::writeVideoTag(huge.data(), true, 0xFFFFFF00u, 0, 0);
  write(cat({Bytes(700, 'z'), huge, video(true, 10, 1, 'v')}));
  d_.endOfData();
  int64_t last = 0;
  Read r{};
  for (int i = 0; i < 10; ++i) {
    r = read();
    EXPECT_GE(d_.readPosition(), last);
    last = d_.readPosition();
    if (r.result == 0 || r.result == E_QX_ERR_NO_FRAME) break;
    EXPECT_EQ(r.result, E_QX_ERR_DECODE);
  }
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.length, 10u);
  EXPECT_EQ(r.first, 'v');
  EXPECT_LE(cap_, 4096u);  // the false length never sized the buffer
}

TEST_F(FileStreamTest, CleanStartsAgainFromTheNewData) {
  write(cat({video(true, 10, 1, 'o'), video(false, 10, 2, 'o')}));
  EXPECT_EQ(read().first, 'o');
  d_.onClean();
  EXPECT_EQ(d_.writtenLength(), 0);
  const Bytes fresh = video(true, 10, 9, 'n');
  std::thread writer([&] {
    EXPECT_TRUE(readerWaits());
    d_.streamWriteFrame(fresh.data(), fresh.size());
  });
  const Read r = read();
  writer.join();
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.first, 'n');
  EXPECT_EQ(r.timestamp, 9u);
}

TEST(FileStreamDelegate, WritesThatDidNotReachAFileCountNothing) {
  QalvexFileStreamDelegate d;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(d.streamWriteFrame(bytes, 4), -1);  // never opened
  EXPECT_EQ(d.writtenLength(), 0);
  EXPECT_EQ(d.open("/nonexistent-dir/stream"), -1);
  EXPECT_EQ(d.streamWriteFrame(bytes, 4), -1);
  EXPECT_EQ(d.writtenLength(), 0);
}

}  // namespace
