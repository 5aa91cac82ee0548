// The live view page as a user meets it, against simulated recorders on
// 127.0.0.1: binding on login, start all with the pictures read back from
// the cells, snapshots, PTZ, drops, the Auto rule and camera loss.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <condition_variable>
#include <mutex>

#include "ChannelDropPayload.h"
#include "CocoaPCMPlayer.h"
#include "DeviceConnectionHelper.h"
#include "OpenDisplay.h"
#include "PreviewTestSupport.h"
#include "PreviewViewController.h"
#include "QXDeviceManager.h"
#include "QXNotifications.h"
#include "NotificationCenter.h"

namespace {

using namespace previewtest;

void saveShot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral("/tmp/h31-shots"));
  w.grab().save(QStringLiteral("/tmp/h31-shots/%1.png").arg(name));
}

class PreviewView : public PreviewFixture {
 protected:
  void SetUp() override {
    PreviewFixture::SetUp();
    page_ = std::make_unique<PreviewViewController>();
    page_->resize(1100, 700);
    page_->setAlertHandler([this](const PreviewAlert& a, std::function<void(int)> done) {
      alerts_.push_back(a);
      if (done) done(answer_);
    });
    ASSERT_TRUE(snaps_.isValid());
    page_->setSnapPathProvider([this] { return snaps_.path(); });
    ASSERT_TRUE(showPage(*page_));
  }
  void TearDown() override {
    page_->viewDidDisappear_10_9();
    page_.reset();
    PreviewFixture::TearDown();
  }
  PreviewPlayer& grid() { return *page_->previewPlayer(); }
  QToolButton* barButton(const char* name) {
    return page_->playerBarView()->findChild<QToolButton*>(QString::fromLatin1(name));
  }
  bool allOpen(const QXDevicePtr& d) {
    for (const auto& c : d->channels())
      if (c->previewStatus() != QXChannelStreamStatusOpened) return false;
    return true;
  }
  std::vector<QString> tips() {
    std::vector<QString> out;
    for (auto* c : grid().allPreviewCells()) out.push_back(c->channel() ? c->tipText() : c->statusText());
    return out;
  }

  std::unique_ptr<PreviewViewController> page_;
  // The snapshot folder inside a private one, so that its parent holds
  // nothing but what a snapshot might wrongly write there.
  QTemporaryDir snapsParent_;
  QTemporaryDir snaps_{snapsParent_.filePath(QStringLiteral("snapsXXXXXX"))};
  std::vector<PreviewAlert> alerts_;
  int answer_ = 0;
};

