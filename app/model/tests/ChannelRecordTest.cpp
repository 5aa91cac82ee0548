// Recordings of a channel: the record callback's files and names with a
// clock set by the test, and against simulated devices on 127.0.0.1 a
// manual recording of the live stream and a local recording, each an MP4
// that ffprobe takes and whose pictures are the clip's.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <optional>
#include <thread>

#include "ModelTestSupport.h"
#include "QXChannel.h"
#include "QXChannelRecorder.h"
#include "QXMP4FileMaker.h"
#include "RecordTestSupport.h"
#include "simulator/LiveStreamDeviceSide.h"

namespace {

using namespace modeltest;

// The clip's frames as the SDK hands them to a record callback.
std::vector<MEDIA_FRAME_DESC> recordFrames(qxsim::LiveClip& clip, int64_t baseMs = 1700000000000) {
  std::vector<MEDIA_FRAME_DESC> out;
  uint8_t profile = 1, index = 3;
  for (const auto& f : clip.frames)
    if (f.audio) {
      profile = f.aacProfile;
      index = f.aacSampleRateIndex;
      break;
    }
  int64_t lastVideo = baseMs;
  for (auto& f : clip.frames) {
    MEDIA_FRAME_DESC d{};
    d.data = const_cast<uint8_t*>(f.bytes.data());
    d.length = uint32_t(f.bytes.size());
    if (f.audio) {
      d.type = MEDIA_FRAME_AAC;
      d.timestamp = lastVideo;
      d.audioRate = index;
      d.aacProfile = profile;
      d.channels = 1;
    } else {
      d.type = f.key ? MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY : MEDIA_FRAME_VIDEO;
      d.timestamp = baseMs + int64_t(f.timestamp / 1000);
      lastVideo = d.timestamp;
      if (f.key) {
        d.version = 1002;
        d.width = clip.width;
        d.height = clip.height;
        d.frameRate = clip.frameRate;
        d.hasAAC = 1;
        d.audioRate = index;
        d.aacProfile = profile;
        d.channels = 1;
      }
    }
    out.push_back(d);
  }
  return out;
}

// The file's pictures are a run of the clip's, which the device plays in a loop.
bool runOfClip(const std::vector<std::string>& got, const std::vector<std::string>& clip, size_t atLeast) {
  if (got.size() < atLeast || clip.empty()) return false;
  for (size_t start = 0; start < clip.size(); ++start) {
    if (clip[start] != got[0]) continue;
    size_t n = 0;
    while (n < got.size() && got[n] == clip[(start + n) % clip.size()]) ++n;
    if (n == got.size()) return true;
  }
  return false;
}

class ChannelRecordNames : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    device_ = QXDevice::create();
    device_->setName("Door");
    device_->resetChannelsNumber(4);
    channel_ = device_->channelAt(0);
    channel_->attachDevice(device_);
    now_ = QDateTime(QDate(2016, 3, 1), QTime(10, 0, 0));
    QXChannelRecorder::setClock([this] {
      std::lock_guard<std::mutex> l(m_);
      return now_;
    });
  }
  void TearDown() override {
    QXChannelRecorder::setClock({});
    ModelFixture::TearDown();
  }
  void setNow(const QDateTime& t) {
    std::lock_guard<std::mutex> l(m_);
    now_ = t;
  }
  std::shared_ptr<QXMP4FileMaker> makerOf(const QXChannelPtr& c) {
    auto m = std::make_shared<QXMP4FileMaker>();
    m->setOwner(std::shared_ptr<QObject>(c));
    m->setClock(&QXChannelRecorder::now);
    return m;
  }
  QStringList recordFiles(const QString& day) {
    return QDir(folders_.services->record_ + "/" + day).entryList(QDir::Files, QDir::Name);
  }

  rectest::ScopedFolders folders_;
  QXDevicePtr device_;
  QXChannelPtr channel_;
  std::mutex m_;
  QDateTime now_;
};

