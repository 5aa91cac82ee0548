// The download window as a user meets it, against a simulated recorder on
// 127.0.0.1 serving ffmpeg-made recordings: the channel's found files are
// ticked and downloaded one after another into MP4 files that ffprobe
// accepts with the recording's pictures; a file that cannot start or that
// the device refuses shows "Failed" and the queue goes on; Stop and closing
// leave a complete file of that name alone; a file ends at 100 % however the
// end reaches the window; a device lost mid-file fails its row; the storage
// rule and its alert;
// the Size column and the All box. And from the playback page: its cells'
// download button opens the window, and a failed search is told apart from
// an empty day.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScopeGuard>
#include <QTest>

#include <cstring>
#include <limits>
#include <optional>
#include <thread>

#include "ChannelDropPayload.h"
#include "Device/QalvexDevice.h"
#include "DeviceConnectionHelper.h"
#include "DownloadWindowController.h"
#include "PlaybackViewController.h"
#include "PlaybackTestSupport.h"
#include "PreviewTestSupport.h"
#include "QXDeviceManager.h"
#include "QXModelServices.h"
#include "TimerSource.h"
#include "device/QalvexComponentFactory.h"
#include "simulator/RecordDeviceSide.h"
#include "simulator/SessionDeviceSide.h"

namespace {

using namespace previewtest;

void saveShot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral("/tmp/h34-shots"));
  w.grab().save(QStringLiteral("/tmp/h34-shots/%1.png").arg(name));
}

const QDate kDay(2026, 12, 1);
constexpr uint64_t kMB = 1024 * 1024;

// The download and temporary folders in the test's scratch folder.
class DownloadFolders : public QXModelServices {
 public:
  explicit DownloadFolders(const QString& root) : download_(root + "/Download"), temp_(root + "/TEMPFILES") {
    QDir().mkpath(download_);
    QDir().mkpath(temp_);
  }
  QString downloadPath() const override { return download_; }
  QString tempFilesFolderPath() const override { return temp_; }
  QString download_, temp_;
};

// A 2 s H.264 clip with sound, and ffmpeg's digests of its pictures.
struct Clip {
  QTemporaryDir dir;
  qxsim::LiveClip live;
  std::vector<std::string> md5;
};
const Clip* clip() {
  static std::unique_ptr<Clip> made = []() -> std::unique_ptr<Clip> {
    auto c = std::make_unique<Clip>();
    const std::string v = c->dir.filePath("v.h264").toStdString(), a = c->dir.filePath("a.aac").toStdString();
    if (!qxsim::makeH264Clip(v, 320, 240, 25, 2.0, 10) || !qxsim::makeAacClip(a, 48000, 1, 2.0)) return nullptr;
    c->live = qxsim::makeLiveClip(qxsim::readFileBytes(v), qxsim::readFileBytes(a), 320, 240, 25, 48000);
    c->md5 = qxsim::videoFrameMd5(v);
    return c->md5.empty() ? nullptr : std::move(c);
  }();
  return made.get();
}

qxsim::SimRecording recording(const std::string& name, int hour) {
  qxsim::SimRecording r;
  r.name = name;
  r.start.hour = hour;
  r.end.hour = hour;
  r.end.minute = 30;
  if (const Clip* c = clip()) r.clip = c->live;
  return r;
}