TEST_F(PreviewView, AFourChannelRecorderLogsInStartsAndShowsTheClip) {
  const BarsClip* clip = barsClip();
  if (!clip) GTEST_SKIP() << "ffmpeg made no clip";
  SimRecorder sim(4, clip->live);
  const QXDevicePtr d = sim.addDevice("Hall");
  ASSERT_TRUE(logIn(d));
  ASSERT_TRUE(waitUntil([&] { return grid().cellsCount() == 4 && grid().cellAtIndex(3)->channel(); }));
  EXPECT_EQ(page_->numberOfCellsPerPage(), 4);
  EXPECT_EQ(tips(), (std::vector<QString>{"Hall CH01 - closed", "Hall CH02 - closed", "Hall CH03 - closed",
                                          "Hall CH04 - closed"}));
  for (const auto& c : d->channels()) EXPECT_EQ(c->previewStatus() == 0 || c->previewStatus() == 6, true);
  EXPECT_TRUE(sim.live->startRequests().empty());

  const WId windowId = page_->window()->winId();
  QTest::mouseClick(barButton("btnStartAll"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return allOpen(d); }, 20s));
  // Fluent asks for the sub stream on every channel.
  ASSERT_TRUE(waitUntil([&] { return sim.live->startRequests().size() == 4; }));
  for (const auto& r : sim.live->startRequests()) EXPECT_EQ(r.kind, 1);
  for (auto* cell : grid().allPreviewCells()) {
    ASSERT_TRUE(waitUntil([&] { return cell->framesDrawn() > 2; }, 20s)) << cell->index();
    EXPECT_EQ(cell->tipText(), QString::asprintf("Hall CH%02d - Fluent", cell->index() + 1));
  }
  // Each cell drew once more since: the whole grid is on screen for the shot.
  for (auto* cell : grid().allPreviewCells()) {
    const auto drawn = cell->framesDrawn();
    ASSERT_TRUE(waitUntil([&] { return cell->framesDrawn() > drawn; })) << cell->index();
  }
  saveShot(*page_, "live-4");
  // The X server shows the pictures too, drawn on the views' own GL windows:
  // the top-level stays the raster window it was, mapped and exposed.
  QWindow* window = page_->window()->windowHandle();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isExposed());
  EXPECT_EQ(window->surfaceType(), QSurface::RasterSurface);
  EXPECT_EQ(page_->window()->winId(), windowId);
  // On a shared display (TESSARIN_TEST_SHARED_DISPLAY) other windows may
  // cover this one: it goes on top first.
  QImage screen;
  auto screenShowsTheClip = [&] {
    page_->window()->raise();
    screen = page_->screen()->grabWindow(page_->window()->winId()).toImage();
    for (auto* cell : grid().allPreviewCells()) {
      const OpenDisplay* view = cell->contentView();
      const QImage shown = screen.copy(QRect(view->mapTo(page_->window(), QPoint()), view->size()));
      for (double rx : {0.07, 0.36, 0.64, 0.93}) {
        if (pixelError(shown, rx, 0.3, *clip) > 12) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(waitUntil(screenShowsTheClip));
  QDir().mkpath(QDir::tempPath() + "/tessarin-look");
  screen.save(QDir::tempPath() + "/tessarin-look/live-4-screen.png");
  // Each cell shows ffmpeg's picture: the middle of each bar, within a small bound.
  for (auto* cell : grid().allPreviewCells()) {
    const QImage img = cell->contentView()->grabFramebuffer();
    ASSERT_FALSE(img.isNull());
    for (double rx : {0.07, 0.21, 0.36, 0.5, 0.64, 0.79, 0.93}) {
      EXPECT_LE(pixelError(img, rx, 0.3, *clip), 12) << "cell " << cell->index() << " x " << rx;
    }
  }

  // A snapshot of the selected cell: a PNG that ffprobe reads, equal to renderImage.
  page_->setClock([] { return QDateTime(QDate(2026, 12, 27), QTime(2, 3, 4)); });
  PreviewPlayerCell* first = grid().cellAtIndex(0);
  QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(50, 80));
  QTest::mouseClick(first->snapButton(), Qt::LeftButton);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].message, "Snap");
  EXPECT_EQ(alerts_[0].informative, "Snap file saved: [Hall CH01 at 2026-12-27 02.03.04.png].");
  EXPECT_EQ(alerts_[0].buttons, (QStringList{"OK", "Open"}));
  const QString file = QDir(snaps_.path()).filePath("Hall CH01 at 2026-12-27 02.03.04.png");
  ASSERT_TRUE(QFileInfo::exists(file));
  // ffprobe reads it without a word on its error output.
  const QString errors = snaps_.filePath("probe.txt");
  EXPECT_EQ(runTool("sh", {"-c", "ffprobe -v error \"$0\" 2>\"$1\"", file, errors}), 0);
  EXPECT_EQ(QFileInfo(errors).size(), 0);
  QFile::remove(errors);
  const auto rgba = d->channelAt(0)->renderImage();
  ASSERT_TRUE(rgba);
  const QImage expected(rgba->pixels.data(), int(rgba->width), int(rgba->height), int(rgba->width) * 4,
                        QImage::Format_RGBA8888);
  EXPECT_EQ(QImage(file).convertToFormat(QImage::Format_RGBA8888), expected);
  // The same moment again: the taken name gets a new one; "Open" shows it in its folder.
  QString revealed, rootedAt;
  page_->setRevealHandler([&](const QString& f, const QString& folder) {
    revealed = f;
    rootedAt = folder;
  });
  answer_ = 1;
  QTest::mouseClick(first->snapButton(), Qt::LeftButton);
  answer_ = 0;
  ASSERT_EQ(alerts_.size(), 2u);
  EXPECT_EQ(alerts_[1].informative, "Snap file saved: [Hall CH01 at 2026-12-27 02.03.04 (1).png].");
  EXPECT_EQ(QFileInfo(revealed).fileName(), "Hall CH01 at 2026-12-27 02.03.04 (1).png");
  EXPECT_EQ(rootedAt, snaps_.path());

  // PTZ: the recorder reports mode 2, the panel shows the buttons; up moves and stops.
  tagQX_DEVICE_INFO info = d->deviceInfo();
  info.iPtzMode = 2;
  d->setDeviceInfo(&info);
  page_->handleSelectedChannelDidChange();
  ASSERT_TRUE(waitUntil([&] { return page_->ptzView()->isVisible(); }));
  auto* up = page_->ptzView()->findChild<QAbstractButton*>("ptz_up");
  ASSERT_TRUE(up);
  // Held until the move reached the camera, then let go.
  QTest::mousePress(up, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return sim.ptz->ptzCommands().size() >= 1; }));
  QTest::mouseRelease(up, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return sim.ptz->ptzCommands().size() >= 2; }));
  const auto cmds = sim.ptz->ptzCommands();
  EXPECT_EQ(cmds[0].code, 3);
  EXPECT_EQ(cmds[0].speed, 5u);
  EXPECT_EQ(cmds[1].code, 0);
  saveShot(*page_, "live-4-ptz");

  // Stop all closes every stream; the cells keep their channels.
  QTest::mouseClick(barButton("btnStopAll"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return sim.live->runningStreams() == 0; }));
  EXPECT_EQ(tips()[2], "Hall CH03 - closed");
}