TEST_F(ChannelRecordNames, FilesAreNamedByDeviceChannelAndTimesInTheFilingDaysFolder) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = rectest::makeClip(1.0);
  ASSERT_TRUE(clip);
  auto frames = recordFrames(clip->live);
  auto maker = makerOf(channel_);
  // Frames before the first key frame are dropped: the file starts with one.
  MEDIA_FRAME_DESC early = frames[1];
  early.type = MEDIA_FRAME_VIDEO;
  QXChannelRecorder::recordFrameCallback(&early, maker.get());
  EXPECT_FALSE(maker->isStarted());
  for (auto& f : frames) QXChannelRecorder::recordFrameCallback(&f, maker.get());
  ASSERT_TRUE(maker->isStarted());
  maker->stopFileMaker();
  setNow(QDateTime(QDate(2016, 3, 1), QTime(10, 5, 0)));
  const QString path = channel_->repositionRecordFilesForFileMaker(maker.get());
  EXPECT_EQ(path, folders_.services->record_ + "/20160301/Door-CH01-20160301100000-20160301100500.mp4");
  std::string errors;
  EXPECT_TRUE(rectest::probesClean(path.toStdString(), &errors)) << errors;
  EXPECT_EQ(rectest::videoFrameMd5(path.toStdString()), clip->md5);
  // Filed once: a second move has nothing left to move.
  EXPECT_TRUE(channel_->repositionRecordFilesForFileMaker(maker.get()).isEmpty());

  // A single camera has no channel part; a file started before midnight goes
  // into the day it is filed.
  auto camera = QXDevice::create();
  camera->setName("Door");
  camera->resetChannelsNumber(1);
  auto cc = camera->channelAt(0);
  cc->attachDevice(camera);
  setNow(QDateTime(QDate(2016, 3, 1), QTime(23, 59, 58)));
  auto m2 = makerOf(cc);
  for (auto& f : frames) QXChannelRecorder::recordFrameCallback(&f, m2.get());
  m2->stopFileMaker();
  setNow(QDateTime(QDate(2016, 3, 2), QTime(0, 0, 3)));
  EXPECT_EQ(cc->repositionRecordFilesForFileMaker(m2.get()),
            folders_.services->record_ + "/20160302/Door-20160301235958-20160302000003.mp4");
}

TEST_F(ChannelRecordNames, AResolutionChangeGivesTwoFiles) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto small = rectest::makeClip(1.0, 10, 320, 240);
  auto large = rectest::makeClip(1.0, 10, 640, 480);
  ASSERT_TRUE(small && large);
  auto a = recordFrames(small->live);
  auto b = recordFrames(large->live, 1700000001000);
  auto maker = makerOf(channel_);
  for (auto& f : a) QXChannelRecorder::recordFrameCallback(&f, maker.get());
  setNow(now_.addSecs(1));
  for (auto& f : b) QXChannelRecorder::recordFrameCallback(&f, maker.get());
  EXPECT_EQ(maker->width(), 640);
  maker->stopFileMaker();
  setNow(now_.addSecs(1));
  ASSERT_FALSE(channel_->repositionRecordFilesForFileMaker(maker.get()).isEmpty());
  const QStringList files = recordFiles("20160301");
  ASSERT_EQ(files.size(), 2) << files.join(",").toStdString();
  EXPECT_EQ(files[0], "Door-CH01-20160301100000-20160301100001.mp4");
  EXPECT_EQ(files[1], "Door-CH01-20160301100001-20160301100002.mp4");
  const QString day = folders_.services->record_ + "/20160301/";
  EXPECT_EQ(rectest::videoFrameMd5((day + files[0]).toStdString()), small->md5);
  EXPECT_EQ(rectest::videoFrameMd5((day + files[1]).toStdString()), large->md5);
}

TEST_F(ChannelRecordNames, StartsNeedALoggedInDeviceAndTheirStreamOpen) {
  EXPECT_FALSE(channel_->startLiveRecord());
  EXPECT_FALSE(channel_->startLocalRecord(1, false));
  EXPECT_FALSE(channel_->startPlaybackRecord());
  EXPECT_FALSE(channel_->isRecording());
  EXPECT_TRUE(channel_->stopLiveRecord().isEmpty());
  EXPECT_TRUE(channel_->stopLocalRecord().isEmpty());
  EXPECT_FALSE(channel_->liveRecordStartDate().isValid());
}

