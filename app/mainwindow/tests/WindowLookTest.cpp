// What the main window's parts look like to a user, read back from the
// widgets and their pictures at the two window sizes users have most: the
// player bar's buttons keep readable text in every state, long cell titles
// and device names end in an ellipsis, the playback tracks name their
// channel, and nothing in the right panel is cut by its scroller.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "DeviceListCellView.h"
#include "ElidedLabel.h"
#include "PlaybackTimeline.h"
#include "PreviewPlayer.h"
#include "PreviewPlayerCell.h"
#include "PreviewTestSupport.h"
#include "PreviewViewController.h"
#include "SectionView.h"

namespace {

using namespace previewtest;

double luminance(QRgb c) { return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c); }

// How far the text stands out: the largest luminance distance between the
// button's background (its corner) and any pixel of its middle.
double textContrast(const QImage& image) {
  const double background = luminance(image.pixel(2, 2));
  double best = 0;
  for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
    for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) {
      best = std::max(best, std::abs(luminance(image.pixel(x, y)) - background));
    }
  }
  return best;
}

void saveShot(QWidget& w, const QString& name) {
  const QString folder = QDir::tempPath() + "/tessarin-look";
  QDir().mkpath(folder);
  w.grab().save(folder + "/" + name + ".png");
}

class WindowLook : public PreviewFixture, public ::testing::WithParamInterface<QSize> {
 protected:
  void SetUp() override {
    PreviewFixture::SetUp();
    page_ = std::make_unique<PreviewViewController>();
    // The page fills the window below its head bar.
    page_->resize(GetParam() - QSize(0, 80));
    page_->setAlertHandler([](const PreviewAlert&, std::function<void(int)> done) {
      if (done) done(0);
    });
    ASSERT_TRUE(showPage(*page_));
  }
  void TearDown() override {
    page_->viewDidDisappear_10_9();
    page_.reset();
    PreviewFixture::TearDown();
  }
  QString sizeName() const { return QString("%1x%2").arg(GetParam().width()).arg(GetParam().height()); }
  std::unique_ptr<PreviewViewController> page_;
};

TEST_P(WindowLook, PlayerBarButtonsKeepReadableTextHoveredAndPressed) {
  const QList<QToolButton*> buttons = page_->playerBarView()->findChildren<QToolButton*>();
  int withText = 0;
  for (QToolButton* b : buttons) {
    if (b->text().isEmpty() || !b->isVisible()) continue;
    ++withText;
    SCOPED_TRACE(b->objectName().toStdString());
    // As the bar shows it, over the bar's own background.
    auto shot = [&] { return page_->playerBarView()->grab(b->geometry()).toImage(); };
    EXPECT_GT(textContrast(shot()), 80) << "normal";
    // What the style shows under the pointer.
    b->setAttribute(Qt::WA_UnderMouse, true);
    b->update();
    const QImage hovered = shot();
    EXPECT_GT(textContrast(hovered), 80) << "hovered";
    b->setDown(true);
    const QImage pressed = shot();
    EXPECT_GT(textContrast(pressed), 80) << "pressed";
    b->setDown(false);
    b->setAttribute(Qt::WA_UnderMouse, false);
    if (b->objectName() == "btnSixteenScreens") hovered.save(QDir::tempPath() + "/tessarin-look-16-hovered.png");
  }
  EXPECT_GE(withText, 10);
}

TEST_P(WindowLook, LongCellTitlesEndInAnEllipsisAndShowWholeInTheirTooltip) {
  SimRecorder sim(16);
  const QXDevicePtr d = sim.addDevice("Demo NVR at the far end of the building");
  ASSERT_TRUE(logIn(d));
  ASSERT_TRUE(waitUntil([&] { return page_->previewPlayer()->allPreviewCells().front()->channel() != nullptr; }));
  page_->btnSixteenScreensClick();
  QTest::qWait(0);
  int cut = 0;
  for (PreviewPlayerCell* cell : page_->previewPlayer()->allPreviewCells()) {
    if (!cell->channel() || !cell->isVisible()) continue;
    auto* title = cell->findChild<ElidedLabel*>();
    ASSERT_NE(title, nullptr);
    // The whole title stays the cell's text and its accessible text.
    EXPECT_TRUE(cell->tipText().startsWith("Demo NVR at the far end of the building CH")) << qPrintable(cell->tipText());
    EXPECT_EQ(title->text(), cell->tipText());
    const QString shown = title->shownText();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(shown), title->contentsRect().width());
    if (shown != title->text()) {
      ++cut;
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << qPrintable(shown);
    }
  }
  EXPECT_GT(cut, 0) << "a 16-cell grid at " << sizeName().toStdString() << " fits the whole title";
  saveShot(*page_, "cells-" + sizeName());
  closeDevices({d});
}

