// The grid and its cells without a device: the exact layout, reloads, page
// turns, the cell's texts and the redraw contract across unbinds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <thread>

#include "ChannelRenderObserver.h"
#include "OpenDisplay.h"
#include "PreviewPlayer.h"
#include "PreviewTestSupport.h"
#include "QXDeviceManager.h"

namespace {

using previewtest::waitUntil;

class Source : public PreviewPlayerDataSource, public PreviewPlayerDelegate {
 public:
  int64_t cells = 9, perPage = 9;
  int displayChanged = 0;
  std::vector<std::string> log;
  int64_t numberOfCellsInPreviewPlayer(PreviewPlayer*) override { return cells; }
  int64_t numberOfCellsPerPageInPreviewPlayer(PreviewPlayer*) override { return perPage; }
  void previewPlayerDisplayCellsChanged(PreviewPlayer*) override { ++displayChanged; }
  void previewPlayerWillSelectCell(PreviewPlayer*, PreviewPlayerCell* c) override {
    log.push_back("will " + std::to_string(c ? c->index() : -1));
  }
  void previewPlayerDidSelectCell(PreviewPlayer*, PreviewPlayerCell* c) override {
    log.push_back("did " + std::to_string(c ? c->index() : -1));
  }
};

TEST(PreviewGrid, NineCellsIn322By240) {
  Source s;
  PreviewPlayer grid;
  grid.setDataSource(&s);
  grid.setDelegate(&s);
  grid.resize(322, 240);
  grid.reloadData();
  EXPECT_EQ(grid.cellWidth(), 106);
  EXPECT_EQ(grid.cellHeight(), 79);
  // Spare width to the first two columns; spare height to the bottom row.
  const int xs[] = {0, 108, 216}, ws[] = {107, 107, 106};
  const int ys[] = {0, 80, 160}, hs[] = {79, 79, 80};  // top to bottom in Qt's coordinates
  for (int i = 0; i < 9; ++i) {
    const QRect g = grid.cellAtIndex(i)->geometry();
    EXPECT_EQ(g, QRect(xs[i % 3], ys[i / 3], ws[i % 3], hs[i / 3])) << i;
  }
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  grid.grab().save("/tmp/h31-shots/grid-322x240.png");
}

// The grid with its cells laid out for `size`.
void layOut(PreviewPlayer& grid, Source& s, int64_t cells, int64_t perPage, QSize size) {
  s.cells = cells;
  s.perPage = perPage;
  grid.setDataSource(&s);
  grid.setDelegate(&s);
  grid.resize(size);
  grid.reloadData();
}

// What the X server holds for the window, not what the widgets would paint.
QImage onScreen(QWidget& w) { return w.screen()->grabWindow(w.winId()).toImage(); }

// An idle grid holds no video view; on screen its empty cells still show a white strip with "Drag
// channel here" over a black video area, as they did with a view each.
TEST(PreviewGrid, EmptyCellsNeedNoGlAndLookTheSameOnScreen) {
  Source s;
  PreviewPlayer grid;
  layOut(grid, s, 16, 16, QSize(644, 484));
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  EXPECT_TRUE(grid.findChildren<OpenDisplay*>().isEmpty());
  EXPECT_EQ(grid.windowHandle()->surfaceType(), QSurface::RasterSurface);
  // What differs on screen from an empty grid, one line per wrong pixel.
  auto faults = [&grid](const QImage& screen) {
    QStringList found;
    auto expect = [&](QPoint p, QRgb want, int cell) {
      if (screen.pixel(p) != want) {
        found << QString::asprintf("cell %d at %d,%d: %08x, not %08x", cell, p.x(), p.y(), screen.pixel(p), want);
      }
    };
    for (int i = 1; i < 16; ++i) {  // cell 0 is selected: its border is checked elsewhere
      const QRect cell = grid.cellAtIndex(i)->geometry();
      expect(cell.topLeft() + QPoint(2, 2), qRgb(255, 255, 255), i);
      expect(cell.topRight() + QPoint(-2, ChannelPlayerCell::kBarHeight - 2), qRgb(255, 255, 255), i);
      for (QPoint p : {QPoint(cell.left() + 1, cell.top() + ChannelPlayerCell::kBarHeight), cell.center(),
                       cell.bottomRight() - QPoint(1, 1)}) {
        expect(p, qRgb(0, 0, 0), i);
      }
      // The caption: dark text on the strip.
      int dark = 0;
      for (int x = cell.left() + 5; x < cell.left() + 60; ++x) {
        for (int y = cell.top() + 5; y < cell.top() + 22; ++y) dark += qGray(screen.pixel(x, y)) < 96;
      }
      if (dark <= 40) found << QString::asprintf("cell %d: %d dark caption pixels", i, dark);
    }
    return found;
  };
  // On a shared display (TESSARIN_TEST_SHARED_DISPLAY) another window can
  // cover any part of this one: it goes on top and the whole grid is looked
  // at again until it shows.
  QImage screen;
  ASSERT_TRUE(waitUntil([&] {
    grid.raise();
    screen = onScreen(grid);
    return faults(screen).isEmpty();
  })) << faults(screen).join('\n').toStdString();
  QDir().mkpath(QDir::tempPath() + "/tessarin-look");
  screen.save(QDir::tempPath() + "/tessarin-look/empty-grid-screen.png");
}

TEST(PreviewGrid, ReloadsPagesAndSelection) {
  Source s;
  PreviewPlayer grid;
  layOut(grid, s, 32, 16, QSize(400, 300));
  EXPECT_EQ(grid.cellsCount(), 32);
  EXPECT_EQ(grid.selectedIndex(), 0);
  EXPECT_EQ(grid.numberOfPages(), 2);
  grid.setSelectedCell(grid.cellAtIndex(21));
  // From 16 to 1 per page: the page of the selected cell is shown.
  s.perPage = 1;
  grid.reloadData();
  EXPECT_EQ(grid.currentPageIndex(), 21);
  EXPECT_EQ(grid.contentView()->x(), -21 * 400);
  // Shrinking below the selection selects cell 0 first.
  s.log.clear();
  s.cells = 4;
  s.perPage = 4;
  grid.reloadData();
  EXPECT_EQ(grid.cellsCount(), 4);
  EXPECT_EQ(grid.selectedIndex(), 0);
  EXPECT_EQ(s.log, (std::vector<std::string>{"will 0", "did 0"}));
  // Pages out of range do nothing, not even a delegate message.
  s.displayChanged = 0;
  grid.scrollToPage(-1);
  grid.scrollToPage(1);
  EXPECT_EQ(s.displayChanged, 0);
  s.cells = 8;
  grid.reloadData();
  grid.scrollToPage(1);
  EXPECT_EQ(s.displayChanged, 1);
  EXPECT_EQ(grid.selectedIndex(), 4);
  EXPECT_EQ(grid.displayingPreviewCells().size(), 4u);
  // A single cell per page has no visible selection border.
  EXPECT_NE(grid.selectedCell()->borderColor().alpha(), 0);
  s.perPage = 1;
  s.cells = 8;
  grid.reloadData();
  grid.selectedCell()->refreshSelectionBorder();
  EXPECT_EQ(grid.selectedCell()->borderColor().alpha(), 0);
}

// A channel on a recorder that is not in the manager: titles come from it.
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    QXDeviceManager::shared().removeAllDevices();
    device_ = QXDevice::create();
    device_->setName("Hall");
    device_->resetChannelsNumber(4);
    QXDeviceManager::shared().addDevice(device_);
  }
  void TearDown() override { QXDeviceManager::shared().removeAllDevices(); }
  QXDevicePtr device_;
};

