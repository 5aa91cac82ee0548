/*
 * Drives an observer that ties a channel to a cell and checks when pictures from a media thread
 * become redraws on the GUI thread. The first three tests feed pictures while the GUI thread stays
 * out of its event loop, so a request waits for the next processEvents() and its target can be
 * rebound or destroyed in between. Results are read from counters on the observer, cell and
 * channel, and from pixels grabbed off the cell. The last two repeat setup and teardown, one with
 * pictures still arriving, the other against GL object counts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "ChannelRenderObserver.h"
#include "OpenDisplay.h"
#include "RenderStats.h"
#include "RenderTestSupport.h"

namespace {

// The window is the display's Qt parent and deletes it, so the raw pointer is not freed here. The
// window must stay declared before the display, whose initializer needs a constructed parent.
struct Cell {
  QWidget window;
  OpenDisplay* display;
  explicit Cell(int w = 32, int h = 32) : display(new OpenDisplay(&window)) {
    window.resize(w, h);
    display->setGeometry(0, 0, w, h);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
};

// Pictures of one flat grey each, fed on a thread of their own (the media
// thread) while the GUI thread does not run its event loop.
void feedOnMediaThread(QXChannel& channel, const std::vector<I420Picture>& pictures) {
  // Joining before returning blocks the caller's event loop for the whole feed, so queued redraws
  // cannot run yet, and it keeps the captured references valid.
  std::thread media([&] {
    int64_t ts = 0;
    for (const I420Picture& p : pictures) p.feed(channel, ts += 40);
  });
  media.join();
}

// Picture i has luma 20 * i, so the tenth is 200. Counts above 12 would wrap in uint8_t: 13 gives
// 260, stored as 4.
std::vector<I420Picture> greys(int count) {
  std::vector<I420Picture> out;
  for (int i = 1; i <= count; ++i) out.push_back(flatPicture(16, 16, uint8_t(20 * i), 128, 128));
  return out;
}

TEST(ChannelRenderObserver, TenPicturesWhileTheGuiIsBusyGiveOneDrawOfTheTenth) {
  TestChannel channel;
  channel.setPreview(QXChannelStreamStatusOpened);
  Cell cell;
  ChannelRenderObserver observer(cell.display);
  observer.bind(&channel, ChannelRenderObserver::Stream::Preview);

  feedOnMediaThread(channel, greys(10));
  // The first picture queues the request; the nine after it find it still pending and are only
  // counted.
  EXPECT_EQ(observer.redrawsQueued(), 1u);
  EXPECT_EQ(observer.picturesCoalesced(), 9u);
  EXPECT_EQ(cell.display->displayRequests(), 0u);  // nothing runs until the GUI thread does

  QCoreApplication::processEvents();
  EXPECT_EQ(cell.display->displayRequests(), 1u);
  const QImage image = cell.display->grabFramebuffer();
  EXPECT_NEAR(qRed(image.pixel(8, 8)), 200, 1);  // the tenth grey
  QCoreApplication::processEvents();
  EXPECT_EQ(cell.display->displayRequests(), 1u);

  // The request done, the next picture queues another.
  feedOnMediaThread(channel, greys(1));
  QCoreApplication::processEvents();
  EXPECT_EQ(cell.display->displayRequests(), 2u);
}

TEST(ChannelRenderObserver, RedrawsOnlyWhileItsStreamIsOpen) {
  struct Case {
    ChannelRenderObserver::Stream stream;
    int preview, playback;
    bool redraws;
  };
  using S = ChannelRenderObserver::Stream;
  // Each row sets exactly one stream to 2, and in the rows that must not redraw it is the other
  // stream. An observer reading the wrong status would therefore fail.
  const Case cases[] = {
      {S::Preview, 0, 2, false}, {S::Preview, 1, 2, false}, {S::Preview, 3, 2, false}, {S::Preview, 6, 2, false},
      {S::Preview, 2, 0, true},  {S::Playback, 2, 6, false}, {S::Playback, 0, 2, true},
  };
  Cell cell;
  for (const Case& c : cases) {
    TestChannel channel;
    channel.setPreview(c.preview);
    channel.setPlayback(c.playback);
    ChannelRenderObserver observer(cell.display);
    observer.bind(&channel, c.stream);
    // The cell is shared by all the cases and its count runs on, so each case measures a
    // difference.
    const uint64_t before = cell.display->displayRequests();
    feedOnMediaThread(channel, greys(3));
    QCoreApplication::processEvents();
    EXPECT_EQ(cell.display->displayRequests() - before, c.redraws ? 1u : 0u)
        << int(c.stream) << " " << c.preview << " " << c.playback;
    EXPECT_EQ(observer.picturesNotOpen(), c.redraws ? 0u : 3u);
  }
}

TEST(ChannelRenderObserver, AQueuedRedrawOfAReboundOrDestroyedCellDoesNothing) {
  TestChannel a, b;
  a.setPreview(2);
  b.setPreview(2);
  {
    Cell cell;
    ChannelRenderObserver observer(cell.display);
    observer.bind(&a, ChannelRenderObserver::Stream::Preview);
    feedOnMediaThread(a, greys(2));
    observer.bind(&b, ChannelRenderObserver::Stream::Preview);  // rebound before the request runs
    EXPECT_EQ(a.renderObservers(), 0);
    EXPECT_EQ(b.renderObservers(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell.display->displayRequests(), 0u);
    // Binding the observer does not give the cell a channel; the redraw does. Null shows that
    // neither the old nor the new channel was drawn.
    EXPECT_EQ(cell.display->channel(), nullptr);
  }
  {
    auto cell = std::make_unique<Cell>();
    auto observer = std::make_unique<ChannelRenderObserver>(cell->display);
    observer->bind(&a, ChannelRenderObserver::Stream::Preview);
    feedOnMediaThread(a, greys(1));
    cell.reset();  // the view goes; the observer is left bound
    QCoreApplication::processEvents();
    // The observer must still take itself off the channel although its display is already gone.
    observer.reset();
    EXPECT_EQ(a.renderObservers(), 0);
  }
  {
    auto channel = std::make_unique<TestChannel>();
    channel->setPreview(2);
    Cell cell;
    ChannelRenderObserver observer(cell.display);
    observer.bind(channel.get(), ChannelRenderObserver::Stream::Preview);
    feedOnMediaThread(*channel, greys(1));
    channel.reset();  // the channel goes with a request queued
    QCoreApplication::processEvents();
    EXPECT_EQ(cell.display->displayRequests(), 0u);
    EXPECT_EQ(observer.channel(), nullptr);
  }
}

TEST(ChannelRenderObserver, UnbindingWhilePicturesArriveIsSafe) {
  TestChannel channel;
  channel.setPreview(2);
  Cell cell;
  const I420Picture picture = flatPicture(16, 16, 60, 128, 128);
  std::atomic<bool> stop{false};
  // No fatal assertion may return between here and the join: destroying a joinable std::thread
  // ends the program.
  std::thread media([&] {
    int64_t ts = 0;
    while (!stop.load()) picture.feed(channel, ts += 40);
  });
  for (int i = 0; i < 300; ++i) {
    auto observer = std::make_unique<ChannelRenderObserver>(cell.display);
    observer->bind(&channel, ChannelRenderObserver::Stream::Preview);
    // The two remainders give all four mixes within the first four rounds: i = 0 runs events and
    // unbinds, 1 does neither, 2 only unbinds, 3 only runs events.
    if (i % 3 == 0) QCoreApplication::processEvents();
    if (i % 2 == 0) observer->unbind();
    observer.reset();  // destroyed bound or unbound, with callbacks in flight
  }
  stop.store(true);
  media.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(channel.renderObservers(), 0);
}

// ThreadSanitizer's deadlock detector keeps a record of each lock a thread
// holds, 64 at most, and the GL driver leaves two behind it for every GL
// context it makes and drops, and more for every native GL window: under it
// the cycles stay short of that table.
#if defined(__SANITIZE_THREAD__)
constexpr int kOpenCloseCycles = 16;
#else
constexpr int kOpenCloseCycles = 1000;
#endif

TEST(ChannelRenderObserver, AThousandOpenCloseCyclesLeaveNothingBehind) {
  TestChannel channel;
  channel.setPreview(2);
  QWidget window;
  window.resize(64, 64);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const I420Picture picture = flatPicture(32, 18, 120, 100, 150);
  RenderStats& stats = RenderStats::shared();
  // The counters are shared by the whole process, so earlier tests may have left them above zero;
  // only a return to these values counts.
  const int64_t textures = stats.textures, programs = stats.programs, shaders = stats.shaders;

  for (int i = 0; i < kOpenCloseCycles; ++i) {
    auto display = std::make_unique<OpenDisplay>(&window);
    display->setGeometry(0, 0, 64, 64);
    display->show();
    auto observer = std::make_unique<ChannelRenderObserver>(display.get());
    observer->bind(&channel, ChannelRenderObserver::Stream::Preview);
    picture.feed(channel, i * 40);
    QCoreApplication::processEvents();
    ASSERT_EQ(display->displayRequests(), 1u) << i;
    const QImage drawn = display->grabFramebuffer();
    ASSERT_GE(display->framesDrawn(), 1u) << i;
    // A cell that drew nothing reads back as transparent black, 0, so any other value proves a
    // picture, and 0 after clear() proves it is gone.
    ASSERT_NE(drawn.pixel(5, 5), 0u) << i;
    display->clear();
    ASSERT_EQ(display->grabFramebuffer().pixel(5, 5), 0u) << i;
    // The observer goes first because it was given the display's raw pointer; the opposite order
    // has its own case above.
    observer.reset();
    display.reset();
    ASSERT_EQ(channel.renderObservers(), 0) << i;
    ASSERT_EQ(stats.programs.load(), programs) << i;
  }
  EXPECT_EQ(stats.textures.load(), textures);
  EXPECT_EQ(stats.shaders.load(), shaders);
}

}  // namespace
