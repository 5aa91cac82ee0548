// The maker fed the way the record callback feeds it: key frames with the
// stream parameters, video access units and ADTS AAC frames, times in ms of
// the device's clock. The files are checked with ffprobe and framemd5.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include "mp4/tests/Mp4TestMedia.h"
#include "QXMP4FileMaker.h"

namespace {

using mp4test::ScratchDir;

// ADTS frames with their headers, as the SDK hands AAC to record callbacks.
std::vector<std::vector<uint8_t>> adtsWhole(const std::vector<uint8_t>& aac) {
  std::vector<std::vector<uint8_t>> out;
  size_t off = 0;
  while (off + 7 <= aac.size() && aac[off] == 0xFF) {
    size_t len = (size_t(aac[off + 3] & 3) << 11) | (size_t(aac[off + 4]) << 3) | (aac[off + 5] >> 5);
    if (len < 7 || off + len > aac.size()) break;
    out.emplace_back(aac.begin() + long(off), aac.begin() + long(off + len));
    off += len;
  }
  return out;
}

struct Clip {
  std::vector<uint8_t> h264;
  std::vector<mp4test::AccessUnit> units;
  std::vector<std::vector<uint8_t>> aac;  // ADTS frames
  uint32_t width = 0, height = 0, rate = 0;
  uint32_t aacIndex = 8;  // 16000 Hz
  uint8_t channels = 1;
};

struct Stream {
  int32_t version = 1002;
  bool audio = true;
  uint32_t audioRate = 8;  // the descriptor's sample-rate field
  int64_t base = 1700000000000;  // a wall-clock device time in ms
  size_t leadingFrames = 0;       // frames of the clip before its first key frame are dropped by the feeder
};

// Interleaves the clip the way the SDK delivers it: audio carries the time of
// the last video frame.
std::vector<MEDIA_FRAME_DESC> frames(Clip& clip, const Stream& s) {
  std::vector<MEDIA_FRAME_DESC> out;
  const int64_t frameMs = 1000 / clip.rate;
  const double audioMs = 1024.0 * 1000.0 / 16000.0;
  size_t a = 0;
  for (size_t i = 0; i < clip.units.size(); ++i) {
    int64_t t = s.base + int64_t(i) * frameMs;
    MEDIA_FRAME_DESC d{};
    d.type = clip.units[i].idr ? MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY : MEDIA_FRAME_VIDEO;
    d.data = clip.units[i].bytes.data();
    d.length = uint32_t(clip.units[i].bytes.size());
    d.timestamp = t;
    if (clip.units[i].idr) {
      d.version = s.version;
      d.width = clip.width;
      d.height = clip.height;
      d.frameRate = clip.rate;
      d.hasAAC = s.audio ? 1 : 0;
      d.audioRate = s.audioRate;
      d.aacProfile = 1;
      d.channels = clip.channels;
    }
    out.push_back(d);
    while (s.audio && a < clip.aac.size() && double(a) * audioMs <= double(i) * double(frameMs)) {
      MEDIA_FRAME_DESC ad{};
      ad.type = MEDIA_FRAME_AAC;
      ad.data = clip.aac[a].data();
      ad.length = uint32_t(clip.aac[a].size());
      ad.timestamp = t;
      ad.audioRate = s.audioRate;
      ad.aacProfile = 1;
      ad.channels = clip.channels;
      out.push_back(ad);
      ++a;
    }
  }
  return out;
}

// What the record callback does with one maker: start on a key frame,
// write while started.
void feed(QXMP4FileMaker& maker, const std::vector<MEDIA_FRAME_DESC>& descs,
          std::vector<QXMP4FileMaker::WriteResult>* results = nullptr) {
  for (const MEDIA_FRAME_DESC& d : descs) {
    if ((d.type & MEDIA_FRAME_KEY) && !maker.isStarted()) maker.startFileMakerWidthFrameDesc(&d);
    QXMP4FileMaker::WriteResult r = maker.writeFrameWithDesc(&d);
    if (results) results->push_back(r);
  }
}

std::string probe(const QString& file, const std::string& entries) {
  return mp4test::run("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + file.toStdString() + "'").out;
}

class QXMP4FileMakerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!mp4test::haveTool("ffmpeg") || !mp4test::haveTool("ffprobe")) return;
    media_ = new ScratchDir;
    // Two groups of pictures and a bit, no B-frames (the devices send none).
    mono_.h264 = mp4test::makeH264(*media_, "clip.h264", "320x240", 25, 2.2, "-g 25 -bf 0");
    mono_.units = mp4test::splitAccessUnits(mono_.h264);
    mono_.width = 320;
    mono_.height = 240;
    mono_.rate = 25;
    mono_.aac = adtsWhole(mp4test::makeAac(*media_, "mono.aac", 16000, 1, 2.2));
    stereo_ = mono_;
    stereo_.channels = 2;
    stereo_.aac = adtsWhole(mp4test::makeAac(*media_, "stereo.aac", 16000, 2, 2.2));
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override {
    MP4TEST_NEED_FFMPEG();
    ASSERT_FALSE(mono_.units.empty());
    ASSERT_TRUE(mono_.units.front().idr);
    maker_.setTemporaryFolder(QString::fromStdString(temp_.path()) + "/TEMPFILES");
  }

