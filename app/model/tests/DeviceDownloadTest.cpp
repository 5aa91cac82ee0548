// Downloads of a device: the progress events move the download progress,
// and against a simulated device on 127.0.0.1 a type-0 download becomes an
// MP4 of the recording's pictures, a type-1 one lands as fetched, and a
// download that did not complete never takes the place of a complete file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstring>
#include <optional>
#include <sstream>

#include "ModelTestSupport.h"
#include "QXDeviceManager.h"
#include "QXRecordFile.h"
#include "RecordTestSupport.h"
#include "simulator/RecordDeviceSide.h"

namespace {

using namespace modeltest;

QXRecordFilePtr recordFile(const std::string& name, int fileType) {
  auto f = std::make_shared<QXRecordFile>();
  f->setRawName(QByteArray::fromStdString(name));
  f->setType(2);
  f->setFileType(fileType);
  return f;
}

DEVICE_STATUS_DESC progressEvent(int result, int64_t total, int64_t current, DOWNLOAD_REQUEST* record,
                                 uint64_t length = sizeof(DOWNLOAD_REQUEST)) {
  std::memset(record, 0, sizeof *record);
  record->totalSize = uint64_t(total);
  record->receivedSize = uint64_t(current);
  DEVICE_STATUS_DESC e{};
  e.cmd = 2147;
  e.result = result;
  e.data = record;
  e.length = length;
  return e;
}

TEST(DeviceDownloadProgress, EventsDriveTheProgress) {
  auto device = QXDevice::create();
  QXFileProgress& p = device->downloadProgress();
  DOWNLOAD_REQUEST rec;
  const struct {
    int64_t current;
    float percent;
    int status;
  } steps[] = {{500, 50, QXFileProgress::StatusRunning}, {0, 50, QXFileProgress::StatusRunning},
               {1000, 100, QXFileProgress::StatusFinished}};
  ASSERT_TRUE(p.startProgressWithDstFile("/x.mp4"));
  for (const auto& s : steps) {
    EXPECT_TRUE(device->handleDownloadEvent(progressEvent(0, 1000, s.current, &rec)));
    EXPECT_FLOAT_EQ(p.progress(), s.percent) << s.current;
    EXPECT_EQ(p.status(), s.status) << s.current;
  }
  EXPECT_EQ(p.dstFileSize(), 1000);

  // Above the total is ignored; a record of the wrong size is not read.
  ASSERT_TRUE(p.startProgressWithDstFile("/x.mp4"));
  device->handleDownloadEvent(progressEvent(0, 1000, 1200, &rec));
  EXPECT_FLOAT_EQ(p.progress(), 0);
  EXPECT_EQ(p.status(), QXFileProgress::StatusRunning);
  device->handleDownloadEvent(progressEvent(0, 1000, 1000, &rec, sizeof rec - 1));
  EXPECT_EQ(p.status(), QXFileProgress::StatusRunning);
  // A failed progress event fails the download, never finishes it.
  device->handleDownloadEvent(progressEvent(5, 1000, 1000, &rec));
  EXPECT_EQ(p.status(), QXFileProgress::StatusFailed);

  // A refused start fails it too; other events are not downloads.
  ASSERT_TRUE(p.startProgressWithDstFile("/x.mp4"));
  DEVICE_STATUS_DESC start{};
  start.cmd = 2096;
  start.result = 3;
  EXPECT_TRUE(device->handleDownloadEvent(start));
  EXPECT_EQ(p.status(), QXFileProgress::StatusFailed);
  start.cmd = 2091;
  EXPECT_FALSE(device->handleDownloadEvent(start));
  // Nothing runs: stop does nothing, start needs an open device.
  EXPECT_TRUE(device->stopDownload().isEmpty());
  EXPECT_FALSE(device->startDownloadFile(recordFile("a", 0), 0));
  EXPECT_FALSE(device->isDownloading());
}

class DeviceDownload : public ModelFixture {
 protected:
  void start(std::vector<qxsim::SimRecording> catalogue, qxsim::SimRecordOptions o = {}) {
    qxsim::SimLoginDevice login;
    login.behaviour = qxsim::LoginBehaviour::Generation2;
    login.channels = 4;
    sim_.emplace(login);
    records_.emplace(sim_->sim, std::move(catalogue), o);
    device_ = deviceFor(*sim_, QString::fromStdString(login.password));
    ASSERT_TRUE(QXDeviceManager::shared().addDevice(device_));
    device_->openAsync();
    device_->deviceRequestQueue().sync([] {});
    ASSERT_TRUE(device_->isOpened());
  }
  void TearDown() override {
    if (device_) {
      device_->closeAsync();
      device_->deviceRequestQueue().sync([] {});
      QXDeviceManager::shared().deleteDevice(device_);
    }
    if (records_) records_->stopAll();
    if (sim_) sim_->sim.stop();
    ModelFixture::TearDown();
  }
  // As the download window does it.
  bool download(const QXRecordFilePtr& file, int fileType) {
    if (!device_->downloadProgress().startProgressWithDstFile(file->downloadDestination())) return false;
    return device_->startDownloadFile(file, fileType);
  }
  bool waitForEnd() {
    return pumpUntil([&] { return device_->downloadProgress().status() >= QXFileProgress::StatusFinished; }, 15s);
  }
  QStringList downloads() { return QDir(folders_.services->download_).entryList(QDir::Files, QDir::Name); }

