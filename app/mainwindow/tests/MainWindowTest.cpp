// The main window as a user meets it: the page buttons and the messages the
// pages get, the CPU meter, the disk alert with its popover on injected
// disk figures, the head bar's tiled picture, and the closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "AppTestSupport.h"
#include "CommonBarView.h"
#include "HeadBarTabButton.h"
#include "MainWindowController.h"
#include "PageViewController.h"
#include "PlaybackViewController.h"
#include "PreviewViewController.h"
#include "TimerSource.h"

namespace {

// Binary units, so that rows such as 10240 * MiB land on exactly 10 GiB and GiB - 1 is a single
// byte short of a limit.
constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;

// Stands in for a real page and writes each appearance message, prefixed with its page name, into
// a list it does not own. Both pages of a window get the same list, so the tests see the order of
// messages across the pages as well as within one. The list has to outlive the page.
class SpyPage : public PageViewController {
 public:
  SpyPage(const QString& name, QStringList* log, QWidget* parent) : PageViewController(parent), name_(name), log_(log) {}
  void viewWillAppear_10_9() override { *log_ << name_ + " willAppear"; }
  void viewDidAppear_10_9() override { *log_ << name_ + " didAppear"; }
  void viewWillDisappear_10_9() override { *log_ << name_ + " willDisappear"; }
  void viewDidDisappear_10_9() override { *log_ << name_ + " didDisappear"; }

 private:
  QString name_;
  QStringList* log_;
};

// Runs the window on hand-driven timers and injected figures, so no test here waits for a clock.
// Tests set the fields, call make(), and then change the fields between ticks.
class MainWindowTest : public ::testing::Test {
 protected:
  // Has to precede make(): the window's timers are expected to come from the manual source, where
  // tick() can fire them and activeTimers() can count them.
  void SetUp() override { TimerSource::setCurrent(timers); }
  void TearDown() override {
    // The window goes first, while the timer source it was built with is still installed.
    window.reset();
    TimerSource::setCurrent(nullptr);
  }

  // Builds the window into the fixture and returns a reference that stays good until TearDown or
  // another make(). The sources capture the fixture and read its fields at the time of the call,
  // so a value changed after make() counts from the next reading.
  MainWindowController& make() {
    MainWindowController::Sources s;
    s.cpuUsage = [this] { return cpu; };
    s.diskSize = [this] { return total; };
    s.diskFree = [this] { return free; };
    s.spaceWarningGB = [this] { return warningGB; };
    s.makePreviewPage = [this](QWidget* parent) { return new SpyPage("live", &messages, parent); };
    s.makePlaybackPage = [this](QWidget* parent) { return new SpyPage("playback", &messages, parent); };
    window = std::make_unique<MainWindowController>(std::move(s));
    return *window;
  }

  // One advance of 2.0 counts as one tick of the window; the 30-tick reopening test relies on this
  // being one to one.
  void tick() { timers->advance(2.0); }

  std::shared_ptr<ManualTimerSource> timers = std::make_shared<ManualTimerSource>();
  float cpu = 0;
  // The defaults give a healthy disk: 50 GiB free is well above the 10 GB warning limit, so no
  // alert opens unless a test lowers the figure.
  uint64_t total = 100 * GiB;
  uint64_t free = 50 * GiB;
  int64_t warningGB = 10;
  QStringList messages;
  std::unique_ptr<MainWindowController> window;
};

}  // namespace

TEST_F(MainWindowTest, PagesHearOfEveryChangeInOrder) {
  MainWindowController& w = make();
  EXPECT_EQ(w.previewButton()->text(), "            Live View");
  EXPECT_EQ(w.playbackButton()->text(), "            Playback");
  EXPECT_EQ(w.previewViewController(), nullptr);  // spies, not the real pages

  w.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(messages, (QStringList{"live willAppear", "live didAppear"}));
  EXPECT_TRUE(w.isPreviewButtonOn());
  EXPECT_FALSE(w.isPlaybackButtonOn());

  messages.clear();
  QTest::mouseClick(w.playbackButton(), Qt::LeftButton);
  EXPECT_EQ(messages,
            (QStringList{"live willDisappear", "playback willAppear", "live didDisappear", "playback didAppear"}));
  EXPECT_EQ(w.selectedPageIndex(), 1);
  EXPECT_TRUE(w.isPlaybackButtonOn());
  EXPECT_FALSE(w.isPreviewButtonOn());

  // The page already shown: no messages, the button stays on.
  messages.clear();
  QTest::mouseClick(w.playbackButton(), Qt::LeftButton);
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(w.isPlaybackButtonOn());

  QTest::mouseClick(w.previewButton(), Qt::LeftButton);
  // The order follows the pages' positions, not which one is leaving: in both directions the live
  // page gets its message first within the "will" pair and within the "did" pair. Here that puts
  // live willAppear ahead of playback willDisappear.
  EXPECT_EQ(messages,
            (QStringList{"live willAppear", "playback willDisappear", "live didAppear", "playback didDisappear"}));
  EXPECT_EQ(w.selectedPageIndex(), 0);

  // Shown again while on the playback page: back to the live view.
  w.btnPlaybackClick();
  w.hide();
  // Drops whatever the switch to playback and the hiding have logged, so the list below holds only
  // what showWindow() sends.
  messages.clear();
  w.showWindow();
  EXPECT_EQ(messages,
            (QStringList{"live willAppear", "playback willDisappear", "live didAppear", "playback didDisappear"}));
  EXPECT_TRUE(w.isPreviewButtonOn());
}

