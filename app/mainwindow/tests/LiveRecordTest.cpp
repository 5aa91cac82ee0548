// The live view's Record command as a user meets it, against a simulated
// device on 127.0.0.1: the cell's record button starts the manual recording
// and shows it, a second click files an MP4 of the live pictures and says
// "Recording file saved." with "Open" revealing it; a file that cannot be
// filed is reported with where it stays; a closed channel records nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QTest>
#include <QToolButton>
#include <set>

#include "OpenDisplay.h"
#include "PreviewTestSupport.h"
#include "PreviewViewController.h"
#include "QXDeviceManager.h"
#include "QXLocalRecordManager.h"
#include "QXModelServices.h"
#include "simulator/SessionDeviceSide.h"

namespace {

using namespace previewtest;

// Points the application's record and temporary folders into the test's own directory, so nothing
// is filed among the user's recordings. Both folders are made at once, and their paths are public
// for the tests to inspect or replace.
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

QString shellOut(const QString& script, const QStringList& args) {
  QTemporaryDir d;
  const QString out = d.filePath("out.txt");
  // The first argument after an sh -c script becomes $0, so the output file is $0 and args start
  // at $1. Being quoted, paths with spaces survive. Error output goes into the same file, so an
  // empty result from "ffprobe -v error" means it had no complaint.
  runTool("sh", QStringList{"-c", script + " >\"$0\" 2>&1", out} + args, true);
  QFile f(out);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Decodes the video and returns one digest per picture, in stream order. Lines starting with '#'
// are the format's header; in the others the digest is the last comma-separated field, so "0, 3,
// 3, 1, 115200, abc" gives "abc".
std::vector<QString> frameMd5(const QString& path) {
  std::vector<QString> out;
  for (const QString& line : shellOut("ffmpeg -nostdin -v error -i \"$1\" -map 0:v -f framemd5 -", {path}).split('\n'))
    if (!line.isEmpty() && !line.startsWith('#')) out.push_back(line.section(',', -1).trimmed());
  return out;
}

// A clip of moving pictures with a tone, key frames every 10 pictures; its
// H.264 stream kept for the digests of its pictures.
struct Clip {
  // Deletes the clip's files with the Clip, so the Clip must live until the digests of h264 have
  // been taken.
  QTemporaryDir dir;
  QString h264;
  qxsim::LiveClip live;
};
// Makes 2 s of video at 25 pictures a second, which is 50 pictures with 5 key frames. Null means
// the media could not be made, and the tests then skip instead of failing.
std::unique_ptr<Clip> makeClip() {
  auto c = std::make_unique<Clip>();
  c->h264 = c->dir.filePath("v.h264");
  const std::string aac = c->dir.filePath("a.aac").toStdString();
  if (!qxsim::makeH264Clip(c->h264.toStdString(), 320, 240, 25, 2.0, 10) ||
      !qxsim::makeAacClip(aac, 48000, 1, 2.0))
    return nullptr;
  c->live = qxsim::makeLiveClip(qxsim::readFileBytes(c->h264.toStdString()), qxsim::readFileBytes(aac), 320, 240, 25,
                                48000);
  return c;
}

// A one-channel device of the newer protocol streaming the clip in a loop.
struct Recorder {
  // The login, heartbeat and stream handlers are all in place before the simulator starts, so the
  // first connection already finds them.
  explicit Recorder(const qxsim::LiveClip& clip) {
    login.channels = 1;
    login.anyCredentials = true;
    login.behaviour = qxsim::LoginBehaviour::Generation2;
    qxsim::serveLogin(sim, login);
    qxsim::answerHeartbeats(sim);
    qxsim::SimLiveOptions o;
    // The clip lasts only 2 s, while login, opening and recording may take longer; looping keeps
    // pictures coming.
    o.loop = true;
    live = std::make_unique<qxsim::LiveStreamDeviceSide>(sim, clip, o);
    sim.onUnhandled([](qxsim::SimConnection&, const qxsim::SimMessage&) {});
    EXPECT_EQ(sim.start(), 0);
  }
  ~Recorder() {
    if (device) {
      device->closeAsync();
      // The empty sync() waits on the device's request queue after closeAsync(), before the device
      // is deleted and the simulator it talks to stops.
      device->deviceRequestQueue().sync([] {});
      QXDeviceManager::shared().deleteDevice(device);
    }
    live->stopAll();
    sim.stop();
  }
  QXDevicePtr addDevice(const QString& name) {
    device = QXDevice::create();
    device->setName(name);
    device->setConnectType(0);
    device->setHost("127.0.0.1");
    device->setPort(QString::fromStdString(sim.portText()));
    device->setUser(QString::fromStdString(login.user));
    device->setPass(QString::fromStdString(login.password));
    QXDeviceManager::shared().addDevice(device);
    return device;
  }
  // Declared before sim and live: members are initialised in this order, and sim refers to the
  // object made here. Destruction runs in reverse, so live goes before the simulator it was built
  // on.
  std::unique_ptr<qxsim::DeviceSimulator> simulator = std::make_unique<qxsim::DeviceSimulator>();
  qxsim::DeviceSimulator& sim = *simulator;
  qxsim::SimLoginDevice login;
  std::unique_ptr<qxsim::LiveStreamDeviceSide> live;
  QXDevicePtr device;
};

// Warnings of the test's run, for the reports that are no alert.
QMutex logMutex;
// Guarded by logMutex, because Qt calls a message handler on whichever thread logs.
QStringList warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type < QtWarningMsg) return;
  QMutexLocker l(&logMutex);
  warnings << text;
}