  rectest::ScopedFolders folders_;
  std::optional<SimDevice> sim_;
  std::optional<qxsim::RecordDeviceSide> records_;
  QXDevicePtr device_;
};

TEST_F(DeviceDownload, TypeZeroBecomesAnMp4OfTheRecordingsPictures) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = rectest::makeClip(2.0);
  ASSERT_TRUE(clip);
  qxsim::SimRecording r;
  r.name = "ch00_20261201_100000.264";
  r.clip = clip->live;
  start({r});
  const auto file = recordFile(r.name, 0);
  ASSERT_TRUE(download(file, 0));
  EXPECT_TRUE(device_->isDownloading());
  EXPECT_EQ(device_->downloadFile(), file);
  // One at a time: a second start is refused and changes nothing.
  EXPECT_FALSE(device_->startDownloadFile(recordFile("other", 1), 1));
  EXPECT_EQ(device_->downloadFile(), file);
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(device_->downloadProgress().status(), QXFileProgress::StatusFinished);
  EXPECT_FLOAT_EQ(device_->downloadProgress().progress(), 100);
  const size_t pictures = clip->md5.size();
  const QString path = device_->stopDownload();
  EXPECT_FALSE(device_->isDownloading());
  ASSERT_EQ(path, folders_.services->download_ + "/ch00_20261201_100000.264.mp4");
  std::string errors;
  EXPECT_TRUE(rectest::probesClean(path.toStdString(), &errors)) << errors;
  const auto got = rectest::videoFrameMd5(path.toStdString());
  EXPECT_EQ(got.size(), pictures);
  EXPECT_EQ(got, clip->md5);
  EXPECT_EQ(downloads(), QStringList{"ch00_20261201_100000.264.mp4"});
}

// The tracks and durations ffprobe finds, as "codec:seconds" per stream.
std::vector<std::string> probeTracks(const std::string& path) {
  std::istringstream lines(rectest::run("ffprobe -v error -show_entries stream=codec_name,duration -of csv=p=0 '" +
                                        path + "'"));
  std::vector<std::string> out;
  for (std::string l; std::getline(lines, l);) out.push_back(l);
  return out;
}

// An H.264 and an AAC track, the sound as long as the pictures within a frame.
void expectPicturesAndSound(const std::vector<std::string>& tracks) {
  ASSERT_EQ(tracks.size(), 2u) << testing::PrintToString(tracks);
  ASSERT_EQ(tracks[0].rfind("h264,", 0), 0u) << tracks[0];
  ASSERT_EQ(tracks[1].rfind("aac,", 0), 0u) << tracks[1];
  EXPECT_NEAR(std::stod(tracks[1].substr(4)), std::stod(tracks[0].substr(5)), 0.04) << tracks[0] << " " << tracks[1];
}

