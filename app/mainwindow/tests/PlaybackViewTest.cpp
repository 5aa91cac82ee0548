// The playback page as a user meets it, against a simulated recorder on
// 127.0.0.1 serving ffmpeg-made recordings: a drop, a picked day and its
// bars, Start and the picture read back from the cell, the time follow and
// seeking by clicks; and, on a device that is not logged in, the engine's
// handover and gap rules, the refused search and the record-days request.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "ChannelDropPayload.h"
#include "ChannelRenderObserver.h"
#include "CocoaPCMPlayer.h"
#include "CommonSlider.h"
#include "OpenDisplay.h"
#include "PlaybackViewController.h"
#include "PlaybackTestSupport.h"
#include "PreviewTestSupport.h"
#include "QXDeviceManager.h"
#include "RecordTypeButton.h"
#include "simulator/RecordDeviceSide.h"
#include "simulator/SessionDeviceSide.h"

namespace {

using namespace previewtest;

void saveShot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral("/tmp/h33-shots"));
  w.grab().save(QStringLiteral("/tmp/h33-shots/%1.png").arg(name));
}

const QDate kDay(2026, 12, 1);

qxsim::SimRecording recording(const std::string& name, int h0, int m0, int h1, int m1, uint32_t kind,
                              const qxsim::LiveClip& clip) {
  qxsim::SimRecording r;
  r.name = name;
  r.start.hour = h0;
  r.start.minute = m0;
  r.end.hour = h1;
  r.end.minute = m1;
  r.deviceType = kind;
  r.clip = clip;
  return r;
}

class PlaybackView : public PreviewFixture {
 protected:
  void SetUp() override {
    PreviewFixture::SetUp();
    page_ = std::make_unique<PlaybackViewController>();
    page_->resize(1100, 700);
    page_->setAlertHandler([this](const PlaybackAlert& a, std::function<void(int)> done) {
      alerts_.push_back(a);
      if (done) done(0);
    });
    ASSERT_TRUE(showPage(*page_));
  }
  void TearDown() override {
    page_->viewDidDisappear_10_9();
    page_.reset();
    PreviewFixture::TearDown();
  }
  PlaybackPlayer& grid() { return *page_->playbackPlayer(); }
  PlaybackTimeline& timeline() { return *page_->timeline(); }
  // A drag from the list onto a point of the grid, as the list's payload carries it.
  bool dropOn(const QPoint& at, const QVariantList& refs) {
    auto mime = ChannelDropPayload::mimeData(refs);
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&grid(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&grid(), &move);
    QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&grid(), &drop);
    return drop.isAccepted();
  }
  void clickDay(const QDate& d) {
    QXDatePicker* p = page_->datePicker();
    for (int i = 0; i < 42; ++i) {
      if (p->dayAt(i % 7, i / 7) != d) continue;
      QTest::mouseClick(p, Qt::LeftButton, {}, p->dayCellRect(i % 7, i / 7).center().toPoint());
      return;
    }
    ADD_FAILURE() << "day not shown";
  }
  QPoint timelinePoint(const QTime& t, int track) {
    const double x = timeline().xForDate(QDateTime(kDay, t));
    const double h = (timeline().height() - 20.0) / 4;
    return QPoint(int(x), int(track * h + 25 + (h - 5) / 2));
  }
  // A bar's colour where the time is drawn on a track.
  QColor barAt(const QTime& t, int track) {
    const QImage img = timeline().grab().toImage();
    return img.pixelColor(timelinePoint(t, track));
  }

  std::unique_ptr<PlaybackViewController> page_;
  std::vector<PlaybackAlert> alerts_;
};