class LiveRecord : public PreviewFixture {
 protected:
  void SetUp() override {
    PreviewFixture::SetUp();
    folders_ = std::make_shared<Folders>(folder() + "/app");
    // Installed before the page is made, so the page finds the test's folders from the start.
    QXModelServices::install(folders_);
    page_ = std::make_unique<PreviewViewController>();
    page_->resize(900, 600);
    // Keeps each alert and answers it at once with answer_, an index into the alert's buttons:
    // with "OK" and "Open", 0 is "OK" and 1 is "Open". No dialog opens, so a test can check
    // alerts_ right after its click.
    page_->setAlertHandler([this](const PreviewAlert& a, std::function<void(int)> done) {
      alerts_.push_back(a);
      if (done) done(answer_);
    });
    // Notes the file and its root folder instead of showing them on the desktop.
    page_->setRevealHandler([this](const QString& f, const QString& root) {
      revealed_ = f;
      rootedAt_ = root;
    });
    ASSERT_TRUE(showPage(*page_));
  }
  void TearDown() override {
    page_->viewDidDisappear_10_9();
    // The page goes while the folders are still installed and the fixture members its handlers
    // write to still exist.
    page_.reset();
    QXModelServices::install(nullptr);
    PreviewFixture::TearDown();
  }
  PreviewPlayer& grid() { return *page_->previewPlayer(); }
  // Logs in a one-channel device named Hall and opens its channel in the first cell.
  QXDevicePtr openHall(Recorder& sim) {
    const QXDevicePtr d = sim.addDevice("Hall");
    if (!logIn(d)) return nullptr;
    // Logging in alone does not fill the grid; the first cell gets its channel some time later.
    if (!waitUntil([&] { return grid().cellAtIndex(0) && grid().cellAtIndex(0)->channel(); })) return nullptr;
    page_->startChannel(d->channelAt(0), QXLiveStreamTypeFluent);
    // A rendered image shows that the stream has arrived and been decoded, so a recording started
    // afterwards has pictures to take.
    if (!waitUntil([&] { return bool(d->channelAt(0)->renderImage()); }, 20s)) return nullptr;
    return d;
  }
  // Lets frames reach the recording: two key frames' worth at least.
  void recordForAWhile(PreviewPlayerCell* cell) {
    const auto start = cell->framesDrawn();
    // With a key frame every 10 pictures, 30 more drawn pictures span three of them, about 1.2 s
    // at 25 a second.
    waitUntil([&] { return cell->framesDrawn() >= start + 30; }, 10s);
  }
  QStringList tempFiles() { return QDir(folders_->temp_).entryList({"*.mp4"}, QDir::Files); }

  std::shared_ptr<Folders> folders_;
  std::unique_ptr<PreviewViewController> page_;
  std::vector<PreviewAlert> alerts_;
  int answer_ = 0;
  QString revealed_, rootedAt_;
};