  static ScratchDir* media_;
  static Clip mono_, stereo_;
  ScratchDir temp_;
  QXMP4FileMaker maker_;
};

ScratchDir* QXMP4FileMakerTest::media_ = nullptr;
Clip QXMP4FileMakerTest::mono_;
Clip QXMP4FileMakerTest::stereo_;

TEST_F(QXMP4FileMakerTest, RecordsTheClipWithItsPicturesAndSound) {
  std::vector<MEDIA_FRAME_DESC> descs = frames(mono_, Stream{});
  // Frames before the first key frame find no file and are not written.
  MEDIA_FRAME_DESC early = descs[1];
  EXPECT_EQ(maker_.writeFrameWithDesc(&early), QXMP4FileMaker::kNotWritten);
  EXPECT_FALSE(maker_.isStarted());

  feed(maker_, descs);
  EXPECT_TRUE(maker_.isStarted());
  EXPECT_EQ(maker_.width(), 320);
  EXPECT_EQ(maker_.frameRate(), 25);
  EXPECT_TRUE(maker_.hasAAC());
  EXPECT_EQ(maker_.sampleRate(), 8);
  maker_.stopFileMaker();
  EXPECT_FALSE(maker_.isStarted());
  EXPECT_FALSE(maker_.lastFileFailed());

  QString path = maker_.outputPath();
  EXPECT_EQ(QFileInfo(path).path(), QString::fromStdString(temp_.path()) + "/TEMPFILES");
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp4$")
                  .match(QFileInfo(path).fileName())
                  .hasMatch())
      << path.toStdString();
  mp4test::RunResult check = mp4test::run("ffprobe -v error -i '" + path.toStdString() + "'");
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "");
  mp4test::writeFile(media_->file("src.h264"), mono_.h264);
  std::vector<std::string> want = mp4test::frameHashes(media_->file("src.h264"), "v");
  std::vector<std::string> got = mp4test::frameHashes(path.toStdString(), "v");
  ASSERT_EQ(got.size(), mono_.units.size());
  EXPECT_EQ(got, want);
  EXPECT_EQ(probe(path, "stream=codec_name,sample_rate,channels"), "h264\naac,16000,1\n");
  EXPECT_GT(mp4test::frameHashes(path.toStdString(), "a").size(), 20u);
}