// The recorder drops the connection and comes back: the drop is noticed at
// once (not after the silence of the loss interval), and once the device is
// logged in again the channels that were live open again by themselves,
// showing ffmpeg's picture; a channel the user had stopped stays stopped.
TEST_F(PreviewView, LiveViewComesBackAfterTheDeviceDropsAndLogsInAgain) {
  const BarsClip* clip = barsClip();
  if (!clip) GTEST_SKIP() << "ffmpeg made no clip";
  SimRecorder sim(4, clip->live);
  DeviceConnectionHelper::sharedInstance().start();
  auto stopHelper = qScopeGuard([] { DeviceConnectionHelper::sharedInstance().stop(); });
  const QXDevicePtr d = sim.addDevice("Hall");
  ASSERT_TRUE(logIn(d));
  ASSERT_TRUE(waitUntil([&] { return grid().cellsCount() == 4 && grid().cellAtIndex(3)->channel(); }));
  QTest::mouseClick(barButton("btnStartAll"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return allOpen(d); }, 20s));
  // The user stops the last one.
  QTest::mouseClick(grid().cellAtIndex(3), Qt::LeftButton, {}, QPoint(50, 80));
  page_->previewPlayerStopButtonClickedAtCell(&grid(), grid().cellAtIndex(3));
  ASSERT_TRUE(waitUntil([&] { return sim.live->runningStreams() == 3; }));

  QElapsedTimer lost;
  lost.start();
  sim.sim.closeClient();
  ASSERT_TRUE(waitUntil([&] { return d->deviceStatus() == 7; }, 15s));
  EXPECT_LT(lost.elapsed(), 5000) << "the closed connection waited for the loss interval";
  ASSERT_TRUE(waitUntil([&] { return grid().cellAtIndex(0)->channel() == nullptr; }));

  // The next connection tick logs it in again.
  ASSERT_TRUE(logIn(d));
  ASSERT_TRUE(waitUntil(
      [&] {
        for (int i = 0; i < 3; ++i)
          if (d->channelAt(i)->previewStatus() != QXChannelStreamStatusOpened) return false;
        return true;
      },
      20s));
  EXPECT_NE(d->channelAt(3)->previewStatus(), QXChannelStreamStatusOpened);
  for (int i = 0; i < 3; ++i) {
    PreviewPlayerCell* cell = grid().cellAtIndex(i);
    ASSERT_TRUE(cell->channel());
    const uint64_t before = cell->framesDrawn();
    ASSERT_TRUE(waitUntil([&] { return cell->framesDrawn() > before + 2; }, 20s)) << i;
    const QImage img = cell->contentView()->grabFramebuffer();
    for (double rx : {0.07, 0.36, 0.64, 0.93}) EXPECT_LE(pixelError(img, rx, 0.3, *clip), 12) << i << " x " << rx;
  }
  // The picture shows the list's row logged in again too: the list reloads
  // on its one-second tick.
  EXPECT_TRUE(waitUntil([&] { return loggedInRow(*page_, "Hall") != nullptr; }, 5s));
  testsupport::pumpEvents();  // its rows are laid out from a posted event
  saveShot(*page_, "live-back-after-drop");
}