// An entry the device's search could have sent.
REC_FILE_INFO entry(const std::string& name, uint64_t size, uint32_t fileType = 0) {
  REC_FILE_INFO e;
  std::memset(&e, 0, sizeof e);
  std::memcpy(e.name, name.data(), std::min<size_t>(name.size(), sizeof e.name - 1));
  e.start = {2026, 12, 1, 8, 0, 0};
  e.end = {2026, 12, 1, 8, 30, 0};
  e.sizeLow = uint32_t(size);
  e.sizeHigh = uint32_t(size >> 32);
  e.recordType = 1;
  e.fileType = fileType;
  return e;
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class DownloadWindow : public PreviewFixture {
 protected:
  void SetUp() override {
    PreviewFixture::SetUp();
    folders_ = std::make_shared<DownloadFolders>(folder());
    QXModelServices::install(folders_);
  }
  void TearDown() override {
    window_.reset();
    sim_.reset();
    QXModelServices::install(nullptr);
    PreviewFixture::TearDown();
  }
  // Logs a device of the simulator in and searches channel 0 over the day.
  QXChannelPtr startDevice(std::vector<qxsim::SimRecording> catalogue, qxsim::SimRecordOptions o = {},
                           std::optional<size_t> found = std::nullopt, QTime until = QTime(23, 59, 59)) {
    const size_t expected = found.value_or(catalogue.size());
    sim_ = std::make_unique<SimArchive>(std::move(catalogue), o, qxsim::LoginBehaviour::Generation2);
    const QXDevicePtr d = sim_->addDevice("Rec");
    if (!logIn(d)) return nullptr;
    const QXChannelPtr c = d->channelAt(0);
    d->deviceRequestQueue().async([c, until] {
      c->rfsSearchStartTime(QDateTime(kDay, QTime(0, 0)), QDateTime(kDay, until), QX_RECORD_ALL);
    });
    if (!waitUntil([&] { return c->recordFiles().size() == expected; })) return nullptr;
    return c;
  }
  void openWindow(const QXChannelPtr& c, uint64_t freeBytes = 1ull << 40) {
    window_ = std::make_unique<DownloadWindowController>();
    window_->setFreeSizeProvider([this, freeBytes](const QString& path) {
      freePathsAsked_.push_back(path);
      return freeBytes;
    });
    window_->setRevealHandler([this](const QString& f, const QString& root) { revealed_.push_back({f, root}); });
    window_->setChannel(c);
    window_->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  int rowOf(const QString& name) const {
    for (size_t i = 0; i < window_->allFiles().size(); ++i)
      if (window_->allFiles()[i]->name() == name) return int(i);
    return -1;
  }
  void tick(int row) {
    QCheckBox* box = window_->fileNameCellAt(row)->checkButton();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
  }
  QString progressText(int row) const { return window_->progressCellAt(row)->text(); }
  bool openVisible(int row) const { return !window_->progressCellAt(row)->openButton()->isHidden(); }
  QString cellText(int row, int column) const { return window_->tableView()->item(row, column)->text(); }
  bool downloading() const { return window_->fileDownloading() != nullptr; }
  QString dest(const QString& name) const { return folders_->download_ + "/" + name + ".mp4"; }
  // "Front", a file of type 1 that the device announces at 80000 bytes and
  // sends only half of, so it never completes by itself.
  static qxsim::SimRecording halfSentFront() {
    qxsim::SimRecording r = recording("Front", 1);
    r.fileType = 1;
    r.stream.assign(40000, 7);
    r.announcedSize = 80000;
    return r;
  }
  static qxsim::SimRecordOptions smallChunks() {
    qxsim::SimRecordOptions o;
    o.downloadChunk = 4000;
    return o;
  }
  // Opens the window on the channel and downloads its first file until
  // half of it is through.
  bool downloadFirstUntilHalfway(const QXChannelPtr& c) {
    openWindow(c);
    tick(0);
    QTest::mouseClick(window_->downloadButton(), Qt::LeftButton);
    return waitUntil([&] { return window_->allFiles()[0]->downloadProgress() >= 50; }, 20s);
  }

  std::shared_ptr<DownloadFolders> folders_;
  std::unique_ptr<SimArchive> sim_;
  std::unique_ptr<DownloadWindowController> window_;
  std::vector<QString> freePathsAsked_;
  std::vector<std::pair<QString, QString>> revealed_;
};

TEST(DownloadWindowRules, SizeTextAndFreeSpaceRule) {
  const struct {
    uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 Byte"},
               {1024, "1024 Byte"},
               {1025, "1.00 KB"},
               {1536, "1.00 KB"},
               {1048576, "1024.00 KB"},
               {1048577, "1.00 MB"},
               {1073741824, "1024.00 MB"},
               {1073741825, "1.00 GB"},
               {5ull * 1073741824 + 1073741823, "5.00 GB"}};
  for (const auto& s : sizes) EXPECT_EQ(DownloadWindowController::sizeString(s.bytes), s.text) << s.bytes;

  const uint64_t max = std::numeric_limits<uint64_t>::max();
  const struct {
    uint64_t size, freeBytes;
    bool refused;
  } rules[] = {{1000 * kMB, 2499 * kMB, true},
               {1000 * kMB, 2500 * kMB, false},
               {3, 7, false},  // 3 x 5 / 2 = 7, the half truncated
               {3, 6, true},
               {max / 5, max, false},
               // Five times these wraps round to something small: still refused.
               {max / 5 + 1, max, true},
               {max / 2, max, true},
               {max, max, true}};
  for (const auto& r : rules)
    EXPECT_EQ(DownloadWindowController::exceedsFreeSpace(r.size, r.freeBytes), r.refused) << r.size;
}

TEST_F(DownloadWindow, ThreeTickedFilesDownloadOneAfterAnotherIntoMp4Files) {
  if (!clip()) GTEST_SKIP() << "ffmpeg made no clip";
  const QXChannelPtr c = startDevice({recording("ch00_0100.264", 1), recording("ch00_0200.264", 2),
                                      recording("ch00_0300.264", 3), recording("ch00_0400.264", 4)});
  ASSERT_TRUE(c);
  openWindow(c);
  EXPECT_TRUE(window_->isModal());
  EXPECT_EQ(window_->windowModality(), Qt::ApplicationModal);
  QHeaderView* header = window_->tableView()->horizontalHeader();
  QStringList titles;
  for (int i = 0; i < header->count(); ++i) titles << window_->tableView()->horizontalHeaderItem(i)->text();
  EXPECT_EQ(titles, (QStringList{"File name", "Start time", "End time", "Size", "Progress"}));
  ASSERT_EQ(window_->tableView()->rowCount(), 4);
  const int row1 = rowOf("ch00_0100.264");
  ASSERT_GE(row1, 0);
  EXPECT_EQ(cellText(row1, DownloadWindowController::ColumnStartTime), "2026-12-01 01:00:00");
  EXPECT_EQ(cellText(row1, DownloadWindowController::ColumnEndTime), "2026-12-01 01:30:00");
  EXPECT_EQ(cellText(row1, DownloadWindowController::ColumnSize),
            DownloadWindowController::sizeString(window_->allFiles()[size_t(row1)]->size()));
  EXPECT_EQ(progressText(row1), "");
  EXPECT_FALSE(openVisible(row1));
  EXPECT_FALSE(window_->stopButton()->isEnabled());

  // Three of the four ticked by hand; the percentages each row went through.
  std::map<int, std::vector<float>> seen;
  const std::vector<QString> names = {"ch00_0100.264", "ch00_0200.264", "ch00_0300.264"};
  for (const QString& n : names) {
    const int row = rowOf(n);
    tick(row);
    QObject::connect(window_->allFiles()[size_t(row)].get(), &QXRecordFile::downloadProgressChanged,
                     window_.get(), [&seen, row](float p) { seen[row].push_back(p); });
  }
  EXPECT_FALSE(window_->allButton()->isChecked());
  QTest::mouseClick(window_->downloadButton(), Qt::LeftButton);
  EXPECT_TRUE(window_->alertMessage()->isHidden());
  EXPECT_EQ(window_->downloadFiles().size(), 3u);
  EXPECT_FALSE(window_->downloadButton()->isEnabled());
  EXPECT_FALSE(window_->allButton()->isEnabled());
  EXPECT_TRUE(window_->stopButton()->isEnabled());
  EXPECT_FALSE(window_->fileNameCellAt(0)->checkButton()->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !progressText(rowOf(names[1])).isEmpty(); }, 30s));
  saveShot(*window_, "downloading");
  ASSERT_TRUE(waitUntil([&] { return !downloading(); }, 60s));
  saveShot(*window_, "downloaded");

  EXPECT_TRUE(window_->downloadButton()->isEnabled());
  EXPECT_FALSE(window_->stopButton()->isEnabled());
  EXPECT_EQ(sim_->records->downloads(), 3);
  for (const QString& n : names) {
    const int row = rowOf(n);
    SCOPED_TRACE(n.toStdString());
    EXPECT_EQ(progressText(row), "100.00 %");
    EXPECT_TRUE(openVisible(row));
    EXPECT_FALSE(window_->allFiles()[size_t(row)]->isSelectedForDownload());
    // The rows moved through running values before the end, one file at a time.
    ASSERT_FALSE(seen[row].empty());
    EXPECT_FLOAT_EQ(seen[row].front(), 0);
    EXPECT_FLOAT_EQ(seen[row].back(), 100);
    EXPECT_TRUE(std::any_of(seen[row].begin(), seen[row].end(), [](float p) { return p > 0 && p < 100; }));
    const std::string path = dest(n).toStdString();
    EXPECT_EQ(qxsim::runCommand("ffprobe -v error -i '" + path + "' 2>&1"), "");
    EXPECT_EQ(qxsim::videoFrameMd5(path), clip()->md5);
  }
  EXPECT_EQ(progressText(rowOf("ch00_0400.264")), "");
  EXPECT_FALSE(openVisible(rowOf("ch00_0400.264")));
  EXPECT_FALSE(QFile::exists(dest("ch00_0400.264")));
  EXPECT_EQ(QDir(folders_->download_).entryList(QDir::Files).size(), 3u);
  // The free space asked is that of the download folder.
  ASSERT_FALSE(freePathsAsked_.empty());
  EXPECT_EQ(freePathsAsked_.front(), folders_->download_);

  // The open button shows the file in the download folder.
  QTest::mouseClick(window_->progressCellAt(row1)->openButton(), Qt::LeftButton);
  ASSERT_EQ(revealed_.size(), 1u);
  EXPECT_EQ(revealed_[0].first, QFileInfo(dest("ch00_0100.264")).canonicalFilePath());
  EXPECT_EQ(revealed_[0].second, QDir(folders_->download_).canonicalPath());
}

