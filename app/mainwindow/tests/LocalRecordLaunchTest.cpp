// Local recording in the launch sequence: a recording process killed with
// SIGKILL leaves an MP4 in the temporary folder that the next launch cuts
// after its last complete fragment and files into the record folder before
// the folder is wiped; damaged files and links are not filed; the schedule
// and the storage monitor start at launch, and the schedule stops at quit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "AppLaunchServices.h"
#include "AppTestSupport.h"
#include "QXLeftoverRecordings.h"
#include "QXLocalRecordManager.h"
#include "QXMP4FileMaker.h"
#include "QXModelServices.h"
#include "qx_mp4.h"
#include "simulator/StreamClip.h"

namespace {

class Folders : public QXModelServices {
 public:
  explicit Folders(const QString& root) : record_(root + "/Record"), temp_(root + "/TEMPFILES") {
    QDir().mkpath(record_);
    QDir().mkpath(temp_);
  }
  QString recordPath() const override { return record_; }
  QString tempFilesFolderPath() const override { return temp_; }
  QString record_, temp_;
};

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::vector<std::string> frameMd5(const std::string& path) {
  std::istringstream in(run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -f framemd5 - 2>/dev/null"));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line.substr(line.rfind(',') + 1));
  }
  return out;
}

class LocalRecordLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_ = std::make_shared<Folders>(dir_.path());
    QXModelServices::install(folders_);
  }
  void TearDown() override { QXModelServices::install(nullptr); }
  QStringList filed() {
    QStringList out;
    for (const QString& day : QDir(folders_->record_).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      for (const QString& f : QDir(folders_->record_ + "/" + day).entryList(QDir::Files)) out << day + "/" + f;
    return out;
  }

  QTemporaryDir dir_;
  std::shared_ptr<Folders> folders_;
};

TEST_F(LocalRecordLaunch, RecordingKilledMidwayIsRecoveredAtTheNextLaunch) {
  if (run("command -v ffmpeg").empty()) GTEST_SKIP() << "ffmpeg not on PATH";
  const std::string h264 = (dir_.path() + "/clip.h264").toStdString();
  ASSERT_TRUE(qxsim::makeH264Clip(h264, 320, 240, 25, 3.0, 10));
  const std::vector<std::string> clipMd5 = frameMd5(h264);
  ASSERT_EQ(clipMd5.size(), 75u);
  const qxsim::LiveClip clip = qxsim::makeLiveClip(qxsim::readFileBytes(h264), {}, 320, 240, 25, 48000);
  const std::string mp4 = (folders_->temp_ + "/0D4E3C1A-5B6F-4A11-9C2D-7E8F9A0B1C2D.mp4").toStdString();

  // The recording process: writes every picture, then is killed before it closes the file.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qx_mp4_handle h = qx_mp4_open(mp4.c_str(), 320, 240, 25, 1, 3, 1, QX_FLAG_WR_COPY, 0);
    if (h == nullptr) _exit(3);
    for (const auto& f : clip.frames) {
      if (f.audio) continue;
      qx_mp4_write(h, f.key ? QX_MP4_FRAME_KEY : QX_MP4_FRAME_VIDEO, f.bytes.data(), int(f.bytes.size()),
                   uint32_t(1 + f.timestamp / 1000));
    }
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // The same file again with a fragment cut off in its middle, as a kill during a write leaves it.
  const QString torn = folders_->temp_ + "/9A8B7C6D-0000-4000-8000-000000000001.mp4";
  ASSERT_TRUE(QFile::copy(QString::fromStdString(mp4), torn));
  {
    QFile f(torn);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray("\x00\x00\x10\x00moof\x00\x00", 10));
  }
  // Neither damaged files, other files nor links are filed.
  {
    QFile junk(folders_->temp_ + "/broken.mp4");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an mp4 file at all");
  }
  const QString outside = dir_.path() + "/outside.mp4";
  ASSERT_TRUE(QFile::copy(QString::fromStdString(mp4), outside));
  ASSERT_TRUE(QFile::link(outside, folders_->temp_ + "/link.mp4"));

  AppLaunchServices launch;
  launch.fileLeftoverRecordings(folders_->temp_);
  const QStringList files = filed();
  ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
  for (const QString& f : files) {
    EXPECT_TRUE(QXLocalRecordManager::isQalvexRecordFile(f)) << f.toStdString();
    EXPECT_TRUE(f.section('/', 1).startsWith("Recovered-")) << f.toStdString();
    const std::string path = (folders_->record_ + "/" + f).toStdString();
    EXPECT_EQ(run("ffprobe -v error -i '" + path + "' 2>&1"), "") << f.toStdString();
    // Every group of pictures put out before the kill, the clip's pictures in order.
    const auto got = frameMd5(path);
    EXPECT_GE(got.size(), 60u);
    ASSERT_LE(got.size(), clipMd5.size());
    EXPECT_EQ(got, std::vector<std::string>(clipMd5.begin(), clipMd5.begin() + long(got.size())));
  }
  EXPECT_TRUE(QFile::exists(folders_->temp_ + "/broken.mp4"));
  EXPECT_TRUE(QFile::exists(outside));
}