TEST_F(MainWindowTest, RealPagesAreTheLiveViewAndThePlaybackView) {
  AppTestEnvironment env;  // the real disk figures read the record folder's volume
  // A window without injected sources, which makes it build the real pages. It is declared after
  // the environment and is therefore destroyed before it.
  MainWindowController w;
  ASSERT_NE(w.previewViewController(), nullptr);
  ASSERT_NE(w.playbackViewController(), nullptr);
  auto* stack = w.findChild<QStackedWidget*>("contentTabView");
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->widget(0), w.previewViewController());
  EXPECT_EQ(stack->widget(1), w.playbackViewController());
  EXPECT_EQ(stack->currentIndex(), 0);
  EXPECT_TRUE(w.windowTitle().endsWith(" - " + QCoreApplication::applicationVersion()));

  w.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::mouseClick(w.playbackButton(), Qt::LeftButton);
  EXPECT_EQ(stack->currentWidget(), w.playbackViewController());
  EXPECT_TRUE(w.playbackViewController()->isVisible());
  EXPECT_FALSE(w.previewViewController()->isVisible());
  // The picture is only for looking at; the result of save() is not checked, so an unwritable temp
  // folder does not fail the test.
  w.grab().save(QDir::tempPath() + "/tessarin-main-window-playback.png");
  w.close();
}

TEST_F(MainWindowTest, CpuMeterPicksItsImageAndText) {
  struct Case {
    float usage;
    const char* image;
    const char* text;
  };
  // The limits belong to the lower image: 100.0 still shows the first and 100.5 the second, 150.0
  // still the second and 150.5 the third. Usage is not clamped, so -1 and 231.5 appear in the text
  // as they are. The fractions are halves, which a float holds exactly.
  const Case cases[] = {
      {-1.0f, "head_bar_cpu_1", "-1.0%"},  {0.0f, "head_bar_cpu_1", "0.0%"},    {100.0f, "head_bar_cpu_1", "100.0%"},
      {100.5f, "head_bar_cpu_2", "100.5%"}, {150.0f, "head_bar_cpu_2", "150.0%"}, {150.5f, "head_bar_cpu_3", "150.5%"},
      {231.5f, "head_bar_cpu_3", "231.5%"},
  };
  MainWindowController& w = make();
  w.showWindow();
  for (const Case& c : cases) {
    cpu = c.usage;
    tick();
    EXPECT_EQ(w.cpuImageName(), c.image) << c.usage;
    EXPECT_EQ(w.cpuText(), c.text) << c.usage;
  }
  // The meter's text is what the head bar shows.
  EXPECT_EQ(w.findChild<QLabel*>("cpuLabel")->text(), "231.5%");
}