TEST_F(PlaybackView, ADroppedChannelIsSearchedDrawnPlayedAndSeeked) {
  const BarsClip* clip = barsClip();
  if (!clip) GTEST_SKIP() << "ffmpeg made no clip";
  // Schedule (2), alarm input (8) and manual (1) recordings of channel 0 on 1 December.
  SimArchive sim({recording("ch00_20261201_0100.264", 1, 0, 1, 30, 2, clip->live),
                  recording("ch00_20261201_0300.264", 3, 0, 4, 0, 8, clip->live),
                  recording("ch00_20261201_0500.264", 5, 0, 5, 20, 1, clip->live)});
  const QXDevicePtr d = sim.addDevice("Rec");
  ASSERT_TRUE(logIn(d));
  const QXChannelPtr c0 = d->channelAt(0);

  // The channel dragged onto the top-left cell: bound, searched over the shown day.
  ASSERT_TRUE(dropOn(grid().cellAtIndex(0)->geometry().center(), {ChannelDropPayload::reference(d->identify(), 0)}));
  EXPECT_EQ(grid().cellAtIndex(0)->channel(), c0);
  EXPECT_EQ(grid().cellAtIndex(0)->tipText(), "Rec CH01");
  ASSERT_TRUE(waitUntil([&] { return page_->searchingChannels().empty(); }));

  // Picking 1 December searches that day; its three recordings come back.
  timeline().setCurrentDate(QDateTime(QDate::currentDate(), QTime(1, 0, 10)));
  clickDay(kDay);
  EXPECT_EQ(timeline().startDate(), QDateTime(kDay, QTime(0, 0)));
  EXPECT_EQ(timeline().endDate(), QDateTime(kDay, QTime(23, 59, 59)));
  EXPECT_EQ(timeline().currentDate(), QDateTime(kDay, QTime(1, 0, 10)));
  ASSERT_TRUE(waitUntil([&] { return c0->recordFilesNeed().size() == 3 && page_->searchingChannels().empty(); }));
  ASSERT_TRUE(waitUntil([&] { return !page_->redrawTimer()->isActive(); }, 3s));
  EXPECT_EQ(barAt(QTime(1, 15), 0), QColor(60, 191, 252));
  EXPECT_EQ(barAt(QTime(3, 30), 0), QColor(244, 104, 66));
  EXPECT_EQ(barAt(QTime(5, 10), 0), QColor(163, 201, 74));
  EXPECT_NE(barAt(QTime(2, 0), 0), QColor(60, 191, 252));  // the gap
  EXPECT_NE(barAt(QTime(1, 15), 1), QColor(60, 191, 252));  // an empty track
  saveShot(*page_, "searched");

  // Start, then the popover's Fluent: the first recording opens on the sub stream and plays.
  QTest::mouseClick(page_->startButton(), Qt::LeftButton);
  ASSERT_TRUE(page_->isPopoverShown());
  auto* fluent = page_->popover()->findChild<QToolButton*>("Fluent");
  ASSERT_TRUE(fluent);
  QTest::mouseClick(fluent, Qt::LeftButton);
  EXPECT_TRUE(page_->isInPlaybackOpenStatus());
  EXPECT_FALSE(page_->alarmTypeButton()->isEnabled());
  ASSERT_TRUE(page_->openedFileOf(c0));
  EXPECT_EQ(page_->openedFileOf(c0)->file->name(), "ch00_20261201_0100.264");
  PlaybackPlayerCell* cell = grid().cellAtIndex(0);
  ASSERT_TRUE(waitUntil([&] { return c0->playbackStatus() == QXChannelStreamStatusOpened; }, 15s));
  // It plays: pictures keep coming while it is open and more than one draw
  // shows them. Draws are fewer than pictures when the GUI thread is slow
  // (the first GL view of the window is made meanwhile): pictures that come
  // while a redraw waits are drawn by it, and the clip has only 50.
  const ChannelRenderObserver& pictures = cell->renderObserver();
  ASSERT_TRUE(waitUntil([&] { return pictures.redrawsQueued() + pictures.picturesCoalesced() > 4 && cell->framesDrawn() > 1; }, 15s))
      << "drawn " << cell->framesDrawn() << ", redraws queued " << pictures.redrawsQueued()
      << ", coalesced " << pictures.picturesCoalesced() << ", while not open " << pictures.picturesNotOpen() << ", view " << (cell->contentView() ? "made" : "none")
      << (cell->contentView() && cell->contentView()->isVisible() ? " shown" : "")
      << (cell->contentView() && cell->contentView()->isCleared() ? " cleared" : "") << ", requests "
      << (cell->contentView() ? cell->contentView()->displayRequests() : 0) << ", status "
      << int(c0->playbackStatus()) << ", tip " << cell->tipText().toStdString();
  saveShot(*page_, "playing");
  const QImage img = cell->contentView()->grabFramebuffer();
  ASSERT_FALSE(img.isNull());
  for (double rx : {0.07, 0.21, 0.36, 0.5, 0.64, 0.79, 0.93}) EXPECT_LE(pixelError(img, rx, 0.3, *clip), 12) << rx;

  // A snapshot of the playing cell: a cleaned name inside the snapshot folder.
  QTemporaryDir snaps;
  page_->setSnapPathProvider([&] { return snaps.path(); });
  page_->setClock([] { return QDateTime(QDate(2026, 12, 27), QTime(2, 3, 4)); });
  QTest::mouseClick(cell->snapButton(), Qt::LeftButton);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].message, "Snap");
  EXPECT_EQ(alerts_[0].informative, "Snap file: Rec CH01 at 2026-12-27 02.03.04.png saved.");
  const QImage snap(snaps.filePath("Rec CH01 at 2026-12-27 02.03.04.png"));
  ASSERT_FALSE(snap.isNull());
  EXPECT_EQ(snap.size(), QSize(320, 240));

  // The timeline follows the playing time forward.
  ASSERT_TRUE(waitUntil([&] { return timeline().currentDate() > QDateTime(kDay, QTime(1, 0, 10, 900)); }, 10s));

  // Two clicks 0.3 s apart on the timeline make one seek, to the second time.
  QTest::mouseClick(&timeline(), Qt::LeftButton, {}, timelinePoint(QTime(3, 10), 0));
  EXPECT_TRUE(page_->isSeeking());
  EXPECT_TRUE(page_->seekTimer()->isActive());
  // 0.3 s of the seek's wait have passed (the timer says so), and it waits on.
  const int wait = page_->seekTimer()->interval();
  ASSERT_TRUE(waitUntil(
      [&] { return !page_->seekTimer()->isActive() || page_->seekTimer()->remainingTime() <= wait - 300; }, 2s));
  EXPECT_TRUE(page_->seekTimer()->isActive());
  QTest::mouseClick(&timeline(), Qt::LeftButton, {}, timelinePoint(QTime(3, 20), 0));
  EXPECT_GT(page_->seekTimer()->remainingTime(), 300);
  const QDateTime clicked = timeline().currentDate();
  EXPECT_LE(std::abs(clicked.secsTo(QDateTime(kDay, QTime(3, 20)))), 60);
  ASSERT_TRUE(waitUntil([&] { return !page_->seekTimer()->isActive(); }, 2s));
  ASSERT_TRUE(page_->openedFileOf(c0));
  EXPECT_EQ(page_->openedFileOf(c0)->file->name(), "ch00_20261201_0300.264");
  EXPECT_EQ(page_->openedFileOf(c0)->startDate, clicked);
  ASSERT_TRUE(waitUntil([&] { return c0->playbackStatus() == QXChannelStreamStatusOpened; }, 15s));
  // While seeking the time does not follow; afterwards it does again.
  ASSERT_TRUE(waitUntil([&] { return !page_->isSeeking(); }, 3s));
  ASSERT_TRUE(waitUntil([&] { return timeline().currentDate() > clicked.addMSecs(500); }, 10s));

  // Pause and resume keep the table; Stop ends playback and frees the filters.
  QTest::mouseClick(page_->pauseButton(), Qt::LeftButton);
  EXPECT_TRUE(page_->isPause());
  QTest::mouseClick(page_->startButton(), Qt::LeftButton);
  EXPECT_FALSE(page_->isPause());
  EXPECT_FALSE(page_->isPopoverShown());
  QTest::mouseClick(page_->stopButton(), Qt::LeftButton);
  EXPECT_FALSE(page_->isInPlaybackOpenStatus());
  EXPECT_TRUE(page_->alarmTypeButton()->isEnabled());
  EXPECT_EQ(c0->playbackStatus(), QXChannelStreamStatusClosed);
  ASSERT_TRUE(waitUntil([&] { return sim.records->playbackStops() >= 2; }, 10s));
}

