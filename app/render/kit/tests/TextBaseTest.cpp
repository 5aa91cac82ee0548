#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QOffscreenSurface>
#include <QOpenGLFramebufferObject>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cstring>

#include "GLCompat.h"
#include "OpenGLTextBase.h"
#include "OpenGLTextureMediator.h"

namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

// Bytes of one pixel in memory order (B, G, R, A).
struct Bgra {
  int b, g, r, a;
};

Bgra pixelAt(const OpenGLTextBase& t, int x, int y) {
  const CGBitmap* b = t.bitmap();
  const QImage image = CGBitmapCreateImage(b);
  const uint8_t* p = image.constScanLine(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

TEST(TextBaseTest, StaticFrameGivesItsBitmapAndInsetRoundedBox) {
  OpenGLTextBase t(QString(), QFont(), std::nullopt, kRed, kGreen);
  t.setString(QStringLiteral(""));
  t.useStaticBorder({90, 18});
  ASSERT_TRUE(t.updateContext());
  ASSERT_NE(t.bitmap(), nullptr);
  EXPECT_EQ(t.bitmap()->width, 90u);
  EXPECT_EQ(t.bitmap()->height, 18u);
  EXPECT_EQ(t.boxRect(), QRectF(1.5, 1.5, 87, 15));
  EXPECT_EQ(t.cornerRadiusInUse(), 4);
  EXPECT_EQ(t.boxPoints()[1], QPointF(45, 16.5));
  EXPECT_FALSE(t.needsUpdate());
  EXPECT_FALSE(t.updateContext());  // nothing changed

  // Inside the box: red fill; on the top edge: green stroke; outside the
  // box: clear. Memory order is B, G, R, A.
  const Bgra inside = pixelAt(t, 45, 9);
  EXPECT_EQ(inside.r, 255);
  EXPECT_EQ(inside.g, 0);
  EXPECT_EQ(inside.b, 0);
  EXPECT_EQ(inside.a, 255);
  const Bgra edge = pixelAt(t, 45, 1);
  EXPECT_EQ(edge.g, 255);
  EXPECT_EQ(edge.r, 0);
  EXPECT_EQ(pixelAt(t, 0, 0).a, 0);

  t.setCornerRadius(100);
  ASSERT_TRUE(t.updateContext());
  EXPECT_EQ(t.cornerRadiusInUse(), 7.5);
}

TEST(TextBaseTest, ClearColoursLeaveOutTheirPart) {
  OpenGLTextBase strokeOnly(QStringLiteral(""), QFont(), std::nullopt, QColor(255, 0, 0, 0), kGreen);
  strokeOnly.useStaticBorder({90, 18});
  ASSERT_TRUE(strokeOnly.updateContext());
  EXPECT_EQ(pixelAt(strokeOnly, 45, 9).a, 0);
  EXPECT_EQ(pixelAt(strokeOnly, 45, 1).g, 255);

  OpenGLTextBase fillOnly(QStringLiteral(""), QFont(), std::nullopt, kRed, QColor(0, 255, 0, 0));
  fillOnly.useStaticBorder({90, 18});
  ASSERT_TRUE(fillOnly.updateContext());
  EXPECT_EQ(pixelAt(fillOnly, 45, 9).r, 255);
  EXPECT_EQ(pixelAt(fillOnly, 45, 2).r, 255);
  EXPECT_EQ(pixelAt(fillOnly, 45, 2).g, 0);
  EXPECT_EQ(pixelAt(fillOnly, 45, 0).a, 0);

  // No border colour at creation: no box at all.
  OpenGLTextBase plain(QStringLiteral(""), QFont(), std::nullopt, kRed);
  plain.useStaticBorder({90, 18});
  ASSERT_TRUE(plain.updateContext());
  EXPECT_EQ(pixelAt(plain, 45, 9).a, 0);
}

TEST(TextBaseTest, DynamicFrameIsTheTextPlusMargins) {
  QFont font;
  font.setPixelSize(12);
  OpenGLTextBase t(QStringLiteral("Bounds"), font, std::nullopt, QColor(0, 0, 0), kGreen);
  t.updateBorderSize();
  const OpenGLSize frame = t.borderFrame();
  const QFontMetricsF metrics(font);
  EXPECT_NEAR(frame.height - 4, metrics.height(), 1.0);
  EXPECT_NEAR(frame.width - 10, metrics.horizontalAdvance(QStringLiteral("Bounds")), 2.0);
  ASSERT_TRUE(t.updateContext());
  EXPECT_EQ(t.bitmap()->width, static_cast<uint32_t>(frame.width));
  // White text on the black box: some bright pixel inside the margins.
  const QImage image = t.image();
  int bright = 0;
  for (int y = 2; y < image.height() - 2; ++y) {
    for (int x = 5; x < image.width() - 5; ++x) bright += qRed(image.pixel(x, y)) > 200 ? 1 : 0;
  }
  EXPECT_GT(bright, 5);

  // A static size survives new text; going dynamic again follows the text.
  t.useStaticBorder({200, 40});
  t.setString(QStringLiteral("Bounds: 1920 x 1080"));
  t.updateBorderSize();
  EXPECT_EQ(t.borderFrame().width, 200);
  EXPECT_EQ(t.borderFrame().height, 40);
  t.useDynamicBorder();
  t.updateBorderSize();
  EXPECT_GT(t.borderFrame().width, frame.width);
}

TEST(TextBaseTest, BoundsChangeOnlyWhenDifferent) {
  OpenGLTextBase t(QStringLiteral("x"), QFont());
  EXPECT_EQ(t.viewBounds().width, 512);
  EXPECT_EQ(t.usage(), 34238);
  ASSERT_TRUE(t.updateContext());
  t.viewSetBounds({0, 0, 512, 512});
  EXPECT_FALSE(t.needsUpdate());
  t.viewSetBounds({0, 0, 640, 480});
  EXPECT_TRUE(t.needsUpdate());
  ASSERT_TRUE(t.updateContext());
  // After new text, the same bounds twice still leave the rebuild pending.
  t.setString(QStringLiteral("y"));
  t.viewSetBounds({0, 0, 640, 480});
  t.viewSetBounds({0, 0, 640, 480});
  EXPECT_TRUE(t.needsUpdate());
  EXPECT_TRUE(t.updateContext());
  // No text, or an empty frame: nothing is rebuilt.
  t.useStaticBorder({0, 0});
  EXPECT_FALSE(t.updateContext());
}

TEST(TextBaseGLTest, DrawUploadsThroughTheMediatorAndLeavesProjectionMode) {
  QSurfaceFormat format;
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  QOffscreenSurface surface;
  surface.setFormat(format);
  surface.create();
  QOpenGLContext context;
  context.setFormat(format);
  ASSERT_TRUE(context.create() && context.makeCurrent(&surface));

  OpenGLTextBase t(QStringLiteral("FPS"), QFont(), std::nullopt, kRed, kGreen, OpenGLRect{0, 0, 400, 300});
  t.setUsage(1);
  t.drawString({20, 30});
  ASSERT_NE(t.mediator(), nullptr);
  EXPECT_EQ(t.mediator()->frame().x, 20);
  EXPECT_EQ(t.mediator()->frame().y, 30);
  EXPECT_EQ(t.mediator()->frame().width, t.bitmap()->width);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_PROJECTION);
  GLint depth = 0;
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 1);
  t.drawString({20, 30});  // nothing changed: draws the old texture
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  context.doneCurrent();
}