TEST_F(LiveRecord, RecordButtonRecordsTheLiveStreamAndSavesAnMp4) {
  const auto clip = makeClip();
  if (!clip) GTEST_SKIP() << "ffmpeg made no clip";
  Recorder sim(clip->live);
  const QXDevicePtr d = openHall(sim);
  ASSERT_TRUE(d);
  const QXChannelPtr c = d->channelAt(0);
  PreviewPlayerCell* cell = grid().cellAtIndex(0);
  QTest::mouseClick(cell->recordButton(), Qt::LeftButton);
  EXPECT_TRUE(c->isLiveRecording());
  EXPECT_TRUE(cell->showsRecordStatus());
  recordForAWhile(cell);
  // The start date becomes valid some time after the click, so it is waited for, unlike the
  // recording flag checked above.
  ASSERT_TRUE(waitUntil([&] { return c->liveRecordStartDate().isValid(); }));
  QDir().mkpath("/tmp/h26-shots");
  page_->grab().save("/tmp/h26-shots/live-recording.png");

  // Set before the click, since the alert is raised and answered while the click is handled.
  answer_ = 1;  // "Open"
  QTest::mouseClick(cell->recordButton(), Qt::LeftButton);
  EXPECT_FALSE(c->isLiveRecording());
  EXPECT_FALSE(cell->showsRecordStatus());
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].message, "Record");
  EXPECT_EQ(alerts_[0].informative, "Recording file saved.");
  EXPECT_EQ(alerts_[0].buttons, (QStringList{"OK", "Open"}));
  EXPECT_EQ(rootedAt_, folders_->record_);
  const QFileInfo file(revealed_);
  EXPECT_EQ(file.absolutePath(), folders_->record_ + "/" + QDate::currentDate().toString("yyyyMMdd"));
  EXPECT_TRUE(file.fileName().startsWith("Hall-")) << file.fileName().toStdString();
  EXPECT_TRUE(QXLocalRecordManager::isQalvexRecordFile(file.fileName()));
  // An empty folder shows that the finished file was moved to its place, not copied.
  EXPECT_TRUE(tempFiles().isEmpty());

  // ffprobe takes it, and every picture is one the device sent.
  EXPECT_EQ(shellOut("ffprobe -v error \"$1\"", {revealed_}), "");
  const auto want = frameMd5(clip->h264);
  // A set, because the recording may begin anywhere in the looping clip and repeat its pictures;
  // only membership is checked, not order or number. A picture encoded again with loss would
  // decode to another digest and fail.
  const std::set<QString> sent(want.begin(), want.end());
  const auto got = frameMd5(revealed_);
  // Without a minimum, a file with no pictures would pass the loop below.
  EXPECT_GE(got.size(), 10u);
  for (const QString& m : got) EXPECT_TRUE(sent.count(m)) << m.toStdString();
}

TEST_F(LiveRecord, AFileThatCannotBeFiledIsReportedWithWhereItStays) {
  const auto clip = makeClip();
  if (!clip) GTEST_SKIP() << "ffmpeg made no clip";
  Recorder sim(clip->live);
  const QXDevicePtr d = openHall(sim);
  ASSERT_TRUE(d);
  const QXChannelPtr c = d->channelAt(0);
  PreviewPlayerCell* cell = grid().cellAtIndex(0);
  QTest::mouseClick(cell->recordButton(), Qt::LeftButton);
  ASSERT_TRUE(c->isLiveRecording());
  ASSERT_TRUE(waitUntil([&] { return c->liveRecordStartDate().isValid(); }));
  recordForAWhile(cell);
  // The record folder went away and a plain file took its place.
  ASSERT_TRUE(QDir(folders_->record_).removeRecursively());
  {
    // With a plain file at this path, no day folder can be created beneath it, so filing the
    // recording has to fail.
    QFile blocker(folders_->record_);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  {
    // The lock ends with this block: the handler takes the same non-recursive mutex, and a warning
    // logged during the click would otherwise deadlock.
    QMutexLocker l(&logMutex);
    warnings.clear();
  }
  // Installed for the click alone, which is when the recording is finished and its move fails.
  const QtMessageHandler old = qInstallMessageHandler(collectWarnings);
  QTest::mouseClick(cell->recordButton(), Qt::LeftButton);
  qInstallMessageHandler(old);
  EXPECT_FALSE(c->isLiveRecording());
  EXPECT_TRUE(alerts_.empty());
  const QStringList left = tempFiles();
  ASSERT_EQ(left.size(), 1);
  const QString where = folders_->temp_ + "/" + left[0];
  QMutexLocker l(&logMutex);
  // The two filters are chained, so a single warning must hold both the failure and the full path
  // of the file left behind.
  EXPECT_FALSE(warnings.filter("could not be moved").filter(where).isEmpty()) << warnings.join('\n').toStdString();
  // The failed move must leave a complete, readable recording in the temporary folder.
  EXPECT_EQ(shellOut("ffprobe -v error \"$1\"", {where}), "");
}

// Logs in without calling startChannel, so the cell has its channel but the test opens no stream.
// Record must then start nothing, show no status, raise no alert and leave no temporary file.
TEST_F(LiveRecord, AClosedChannelRecordsNothing) {
  const auto clip = makeClip();
  if (!clip) GTEST_SKIP() << "ffmpeg made no clip";
  Recorder sim(clip->live);
  const QXDevicePtr d = sim.addDevice("Hall");
  ASSERT_TRUE(logIn(d));
  ASSERT_TRUE(waitUntil([&] { return grid().cellAtIndex(0) && grid().cellAtIndex(0)->channel(); }));
  grid().setSelectedCell(grid().cellAtIndex(0));
  // The player bar's Record reaches the selected cell in any state.
  QTest::mouseClick(page_->playerBarView()->findChild<QToolButton*>("btnRecordAll"), Qt::LeftButton);
  EXPECT_FALSE(d->channelAt(0)->isLiveRecording());
  EXPECT_FALSE(grid().cellAtIndex(0)->showsRecordStatus());
  EXPECT_TRUE(alerts_.empty());
  EXPECT_TRUE(tempFiles().isEmpty());
}

}  // namespace