// A device that is not logged in: every open fails, so the engine's choices
// show in the opened-files table alone.
class PlaybackEngine : public PlaybackView {
 protected:
  void SetUp() override {
    PlaybackView::SetUp();
    device_ = QXDevice::create();
    device_->setName("Yard");
    ASSERT_TRUE(QXDeviceManager::shared().addDevice(device_));
    device_->resetChannelsNumber(4);
  }
  QXRecordFilePtr file(const QXChannelPtr& c, const char* name, QTime s, QTime e, int type = 1) {
    auto f = std::make_shared<QXRecordFile>();
    f->setRawName(name);
    f->setType(type);
    f->setStartDate(QXDateComponents::fromDate(QDateTime(kDay, s)));
    f->setEndDate(QXDateComponents::fromDate(QDateTime(kDay, e)));
    f->setChannel(c);
    return f;
  }
  void bind(int cell, int index) {
    page_->playbackPlayerDidDropChannels(&grid(), {{device_->identify(), index, true}}, grid().cellAtIndex(cell));
  }
  void at(QTime t) { timeline().setCurrentDate(QDateTime(kDay, t)); }
  // The list as a search leaves it, filtered with every type.
  void give(const QXChannelPtr& c, QXRecordFileList files) {
    c->setRecordFiles(std::move(files));
    c->setRecordTypes(7);
  }
  QString opened(int index) {
    const auto e = page_->openedFileOf(device_->channelAt(index));
    return e ? QString::fromLatin1(e->file->rawName()) : QString();
  }
  QXDevicePtr device_;
};