// The list holds four files: the second is of a file type that makes no
// file in the download folder, so it cannot start; the third the device
// refuses. Both show "Failed" and the queue goes on to the fourth.
TEST_F(DownloadWindow, AFileThatCannotStartOrIsRefusedFailsAndTheQueueGoesOn) {
  if (!clip()) GTEST_SKIP() << "ffmpeg made no clip";
  // The search up to 02:00 finds the first; the others join the list as
  // later search pages would bring them.
  const QXChannelPtr c = startDevice({recording("first.264", 1), recording("last.264", 4)}, {}, 1, QTime(2, 0));
  ASSERT_TRUE(c);
  c->addRecordFileFromEntry(entry("odd.264", 5000, 3));
  c->addRecordFileFromEntry(entry("gone.264", 5000));
  c->addRecordFileFromEntry(entry("last.264", 5000));
  openWindow(c);
  ASSERT_EQ(window_->tableView()->rowCount(), 4);
  for (int row = 0; row < 4; ++row) tick(row);
  EXPECT_TRUE(window_->allButton()->isChecked());
  QTest::mouseClick(window_->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !downloading(); }, 60s));
  saveShot(*window_, "failed-rows");
  EXPECT_EQ(progressText(rowOf("first.264")), "100.00 %");
  EXPECT_EQ(progressText(rowOf("last.264")), "100.00 %");
  EXPECT_EQ(progressText(rowOf("gone.264")), "Failed");
  EXPECT_EQ(progressText(rowOf("odd.264")), "Failed");
  EXPECT_EQ(sim_->records->downloads(), 2);
  // "Failed" is drawn in red.
  const QImage failed = window_->progressCellAt(rowOf("gone.264"))->grab().toImage();
  bool red = false;
  for (int y = 0; y < failed.height() && !red; ++y)
    for (int x = 0; x < failed.width() && !red; ++x) {
      const QColor p = failed.pixelColor(x, y);
      red = p.red() > 200 && p.green() < 90 && p.blue() < 90;
    }
  EXPECT_TRUE(red);
  EXPECT_FALSE(openVisible(rowOf("gone.264")));
  EXPECT_EQ(qxsim::videoFrameMd5(dest("last.264").toStdString()), clip()->md5);
  // Nothing of the failed ones in the folder, nor above it.
  EXPECT_EQ(QDir(folders_->download_).entryList(QDir::Files), (QStringList{"first.264.mp4", "last.264.mp4"}));
  EXPECT_EQ(QDir(folder()).entryList({"*.mp4"}, QDir::Files), QStringList{});
  // The failed files stay ticked, the done ones not; the window is free again.
  EXPECT_TRUE(window_->allFiles()[size_t(rowOf("gone.264"))]->isSelectedForDownload());
  EXPECT_FALSE(window_->allButton()->isChecked());
  EXPECT_TRUE(window_->downloadButton()->isEnabled());
}