// A download keeps the recording's AAC; without sound, or with sound other
// than AAC, it holds the pictures alone.
TEST_F(DeviceDownload, AnMp4KeepsTheRecordingsAacAndOnlyThat) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = rectest::makeClip(2.0);
  ASSERT_TRUE(clip);
  qxsim::LiveClip silent = clip->live;
  std::erase_if(silent.frames, [](const qxsim::ClipFrame& f) { return f.audio; });
  // The same sound tagged as G.711, and key frames that claim no AAC.
  std::vector<uint8_t> g711;
  for (const qxsim::ClipFrame& f : clip->live.frames) {
    const std::vector<uint8_t> t = f.audio ? qxsim::tagAudio(f, false) : qxsim::tagVideo(f, qxsim::resolutionCodeFor(320, 240), 0, 0);
    g711.insert(g711.end(), t.begin(), t.end());
  }
  std::vector<qxsim::SimRecording> catalogue(3);
  catalogue[0].name = "ch00_20261201_100000.264";
  catalogue[0].clip = clip->live;
  catalogue[1].name = "ch00_20261201_110000.264";
  catalogue[1].clip = silent;
  catalogue[1].audio = false;
  catalogue[2].name = "ch00_20261201_120000.264";
  catalogue[2].clip = clip->live;
  catalogue[2].stream = g711;
  start(catalogue);
  for (size_t i = 0; i < catalogue.size(); ++i) {
    SCOPED_TRACE(catalogue[i].name);
    ASSERT_TRUE(download(recordFile(catalogue[i].name, 0), 0));
    ASSERT_TRUE(waitForEnd());
    const QString path = device_->stopDownload();
    ASSERT_FALSE(path.isEmpty());
    std::string errors;
    EXPECT_TRUE(rectest::probesClean(path.toStdString(), &errors)) << errors;
    EXPECT_EQ(rectest::videoFrameMd5(path.toStdString()), clip->md5);
    const std::vector<std::string> tracks = probeTracks(path.toStdString());
    if (i == 0) {
      expectPicturesAndSound(tracks);
      // The sound decodes cleanly.
      EXPECT_EQ(rectest::run("ffmpeg -v error -i '" + path.toStdString() + "' -map 0:a -f null - 2>&1"), "");
    } else {
      ASSERT_EQ(tracks.size(), 1u) << testing::PrintToString(tracks);
      EXPECT_EQ(tracks[0].rfind("h264,", 0), 0u) << tracks[0];
    }
  }
}

// A recording with B-frames, stamped as the camera shows its pictures:
// ffmpeg decodes the download without a word, every picture in order.
TEST_F(DeviceDownload, ARecordingWithBFramesKeepsItsPicturesInOrder) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = rectest::makeBFrameClip(2.0);
  ASSERT_TRUE(clip);
  qxsim::SimRecording r;
  r.name = "ch00_20261201_130000.264";
  r.clip = clip->live;
  start({r});
  ASSERT_TRUE(download(recordFile(r.name, 0), 0));
  ASSERT_TRUE(waitForEnd());
  const QString path = device_->stopDownload();
  ASSERT_FALSE(path.isEmpty());
  const std::string file = path.toStdString();
  EXPECT_EQ(rectest::run("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1"), "");
  EXPECT_EQ(rectest::videoFrameMd5(file), clip->md5);
  expectPicturesAndSound(probeTracks(file));
}

TEST_F(DeviceDownload, TypeOneLandsAsFetchedReplacingAnEarlierFile) {
  qxsim::SimRecording r;
  r.name = "Front";
  r.fileType = 1;
  for (size_t i = 0; i < 10000; ++i) r.stream.push_back(uint8_t(i * 13));
  start({r});
  const QString dest = folders_.services->download_ + "/Front.mp4";
  {
    QFile old(dest);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  ASSERT_TRUE(download(recordFile(r.name, 1), 1));
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(device_->downloadProgress().status(), QXFileProgress::StatusFinished);
  EXPECT_EQ(device_->stopDownload(), dest);
  QFile got(dest);
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  const QByteArray bytes = got.readAll();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), r.stream);
  EXPECT_EQ(downloads(), QStringList{"Front.mp4"});
  EXPECT_FALSE(QFile::exists(folders_.services->temp_ + "/DownloadTempFile"));
}