TEST_F(PlaybackEngine, HandoverGapJumpAndTheEndOfTheFiles) {
  timeline().setStartDate(kDay.startOfDay());
  timeline().setEndDate(kDay.addDays(1).startOfDay().addSecs(-1));
  bind(0, 0);
  bind(1, 1);
  const QXChannelPtr a = device_->channelAt(0), b = device_->channelAt(1);
  give(a, QXRecordFileList{file(a, "a1", QTime(10, 0, 0), QTime(10, 0, 10)),
                                     file(a, "a2", QTime(10, 0, 10), QTime(10, 0, 20))});
  give(b, QXRecordFileList{file(b, "b1", QTime(10, 5, 0), QTime(10, 6, 0))});
  at(QTime(10, 0, 5));
  page_->btnStartClick("Fluent");
  EXPECT_EQ(opened(0), "a1");
  EXPECT_EQ(opened(1), "");
  // Fewer than 3 s left of a1: a2 starts after the current time, so the time jumps there.
  at(QTime(10, 0, 8));
  page_->startPlaybackAtCurrentTime();
  EXPECT_EQ(opened(0), "a2");
  EXPECT_EQ(timeline().currentDate(), QDateTime(kDay, QTime(10, 0, 10)));
  // A gap of both channels: the earliest later file opens, on its channel only.
  at(QTime(10, 2, 0));
  page_->startPlaybackAtCurrentTime();
  EXPECT_EQ(timeline().currentDate(), QDateTime(kDay, QTime(10, 5, 0)));
  EXPECT_EQ(opened(1), "b1");
  // A channel whose files all lie before the time is left as it is.
  EXPECT_EQ(opened(0), "a2");
  // After the last file of every channel nothing opens or stops.
  at(QTime(11, 0, 0));
  page_->startPlaybackAtCurrentTime();
  EXPECT_EQ(opened(1), "b1");
  EXPECT_EQ(timeline().currentDate(), QDateTime(kDay, QTime(11, 0, 0)));
  // Opens on a device that is not logged in fail and say so in the cell.
  ASSERT_TRUE(waitUntil([&] { return b->playbackStatus() == QXChannelStreamStatusOpenFailed; }));
  EXPECT_TRUE(waitUntil([&] { return grid().cellAtIndex(1)->tipText() == "Yard CH02 - open fail..."; }));
  page_->btnStopClick();
  EXPECT_FALSE(page_->isInPlaybackOpenStatus());
}

TEST_F(PlaybackEngine, ARefusedSearchLeavesPlaybackRunning) {
  bind(0, 0);
  const QXChannelPtr a = device_->channelAt(0);
  // The device is not open: its channel stays in the searching set until the fallback.
  page_->btnSearchClick();
  EXPECT_EQ(page_->searchingChannels().size(), 1u);
  EXPECT_TRUE(page_->recoverSearchTimer()->isActive());
  EXPECT_EQ(page_->recoverSearchTimer()->interval(), 10000);
  give(a, QXRecordFileList{file(a, "a1", QTime(0, 0, 0), QTime(23, 0, 0))});
  page_->datePicker()->setCurrentDate(kDay);
  timeline().setStartDate(kDay.startOfDay());
  timeline().setEndDate(kDay.addDays(1).startOfDay().addSecs(-1));
  at(QTime(1, 0, 0));
  page_->btnStartClick("Clear");
  ASSERT_TRUE(page_->isInPlaybackOpenStatus());
  EXPECT_EQ(a->playbackStreamType(), 3);
  page_->btnSearchClick();
  EXPECT_TRUE(page_->isInPlaybackOpenStatus());
  EXPECT_EQ(opened(0), "a1");
  page_->recoverSearchState();
  EXPECT_TRUE(page_->searchingChannels().empty());
  // Now the search runs, and stops playback first.
  page_->btnSearchClick();
  EXPECT_FALSE(page_->isInPlaybackOpenStatus());
}

