// The two area editors as the user meets them: real GL views in a window,
// a picture in the channel, masks and cells drawn over it, and the mouse
// driving the edits. Grabs are saved to $TESSARIN_SCREENSHOTS when set.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>
#include <vector>

#include "OpenGLMDGridView.h"
#include "OpenGLShelterView.h"
#include "QXChannel.h"

namespace {

using shelter::pack;

// A flat picture of one grey level into the channel, as the decoder hands it.
void feedGrey(QXChannel& channel, uint32_t w, uint32_t h, uint8_t y) {
  std::vector<uint8_t> bytes(size_t(w) * h + 2 * size_t(w / 2) * (h / 2), 128);
  std::fill(bytes.begin(), bytes.begin() + long(size_t(w) * h), y);
  MEDIA_FRAME_DESC desc{};
  desc.type = MEDIA_FRAME_VIDEO;
  desc.length = uint32_t(bytes.size());
  desc.data = bytes.data();
  desc.width = w;
  desc.height = h;
  desc.timestamp = 40;
  channel.setRenderFrameDesc(&desc);
}

void saveShot(const QImage& image, const QString& name) {
  const QString dir = qEnvironmentVariable("TESSARIN_SCREENSHOTS");
  if (!dir.isEmpty()) image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Mouse events straight to the view, at widget positions (top-left origin).
void mouse(QWidget* w, QEvent::Type type, QPointF at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPointF from, QPointF to) {
  mouse(w, QEvent::MouseButtonPress, from);
  mouse(w, QEvent::MouseMove, (from + to) / 2);
  mouse(w, QEvent::MouseMove, to);
  mouse(w, QEvent::MouseButtonRelease, to);
}

bool near(QRgb p, int r, int g, int b, int tolerance = 12) {
  return std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance &&
         std::abs(qBlue(p) - b) <= tolerance;
}

bool isRed(QRgb p) { return qRed(p) > 150 && qGreen(p) < 80 && qBlue(p) < 80; }

}  // namespace

TEST(OpenGLShelterView, DrawsThePictureAndDeviceRectanglesInProportion) {
  QXChannel channel;
  feedGrey(channel, 176, 144, 160);
  OpenGLShelterView view;
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(view.size(), QSize(336, 224));

  tagQX_COVER_CFG cfg{};
  cfg.bEnable = true;
  // The left quarter of the picture's width, the top half, in 704 x 576.
  cfg.area[0] = {pack(0, 704), pack(0, 576), pack(176, 704), pack(288, 576)};
  // A block in the editor's own space: x 200-300, from the top 150-200.
  cfg.area[1] = {pack(200, 336), pack(150, 224), pack(100, 336), pack(50, 224)};
  // A device slot with a reference of 0: kept, never drawn.
  cfg.area[2] = {pack(10, 0), pack(10, 224), pack(300, 336), pack(200, 224)};
  view.setShelter(&cfg);
  view.displayYUV420ForChannel(&channel);
  const QImage image = view.grabFramebuffer();
  saveShot(image, QStringLiteral("shelter_view_device_rectangles"));

  EXPECT_TRUE(near(image.pixel(40, 50), 0, 0, 0)) << "inside the 704 x 576 rectangle";
  EXPECT_TRUE(near(image.pixel(100, 50), 160, 160, 160, 20)) << "beside it: the picture";
  EXPECT_TRUE(near(image.pixel(40, 170), 160, 160, 160, 20)) << "below it: the picture";
  EXPECT_TRUE(near(image.pixel(250, 175), 0, 0, 0)) << "inside the 336 x 224 rectangle";
  EXPECT_TRUE(near(image.pixel(250, 140), 160, 160, 160, 20));
  // The outline is red at the rectangle's edge.
  bool red = false;
  for (int x = 196; x <= 204 && !red; ++x) red = isRed(image.pixel(x, 175));
  EXPECT_TRUE(red);
  EXPECT_EQ(view.shelter()->area[2].iX, cfg.area[2].iX) << "the unusable slot is kept as read";
}

TEST(OpenGLShelterView, WithoutAPictureOnlyTheWhiteBackgroundAndTheMasks) {
  OpenGLShelterView view;
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  tagQX_COVER_CFG cfg{};
  cfg.area[0] = {pack(100, 336), pack(100, 224), pack(50, 336), pack(50, 224)};
  view.setShelter(&cfg);
  const QImage image = view.grabFramebuffer();
  EXPECT_TRUE(near(image.pixel(10, 10), 255, 255, 255, 2));
  EXPECT_TRUE(near(image.pixel(125, 125), 0, 0, 0, 2));
}

TEST(OpenGLShelterView, TheMouseDrawsSelectsAndDeletes) {
  QXChannel channel;
  feedGrey(channel, 176, 144, 90);
  OpenGLShelterView view;
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.displayYUV420ForChannel(&channel);
  view.setEnable(true);
  // Widget y runs down: from (20, 30) to (120, 90) is edit space x 20-120, y 134-194.
  drag(&view, {20, 30}, {120, 90});
  const tagQX_COVER_AREA& a = view.shelter()->area[0];
  EXPECT_EQ(shelter::unpack(a.iX).value, 20);
  EXPECT_EQ(shelter::unpack(a.iY).value, 30) << "measured from the top";
  EXPECT_EQ(shelter::unpack(a.iWidth).value, 100);
  EXPECT_EQ(shelter::unpack(a.iHeight).value, 60);
  QImage image = view.grabFramebuffer();
  saveShot(image, QStringLiteral("shelter_view_drawn"));
  EXPECT_TRUE(near(image.pixel(70, 60), 0, 0, 0));

  // A click on it selects it (thick outline); Delete frees it.
  mouse(&view, QEvent::MouseButtonPress, {70, 60});
  mouse(&view, QEvent::MouseButtonRelease, {70, 60});
  EXPECT_EQ(view.selectedIndex(), 0);
  image = view.grabFramebuffer();
  saveShot(image, QStringLiteral("shelter_view_selected"));
  int redSelected = 0;
  for (int x = 16; x <= 26; ++x) redSelected += isRed(image.pixel(x, 60));
  EXPECT_GE(redSelected, 1);
  view.deleteSelectedShelter();
  EXPECT_FALSE(shelter::slotUsed(view.shelter()->area[0]));
  EXPECT_TRUE(near(view.grabFramebuffer().pixel(70, 60), 90, 90, 90, 20));
}

TEST(OpenGLMDGridView, OutlinesActiveCellsAndTheMouseEditsThem) {
  QXChannel channel;
  feedGrey(channel, 176, 144, 60);
  OpenGLMDGridView view;
  view.resize(352, 288);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.displayYUV420ForChannel(&channel);
  view.setEnable(true);
  MDScopeRecord grid{};
  grid.iWidth = 22;
  grid.iHeight = 18;  // cells of 16 x 16 pixels
  grid.bMotionScope[0][0] = 1;
  view.setMdScope(&grid);
  QImage image = view.grabFramebuffer();
  // The active cell's outline is white, its inside and the other cells show the picture.
  int white = 0;
  for (int y = 0; y < 16; ++y) white += near(image.pixel(0, y), 255, 255, 255, 30);
  EXPECT_GE(white, 8);
  EXPECT_TRUE(near(image.pixel(8, 8), 60, 60, 60, 20));
  EXPECT_TRUE(near(image.pixel(100, 100), 60, 60, 60, 20));

  // A click flips a cell; a block drag fills rows 2-4 x columns 3-5.
  mouse(&view, QEvent::MouseButtonPress, {8, 8});
  mouse(&view, QEvent::MouseButtonRelease, {8, 8});
  EXPECT_EQ(view.mdScope()->bMotionScope[0][0], 0);
  drag(&view, {3 * 16 + 8, 2 * 16 + 8}, {5 * 16 + 8, 4 * 16 + 8});
  int on = 0;
  for (int r = 0; r < 18; ++r)
    for (int c = 0; c < 22; ++c) on += view.mdScope()->bMotionScope[r][c];
  EXPECT_EQ(on, 9);
  EXPECT_EQ(view.mdScope()->bMotionScope[3][4], 1);
  image = view.grabFramebuffer();
  saveShot(image, QStringLiteral("md_grid_view"));
  white = 0;
  for (int x = 48; x < 96; ++x) white += near(image.pixel(x, 32), 255, 255, 255, 30);
  EXPECT_GE(white, 24) << "the block's top edge";
}

TEST(OpenGLMDGridView, BadSizesShowOnlyThePicture) {
  QXChannel channel;
  feedGrey(channel, 176, 144, 60);
  OpenGLMDGridView view;
  view.resize(200, 200);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.displayYUV420ForChannel(&channel);
  view.setEnable(true);
  MDScopeRecord grid{};
  grid.iWidth = 97;
  grid.iHeight = 10;
  std::memset(grid.bMotionScope, 1, sizeof grid.bMotionScope);
  view.setMdScope(&grid);
  const QImage image = view.grabFramebuffer();
  for (QPoint p : {QPoint(0, 0), QPoint(1, 20), QPoint(100, 100)}) EXPECT_TRUE(near(image.pixel(p), 60, 60, 60, 20));
  drag(&view, {10, 10}, {150, 150});
  EXPECT_EQ(view.mdScope()->bMotionScope[5][5], 1);
}