// Only the selected cell's channel is heard: each camera's tone has its own
// sample rate, and the sound player takes the format of what it is fed.
TEST_F(PreviewView, OnlyTheSelectedChannelIsHeard) {
  const BarsClip* clip = barsClip();
  if (!clip) GTEST_SKIP() << "ffmpeg made no clip";
  SimRecorder a(1, clip->withSound(8000)), b(1, clip->withSound(16000));
  const QXDevicePtr da = a.addDevice("A"), db = b.addDevice("B");
  ASSERT_TRUE(logIn(da));
  ASSERT_TRUE(logIn(db));
  ASSERT_TRUE(waitUntil([&] { return grid().cellAtIndex(1) && grid().cellAtIndex(1)->channel(); }));
  QTest::mouseClick(barButton("btnSoundOn"), Qt::LeftButton);
  QTest::mouseClick(barButton("btnStartAll"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return allOpen(da) && allOpen(db); }, 20s));
  const auto heard = [] { return CocoaPCMPlayer::currentFormat().sampleRate; };
  for (int cell : {0, 1, 0}) {
    SCOPED_TRACE(cell);
    QTest::mouseClick(grid().cellAtIndex(cell), Qt::LeftButton, {}, QPoint(40, 60));
    const uint32_t rate = cell == 0 ? 8000 : 16000;
    ASSERT_TRUE(waitUntil([&] { return heard() == rate && CocoaPCMPlayer::currentPlayer() != nullptr; }, 10s));
    // For a second the other camera is never heard.
    bool other = false;
    waitUntil([&] {
      other |= heard() != rate;
      return false;
    }, 1s);
    EXPECT_FALSE(other);
  }
  QTest::mouseClick(barButton("btnStopAll"), Qt::LeftButton);
  EXPECT_FALSE(CocoaPCMPlayer::currentPlayer());
}