TEST_P(WindowLook, RightPanelContentsAreNotCutByItsScroller) {
  SimRecorder sim(4);
  const QXDevicePtr d = sim.addDevice("Demo NVR at the far end of the building");
  ASSERT_TRUE(logIn(d));
  SectionView* panel = page_->rightSectionView();
  // Short enough that the unfolded PTZ section needs the scroller.
  page_->resize(page_->width(), 560);
  QTest::qWait(0);
  ASSERT_TRUE(waitUntil([&] { return panel->isVisibleScollerForSectionDocumentView(); }, 5s))
      << "the panel's sections fit; nothing to scroll";
  // Every control of the panel lies inside what the panel shows across.
  for (QAbstractButton* b : panel->widget()->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(panel->widget())) continue;
    const QRect r(b->mapTo(panel, QPoint(0, 0)), b->size());
    const QWidget* bar = panel->findChild<QScrollBar*>("sectionScroller");
    ASSERT_NE(bar, nullptr);
    EXPECT_LE(r.right(), bar->geometry().left() + 1) << qPrintable(b->objectName() + " " + b->text());
    EXPECT_GE(r.left(), 0) << qPrintable(b->objectName());
  }
  saveShot(*page_, "panel-" + sizeName());
  closeDevices({d});
}

TEST_P(WindowLook, TheDeviceRowsLongNameEndsInAnEllipsisAndItsButtonsShowWhole) {
  SimRecorder sim(4);
  const QString name = "Demo NVR at the far end of the building";
  const QXDevicePtr d = sim.addDevice(name);
  ASSERT_TRUE(logIn(d));
  DeviceListDeviceCellView* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = loggedInRow(*page_, name)) != nullptr; }));
  QTest::qWait(0);
  auto* title = row->findChild<ElidedLabel*>("textField");
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->isElided()) << "the list at " << sizeName().toStdString() << " fits the whole name";
  EXPECT_TRUE(title->shownText().endsWith(QChar(0x2026))) << qPrintable(title->shownText());
  EXPECT_LE(title->fontMetrics().horizontalAdvance(title->shownText()), title->contentsRect().width());
  EXPECT_FALSE(row->stateField()->isElided());
  // Every button lies inside the row and inside what the list shows.
  const QWidget* viewport = row->parentWidget();
  for (DeviceListCellButton* b : row->buttons()) {
    const QRect r(b->mapTo(viewport, QPoint(0, 0)), b->size());
    EXPECT_TRUE(viewport->rect().contains(r)) << qPrintable(b->toolTip());
    EXPECT_TRUE(row->rect().contains(b->geometry())) << qPrintable(b->toolTip());
  }
  saveShot(*page_, "device-row-" + sizeName());
  closeDevices({d});
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, WindowLook, ::testing::Values(QSize(1280, 800), QSize(1920, 1200)),
                         [](const auto& info) {
                           return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

// The playback timeline's tracks of one recorder: each label ends in its
// own channel, however long the device's name.
class TrackSource : public PlaybackTimelineDataSource {
 public:
  std::vector<QXChannelPtr> channels;
  int numberOfTracksOfPlaybackTimeline(PlaybackTimeline*) override { return int(channels.size()); }
  QXChannelPtr bindingChannelOfPlaybackTimeline(PlaybackTimeline*, int i) override { return channels[size_t(i)]; }
};

TEST_F(PreviewFixture, PlaybackTracksNameTheirChannelHoweverLongTheDeviceName) {
  SimRecorder sim(4);
  const QXDevicePtr d = sim.addDevice("Demo NVR at the far end of the building");
  ASSERT_TRUE(logIn(d));
  TrackSource source;
  for (const QXChannelPtr& c : d->channels()) source.channels.push_back(c);
  ASSERT_EQ(source.channels.size(), 4u);
  PlaybackTimeline timeline;
  timeline.setDataSource(&source);
  QStringList labels;
  for (int i = 0; i < 4; ++i) {
    const QString label = timeline.trackLabel(i);
    EXPECT_TRUE(label.endsWith(QString::asprintf(" CH%02d", i + 1))) << qPrintable(label);
    EXPECT_TRUE(label.contains(QChar(0x2026))) << qPrintable(label);
    EXPECT_EQ(timeline.fullTrackLabel(i), QString::asprintf("Demo NVR at the far end of the building CH%02d", i + 1));
    labels << label;
  }
  labels.removeDuplicates();
  EXPECT_EQ(labels.size(), 4);
  closeDevices({d});
}

}  // namespace