class PreviewCell : public Fixture {};

TEST_F(PreviewCell, TipTextTable) {
  PreviewPlayerCell cell(0);
  EXPECT_EQ(cell.statusText(), "Drag channel here");
  EXPECT_FALSE(cell.barVisible());
  const QXChannelPtr c = device_->channelAt(3);
  cell.setChannel(c);
  EXPECT_TRUE(cell.barVisible());
  struct Case {
    int status, type;
    const char* tip;
  };
  const Case cases[] = {{0, 0, "Hall CH04 - closed"},       {6, 0, "Hall CH04 - closed"},
                        {1, 0, "Hall CH04 - open..."},      {2, 2, "Hall CH04 - Balanced"},
                        {2, 0, "Hall CH04 - Fluent"},       {2, 3, "Hall CH04 - Clear"},
                        {2, 5, "Hall CH04 - "},             {3, 0, "Hall CH04 - open fail..."}};
  for (const Case& k : cases) {
    c->setStreamType(k.type);
    c->setPreviewStatus(k.status);
    QCoreApplication::processEvents();
    cell.updateCellStauts();
    EXPECT_EQ(cell.tipText(), k.tip) << k.status << " " << k.type;
  }
  // No camera wins over every status.
  tagQX_CHANNEL_STATE entries[4] = {{0, 1, 0, false}, {1, 1, 0, false}, {2, 1, 0, false}, {3, 0, 0, false}};
  device_->setChannelInfoTable(entries, 4);
  cell.updateCellStauts();
  EXPECT_EQ(cell.tipText(), "Hall CH04 - no camera");
  // A camera (one channel) is titled by its name alone.
  auto gate = QXDevice::create();
  gate->setName("Gate");
  gate->resetChannelsNumber(1);
  QXDeviceManager::shared().addDevice(gate);
  gate->channelAt(0)->setStreamType(3);
  gate->channelAt(0)->setPreviewStatus(2);
  cell.setChannel(gate->channelAt(0));
  EXPECT_EQ(cell.tipText(), "Gate - Clear");
  cell.setChannel(nullptr);
  EXPECT_FALSE(cell.barVisible());
  EXPECT_EQ(cell.statusText(), "Drag channel here");
}

// A 16 x 16 grey I420 picture as the decoder hands it on.
struct GreyPicture {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(16 * 16 * 3 / 2, 128);
  MEDIA_FRAME_DESC desc = [this] {
    MEDIA_FRAME_DESC d{};
    d.type = MEDIA_FRAME_VIDEO;
    d.data = bytes.data();
    d.length = uint32_t(bytes.size());
    d.width = 16;
    d.height = 16;
    return d;
  }();
};