TEST_F(PreviewView, DeviceNamesWithPathPartsSnapshotInsideTheFolder) {
  const BarsClip* clip = barsClip();
  if (!clip) GTEST_SKIP() << "ffmpeg made no clip";
  for (const QString& name : {QStringLiteral("../x"), QStringLiteral("a/b")}) {
    SCOPED_TRACE(name.toStdString());
    SimRecorder sim(1, clip->live);
    const QXDevicePtr d = sim.addDevice(name);
    ASSERT_TRUE(logIn(d));
    ASSERT_TRUE(waitUntil([&] { return grid().cellAtIndex(0) && grid().cellAtIndex(0)->channel(); }));
    page_->startChannel(d->channelAt(0), QXLiveStreamTypeFluent);
    ASSERT_TRUE(waitUntil([&] { return bool(d->channelAt(0)->renderImage()); }, 20s));
    alerts_.clear();
    grid().setSelectedCell(grid().cellAtIndex(0));
    QTest::mouseClick(barButton("btnSnapAll"), Qt::LeftButton);
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_TRUE(alerts_[0].informative.startsWith("Snap file saved: [")) << alerts_[0].informative.toStdString();
    const QStringList inside = QDir(snaps_.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(inside.size(), 1);
    for (const QString& f : inside) {
      EXPECT_FALSE(f.contains('/'));
      QFile::remove(QDir(snaps_.path()).filePath(f));
    }
    EXPECT_EQ(QDir(snapsParent_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
    // A folder that cannot be made: the failure, with the low-storage text below 20 MiB free.
    page_->setSnapPathProvider([] { return QStringLiteral("/dev/null/snaps"); });
    for (auto [free, text] : {std::pair<uint64_t, const char*>{20971519, "Snap file failded. Free storage is no enough."},
                              {20971520, "Snap file failded."}}) {
      page_->setFreeSizeProvider([free = free](const QString&) { return free; });
      alerts_.clear();
      QTest::mouseClick(barButton("btnSnapAll"), Qt::LeftButton);
      ASSERT_EQ(alerts_.size(), 1u);
      EXPECT_EQ(alerts_[0].informative, text);
      EXPECT_EQ(alerts_[0].buttons, QStringList{"Cancel"});
    }
    page_->setSnapPathProvider([this] { return snaps_.path(); });
    QXDeviceManager::shared().deleteDevice(d);
    QCoreApplication::processEvents();
  }
}

// Cameras send TV range unless the stream says full: the cell and the
// snapshot both show ffmpeg's colours for the stream's own range.
TEST_F(PreviewView, CellsAndSnapshotsShowTheColoursOfTheStreamsRange) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full range" : "TV range");
    const BarsClip* clip = barsClip(full);
    if (!clip) GTEST_SKIP() << "ffmpeg made no clip";
    SimRecorder sim(1, clip->live);
    const QXDevicePtr d = sim.addDevice(full ? "Full" : "TV");
    ASSERT_TRUE(logIn(d));
    ASSERT_TRUE(waitUntil([&] { return grid().cellAtIndex(0) && grid().cellAtIndex(0)->channel() == d->channelAt(0); }));
    PreviewPlayerCell* cell = grid().cellAtIndex(0);
    const uint64_t before = cell->framesDrawn();
    page_->startChannel(d->channelAt(0), QXLiveStreamTypeFluent);
    ASSERT_TRUE(waitUntil([&] { return cell->framesDrawn() > before + 2; }, 20s));
    const QImage shown = cell->contentView()->grabFramebuffer();
    saveShot(*page_, full ? "range-full" : "range-tv");
    EXPECT_LT(meanError(shown, *clip), 3.0);

    alerts_.clear();
    grid().setSelectedCell(cell);
    QTest::mouseClick(barButton("btnSnapAll"), Qt::LeftButton);
    ASSERT_EQ(alerts_.size(), 1u);
    const QStringList files = QDir(snaps_.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString file = QDir(snaps_.path()).filePath(files[0]);
    const QImage snap(file);
    ASSERT_EQ(snap.size(), QSize(int(clip->width), int(clip->height)));
    EXPECT_LT(meanError(snap, *clip), 2.0);
    QFile::remove(file);
    QXDeviceManager::shared().deleteDevice(d);
    QCoreApplication::processEvents();
  }
}

// The layout chosen as devices log in one after the other.
TEST_F(PreviewView, LayoutFollowsTheChannelsThatLogIn) {
  struct Case {
    std::vector<int> devices;
    int64_t layout;
    int64_t cells;
  };
  const Case cases[] = {{{16}, 16, 16}, {{4, 4}, 9, 9}, {{20}, 16, 32}, {{1, 1}, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.devices.size());
    std::vector<std::unique_ptr<SimRecorder>> sims;
    std::vector<QXDevicePtr> devices;
    for (size_t i = 0; i < c.devices.size(); ++i) {
      sims.push_back(std::make_unique<SimRecorder>(c.devices[i]));
      devices.push_back(sims.back()->addDevice(QStringLiteral("D%1").arg(i)));
      ASSERT_TRUE(logIn(devices.back()));
      const int64_t before = i;
      ASSERT_TRUE(waitUntil([&] {
        int bound = 0;
        for (auto* cell : grid().allPreviewCells()) bound += cell->channel() && cell->channel()->device() == devices.back();
        return bound == c.devices[i];
      })) << before;
    }
    EXPECT_EQ(page_->numberOfCellsPerPage(), c.layout);
    EXPECT_EQ(grid().cellsCount(), c.cells);
    // Cells in index order: device after device, channel after channel.
    int cell = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
      for (int k = 0; k < c.devices[i]; ++k, ++cell) {
        ASSERT_TRUE(grid().cellAtIndex(cell)->channel());
        EXPECT_EQ(grid().cellAtIndex(cell)->channel(), devices[i]->channelAt(k)) << cell;
      }
    }
    if (c.devices == std::vector<int>{20}) {
      saveShot(*page_, "layout-20");
      grid().scrollToPage(1);
      EXPECT_EQ(grid().displayingPreviewCells().front()->channel(), devices[0]->channelAt(16));
    }
    for (const auto& d : devices) QXDeviceManager::shared().deleteDevice(d);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid().cellsCount(), page_->numberOfCellsPerPage());
    for (auto* cellp : grid().allPreviewCells()) EXPECT_FALSE(cellp->channel());
  }
}