TEST_F(MainWindowTest, DiskAlertStatesOnTheirBoundaries) {
  struct Case {
    uint64_t free;
    int64_t warningGB;
    int status;
    const char* image;
    const char* text;
  };
  // Full means less than 1 GiB free, and it wins over low. Low includes its limit: 10240 MiB is
  // exactly 10 GiB and warns, while 10241 MiB does not and leaves 89.999% used, shown as 90.0%. A
  // limit of -5 must not turn into a huge unsigned number, which would make 50 GiB free count as
  // low.
  const Case cases[] = {
      {GiB, 0, 0, "head_bar_disk_1.png", "Usage rate of the disk for recording is 99.0%"},
      {GiB - 1, 0, 2, "head_bar_disk_3.png", "Disk for recording is Full."},
      {10240 * MiB, 10, 1, "head_bar_disk_2.png", "Disk for recording is not enough space."},
      {10241 * MiB, 10, 0, "head_bar_disk_1.png", "Usage rate of the disk for recording is 90.0%"},
      {GiB, 10, 1, "head_bar_disk_2.png", "Disk for recording is not enough space."},
      {0, 10, 2, "head_bar_disk_3.png", "Disk for recording is Full."},
      {50 * GiB, -5, 0, "head_bar_disk_1.png", "Usage rate of the disk for recording is 50.0%"},
  };
  // With 100 GiB in total, each GiB in use is one percent in the expected texts.
  total = 100 * GiB;
  MainWindowController& w = make();
  w.showWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "free " << c.free << " warning " << c.warningGB);
    free = c.free;
    warningGB = c.warningGB;
    tick();
    EXPECT_EQ(w.diskStatus(), c.status);
    EXPECT_EQ(w.diskImageName(), c.image);
    EXPECT_EQ(w.diskAlternateImageName(), QString(c.image).replace(".png", "_sel.png"));
    EXPECT_EQ(w.popoverText(), c.text);
    // A full row opens the popover by itself; closing it keeps an open popover from carrying over
    // into the next row.
    if (w.isPopoverShown()) w.viewAlertView(false);
  }
}

TEST_F(MainWindowTest, UsageTextFollowsEveryTickLowTextOnlyOnEntering) {
  total = 1000 * GiB;
  free = 500 * GiB;
  MainWindowController& w = make();
  w.showWindow();
  // No tick has run yet: showing the window is enough to take the first reading.
  EXPECT_EQ(w.popoverText(), "Usage rate of the disk for recording is 50.0%");
  free = 250 * GiB;
  // The status stays normal from 50% to 75%, so this checks that the text is refreshed without a
  // change of state.
  tick();
  EXPECT_EQ(w.popoverText(), "Usage rate of the disk for recording is 75.0%");
  // No volume to ask (both 0): full.
  total = 0;
  free = 0;
  tick();
  EXPECT_EQ(w.diskStatus(), 2);
}

// A full disk opens the popover by itself at the first tick; after the user
// has pressed and released the alert button it opens again 30 ticks later.
TEST_F(MainWindowTest, FullDiskPopoverReopensThirtyTicksAfterARelease) {
  free = GiB - 1;
  MainWindowController& w = make();
  w.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.diskStatus(), 2);
  EXPECT_TRUE(w.isPopoverShown());
  EXPECT_EQ(w.popCount(), 0u);
  w.grab().save(QDir::tempPath() + "/tessarin-main-window-disk-full.png");

  // Closed by other means: it stays closed while the count is stopped.
  w.findChild<QWidget*>("DiskAlertPopover")->hide();
  // 40 ticks are more than the 30 of the reopening interval, so a running count would have opened
  // it again by now.
  for (int i = 0; i < 40; ++i) tick();
  EXPECT_FALSE(w.isPopoverShown());

  QToolButton* alert = w.diskAlertButton();
  QTest::mousePress(alert, Qt::LeftButton);
  EXPECT_TRUE(w.isPopoverShown());
  EXPECT_EQ(w.diskImageName(), "head_bar_disk_3.png");
  // The release both hides the popover and starts the count at 1. The next 29 ticks must leave it
  // closed and the 30th opens it.
  QTest::mouseRelease(alert, Qt::LeftButton);
  EXPECT_FALSE(w.isPopoverShown());
  EXPECT_EQ(w.popCount(), 1u);
  for (int i = 0; i < 29; ++i) tick();
  EXPECT_FALSE(w.isPopoverShown());
  tick();
  EXPECT_TRUE(w.isPopoverShown());
  EXPECT_EQ(w.popoverText(), "Disk for recording is Full.");

  // Entering the low state closes it and does not open it again.
  free = 2 * GiB;
  // 2 GiB is above the 1 GiB limit for full but within the 10 GB warning, so the status goes from
  // 2 to 1.
  tick();
  EXPECT_EQ(w.diskStatus(), 1);
  EXPECT_FALSE(w.isPopoverShown());
  for (int i = 0; i < 40; ++i) tick();
  EXPECT_FALSE(w.isPopoverShown());
}