class ChannelRecording : public ModelFixture {
 protected:
  bool waitFor(const std::function<bool()>& f, std::chrono::milliseconds limit = 10s) {
    return testsupport::waitFor(f, limit);
  }
  // Records a while: until the device has sent enough pictures (over all
  // its streams) for a file that shows a run of the clip.
  void recordPictures(uint64_t n = 60) {
    const uint64_t base = live_->videoFramesSent();
    ASSERT_TRUE(waitFor([&] { return live_->videoFramesSent() >= base + n; }));
  }
  void start(const std::string& deviceName, qxsim::LiveClip clip,
             qxsim::LoginBehaviour generation = qxsim::LoginBehaviour::Generation2) {
    qxsim::SimLoginDevice login;
    login.behaviour = generation;
    login.channels = 4;
    sim_.emplace(login);
    qxsim::SimLiveOptions o;
    o.speed = 2;
    o.loop = true;
    live_.emplace(sim_->sim, std::move(clip), o);
    device_ = deviceFor(*sim_, QString::fromStdString(login.password));
    device_->setName(QString::fromStdString(deviceName));
    ASSERT_TRUE(QXDeviceManager::shared().addDevice(device_));
    device_->openAsync();
    device_->deviceRequestQueue().sync([] {});
    ASSERT_TRUE(device_->isOpened());
    channel_ = device_->channelAt(0);
  }
  void TearDown() override {
    if (device_) {
      device_->closeAsync();
      device_->deviceRequestQueue().sync([] {});
      QXDeviceManager::shared().deleteDevice(device_);
    }
    if (live_) live_->stopAll();
    if (sim_) sim_->sim.stop();
    ModelFixture::TearDown();
  }
  // Opens the channel's live view.
  void openLive() {
    channel_->setPreviewStatus(QXChannelStreamStatusOpening);
    bool opened = false;
    device_->deviceRequestQueue().sync([&] { opened = channel_->open(QXLiveStreamTypeClear); });
    ASSERT_TRUE(opened);
    ASSERT_TRUE(waitFor([&] { return channel_->previewStatus() == QXChannelStreamStatusOpened; }));
  }
  // Opens the live view and starts a manual recording of it.
  void openAndRecordLive() {
    ASSERT_NO_FATAL_FAILURE(openLive());
    ASSERT_TRUE(channel_->startLiveRecord());
    ASSERT_TRUE(waitFor([&] { return channel_->liveRecordStartDate().isValid(); }));
  }
  QString today() const { return QDate::currentDate().toString("yyyyMMdd"); }
  void checkFile(const QString& path, const rectest::Clip& clip) {
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), folders_.services->record_ + "/" + today());
    std::string errors;
    EXPECT_TRUE(rectest::probesClean(path.toStdString(), &errors)) << errors;
    const auto md5 = rectest::videoFrameMd5(path.toStdString());
    EXPECT_TRUE(runOfClip(md5, clip.md5, 10)) << md5.size() << " pictures, first " << (md5.empty() ? "" : md5[0])
                                              << " at " << (std::find(clip.md5.begin(), clip.md5.end(), md5.empty() ? "" : md5[0]) - clip.md5.begin());
    // Nothing left behind in the temporary folder.
    EXPECT_TRUE(QDir(folders_.services->temp_).entryList({"*.mp4"}, QDir::Files).isEmpty());
  }

  rectest::ScopedFolders folders_;
  std::optional<SimDevice> sim_;
  std::optional<qxsim::LiveStreamDeviceSide> live_;
  QXDevicePtr device_;
  QXChannelPtr channel_;
};