TEST_F(PreviewView, DropsBindWithinBoundsAndMoveChannels) {
  SimRecorder a(16), b(4);
  const QXDevicePtr da = a.addDevice("A"), db = b.addDevice("B");
  ASSERT_TRUE(logIn(da));
  ASSERT_TRUE(waitUntil([&] { return grid().cellsCount() == 16 && grid().cellAtIndex(15)->channel(); }));
  ASSERT_TRUE(logIn(db));
  // B's channels find no empty cell among 16 and take cells 16 to 19 on page two.
  ASSERT_TRUE(waitUntil([&] { return grid().cellAtIndex(19) && grid().cellAtIndex(19)->channel(); }));
  const QXChannelPtr was15 = grid().cellAtIndex(15)->channel();
  // Start cell 15's channel so the displacement shows as a close.
  page_->startChannel(was15, QXLiveStreamTypeFluent);
  ASSERT_TRUE(waitUntil([&] { return was15->previewStatus() == QXChannelStreamStatusOpened; }, 20s));

  // Drop three of B's channels on cell 14 of page one, as a drag from the list does.
  QVariantList refs{ChannelDropPayload::reference(db->identify(), 0), ChannelDropPayload::reference(db->identify(), 1),
                    ChannelDropPayload::reference(db->identify(), 2)};
  auto mime = ChannelDropPayload::mimeData(refs);
  PreviewPlayerCell* c14 = grid().cellAtIndex(14);
  const QPoint at = c14->geometry().center();
  QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
  QCoreApplication::sendEvent(&grid(), &enter);
  QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
  QCoreApplication::sendEvent(&grid(), &move);
  EXPECT_EQ(grid().dragTargetCellIndex(), 14);
  EXPECT_EQ(grid().cellAtIndex(14)->borderColor(), QColor(Qt::yellow));
  EXPECT_EQ(grid().cellAtIndex(15)->borderColor(), QColor(Qt::yellow));
  QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
  QCoreApplication::sendEvent(&grid(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(grid().cellAtIndex(14)->channel(), db->channelAt(0));
  EXPECT_EQ(grid().cellAtIndex(15)->channel(), db->channelAt(1));
  EXPECT_EQ(grid().cellAtIndex(16)->channel(), db->channelAt(2));
  // Each channel stands in one cell: B's old cells 16..18 lost them (16 got CH3 again).
  EXPECT_FALSE(grid().cellAtIndex(17)->channel());
  EXPECT_FALSE(grid().cellAtIndex(18)->channel());
  EXPECT_EQ(grid().cellAtIndex(19)->channel(), db->channelAt(3));
  // The displaced channel that was open is closed.
  EXPECT_EQ(was15->previewStatus(), QXChannelStreamStatusClosed);

  // A payload naming an unknown device, a bad index or a malformed entry stops
  // the drop there; the references before it are bound.
  const QXChannelPtr keep13 = grid().cellAtIndex(13)->channel();
  std::vector<ChannelDropPayload::Reference> bad = {
      {da->identify(), 5, true}, {QStringLiteral("nobody"), 0, true}, {da->identify(), 6, true}};
  page_->previewPlayerDidDropChannels(&grid(), bad, grid().cellAtIndex(12));
  EXPECT_EQ(grid().cellAtIndex(12)->channel(), da->channelAt(5));
  EXPECT_EQ(grid().cellAtIndex(13)->channel(), keep13);
  std::vector<ChannelDropPayload::Reference> outOfRange = {{da->identify(), 16, true}, {da->identify(), -1, false}};
  page_->previewPlayerDidDropChannels(&grid(), outOfRange, grid().cellAtIndex(0));
  EXPECT_EQ(grid().cellAtIndex(0)->channel(), da->channelAt(0));
  // A drag without the private type is refused.
  QMimeData text;
  text.setText("x");
  QDragMoveEvent foreign(at, Qt::CopyAction, &text, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&grid(), &foreign);
  EXPECT_FALSE(foreign.isAccepted());
  saveShot(*page_, "drop-14");

  // Keys act only in full screen: Right and Left turn pages, Escape leaves.
  QTest::keyClick(&grid(), Qt::Key_Right);
  EXPECT_EQ(grid().currentPageIndex(), 0);
  QTest::mouseClick(barButton("btnFullScreen"), Qt::LeftButton);
  ASSERT_TRUE(page_->isInFullScreenMode());
  EXPECT_EQ(grid().window(), page_->fullScreenWindow());
  QTest::keyClick(&grid(), Qt::Key_Right);
  EXPECT_EQ(grid().currentPageIndex(), 1);
  EXPECT_EQ(grid().selectedIndex(), 16);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page_->fullScreenWindow()));
  saveShot(*page_->fullScreenWindow(), "full-screen");
  QTest::keyClick(&grid(), Qt::Key_Left);
  EXPECT_EQ(grid().currentPageIndex(), 0);
  QTest::keyClick(&grid(), Qt::Key_Escape);
  EXPECT_FALSE(page_->isInFullScreenMode());
  EXPECT_EQ(grid().parentWidget(), page_->leftContentView());
}