// A recording the device announces bigger than it sends never completes.
TEST_F(DownloadWindow, StopOrCloseMidFileLeavesTheCompleteFileOfThatNameAlone) {
  const QXChannelPtr c = startDevice({halfSentFront()}, smallChunks());
  ASSERT_TRUE(c);
  const QString complete = dest("Front");
  {
    QFile f(complete);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("complete");
  }
  for (const bool byClosing : {false, true}) {
    SCOPED_TRACE(byClosing ? "closing" : "Stop");
    ASSERT_TRUE(downloadFirstUntilHalfway(c));
    EXPECT_EQ(progressText(0), "50.00 %");
    if (byClosing) {
      window_->close();
      EXPECT_FALSE(window_->isVisible());
    } else {
      QTest::mouseClick(window_->stopButton(), Qt::LeftButton);
    }
    EXPECT_FALSE(downloading());
    EXPECT_EQ(progressText(0), "Failed");
    EXPECT_FALSE(openVisible(0));
    EXPECT_TRUE(window_->downloadButton()->isEnabled());
    EXPECT_FALSE(window_->stopButton()->isEnabled());
    EXPECT_FALSE(c->device()->isDownloading());
    EXPECT_EQ(c->device()->downloadProgress().status(), QXFileProgress::StatusFailed);
    EXPECT_EQ(fileBytes(complete), "complete");
  }
  // What arrived is kept beside it, never in its place.
  EXPECT_EQ(QDir(folders_->download_).entryList(QDir::Files),
            (QStringList{"Front.mp4", "Front.partial-2.mp4", "Front.partial.mp4"}));
}