TEST_F(PlaybackEngine, RecordDaysRequestOfTheDisplayedMonth) {
  device_->resetChannelsNumber(40);
  bind(0, 2);
  bind(1, 35);  // beyond the table's 32 channels: asked for nowhere
  QXDatePicker* p = page_->datePicker();
  p->setCurrentDate(QDate(2024, 1, 31));
  const double W = p->width(), hh = p->height() / 7.0;
  std::vector<tagQX_RECORD_DAYS> sent;
  PlaybackDeviceSeams seams;
  seams.remoteGetRecFileDaysByChannel = [&](const QXDevicePtr&, const tagQX_RECORD_DAYS& r) { sent.push_back(r); };
  page_->setDeviceSeams(seams);
  QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(int(W / 2 - 20), int(hh / 2)));  // month forward
  EXPECT_EQ(p->displayMonth(), 2);
  const tagQX_RECORD_DAYS r = page_->recordDaysRequestFor(device_);
  static_assert(sizeof r == 4272);
  const int start[6] = {r.start.year, r.start.month, r.start.day, r.start.hour, r.start.minute, r.start.second};
  const int end[6] = {r.end.year, r.end.month, r.end.day, r.end.hour, r.end.minute, r.end.second};
  EXPECT_EQ(std::vector<int>(start, start + 6), (std::vector<int>{2024, 2, 1, 0, 0, 0}));
  EXPECT_EQ(std::vector<int>(end, end + 6), (std::vector<int>{2024, 2, 29, 23, 59, 59}));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(r.channels[i].flag, i == 2 ? 1 : 0) << i;
  EXPECT_TRUE(sent.empty());  // a device that is not logged in is not asked

  // Days marked from the device's table of the displayed month.
  tagQX_RECORD_DAYS table = r;
  table.channels[2].day[4] = 1;  // 5 February
  seams.recordFileDays = [&](const QXDevicePtr&) { return std::optional<tagQX_RECORD_DAYS>(table); };
  page_->setDeviceSeams(seams);
  EXPECT_EQ(page_->dateFontAttributesForDay(QDate(2024, 2, 5)), QColor(163, 201, 74));
  EXPECT_FALSE(page_->dateFontAttributesForDay(QDate(2024, 2, 6)));
  EXPECT_FALSE(page_->dateFontAttributesForDay(QDate(2024, 3, 5)));
  saveShot(*p, "picker-feb-2024");
}

TEST_F(PlaybackEngine, FollowingThePlayingTime) {
  timeline().setStartDate(kDay.startOfDay());
  timeline().setEndDate(kDay.addDays(1).startOfDay().addSecs(-1));
  bind(0, 0);
  const QXChannelPtr a = device_->channelAt(0);
  give(a, QXRecordFileList{file(a, "a1", QTime(1, 0, 0), QTime(2, 0, 0))});
  at(QTime(1, 0, 0));
  page_->btnStartClick("Fluent");
  ASSERT_EQ(opened(0), "a1");
  auto renderAt = [&](float s) {
    a->setRenderTime(s);
    QCoreApplication::processEvents();
  };
  renderAt(1.5f);
  EXPECT_EQ(timeline().currentDate(), QDateTime(kDay, QTime(1, 0, 1, 500)));
  // Further ahead inside the open file: followed, so a jump in the recording does not stall it.
  renderAt(30.0f);
  EXPECT_EQ(timeline().currentDate(), QDateTime(kDay, QTime(1, 0, 30)));
  // Behind the current time: ignored.
  renderAt(10.0f);
  EXPECT_EQ(timeline().currentDate(), QDateTime(kDay, QTime(1, 0, 30)));
  // Past the open file's end and more than 2 s ahead: ignored.
  renderAt(7200.0f);
  EXPECT_EQ(timeline().currentDate(), QDateTime(kDay, QTime(1, 0, 30)));
}