TEST_F(ChannelRecording, ManualRecordingOfTheLiveStream) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = rectest::makeClip(2.0);
  ASSERT_TRUE(clip);
  // A hostile name stays one file name inside the day folder.
  start("../x", clip->live);
  EXPECT_FALSE(channel_->startLiveRecord());  // the preview is not open yet
  ASSERT_NO_FATAL_FAILURE(openLive());
  ASSERT_TRUE(channel_->startLiveRecord());
  EXPECT_TRUE(channel_->startLiveRecord());  // already running
  EXPECT_TRUE(channel_->isLiveRecording());
  EXPECT_TRUE(channel_->isRecording());
  EXPECT_FALSE(channel_->isLocalRecording());
  ASSERT_TRUE(waitFor([&] { return channel_->liveRecordStartDate().isValid(); }));
  recordPictures();
  const QString path = channel_->stopLiveRecord();
  EXPECT_FALSE(channel_->isLiveRecording());
  checkFile(path, *clip);
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith("___x-CH01-")) << path.toStdString();

  // Closing the live view ends a manual recording and files it.
  ASSERT_TRUE(channel_->startLiveRecord());
  ASSERT_TRUE(waitFor([&] { return channel_->liveRecordStartDate().isValid(); }));
  recordPictures(20);
  channel_->setPreviewStatus(QXChannelStreamStatusClosed);
  device_->deviceRequestQueue().sync([&] { channel_->close(); });
  EXPECT_FALSE(channel_->isLiveRecording());
  const QStringList files = QDir(folders_.services->record_ + "/" + today()).entryList(QDir::Files);
  EXPECT_EQ(files.size(), 2);
}

// A camera sending B-frames, each stamped with its presentation time: the
// recording decodes without a word, its pictures a run of the clip's (the
// last one may be cut off from the B-frames shown before it).
TEST_F(ChannelRecording, ALiveStreamWithBFramesRecordsInOrder) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = rectest::makeBFrameClip(2.0);
  ASSERT_TRUE(clip);
  start("Hall", clip->live);
  ASSERT_NO_FATAL_FAILURE(openAndRecordLive());
  const uint64_t before = live_->framesSent();
  ASSERT_TRUE(waitFor([&] { return live_->framesSent() > before + 80; }));
  const QString path = channel_->stopLiveRecord();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(rectest::run("ffmpeg -nostdin -v error -i '" + path.toStdString() + "' -f null - 2>&1"), "");
  auto md5 = rectest::videoFrameMd5(path.toStdString());
  ASSERT_GT(md5.size(), 10u);
  md5.pop_back();
  EXPECT_TRUE(runOfClip(md5, clip->md5, 10)) << md5.size() << " pictures";
}

// The older generation describes its stream in a message of its own; the
// live view and the local recording both take their frame rate from there.
TEST_F(ChannelRecording, ManualAndLocalRecordingInTheOlderGeneration) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = rectest::makeClip(2.0);
  ASSERT_TRUE(clip);
  start("Legacy", clip->live, qxsim::LoginBehaviour::Generation1);
  ASSERT_NO_FATAL_FAILURE(openAndRecordLive());
  recordPictures();
  checkFile(channel_->stopLiveRecord(), *clip);

  ASSERT_TRUE(channel_->startLocalRecord(1, false));
  ASSERT_TRUE(waitFor([&] { return channel_->localRecordStartDate().isValid(); }));
  recordPictures();
  checkFile(channel_->stopLocalRecord(), *clip);
}

TEST_F(ChannelRecording, LocalRecordingRunsOnItsOwnStream) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = rectest::makeClip(2.0);
  ASSERT_TRUE(clip);
  start("Door", clip->live);
  ASSERT_TRUE(channel_->startLocalRecord(1, false));
  EXPECT_TRUE(channel_->isLocalRecording());
  ASSERT_TRUE(waitFor([&] { return channel_->localRecordStartDate().isValid(); }));
  recordPictures();
  // A cut files the current file; the next key frame starts another.
  channel_->cutLocalRecord();
  EXPECT_TRUE(channel_->isLocalRecording());
  recordPictures();
  const QString last = channel_->stopLocalRecord();
  checkFile(last, *clip);
  const QStringList files = QDir(folders_.services->record_ + "/" + today()).entryList(QDir::Files);
  EXPECT_EQ(files.size(), 2) << files.join(",").toStdString();
  for (const QString& f : files) EXPECT_TRUE(f.startsWith("Door-CH01-")) << f.toStdString();
  // The device's close ends a local recording.
  ASSERT_TRUE(channel_->startLocalRecord(1, false));
  device_->closeAsync();
  device_->deviceRequestQueue().sync([] {});
  EXPECT_FALSE(channel_->isLocalRecording());
}

}  // namespace