// The model counts the last bytes (100 %) and then marks the progress
// finished; when the window's turn comes between the two, the end must still
// reach it: the row ends at 100 % with its file filed and the window free.
TEST_F(DownloadWindow, AFileAtAllItsBytesEndsAlsoWhenTheEndComesAfterTheWindowsTurn) {
  // The device falls silent halfway: the test brings the end.
  const QXChannelPtr c = startDevice({halfSentFront()}, smallChunks());
  ASSERT_TRUE(c);
  ASSERT_TRUE(downloadFirstUntilHalfway(c));
  // What the model does with the last progress event, in two steps.
  QXFileProgress& p = c->device()->downloadProgress();
  p.setCurrentSize(p.dstFileSize());
  ASSERT_TRUE(waitUntil([&] { return progressText(0) == "100.00 %"; }, 5s));
  p.stopProgress(true);
  EXPECT_TRUE(waitUntil([&] { return !downloading(); }, 5s)) << "the row stayed at 100 % with Stop enabled";
  saveShot(*window_, "ended-at-100");
  EXPECT_FALSE(window_->stopButton()->isEnabled());
  EXPECT_TRUE(window_->downloadButton()->isEnabled());
  EXPECT_EQ(progressText(0), "100.00 %");
  EXPECT_TRUE(openVisible(0));
  EXPECT_FALSE(c->device()->isDownloading());
  EXPECT_TRUE(QFile::exists(dest("Front")));
  EXPECT_EQ(QDir(folders_->temp_).entryList(QDir::Files), QStringList{});
}

// The device goes away mid-file: the connection helper closes it once the
// SDK reports the loss, and the row ends as failed instead of running on
// until Stop; what arrived is kept beside the destination.
TEST_F(DownloadWindow, ADeviceLostMidFileEndsTheRowAsFailed) {
  QalvexComponentFactory::Creators quickLoss;
  quickLoss.device = [](void*) -> Device* {
    QalvexDeviceTiming t;
    t.lossIntervalMs = 1500;
    t.logoutWaitMs = 200;
    return new QalvexDevice(nullptr, t);
  };
  QalvexComponentFactory::setCreators(quickLoss);
  // The helper's own reconnect timer stays still.
  TimerSource::setCurrent(std::make_shared<ManualTimerSource>());
  DeviceConnectionHelper::sharedInstance().start();
  const auto stopHelper = qScopeGuard([] {
    DeviceConnectionHelper::sharedInstance().stop();
    TimerSource::setCurrent(nullptr);
  });
  const QXChannelPtr c = startDevice({halfSentFront()}, smallChunks());
  ASSERT_TRUE(c);
  ASSERT_TRUE(downloadFirstUntilHalfway(c));
  sim_->sim->closeClient();
  EXPECT_TRUE(waitUntil([&] { return !downloading(); }, 15s)) << "the row of a device gone still runs";
  saveShot(*window_, "device-lost");
  EXPECT_EQ(progressText(0), "Failed");
  EXPECT_FALSE(openVisible(0));
  EXPECT_FALSE(window_->stopButton()->isEnabled());
  EXPECT_TRUE(window_->downloadButton()->isEnabled());
  EXPECT_FALSE(c->device()->isDownloading());
  EXPECT_EQ(c->device()->downloadProgress().status(), QXFileProgress::StatusFailed);
  EXPECT_FALSE(QFile::exists(dest("Front")));
  EXPECT_EQ(QDir(folders_->download_).entryList(QDir::Files), QStringList{"Front.partial.mp4"});
}