// The box drawn into a framebuffer keeps its colour: the bitmap's B, G, R, A
// memory order survives the upload, through either texture kind.
TEST(TextBaseGLTest, DrawnBoxShowsItsOwnColour) {
  QSurfaceFormat format;
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  QOffscreenSurface surface;
  surface.setFormat(format);
  surface.create();
  QOpenGLContext context;
  context.setFormat(format);
  ASSERT_TRUE(context.create() && context.makeCurrent(&surface));
  {
    QOpenGLFramebufferObject fbo(400, 300);
    ASSERT_TRUE(fbo.bind());
    glViewport(0, 0, 400, 300);
    const QColor box(200, 120, 40);  // every channel different
    for (int usage : {1, 2}) {
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      OpenGLTextBase t(QStringLiteral(""), QFont(), std::nullopt, box, kGreen, OpenGLRect{0, 0, 400, 300});
      t.useStaticBorder({90, 18});
      t.setUsage(usage);
      t.drawString({20, 30});
      // The box's middle: 45 right of the point, 9 below it, with y going down.
      uint8_t rgba[4] = {};
      glReadPixels(20 + 45, 300 - 1 - (30 + 9), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      EXPECT_EQ(rgba[0], 200) << "usage " << usage;
      EXPECT_EQ(rgba[1], 120) << "usage " << usage;
      EXPECT_EQ(rgba[2], 40) << "usage " << usage;
      // Outside the box nothing is drawn.
      glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      EXPECT_EQ(rgba[0] + rgba[1] + rgba[2], 0) << "usage " << usage;
    }
    fbo.release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  context.doneCurrent();
}

}  // namespace