TEST_F(PlaybackEngine, TheGridsSparePixelsAndDropTargets) {
  grid().resize(202, 202);
  QCoreApplication::processEvents();
  EXPECT_EQ(grid().cellAtIndex(0)->geometry(), QRect(0, 0, 101, 100));
  EXPECT_EQ(grid().cellAtIndex(1)->geometry(), QRect(102, 0, 100, 100));
  EXPECT_EQ(grid().cellAtIndex(2)->geometry(), QRect(0, 101, 101, 101));
  EXPECT_EQ(grid().cellAtIndex(3)->geometry(), QRect(102, 101, 100, 101));
  // The right and bottom edges go to the nearest cell.
  EXPECT_EQ(grid().targetCellAt(QPoint(201, 10)), 1);
  EXPECT_EQ(grid().targetCellAt(QPoint(201, 201)), 3);
  EXPECT_EQ(grid().targetCellAt(QPoint(10, 150)), 2);
  // Two channels over cell 3: only cell 3 is lit, and only the first is bound.
  const QVariantList two{ChannelDropPayload::reference(device_->identify(), 0),
                         ChannelDropPayload::reference(device_->identify(), 1)};
  ASSERT_TRUE(dropOn(QPoint(150, 150), two));
  EXPECT_EQ(grid().cellAtIndex(3)->channel(), device_->channelAt(0));
  EXPECT_FALSE(grid().cellAtIndex(2)->channel());
  // Dropping the same channel on cell 0 moves it there.
  ASSERT_TRUE(dropOn(QPoint(10, 10), {ChannelDropPayload::reference(device_->identify(), 0)}));
  EXPECT_EQ(grid().cellAtIndex(0)->channel(), device_->channelAt(0));
  EXPECT_FALSE(grid().cellAtIndex(3)->channel());
  // An index equal to the channel count ends the drop there.
  ASSERT_TRUE(dropOn(QPoint(150, 10), {ChannelDropPayload::reference(device_->identify(), 4)}));
  EXPECT_FALSE(grid().cellAtIndex(1)->channel());
  // Full screen: the selected cell alone, its border clear.
  grid().playbackPlayerCellDoubleClicked(grid().cellAtIndex(0));
  EXPECT_TRUE(grid().isFullScreen());
  EXPECT_EQ(grid().cellAtIndex(0)->geometry(), grid().rect());
  EXPECT_TRUE(grid().cellAtIndex(1)->isHidden());
  EXPECT_EQ(grid().cellAtIndex(0)->borderColor().alpha(), 0);
  grid().exitFullScreen();
  EXPECT_FALSE(grid().cellAtIndex(1)->isHidden());
  EXPECT_EQ(grid().cellAtIndex(0)->borderColor(), QColor(0, 147, 223));
}