class ProbeChannel : public QXChannel {
 public:
  void open() { previewStatus_.store(2); }
};

TEST_F(PreviewCell, ARedrawQueuedBeforeAnUnbindDrawsNothingAndNeverOutlivesItsCell) {
  ProbeChannel channel;
  channel.open();
  GreyPicture picture;
  const MEDIA_FRAME_DESC& f = picture.desc;
  auto shared = std::shared_ptr<QXChannel>(&channel, [](QXChannel*) {});
  {
    PreviewPlayerCell cell(0);
    cell.setChannel(shared);
    // The picture arrives on a media thread; the redraw is queued, then the cell is emptied.
    std::thread([&] { channel.setRenderFrameDesc(&f); }).join();
    EXPECT_EQ(cell.renderObserver().redrawsQueued(), 1u);
    cell.setChannel(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell.contentView(), nullptr);
    // Queued again, then the cell goes away before the event loop runs.
    cell.setChannel(shared);
    std::thread([&] { channel.setRenderFrameDesc(&f); }).join();
  }
  QCoreApplication::processEvents();  // the queued redraw finds no cell and does nothing
  SUCCEED();
}

// The cell's video view comes with its first picture, a native GL window
// inside the cell's border that leaves the top-level a raster window (no
// new X window, so no flash); it is hidden and cleared when the stream
// closes or the channel leaves, and the next picture shows the same view
// again.
TEST_F(PreviewCell, TheVideoViewComesWithTheFirstPictureAndHidesWithoutOne) {
  const QXChannelPtr channel = device_->channelAt(0);
  channel->setPreviewStatus(QXChannelStreamStatusOpened);
  GreyPicture picture;
  const MEDIA_FRAME_DESC& f = picture.desc;
  QWidget window;
  window.resize(320, 240);
  auto* cell = new PreviewPlayerCell(0, &window);
  cell->setGeometry(0, 0, 320, 240);
  cell->setChannel(channel);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(cell->contentView(), nullptr);
  EXPECT_EQ(cell->framesDrawn(), 0u);
  const WId windowId = window.winId();

  std::thread([&] { channel->setRenderFrameDesc(&f); }).join();
  ASSERT_TRUE(waitUntil([&] { return cell->framesDrawn() > 0; }));
  OpenDisplay* view = cell->contentView();
  ASSERT_NE(view, nullptr);
  constexpr int border = ChannelPlayerCell::kBorderWidth, bar = ChannelPlayerCell::kBarHeight;
  EXPECT_EQ(view->geometry(), QRect(border, bar, 320 - 2 * border, 240 - bar - border));
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(window.winId(), windowId);
  EXPECT_EQ(window.windowHandle()->surfaceType(), QSurface::RasterSurface);
  ASSERT_NE(view->videoSurface(), nullptr);
  EXPECT_TRUE(view->videoSurface()->isExposed());
  // The X server shows the picture (Y, U and V 128 in limited range: grey
  // 130), and the cell's black around it.
  QImage screen;
  EXPECT_TRUE(waitUntil([&] {
    window.raise();
    screen = onScreen(window);
    const QRgb mid = screen.pixel(160, 130), edge = screen.pixel(0, 130);
    return std::abs(qRed(mid) - 130) <= 3 && std::abs(qGreen(mid) - 130) <= 3 && std::abs(qBlue(mid) - 130) <= 3 &&
           qGray(edge) == 0;
  })) << std::hex << screen.pixel(160, 130) << " " << screen.pixel(0, 130);
  // Events there reach the cell through the view.
  QWidget* under = cell->childAt(QPoint(160, 120));
  EXPECT_TRUE(under == view || view->isAncestorOf(under));
  cell->resize(200, 100);
  EXPECT_EQ(view->geometry(), QRect(border, bar, 200 - 2 * border, 100 - bar - border));

  channel->setPreviewStatus(QXChannelStreamStatusClosed);
  QCoreApplication::processEvents();
  EXPECT_EQ(cell->tipText(), "Hall CH01 - closed");
  EXPECT_EQ(cell->contentView(), view);
  EXPECT_TRUE(view->isHidden());
  EXPECT_TRUE(view->isCleared());

  const uint64_t drawn = cell->framesDrawn();
  channel->setPreviewStatus(QXChannelStreamStatusOpened);
  std::thread([&] { channel->setRenderFrameDesc(&f); }).join();
  ASSERT_TRUE(waitUntil([&] { return cell->framesDrawn() > drawn; }));
  EXPECT_EQ(cell->contentView(), view);
  EXPECT_TRUE(view->isVisible());
  EXPECT_FALSE(view->isCleared());
  cell->setChannel(nullptr);
  EXPECT_TRUE(view->isHidden());
  EXPECT_TRUE(view->isCleared());
  EXPECT_EQ(window.findChildren<OpenDisplay*>().size(), 1);
}

}  // namespace