// A recording process as the channel runs it: the maker labelled with its
// device and channel writes the clip's pictures into temp and is killed
// before it closes the file. The path of the file.
QString killedRecording(const QString& temp, const QXMP4FileMaker::SourceLabel& label, const std::string& h264) {
  const qxsim::LiveClip clip = qxsim::makeLiveClip(qxsim::readFileBytes(h264), {}, 320, 240, 25, 48000);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    close(pipeFds[0]);
    QXMP4FileMaker maker;
    maker.setTemporaryFolder(temp);
    maker.setSourceLabel(label);
    for (const auto& f : clip.frames) {
      if (f.audio) continue;
      MEDIA_FRAME_DESC d{};
      d.type = f.key ? MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY : MEDIA_FRAME_VIDEO;
      d.data = const_cast<uint8_t*>(f.bytes.data());
      d.length = uint32_t(f.bytes.size());
      d.timestamp = 1700000000000 + f.timestamp;
      d.version = 1002;
      d.width = 320;
      d.height = 240;
      d.frameRate = 25;
      if (f.key && !maker.isStarted()) maker.startFileMakerWidthFrameDesc(&d);
      maker.writeFrameWithDesc(&d);
    }
    const QByteArray path = maker.outputPath().toUtf8();
    if (write(pipeFds[1], path.constData(), size_t(path.size())) != path.size()) _exit(3);
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  close(pipeFds[1]);
  QByteArray path;
  char buf[512];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) path.append(buf, int(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) return {};
  return QString::fromUtf8(path);
}

QByteArray md5Of(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
}

// A recording killed midway is filed under its device and channel; one whose
// file tells nothing under the neutral name.
TEST_F(LocalRecordLaunch, RecoveredRecordingsKeepTheirDeviceAndChannel) {
  if (run("command -v ffmpeg").empty()) GTEST_SKIP() << "ffmpeg not on PATH";
  const std::string h264 = (dir_.path() + "/clip.h264").toStdString();
  ASSERT_TRUE(qxsim::makeH264Clip(h264, 320, 240, 25, 2.0, 10));
  const QString labelled = killedRecording(folders_->temp_, {QStringLiteral("Front Door"), false, 2}, h264);
  ASSERT_FALSE(labelled.isEmpty());
  ASSERT_TRUE(QXMP4FileMaker::sourceLabelOf(labelled).has_value()) << "no xattr support in the temporary folder";
  const QString camera = killedRecording(folders_->temp_, {QStringLiteral("Yard/../x"), true, 0}, h264);
  ASSERT_FALSE(camera.isEmpty());
  const QString plain = folders_->temp_ + "/plain.mp4";
  {
    // The same bytes without the attribute.
    QFile in(labelled), out(plain);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    ASSERT_GT(out.write(in.readAll()), 0);
  }

  EXPECT_EQ(QXLeftoverRecordings::fileAll(folders_->temp_, folders_->record_), 3);
  QStringList names;
  for (const QString& f : filed()) names << f.section('/', 1);
  names.sort();
  ASSERT_EQ(names.size(), 3) << names.join(", ").toStdString();
  EXPECT_TRUE(names[0].startsWith("Front Door-CH03-")) << names[0].toStdString();
  EXPECT_TRUE(names[1].startsWith("Recovered-")) << names[1].toStdString();
  // The name goes through the same cleaning as a live recording's: one file in the day folder.
  EXPECT_TRUE(names[2].startsWith("Yard")) << names[2].toStdString();
  EXPECT_FALSE(names[2].contains("-CH")) << names[2].toStdString();
  for (const QString& n : names) EXPECT_TRUE(QXLocalRecordManager::isQalvexRecordFile(n)) << n.toStdString();
}