TEST_F(PlaybackView, TimelineZoomLimitsMarksAndClicks) {
  PlaybackTimeline& t = timeline();
  t.setStartDate(kDay.startOfDay());
  t.setEndDate(kDay.addDays(1).startOfDay().addSecs(-1));
  const double visible = t.visibleWidth();
  ASSERT_GT(visible, 80);
  // Out as far as it goes: the whole day fits the visible width.
  t.zoomBy(4000, 100);
  EXPECT_DOUBLE_EQ(t.timePerPoint(), 86399.0 / (visible - 80));
  EXPECT_EQ(t.markFormat(), "H");
  const struct {
    double tpp;
    double mark;
    double sub;
    const char* format;
  } table[] = {{60, 60, 30, "H"}, {20, 90, 30, "HH:mm"}, {8, 75, 15, "HH:mm:ss"}, {4, 75, 15, "HH:mm:ss"},
               {2, 150, 30, "HH:mm:ss"}};
  for (const auto& row : table) {
    t.chooseMarks(row.tpp, 20);
    EXPECT_DOUBLE_EQ(t.markGap(), row.mark) << row.tpp;
    EXPECT_DOUBLE_EQ(t.subMarkGap(), row.sub) << row.tpp;
    EXPECT_EQ(t.markFormat(), row.format) << row.tpp;
  }
  // In as far as it goes: 2 s per point, marks every 5 minutes, ticks every minute.
  for (int i = 0; i < 20; ++i) t.zoomBy(-39, 100);
  EXPECT_DOUBLE_EQ(t.timePerPoint(), 2.0);
  EXPECT_DOUBLE_EQ(t.markGap(), 150);
  EXPECT_DOUBLE_EQ(t.subMarkGap(), 30);
  EXPECT_EQ(t.width(), int(std::ceil(86399.0 / 2 + 80)));
  // A resize threshold of 16: 18 s per point still gives hour marks.
  t.chooseMarks(18, 16);
  EXPECT_EQ(t.markFormat(), "H");
  // A click in the label column does nothing; in the time area it sets the time.
  const QDateTime before = t.currentDate();
  QTest::mouseClick(&t, Qt::LeftButton, {}, QPoint(int(t.offset()) + 40, 40));
  EXPECT_EQ(t.currentDate(), before);
  QTest::mouseClick(&t, Qt::LeftButton, {}, QPoint(int(t.offset()) + 180, 40));
  EXPECT_EQ(t.currentDate(), t.dateForX(t.offset() + 180));
  saveShot(*t.scrollView(), "timeline-zoomed");
  // A view no wider than the label column keeps its scale.
  t.scrollView()->resize(70, t.scrollView()->height());
  const double kept = t.timePerPoint();
  t.zoomBy(40, 10);
  EXPECT_DOUBLE_EQ(t.timePerPoint(), kept);
}

TEST(PlaybackDatePicker, SundayAndMondayFirstWeeksAndClicks) {
  QXDatePicker p;
  p.resize(210, 196);
  p.setToday([] { return QDate(2026, 12, 27); });
  const struct {
    QLocale locale;
    QDate first;  // the first drawn day of December 2026
  } weeks[] = {{QLocale(QLocale::English, QLocale::UnitedStates), QDate(2026, 11, 29)},
               {QLocale(QLocale::German, QLocale::Germany), QDate(2026, 11, 30)}};
  for (const auto& w : weeks) {
    p.setPickerLocale(w.locale);
    p.setCurrentDate(QDate(2026, 12, 15));
    EXPECT_EQ(p.firstDrawnDay(), w.first) << w.locale.name().toStdString();
  }
  // February 2026 starts on a Sunday: first column of the first row in a Sunday-first week.
  p.setPickerLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  p.setCurrentDate(QDate(2026, 2, 10));
  EXPECT_EQ(p.firstDrawnDay(), QDate(2026, 2, 1));
  EXPECT_EQ(p.dayAt(6, 5), QDate(2026, 3, 14));
  const double W = p.width(), H = p.height(), hh = H / 7, ch = (H - hh) / 7;
  // Month forward from December shows January of the next year.
  p.setCurrentDate(QDate(2026, 12, 15));
  QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(int(W / 2 - 20), int(hh / 2)));
  EXPECT_EQ(p.displayYear(), 2027);
  EXPECT_EQ(p.displayMonth(), 1);
  // Year back, then today.
  QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(int(W / 2 + 20), int(hh / 2)));
  EXPECT_EQ(p.displayYear(), 2026);
  EXPECT_EQ(p.displayMonth(), 1);
  QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(int(W / 2), int(hh / 2)));
  EXPECT_EQ(p.currentDate(), QDate(2026, 12, 27));
  EXPECT_EQ(p.monthOffset(), 0);
  // 31 January, month forward: February, not March.
  p.setCurrentDate(QDate(2027, 1, 31));
  QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(int(W / 2 - 20), int(hh / 2)));
  EXPECT_EQ(p.displayMonth(), 2);
  // The weekday row does nothing; a grey day of the month before is picked and shown.
  const QDate was = p.currentDate();
  QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(5, int(hh + ch / 2)));
  EXPECT_EQ(p.currentDate(), was);
  QTest::mouseClick(&p, Qt::LeftButton, {}, p.dayCellRect(0, 0).center().toPoint());
  EXPECT_EQ(p.currentDate(), QDate(2027, 1, 31));
  EXPECT_EQ(p.displayMonth(), 1);
  p.show();
  saveShot(p, "picker");
}

}  // namespace