// A progress event that carries an error, even one that counts every byte,
// arrives on another thread: the row fails, never reaching 100 %, the file
// of that name stays as it was, and the queue goes on.
TEST_F(DownloadWindow, AProgressEventWithAnErrorFailsTheFileAndTheQueueGoesOn) {
  qxsim::SimRecording next = recording("Back", 2);
  next.fileType = 1;
  next.stream.assign(30000, 9);
  const QXChannelPtr c = startDevice({halfSentFront(), next}, smallChunks());
  ASSERT_TRUE(c);
  {
    QFile f(dest("Front"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("complete");
  }
  openWindow(c);
  std::vector<float> seen;
  QObject::connect(window_->allFiles()[size_t(rowOf("Front"))].get(), &QXRecordFile::downloadProgressChanged,
                   window_.get(), [&seen](float p) { seen.push_back(p); });
  QTest::mouseClick(window_->allButton(), Qt::LeftButton);
  QTest::mouseClick(window_->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return window_->allFiles()[size_t(rowOf("Front"))]->downloadProgress() >= 50; }, 20s));
  std::thread sdk([d = c->device()] {
    DOWNLOAD_REQUEST rec;
    std::memset(&rec, 0, sizeof rec);
    rec.totalSize = 80000;
    rec.receivedSize = 80000;
    DEVICE_STATUS_DESC e{};
    e.cmd = 2147;
    e.result = 5;
    e.data = &rec;
    e.length = sizeof rec;
    d->handleDownloadEvent(e);
  });
  sdk.join();
  ASSERT_TRUE(waitUntil([&] { return !downloading(); }, 20s));
  EXPECT_EQ(progressText(rowOf("Front")), "Failed");
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](float p) { return p > 50; }));
  EXPECT_EQ(fileBytes(dest("Front")), "complete");
  EXPECT_EQ(progressText(rowOf("Back")), "100.00 %");
  EXPECT_EQ(fileBytes(dest("Back")), QByteArray(30000, 9));
}

TEST_F(DownloadWindow, NotEnoughStorageFailsTheFileDropsTheQueueAndAlerts) {
  if (!clip()) GTEST_SKIP() << "ffmpeg made no clip";
  qxsim::SimRecording big = recording("big.264", 1);
  big.announcedSize = 1000 * kMB;
  const QXChannelPtr c = startDevice({big, recording("small.264", 2)});
  ASSERT_TRUE(c);
  openWindow(c, 2499 * kMB);
  window_->allButton()->click();
  EXPECT_TRUE(window_->fileNameCellAt(0)->checkButton()->isChecked());
  EXPECT_EQ(cellText(rowOf("big.264"), DownloadWindowController::ColumnSize), "1000.00 MB");
  QTest::mouseClick(window_->downloadButton(), Qt::LeftButton);
  QMessageBox* alert = window_->storageAlert();
  ASSERT_TRUE(alert);
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->text(), "Download");
  EXPECT_EQ(alert->informativeText(), "Download failed. There is no enough storage.");
  ASSERT_EQ(alert->buttons().size(), 1);
  EXPECT_EQ(alert->buttons()[0]->text(), "Cancel");
  saveShot(*window_, "storage-window");
  saveShot(*alert, "storage-alert");
  EXPECT_EQ(progressText(rowOf("big.264")), "Failed");
  EXPECT_EQ(progressText(rowOf("small.264")), "");
  EXPECT_TRUE(window_->downloadFiles().empty());
  EXPECT_FALSE(downloading());
  EXPECT_EQ(sim_->records->downloads(), 0);
  QTest::mouseClick(alert->buttons()[0], Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return window_->storageAlert() == nullptr; }, 2s));
  EXPECT_TRUE(window_->downloadButton()->isEnabled());
}