// Killed while recording and downloading, then started with the record folder
// on a full disk: nothing can be filed, and every file of the earlier run is
// kept (moved beside the temporary folder, which needs no space), the
// unfinished download as a partial file; only the playback cache goes.
TEST_F(LocalRecordLaunch, AStartOnAFullDiskKeepsEveryLeftover) {
  if (run("command -v ffmpeg").empty()) GTEST_SKIP() << "ffmpeg not on PATH";
  const QString full = dir_.path() + "/full";
  QDir().mkpath(full);
  if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  struct Unmount {
    QString at;
    ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
  } unmount{full};
  {
    QFile filler(full + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }
  folders_->record_ = full + "/Record";

  const std::string h264 = (dir_.path() + "/clip.h264").toStdString();
  ASSERT_TRUE(qxsim::makeH264Clip(h264, 320, 240, 25, 2.0, 10));
  const QString recording = killedRecording(folders_->temp_, {QStringLiteral("Door"), false, 0}, h264);
  ASSERT_FALSE(recording.isEmpty());
  auto writeFile = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  ASSERT_TRUE(writeFile(folders_->temp_ + "/DownloadTempFile", QByteArray(5000, 'd')));
  ASSERT_TRUE(writeFile(folders_->temp_ + "/torn.mp4", "not whole"));
  ASSERT_TRUE(writeFile(folders_->temp_ + "/4F1C2B3A-0000-4000-8000-00000000AAAA_0", QByteArray(100, 'c')));

  AppLaunchServices launch;
  launch.fileLeftoverRecordings(folders_->temp_);
  EXPECT_TRUE(filed().isEmpty());
  const QByteArray recordingMd5 = md5Of(recording);  // after the cut to whole fragments
  ASSERT_FALSE(recordingMd5.isEmpty());

  const QString keep = dir_.path() + "/Kept/1";
  const QXLeftoverRecordings::Kept kept = QXLeftoverRecordings::keepUnfiled(folders_->temp_, keep);
  EXPECT_EQ(kept.moved, 3);
  EXPECT_EQ(kept.left, 0);
  EXPECT_EQ(kept.folder, keep);
  EXPECT_EQ(md5Of(keep + "/" + QFileInfo(recording).fileName()), recordingMd5);
  EXPECT_EQ(QFileInfo(keep + "/DownloadTempFile.partial").size(), 5000);
  EXPECT_TRUE(QFile::exists(keep + "/torn.mp4"));
  EXPECT_TRUE(QDir(folders_->temp_).isEmpty());
  EXPECT_EQ(run("ffprobe -v error -i '" + (keep + "/" + QFileInfo(recording).fileName()).toStdString() + "' 2>&1"),
            "");
}

TEST(LeftoverScan, KeepsWholeFragmentsOnly) {
  auto box = [](const char* type, uint32_t size) {
    QByteArray b(int(size), '\0');
    b[0] = char(size >> 24);
    b[1] = char(size >> 16);
    b[2] = char(size >> 8);
    b[3] = char(size);
    b.replace(4, 4, type);
    return b;
  };
  const QByteArray head = box("ftyp", 32) + box("moov", 100);
  const QByteArray frag = box("moof", 40) + box("mdat", 60);
  const struct {
    QByteArray bytes;
    uint64_t kept;
  } cases[] = {
      {head, 0},
      {head + frag, 232},
      {head + frag + frag, 332},
      {head + frag + frag.left(70), 232},
      {head + frag + box("moof", 40), 232},
      {head + frag + box("free", 8) + frag, 232},
      {box("moov", 100) + frag, 0},
      {head.left(20), 0},
      {QByteArray(), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QXLeftoverRecordings::completeLength(reinterpret_cast<const uint8_t*>(c.bytes.constData()),
                                                   size_t(c.bytes.size())),
              c.kept)
        << c.bytes.size();
}

TEST_F(LocalRecordLaunch, ScheduleAndMonitorRunFromLaunchToQuit) {
  QXLocalRecordManager& m = QXLocalRecordManager::sharedRecordManager();
  auto host = std::make_shared<CountingRecordHost>(folders_->record_);
  m.setHost(host);
  AppLaunchServices launch;
  launch.startRecordSchedule();
  launch.startStorageMonitor();
  EXPECT_TRUE(m.isRecordScheduleRunning());
  EXPECT_TRUE(m.isStorageMonitorRunning());
  // The monitor's first check runs at once, off the main thread.
  for (int i = 0; i < 500 && host->checks.load() == 0; ++i) QTest::qWait(10);
  EXPECT_GT(host->checks.load(), 0);
  // Stopping the schedule (at quit, or from Preferences) leaves the monitor.
  launch.stopRecordSchedule();
  EXPECT_FALSE(m.isRecordScheduleRunning());
  EXPECT_TRUE(m.isStorageMonitorRunning());
  m.stopStorageMointor();
  m.setHost(nullptr);
}

}  // namespace