namespace {

using namespace previewtest;

class PlaybackCommands : public PlaybackEngine {};

TEST_F(PlaybackCommands, FilterMaskStorageRuleAndMenus) {
  bind(0, 0);
  const QXChannelPtr a = device_->channelAt(0);
  RecordTypeButton* alarm = page_->alarmTypeButton();
  RecordTypeButton* timing = page_->timingTypeButton();
  RecordTypeButton* manual = page_->manualTypeButton();
  const struct {
    RecordTypeButton* button;
    int mask;
  } clicks[] = {{alarm, 3}, {timing, 2}, {manual, 0}, {alarm, 4}, {timing, 5}, {manual, 7}};
  for (const auto& c : clicks) {
    QTest::mouseClick(c.button, Qt::LeftButton);
    EXPECT_EQ(page_->recordTypes(), c.mask);
    EXPECT_EQ(a->recordTypes(), c.mask);
  }
  // The drawn button: its colour inside, a white check mark while on.
  const QImage img = alarm->grab().toImage();
  EXPECT_EQ(img.pixelColor(img.width() - 4, img.height() - 3), QColor(244, 104, 66));
  EXPECT_EQ(img.pixelColor(0, 0), QColor(203, 203, 203));

  // No SD card and no disk: no stream menu, and a drag shows the tip and carries nothing.
  EXPECT_FALSE(PlaybackViewController::canPlayback(device_));
  EXPECT_FALSE(page_->menuForChannel(a));
  EXPECT_TRUE(page_->entityForItem(nullptr, DeviceListItem::forChannel(a)).isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !alerts_.empty(); }));
  EXPECT_EQ(alerts_[0].message, "Tip");
  EXPECT_EQ(alerts_[0].informative, "This device is not support remote playback.");
  tagQX_DEVICE_INFO info = device_->deviceInfo();
  info.bSDCard = true;
  device_->setDeviceInfo(&info);
  EXPECT_TRUE(PlaybackViewController::canPlayback(device_));
  EXPECT_EQ(page_->entityForItem(nullptr, DeviceListItem::forChannel(a)).size(), 1);
  auto menu = page_->menuForChannel(a);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->title(), "Stream");
  QStringList titles;
  for (QAction* x : menu->actions()) titles << x->text();
  EXPECT_TRUE(titles.endsWith("Clear"));
  // A device that is not logged in offers only Modify and Delete.
  auto dm = page_->menuForDevice(device_);
  QStringList deviceTitles;
  for (QAction* x : dm->actions())
    if (!x->isSeparator()) deviceTitles << x->text();
  EXPECT_EQ(deviceTitles, (QStringList{"Modify", "Delete"}));

  // Sound: the button sets the slider's ends, and with them the volume.
  page_->btnSoundClick(1);
  EXPECT_EQ(page_->sliderSound()->value(), 100);
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 100u);
  page_->btnSoundClick(0);
  EXPECT_EQ(page_->sliderSound()->value(), 0);
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 0u);
  // The page shows the volume kept, and showing it changes nothing.
  CocoaPCMPlayer::setVolume(40);
  page_->viewWillAppear_10_9();
  EXPECT_EQ(page_->sliderSound()->value(), 40);
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 40u);
  CocoaPCMPlayer::setVolume(100);
}

}  // namespace

namespace {

class PlaybackSeek : public PlaybackEngine {};

// A seek queues its work behind whatever the device's queue is doing; the
// GUI thread goes on at once.
TEST_F(PlaybackSeek, ASeekNeverWaitsForABusyDeviceQueue) {
  bind(0, 0);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<QXDateComponents> seeks;
  PlaybackDeviceSeams seams;
  seams.playbackSeekTo = [&](const QXDevicePtr&, const QXDateComponents& at) {
    std::lock_guard<std::mutex> l(m);
    seeks.push_back(at);
    return 0;
  };
  page_->setDeviceSeams(seams);
  device_->deviceRequestQueue().async([&] {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return release; });
  });
  at(QTime(8, 9, 10));
  page_->seekAtCurrentTime();  // returns while the queue is held
  {
    std::lock_guard<std::mutex> l(m);
    EXPECT_TRUE(seeks.empty());
    release = true;
  }
  cv.notify_all();
  device_->deviceRequestQueue().sync([] {});
  std::lock_guard<std::mutex> l(m);
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(seeks[0], (QXDateComponents{2026, 12, 1, 8, 9, 10}));
}

}  // namespace