// The audio of a file follows the key frame's audio fields.
TEST_F(QXMP4FileMakerTest, AudioTrackFollowsTheKeyFrame) {
  struct Case {
    const char* what;
    Clip* clip;
    Stream stream;
    const char* streams;
  };
  Stream noFlag;
  noFlag.audio = false;
  Stream rateZero;
  rateZero.audioRate = 0;
  Stream rateOutside;
  rateOutside.audioRate = 13;
  Stream oldVersion;
  oldVersion.version = 1001;
  const Case cases[] = {
      {"stereo", &stereo_, Stream{}, "h264\naac,16000,2\n"},
      {"no audio flag", &mono_, noFlag, "h264\n"},
      {"sample-rate field 0", &mono_, rateZero, "h264\n"},
      {"index outside the table", &mono_, rateOutside, "h264\n"},
      {"version 1001 splits slices", &mono_, oldVersion, "h264\naac,16000,1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QXMP4FileMaker maker;
    maker.setTemporaryFolder(QString::fromStdString(temp_.path()));
    feed(maker, frames(*c.clip, c.stream));
    maker.stopFileMaker();
    EXPECT_FALSE(maker.lastFileFailed());
    EXPECT_EQ(mp4test::run("ffprobe -v error -i '" + maker.outputPath().toStdString() + "'").out, "");
    EXPECT_EQ(probe(maker.outputPath(), "stream=codec_name,sample_rate,channels"), c.streams);
    EXPECT_EQ(mp4test::frameHashes(maker.outputPath().toStdString(), "v").size(), c.clip->units.size());
  }
}

TEST_F(QXMP4FileMakerTest, StartNeedsSizeAndFrameRate) {
  MEDIA_FRAME_DESC key = frames(mono_, Stream{}).front();
  EXPECT_EQ(maker_.startFileMakerWidthFrameDesc(nullptr), -1);
  for (uint32_t MEDIA_FRAME_DESC::*field : {&MEDIA_FRAME_DESC::width, &MEDIA_FRAME_DESC::height,
                                            &MEDIA_FRAME_DESC::frameRate}) {
    MEDIA_FRAME_DESC d = key;
    d.*field = 0;
    EXPECT_EQ(maker_.startFileMakerWidthFrameDesc(&d), -1);
    EXPECT_FALSE(maker_.isStarted());
  }
  EXPECT_TRUE(maker_.outputPath().isEmpty());
  EXPECT_FALSE(maker_.startDate().isValid());
  EXPECT_EQ(maker_.startFileMakerWidthFrameDesc(&key), 0);
  EXPECT_TRUE(maker_.isStarted());
  // Stopped before any frame: no empty, unplayable file is left.
  maker_.stopFileMaker();
  EXPECT_FALSE(maker_.outputPath().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(maker_.outputPath()));
}

TEST_F(QXMP4FileMakerTest, StopsAndRestartsKeepTheLastFile) {
  maker_.stopFileMaker();  // nothing open
  QDateTime t0(QDate(2016, 3, 1), QTime(10, 0, 0));
  maker_.setClock([&] { return t0; });
  std::vector<MEDIA_FRAME_DESC> descs = frames(mono_, Stream{});
  feed(maker_, descs);
  QString first = maker_.outputPath();
  EXPECT_EQ(maker_.startString(), "20160301100000");
  // A new start while started closes the open file first.
  t0 = t0.addSecs(300);
  ASSERT_EQ(maker_.startFileMakerWidthFrameDesc(&descs.front()), 0);
  QString second = maker_.outputPath();
  EXPECT_NE(first, second);
  EXPECT_EQ(maker_.startString(), "20160301100500");
  EXPECT_EQ(mp4test::frameHashes(first.toStdString(), "v").size(), mono_.units.size());
  EXPECT_EQ(maker_.writeFrameWithDesc(&descs.front()), QXMP4FileMaker::kWritten);
  maker_.stopFileMaker();
  maker_.stopFileMaker();  // twice
  EXPECT_FALSE(maker_.isStarted());
  EXPECT_EQ(maker_.outputPath(), second);
  EXPECT_TRUE(QFileInfo::exists(second));
  // Writes after the stop reach no file.
  EXPECT_EQ(maker_.writeFrameWithDesc(&descs.front()), QXMP4FileMaker::kNotWritten);
}

// Stops from another thread wait for the write in progress: whatever the
// interleaving, every file made is whole.
TEST_F(QXMP4FileMakerTest, StopsRacingWritesLeaveWholeFiles) {
  std::vector<MEDIA_FRAME_DESC> descs = frames(mono_, Stream{});
  std::atomic<bool> done{false};
  std::thread media([&] {
    for (int round = 0; round < 3; ++round) {
      Stream s;
      s.base += round * 10000;
      feed(maker_, frames(mono_, s));
    }
    done = true;
  });
  int stops = 0;
  while (!done) {
    maker_.stopFileMaker();
    ++stops;
    std::this_thread::yield();
  }
  media.join();
  maker_.stopFileMaker();
  QDir folder(QString::fromStdString(temp_.path()) + "/TEMPFILES");
  QStringList files = folder.entryList({"*.mp4"}, QDir::Files);
  EXPECT_GE(files.size(), 1);
  for (const QString& f : files) {
    mp4test::RunResult r = mp4test::run("ffprobe -v error -i '" + folder.filePath(f).toStdString() + "'");
    EXPECT_EQ(r.status, 0) << f.toStdString() << r.out;
  }
  EXPECT_GT(stops, 0);
}

TEST_F(QXMP4FileMakerTest, StreamsStartingAtTimeZeroKeepTheirFirstPicture) {
  Stream zero;
  zero.base = 0;
  feed(maker_, frames(mono_, zero));
  maker_.stopFileMaker();
  EXPECT_EQ(mp4test::frameHashes(maker_.outputPath().toStdString(), "v").size(), mono_.units.size());
}

TEST_F(QXMP4FileMakerTest, FramesTheLibraryRefusesAreDroppedNotFatal) {
  std::vector<MEDIA_FRAME_DESC> descs = frames(mono_, Stream{});
  feed(maker_, {descs.front()});
  MEDIA_FRAME_DESC g711{};
  g711.type = MEDIA_FRAME_AUDIO;
  g711.data = mono_.h264.data();
  g711.length = 160;
  g711.timestamp = descs.front().timestamp;
  MEDIA_FRAME_DESC shortAac = g711;
  shortAac.type = MEDIA_FRAME_AAC;
  shortAac.length = 7;
  MEDIA_FRAME_DESC empty = descs[1];
  empty.length = 0;
  MEDIA_FRAME_DESC backwards = descs[1];
  backwards.timestamp -= 1000;
  for (const MEDIA_FRAME_DESC* d : {&g711, &shortAac, &empty, &backwards})
    EXPECT_EQ(maker_.writeFrameWithDesc(d), QXMP4FileMaker::kNotWritten);
  EXPECT_TRUE(maker_.isStarted());
}

// A file that cannot grow ends with what it holds and says so.
TEST_F(QXMP4FileMakerTest, WriteErrorEndsTheFile) {
  std::vector<MEDIA_FRAME_DESC> descs = frames(mono_, Stream{});
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 8 * 1024;  // room for the header and little more
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<QXMP4FileMaker::WriteResult> results;
  feed(maker_, descs, &results);
  maker_.stopFileMaker();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_TRUE(maker_.lastFileFailed());
  EXPECT_FALSE(maker_.isStarted());
  // One frame ends the file; frames after it find none until a key frame.
  auto ended = std::find(results.begin(), results.end(), QXMP4FileMaker::kFileEnded);
  ASSERT_NE(ended, results.end());
  EXPECT_EQ(std::count(results.begin(), results.end(), QXMP4FileMaker::kFileEnded), 1);
  EXPECT_LE(QFileInfo(maker_.outputPath()).size(), qint64(small.rlim_cur));
  // The next key frame starts a fresh file.
  feed(maker_, descs);
  maker_.stopFileMaker();
  EXPECT_FALSE(maker_.lastFileFailed());
  EXPECT_EQ(mp4test::frameHashes(maker_.outputPath().toStdString(), "v").size(), mono_.units.size());
}

TEST_F(QXMP4FileMakerTest, OpenFailureLeavesTheMakerIdle) {
  std::string blocker = temp_.file("file");
  mp4test::writeFile(blocker, {1});
  maker_.setTemporaryFolder(QString::fromStdString(blocker) + "/TEMPFILES");  // under a plain file
  std::vector<MEDIA_FRAME_DESC> descs = frames(mono_, Stream{});
  EXPECT_EQ(maker_.startFileMakerWidthFrameDesc(&descs.front()), 0);
  EXPECT_FALSE(maker_.isStarted());
  EXPECT_EQ(maker_.writeFrameWithDesc(&descs.front()), QXMP4FileMaker::kNotWritten);
}

TEST(QXMP4FileMakerTime, FormatsInTheSystemTimeZone) {
  EXPECT_EQ(QXMP4FileMaker::timeStringForDate(QDateTime(QDate(2016, 3, 1), QTime(9, 5, 7))), "20160301090507");
  EXPECT_EQ(QXMP4FileMaker::timeStringForDate(QDateTime()), "");
  QDateTime utc(QDate(2016, 3, 1), QTime(10, 0, 0), QTimeZone::utc());
  EXPECT_EQ(QXMP4FileMaker::timeStringForDate(utc), utc.toLocalTime().toString("yyyyMMddHHmmss"));
}

}  // namespace

namespace {

// The owner owns the maker: the maker must not keep it alive.
TEST(QXMP4FileMakerOwner, HeldWeakly) {
  QXMP4FileMaker maker;
  EXPECT_EQ(maker.owner(), nullptr);
  auto owner = std::make_shared<QObject>();
  maker.setOwner(owner);
  EXPECT_EQ(maker.owner(), owner);
  std::weak_ptr<QObject> watch = owner;
  owner.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(maker.owner(), nullptr);
}

}  // namespace