// The device announces more than it sends: the download never completes.
// Stopping it keeps what arrived beside the complete earlier download.
TEST_F(DeviceDownload, StoppedMidwayKeepsWhatArrivedWithoutReplacingACompleteFile) {
  qxsim::SimRecording r;
  r.name = "Front";
  r.fileType = 1;
  r.stream.assign(6000, 7);
  r.announcedSize = 12000;
  qxsim::SimRecordOptions o;
  o.downloadChunk = 3000;
  start({r}, o);
  const QString dest = folders_.services->download_ + "/Front.mp4";
  {
    QFile old(dest);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("complete");
  }
  ASSERT_TRUE(download(recordFile(r.name, 1), 1));
  ASSERT_TRUE(pumpUntil([&] { return device_->downloadProgress().currentSize() == 6000; }, 10s));
  EXPECT_FLOAT_EQ(device_->downloadProgress().progress(), 50);
  EXPECT_TRUE(device_->stopDownload().isEmpty());
  EXPECT_FALSE(device_->isDownloading());
  QFile kept(folders_.services->download_ + "/Front.partial.mp4");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray(6000, 7));
  QFile old(dest);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "complete");

  // A second stopped download takes the next free name; the device is free again.
  device_->downloadProgress().stopProgress(false);  // the window's cancel
  ASSERT_TRUE(download(recordFile(r.name, 1), 1));
  ASSERT_TRUE(pumpUntil([&] { return device_->downloadProgress().progress() >= 50; }, 10s));
  device_->stopDownload();
  QFile second(folders_.services->download_ + "/Front.partial-2.mp4");
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  EXPECT_EQ(second.readAll(), QByteArray(6000, 7));
  EXPECT_EQ(downloads(), (QStringList{"Front.mp4", "Front.partial-2.mp4", "Front.partial.mp4"}));
}

// The temporary folder on another file system (/dev/shm is a tmpfs here):
// the move becomes a synced copy, complete or kept, and the source goes.
TEST_F(DeviceDownload, AcrossFileSystemsTheFileIsCopiedIntoPlace) {
  QTemporaryDir other("/dev/shm/qxdl-XXXXXX");
  if (!other.isValid()) GTEST_SKIP() << "no /dev/shm";
  folders_.services->temp_ = other.path();
  qxsim::SimRecording whole;
  whole.name = "Whole";
  whole.fileType = 1;
  whole.stream.assign(5000, 3);
  qxsim::SimRecording cut = whole;
  cut.name = "Cut";
  cut.announcedSize = 9000;
  start({whole, cut});
  const QString dest = folders_.services->download_ + "/Whole.mp4";
  {
    QFile old(dest);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  ASSERT_TRUE(download(recordFile(whole.name, 1), 1));
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(device_->stopDownload(), dest);
  QFile got(dest);
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_EQ(got.readAll(), QByteArray(5000, 3));

  ASSERT_TRUE(download(recordFile(cut.name, 1), 1));
  // 5000 of the 9000 announced bytes.
  ASSERT_TRUE(pumpUntil([&] { return device_->downloadProgress().progress() > 55; }, 10s));
  EXPECT_TRUE(device_->stopDownload().isEmpty());
  device_->downloadProgress().stopProgress(false);
  QFile kept(folders_.services->download_ + "/Cut.partial.mp4");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray(5000, 3));
  // Nothing is left behind: no source, no hidden copy.
  EXPECT_TRUE(QDir(other.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_EQ(downloads(), (QStringList{"Cut.partial.mp4", "Whole.mp4"}));
}

}  // namespace