TEST_F(PreviewView, AutoRuleAroundADoubleClickAndCameraLossAndReturn) {
  const BarsClip* clip = barsClip();
  if (!clip) GTEST_SKIP() << "ffmpeg made no clip";
  SimRecorder sim(4, clip->live);
  const QXDevicePtr d = sim.addDevice("Gate");
  ASSERT_TRUE(logIn(d));
  ASSERT_TRUE(waitUntil([&] { return grid().cellsCount() == 4 && grid().cellAtIndex(3)->channel(); }));
  page_->btnNineScreensClick();
  EXPECT_EQ(page_->numberOfCellsPerPage(), 9);
  QTest::mouseClick(barButton("btnStartAll"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return allOpen(d); }, 20s));
  const QXChannelPtr c1 = d->channelAt(1);
  EXPECT_TRUE(c1->isAutoStreamType());

  // Double click on cell 1: shown alone, Auto switches it to Clear.
  PreviewPlayerCell* cell1 = grid().cellAtIndex(1);
  QTest::mouseClick(cell1, Qt::LeftButton, {}, QPoint(40, 60));
  QTest::mouseDClick(cell1, Qt::LeftButton, {}, QPoint(40, 60));
  EXPECT_EQ(page_->numberOfCellsPerPage(), 1);
  EXPECT_EQ(grid().currentPageIndex(), 1);
  EXPECT_EQ(c1->streamType(), QXLiveStreamTypeClear);
  EXPECT_EQ(c1->fullScreenStreamType(), QXLiveStreamTypeFluent);
  ASSERT_TRUE(waitUntil([&] { return c1->previewStatus() == QXChannelStreamStatusOpened; }, 20s));
  ASSERT_TRUE(waitUntil([&] { return cell1->tipText() == "Gate CH02 - Clear"; }));
  {
    const auto drawn = cell1->framesDrawn();
    ASSERT_TRUE(waitUntil([&] { return cell1->framesDrawn() > drawn + 1; }, 20s));
  }
  saveShot(*page_, "single-clear");
  // Back to 9 cells: the remembered type returns.
  QTest::mouseDClick(grid().cellAtIndex(1), Qt::LeftButton, {}, QPoint(40, 60));
  EXPECT_EQ(page_->numberOfCellsPerPage(), 9);
  EXPECT_EQ(c1->streamType(), QXLiveStreamTypeFluent);
  ASSERT_TRUE(waitUntil([&] { return c1->previewStatus() == QXChannelStreamStatusOpened; }, 20s));
  // The device asked main (0) for the single cell, then sub (1) again.
  const auto kinds = sim.live->startRequests();
  ASSERT_GE(kinds.size(), 6u);
  EXPECT_EQ(kinds[4].kind, 0);
  EXPECT_EQ(kinds[5].kind, 1);

  // Camera 2 goes away while open: failed at once, its close queued (the GUI
  // does not wait); camera 3 idle goes to 0. Then both come back.
  const QXChannelPtr c2 = d->channelAt(2), c3 = d->channelAt(3);
  page_->closeChannel(c3);
  d->deviceRequestQueue().sync([] {});
  // Hold the device's queue busy: the loss must not wait for it. Released
  // (and the hold over) on every way out, a failed check's too: the hold
  // reads this frame's flag.
  std::mutex holdMutex;
  std::condition_variable holdWake;
  bool release = false;
  d->deviceRequestQueue().async([&] {
    std::unique_lock<std::mutex> lock(holdMutex);
    holdWake.wait(lock, [&] { return release; });
  });
  auto letGo = [&] {
    {
      std::lock_guard<std::mutex> lock(holdMutex);
      release = true;
    }
    holdWake.notify_all();
  };
  const auto holdOver = qScopeGuard([&] {
    letGo();
    d->deviceRequestQueue().sync([] {});
  });
  tagQX_CHANNEL_STATE gone[4] = {{0, 1, 0, false}, {1, 1, 0, false}, {2, 0, 1, false}, {3, 0, 1, false}};
  d->setChannelInfoTable(gone, 4);
  ASSERT_TRUE(waitUntil([&] { return grid().cellAtIndex(2)->tipText() == "Gate CH03 - no camera"; }, 3s));
  EXPECT_EQ(c2->previewStatus(), QXChannelStreamStatusOpenFailed);
  EXPECT_EQ(c3->previewStatus(), QXChannelStreamStatusNone);
  letGo();
  ASSERT_TRUE(waitUntil([&] { return sim.live->runningStreams() == 3; }));
  tagQX_CHANNEL_STATE back[4] = {{0, 1, 0, false}, {1, 1, 0, false}, {2, 1, 1, false}, {3, 1, 1, false}};
  d->setChannelInfoTable(back, 4);
  ASSERT_TRUE(waitUntil([&] { return c2->previewStatus() == QXChannelStreamStatusOpened; }, 20s));
  EXPECT_EQ(c3->previewStatus(), QXChannelStreamStatusClosed);
  EXPECT_TRUE(waitUntil([&] { return grid().cellAtIndex(3)->tipText() == "Gate CH04 - closed"; }, 3s));
}

}  // namespace