TEST_F(DownloadWindow, TicksTheAllBoxAndTheHint) {
  if (!clip()) GTEST_SKIP() << "ffmpeg made no clip";
  const QXChannelPtr c = startDevice({recording("a.264", 1), recording("b.264", 2), recording("c.264", 3)});
  ASSERT_TRUE(c);
  openWindow(c);
  // Download with nothing ticked: the hint, and nothing starts.
  QTest::mouseClick(window_->downloadButton(), Qt::LeftButton);
  EXPECT_FALSE(window_->alertMessage()->isHidden());
  EXPECT_FALSE(downloading());
  saveShot(*window_, "hint");
  // Ticking every file by hand switches All on; unticking one switches it off.
  for (int row = 0; row < 3; ++row) {
    EXPECT_FALSE(window_->allButton()->isChecked()) << row;
    tick(row);
  }
  EXPECT_TRUE(window_->allButton()->isChecked());
  tick(1);
  EXPECT_FALSE(window_->allButton()->isChecked());
  EXPECT_FALSE(window_->allFiles()[1]->isSelectedForDownload());
  // The All box ticks and unticks every row.
  QTest::mouseClick(window_->allButton(), Qt::LeftButton);
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(window_->fileNameCellAt(row)->checkButton()->isChecked()) << row;
  QTest::mouseClick(window_->allButton(), Qt::LeftButton);
  for (const auto& f : window_->allFiles()) EXPECT_FALSE(f->isSelectedForDownload());
  // A click on a row toggles its tick, every time.
  QTableWidget* t = window_->tableView();
  const QPoint at = t->visualItemRect(t->item(2, DownloadWindowController::ColumnSize)).center();
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
  EXPECT_TRUE(window_->allFiles()[2]->isSelectedForDownload());
  EXPECT_TRUE(window_->fileNameCellAt(2)->checkButton()->isChecked());
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
  EXPECT_FALSE(window_->allFiles()[2]->isSelectedForDownload());
  // Download hides the hint again; showing the window anew resets ticks and progress.
  tick(0);
  window_->allFiles()[0]->setDownloadProgress(-2);
  window_->showWindow();
  EXPECT_FALSE(window_->allFiles()[0]->isSelectedForDownload());
  EXPECT_EQ(progressText(0), "");
  EXPECT_FALSE(window_->allButton()->isChecked());
}

// The open button reveals nothing outside the download folder: a name of the
// download folder that is a link to a file elsewhere is not shown.
TEST_F(DownloadWindow, OpenRevealsOnlyAFileOfTheDownloadFolder) {
  if (!clip()) GTEST_SKIP() << "ffmpeg made no clip";
  const QXChannelPtr c = startDevice({recording("a.264", 1), recording("b.264", 2)});
  ASSERT_TRUE(c);
  openWindow(c);
  QFile outside(folder() + "/outside.mp4");
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.close();
  ASSERT_TRUE(QFile::link(outside.fileName(), dest("a.264")));
  QDir().mkpath(dest("b.264"));
  for (int row = 0; row < 2; ++row) {
    window_->allFiles()[size_t(row)]->setDownloadProgress(100);
  }
  window_->reloadData();
  for (int row = 0; row < 2; ++row) {
    ASSERT_TRUE(openVisible(row));
    QTest::mouseClick(window_->progressCellAt(row)->openButton(), Qt::LeftButton);
  }
  EXPECT_TRUE(revealed_.empty());
}

// From the playback page: the cell's download button opens the one download
// window with that channel's found files; a failed search marks the cell,
// an empty day does not.
class DownloadFromPlayback : public DownloadWindow {
 protected:
  void SetUp() override {
    DownloadWindow::SetUp();
    page_ = std::make_unique<PlaybackViewController>();
    page_->resize(1100, 700);
    ASSERT_TRUE(showPage(*page_));
  }
  void TearDown() override {
    page_->viewDidDisappear_10_9();
    page_.reset();
    DownloadWindow::TearDown();
  }
  bool dropChannel(const QXDevicePtr& d) {
    PlaybackPlayer& grid = *page_->playbackPlayer();
    const QPoint at = grid.cellAtIndex(0)->geometry().center();
    auto mime = ChannelDropPayload::mimeData({ChannelDropPayload::reference(d->identify(), 0)});
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&grid, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&grid, &move);
    QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&grid, &drop);
    return drop.isAccepted();
  }
  // The drop searched the shown day; this searches the recordings' day.
  void searchDay() {
    page_->datePicker()->setCurrentDate(kDay);
    page_->btnSearchClick();
    ASSERT_TRUE(waitUntil([&] { return page_->searchingChannels().empty(); }, 15s));
  }
  std::unique_ptr<PlaybackViewController> page_;
};