TEST_F(MainWindowTest, PressOnTheAlertShowsTheUsage) {
  total = 100 * GiB;
  free = 40 * GiB;
  MainWindowController& w = make();
  w.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_FALSE(w.isPopoverShown());
  QTest::mousePress(w.diskAlertButton(), Qt::LeftButton);
  ASSERT_TRUE(w.isPopoverShown());
  QWidget* popover = w.findChild<QWidget*>("DiskAlertPopover");
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
  EXPECT_EQ(w.popoverText(), "Usage rate of the disk for recording is 60.0%");
  // Under the button, in sight.
  const QPoint button = w.diskAlertButton()->mapToGlobal(QPoint(0, w.diskAlertButton()->height()));
  // The popover is a top-level window, so its geometry is in screen coordinates and can be
  // compared with the mapped lower edge of the button.
  EXPECT_GE(popover->geometry().top(), button.y());
  popover->grab().save(QDir::tempPath() + "/tessarin-disk-popover.png");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
  w.screen()->grabWindow(0).save(QDir::tempPath() + "/tessarin-disk-popover-screen.png");
  // The popup has the mouse while the button is held: its release counts.
  QTest::mouseRelease(popover, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(w.isPopoverShown());
  EXPECT_EQ(w.popCount(), 1u);
  // The release went to the popover and not to the button, so the button has to be raised
  // explicitly or it would stay drawn as pressed.
  EXPECT_FALSE(w.diskAlertButton()->isDown());
}

TEST_F(MainWindowTest, ClosingClosesItsWindowsAndStopsTheTimers) {
  MainWindowController& w = make();
  int preferencesClosed = 0, preferencesShown = 0;
  w.setClosePreferencesAction([&] { ++preferencesClosed; });
  w.setConfigureLocalAction([&] { ++preferencesShown; });
  w.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::mouseClick(w.configureLocalButton(), Qt::LeftButton);
  EXPECT_EQ(preferencesShown, 1);

  // Owned by the window through its parent. Closing the window only hides it, so the pointer is
  // still good for the check after close().
  auto* child = new QDialog(&w);
  child->show();
  EXPECT_TRUE(w.timersRunning());
  EXPECT_EQ(timers->activeTimers(), 2u);
  w.close();
  EXPECT_FALSE(child->isVisible());
  EXPECT_EQ(preferencesClosed, 1);
  EXPECT_FALSE(w.timersRunning());
  // Asks the timer source itself, so a window that merely reported its timers as stopped would not
  // pass.
  EXPECT_EQ(timers->activeTimers(), 0u);
}

// The head bar's picture is repeated side by side, unscaled, along the
// bottom; the last copy is cut at the right edge.
TEST_F(MainWindowTest, HeadBarTilesItsPicture) {
  QImage tile(10, 4, QImage::Format_ARGB32);
  tile.fill(Qt::blue);
  // The red first column marks where each copy starts. At a width of 35 that is x = 0, 10, 20 and
  // 30, the last copy being cut after 5 columns; scaling or centring would move the marks.
  for (int y = 0; y < 4; ++y) tile.setPixelColor(0, y, Qt::red);
  QWidget host;
  host.setAttribute(Qt::WA_TranslucentBackground, false);
  CommonBarView bar(&host);
  bar.setGeometry(0, 0, 35, 6);
  bar.setBackgroundImage(QPixmap::fromImage(tile));
  EXPECT_EQ(bar.imageSize(), QSizeF(10, 4));
  QImage shot(35, 6, QImage::Format_ARGB32);
  shot.fill(Qt::green);
  // DrawChildren alone leaves out the window background, so the green fill survives wherever the
  // bar paints nothing. The picture is 4 high in a bar of 6, which leaves rows 0 and 1 green.
  bar.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
  for (int x = 0; x < 35; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(shot.pixelColor(x, 5), x % 10 == 0 ? QColor(Qt::red) : QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(x, 2), x % 10 == 0 ? QColor(Qt::red) : QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(x, 1), QColor(Qt::green));  // above the picture: untouched
  }

  // The real window's bar, for a look.
  MainWindowController& w = make();
  w.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.grab().save(QDir::tempPath() + "/tessarin-main-window.png");
  const QImage head = w.headBarView()->grab().toImage();
  ASSERT_FALSE(head.isNull());
  const int tileWidth = int(w.headBarView()->imageSize().width());
  ASSERT_GT(tileWidth, 0);
  // Away from the buttons, one column repeats at every tile width.
  const int y = head.height() - 2;
  // Both points lie 3 pixels into neighbouring copies, so they match if the picture repeats at its
  // own width.
  EXPECT_EQ(head.pixelColor(tileWidth * 20 + 3, y), head.pixelColor(tileWidth * 21 + 3, y));
}