TEST_F(DownloadFromPlayback, TheCellsDownloadButtonOpensTheWindowWithItsChannel) {
  if (!clip()) GTEST_SKIP() << "ffmpeg made no clip";
  sim_ = std::make_unique<SimArchive>(std::vector<qxsim::SimRecording>{recording("x.264", 1), recording("y.264", 2)},
                                      qxsim::SimRecordOptions{}, qxsim::LoginBehaviour::Generation2);
  const QXDevicePtr d = sim_->addDevice("Rec");
  ASSERT_TRUE(logIn(d));
  ASSERT_TRUE(dropChannel(d));
  ASSERT_TRUE(waitUntil([&] { return page_->searchingChannels().empty(); }, 15s));
  searchDay();
  ASSERT_EQ(d->channelAt(0)->recordFiles().size(), 2u);
  EXPECT_TRUE(page_->searchFailedChannels().empty());
  EXPECT_EQ(page_->playbackPlayer()->cellAtIndex(0)->tipText(), "Rec CH01");

  EXPECT_EQ(page_->downloadWindowController(), nullptr);
  std::vector<std::pair<QString, int>> asked;
  QObject::connect(page_.get(), &PlaybackViewController::downloadRequested,
                   [&](const QString& id, int index) { asked.push_back({id, index}); });
  QTest::mouseClick(page_->playbackPlayer()->cellAtIndex(0)->downloadButton(), Qt::LeftButton);
  DownloadWindowController* w = page_->downloadWindowController();
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), w);
  EXPECT_EQ(w->channel(), d->channelAt(0));
  EXPECT_EQ(w->tableView()->rowCount(), 2);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, d->identify());
  saveShot(*w, "from-playback");
  w->close();
  // The same window again, made once.
  QTest::mouseClick(page_->playbackPlayer()->cellAtIndex(0)->downloadButton(), Qt::LeftButton);
  EXPECT_EQ(page_->downloadWindowController(), w);
  EXPECT_TRUE(w->isVisible());
  w->close();
}

TEST_F(DownloadFromPlayback, AFailedSearchIsToldApartFromAnEmptyDay) {
  qxsim::SimRecordOptions o;
  o.failPage = 1;
  sim_ = std::make_unique<SimArchive>(std::vector<qxsim::SimRecording>{recording("x.264", 1)}, o,
                                      qxsim::LoginBehaviour::Generation2);
  const QXDevicePtr d = sim_->addDevice("Rec");
  ASSERT_TRUE(logIn(d));
  ASSERT_TRUE(dropChannel(d));
  ASSERT_TRUE(waitUntil([&] { return page_->searchingChannels().empty(); }, 15s));
  searchDay();
  const QXChannelPtr c = d->channelAt(0);
  EXPECT_TRUE(c->recordFiles().empty());
  EXPECT_EQ(page_->searchFailedChannels(), std::set<QXChannelPtr>{c});
  PlaybackPlayerCell* cell = page_->playbackPlayer()->cellAtIndex(0);
  EXPECT_EQ(cell->tipText(), "Rec CH01 - search fail...");
  saveShot(*page_, "search-failed");
  // Closing the cell forgets it.
  QTest::mouseClick(cell->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(page_->searchFailedChannels().empty());
}

TEST_F(DownloadFromPlayback, AnEmptyDayIsNoFailure) {
  sim_ = std::make_unique<SimArchive>(std::vector<qxsim::SimRecording>{}, qxsim::SimRecordOptions{},
                                      qxsim::LoginBehaviour::Generation2);
  const QXDevicePtr d = sim_->addDevice("Rec");
  ASSERT_TRUE(logIn(d));
  ASSERT_TRUE(dropChannel(d));
  ASSERT_TRUE(waitUntil([&] { return page_->searchingChannels().empty(); }, 15s));
  searchDay();
  EXPECT_TRUE(d->channelAt(0)->recordFiles().empty());
  EXPECT_TRUE(page_->searchFailedChannels().empty());
  EXPECT_EQ(page_->playbackPlayer()->cellAtIndex(0)->tipText(), "Rec CH01");
}

}  // namespace
