#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <thread>

#include "ChannelRenderObserver.h"
#include "OpenDisplay.h"
#include "OpenGLShaderBase.h"
#include "RenderStats.h"
#include "RenderTestSupport.h"

namespace {

// A real top-level window holding the cell at a given size.
struct CellWindow {
  QWidget window;
  OpenDisplay* display;
  CellWindow(int w, int h) : display(new OpenDisplay(&window)) {
    window.resize(w, h);
    display->setGeometry(0, 0, w, h);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
};

QRgb pixel(const QImage& image, int x, int y) { return image.pixel(x, y); }

// Close enough to one colour, per channel.
bool near(QRgb got, int r, int g, int b, int tolerance = 3) {
  return std::abs(qRed(got) - r) <= tolerance && std::abs(qGreen(got) - g) <= tolerance &&
         std::abs(qBlue(got) - b) <= tolerance;
}

bool isBackground(const QImage& image) {
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 7) {
      if (image.pixel(x, y) != 0u) return false;  // transparent black
    }
  }
  return true;
}

// The error bound for a read-back against ffmpeg's conversion. Flat areas
// agree within a level or two; chroma edges differ because ffmpeg's
// converter repeats chroma samples where the GL path interpolates them.
void expectMatch(const QImage& image, const I420Picture& picture) {
  const Difference d = compare(image, picture.rgb, picture.width, picture.height);
  ASSERT_TRUE(d.sizeOk) << image.width() << "x" << image.height();
  EXPECT_LT(d.mean, 3.0) << "within2 " << d.within2 << " over8 " << d.over8 << " max " << d.max;
  EXPECT_GT(d.within2, 0.85) << "mean " << d.mean << " over8 " << d.over8;
  EXPECT_LT(d.over8, 0.08) << "mean " << d.mean << " within2 " << d.within2;
}

struct ColourCase {
  const char* source;
  uint32_t width, height;
  int index;
  bool fullRange = false;
};

class ReadBackMatchesFfmpeg : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ReadBackMatchesFfmpeg, WithinASmallErrorAndUpright) {
  const ColourCase c = GetParam();
  const I420Picture picture = makePicture(c.source, c.width, c.height, c.index, c.fullRange);
  ASSERT_FALSE(picture.bytes.empty());
  ASSERT_FALSE(picture.rgb.empty());
  TestChannel channel;
  picture.feed(channel);
  // A 1x1 picture is stretched over a cell of its own size; larger ones are
  // read back pixel for pixel.
  const int w = c.width == 1 ? 32 : int(c.width), h = c.height == 1 ? 32 : int(c.height);
  CellWindow cell(w, h);
  cell.display->displayYUV420ForChannel(&channel);
  const QImage image = cell.display->grabFramebuffer();
  saveScreenshot(image, QStringLiteral("%1_%2x%3%4").arg(c.source).arg(c.width).arg(c.height).arg(c.fullRange ? "_full" : ""));
  EXPECT_EQ(cell.display->framesDrawn(), 1u);
  if (c.width == 1) {
    const QRgb want = qRgb(picture.rgb[0], picture.rgb[1], picture.rgb[2]);
    for (int y = 0; y < h; y += 5) {
      for (int x = 0; x < w; x += 5) {
        const QRgb got = image.pixel(x, y);
        ASSERT_TRUE(near(got, qRed(want), qGreen(want), qBlue(want), 2))
            << std::hex << got << " want " << want << " y " << int(picture.bytes[0]);
        // Without chroma planes there is no colour difference: grey, not a
        // faint cast from an offset applied to chroma that is not there.
        ASSERT_TRUE(qRed(got) == qGreen(got) && qGreen(got) == qBlue(got)) << std::hex << got;
      }
    }
    return;
  }
  expectMatch(image, picture);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadBackMatchesFfmpeg,
                         ::testing::Values(ColourCase{"smptebars", 640, 360, 0}, ColourCase{"testsrc2", 640, 360, 7},
                                           ColourCase{"testsrc2", 1280, 720, 12}, ColourCase{"testsrc2", 641, 361, 3},
                                           ColourCase{"testsrc2", 642, 362, 5}, ColourCase{"testsrc2", 1, 1, 9},
                                           ColourCase{"smptebars", 640, 360, 0, true},
                                           ColourCase{"testsrc2", 641, 361, 3, true},
                                           ColourCase{"testsrc2", 1, 1, 9, true}));

// Four flat quadrants: red, green / blue, white (full-range BT.601 values).
I420Picture quadrants(uint32_t w, uint32_t h) {
  I420Picture p = flatPicture(w, h, 0, 128, 128);
  struct Q { uint8_t y, u, v; };
  const Q colours[4] = {{76, 85, 255}, {150, 44, 21}, {29, 255, 107}, {255, 128, 128}};
  uint8_t* Y = p.bytes.data();
  uint8_t* U = Y + size_t(w) * h;
  uint8_t* V = U + size_t(w / 2) * (h / 2);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) Y[y * w + x] = colours[(y >= h / 2) * 2 + (x >= w / 2)].y;
  }
  for (uint32_t y = 0; y < h / 2; ++y) {
    for (uint32_t x = 0; x < w / 2; ++x) {
      const Q& q = colours[(y >= h / 4) * 2 + (x >= w / 4)];
      U[y * (w / 2) + x] = q.u;
      V[y * (w / 2) + x] = q.v;
    }
  }
  return p;
}

TEST(OpenDisplay, AResizedCellStretchesThePictureUpright) {
  TestChannel channel;
  quadrants(64, 32).feed(channel);
  CellWindow cell(300, 100);
  cell.display->displayYUV420ForChannel(&channel);
  QImage image = cell.display->grabFramebuffer();
  ASSERT_EQ(image.size(), QSize(300, 100));
  EXPECT_TRUE(near(pixel(image, 20, 10), 254, 0, 0, 4)) << std::hex << pixel(image, 20, 10);
  EXPECT_TRUE(near(pixel(image, 280, 10), 0, 255, 1, 4)) << std::hex << pixel(image, 280, 10);
  EXPECT_TRUE(near(pixel(image, 20, 90), 0, 0, 255, 4)) << std::hex << pixel(image, 20, 90);
  EXPECT_TRUE(near(pixel(image, 280, 90), 255, 255, 255, 4)) << std::hex << pixel(image, 280, 90);

  // Resized again: still the whole view.
  cell.window.resize(120, 240);
  cell.display->setGeometry(0, 0, 120, 240);
  image = cell.display->grabFramebuffer();
  ASSERT_EQ(image.size(), QSize(120, 240));
  EXPECT_TRUE(near(pixel(image, 2, 2), 254, 0, 0, 4));
  EXPECT_TRUE(near(pixel(image, 117, 237), 255, 255, 255, 4));
}

TEST(OpenDisplay, DrawsOnlyWholePicturesOfItsBoundChannel) {
  struct Case {
    const char* what;
    uint32_t width, height;
    int64_t lengthDelta;  // against the three planes' sum
    bool drawn;
  };
  const Case cases[] = {
      {"640x360 whole", 640, 360, 0, true},
      {"640x360 one byte short", 640, 360, -1, false},
      {"641x361 whole (w/2 x h/2 chroma)", 641, 361, 0, true},
      {"641x361 one byte short", 641, 361, -1, false},
      {"3x3 whole", 3, 3, 0, true},
  };
  for (const Case& c : cases) {
    TestChannel channel;
    I420Picture p = flatPicture(c.width, c.height, 200, 128, 128);
    p.bytes.resize(size_t(int64_t(p.bytes.size()) + c.lengthDelta));
    p.feed(channel);
    CellWindow cell(64, 64);
    cell.display->displayYUV420ForChannel(&channel);
    const QImage image = cell.display->grabFramebuffer();
    EXPECT_EQ(cell.display->framesDrawn(), c.drawn ? 1u : 0u) << c.what;
    if (c.drawn) {
      EXPECT_TRUE(near(image.pixel(32, 32), 200, 200, 200, 1)) << c.what;
    } else {
      EXPECT_TRUE(isBackground(image)) << c.what;
    }
  }
  // No channel, or a channel without a picture: the background.
  CellWindow cell(32, 32);
  EXPECT_TRUE(isBackground(cell.display->grabFramebuffer()));
  TestChannel empty;
  cell.display->displayYUV420ForChannel(&empty);
  EXPECT_TRUE(isBackground(cell.display->grabFramebuffer()));
  EXPECT_EQ(cell.display->framesDrawn(), 0u);
}

// Flat planes of distinct values: U must come from w*h and V from
// w*h + (w/2)*(h/2), at even and odd sizes alike (640x360: 230400 and 288000).
TEST(OpenDisplay, ReadsEachPlaneFromItsOffset) {
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{640, 360}, {641, 361}, {3, 2}}) {
    const I420Picture p = flatPicture(w, h, 128, 90, 200);
    const size_t u = size_t(w) * h, v = u + size_t(w / 2) * (h / 2);
    if (w == 640) {
      EXPECT_EQ(u, 230400u);
      EXPECT_EQ(v, 288000u);
    }
    ASSERT_EQ(p.bytes[u], 90);
    ASSERT_EQ(p.bytes[v], 200);
    TestChannel channel;
    p.feed(channel);
    CellWindow cell(int(std::max<uint32_t>(w, 16)), int(std::max<uint32_t>(h, 16)));
    cell.display->displayYUV420ForChannel(&channel);
    const QImage image = cell.display->grabFramebuffer();
    // Y 128, U 90, V 200 in full-range BT.601.
    const double Y = 128 / 255.0, U = 90 / 255.0 - 0.5, V = 200 / 255.0 - 0.5;
    const int r = int(std::lround(std::clamp(Y + 1.402 * V, 0.0, 1.0) * 255));
    const int g = int(std::lround(std::clamp(Y - 0.344 * U - 0.714 * V, 0.0, 1.0) * 255));
    const int b = int(std::lround(std::clamp(Y + 1.772 * U, 0.0, 1.0) * 255));
    for (const QPoint& at : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1), QPoint(image.width() / 2, 1)}) {
      EXPECT_TRUE(near(image.pixel(at), r, g, b, 1)) << w << "x" << h << " at " << at.x() << "," << at.y() << " "
                                                      << std::hex << image.pixel(at);
    }
  }
}

// A live cell keeps its three textures: a new picture of the same size
// replaces their content, a new size makes them again, and drawing a picture
// already drawn (a resize, an expose) uploads nothing.
TEST(OpenDisplay, NewPicturesGoIntoKeptTexturesAndTheSameOneIsNotUploadedAgain) {
  TestChannel channel;
  CellWindow cell(32, 32);
  RenderStats& stats = RenderStats::shared();
  flatPicture(16, 16, 40, 128, 128).feed(channel);
  cell.display->displayYUV420ForChannel(&channel);
  EXPECT_TRUE(near(cell.display->grabFramebuffer().pixel(5, 5), 40, 40, 40, 1));
  const int64_t textures = stats.textures.load();
  const uint64_t subImages = stats.subImageUploads.load();

  const uint8_t levels[] = {90, 160, 230};
  for (uint8_t level : levels) {
    flatPicture(16, 16, level, 128, 128).feed(channel);
    cell.display->displayYUV420ForChannel(&channel);
    EXPECT_TRUE(near(cell.display->grabFramebuffer().pixel(5, 5), level, level, level, 1)) << int(level);
  }
  EXPECT_EQ(stats.textures.load(), textures);
  EXPECT_EQ(stats.subImageUploads.load(), subImages + 3 * std::size(levels));
  EXPECT_EQ(cell.display->framesUploaded(), 1 + std::size(levels));

  const uint64_t bytes = stats.bytesUploaded.load();
  const uint64_t drawn = cell.display->framesDrawn();
  cell.display->update();
  EXPECT_TRUE(near(cell.display->grabFramebuffer().pixel(5, 5), 230, 230, 230, 1));
  EXPECT_GT(cell.display->framesDrawn(), drawn);
  EXPECT_EQ(stats.bytesUploaded.load(), bytes);

  // Another size: new storage, the right picture.
  flatPicture(20, 12, 120, 128, 128).feed(channel);
  cell.display->displayYUV420ForChannel(&channel);
  EXPECT_TRUE(near(cell.display->grabFramebuffer().pixel(5, 5), 120, 120, 120, 1));
  EXPECT_EQ(stats.textures.load(), textures);
}

TEST(OpenDisplay, ClearHidesNewPicturesUntilTheNextDisplayCall) {
  TestChannel channel;
  flatPicture(16, 16, 90, 128, 128).feed(channel);
  CellWindow cell(32, 32);
  cell.display->displayYUV420ForChannel(&channel);
  EXPECT_TRUE(near(cell.display->grabFramebuffer().pixel(5, 5), 90, 90, 90, 1));

  cell.display->clear();
  EXPECT_TRUE(cell.display->isCleared());
  flatPicture(16, 16, 180, 128, 128).feed(channel);
  EXPECT_TRUE(isBackground(cell.display->grabFramebuffer()));

  cell.display->displayYUV420ForChannel(&channel);
  EXPECT_FALSE(cell.display->isCleared());
  EXPECT_TRUE(near(cell.display->grabFramebuffer().pixel(5, 5), 180, 180, 180, 1));
}

TEST(OpenDisplay, BindingAnotherChannelReplacesItAndTheSameOneKeepsIt) {
  TestChannel a, b;
  flatPicture(8, 8, 40, 128, 128).feed(a);
  flatPicture(8, 8, 220, 128, 128).feed(b);
  CellWindow cell(16, 16);
  cell.display->displayYUV420ForChannel(&a);
  cell.display->displayYUV420ForChannel(&a);
  EXPECT_EQ(cell.display->channel(), &a);
  EXPECT_TRUE(near(cell.display->grabFramebuffer().pixel(4, 4), 40, 40, 40, 1));
  cell.display->displayYUV420ForChannel(&b);
  EXPECT_EQ(cell.display->channel(), &b);
  EXPECT_TRUE(near(cell.display->grabFramebuffer().pixel(4, 4), 220, 220, 220, 1));
}

// The fragment source below does not compile.
const char* kBrokenFragment =
    "#version 130\n"
    "uniform sampler2D tex_y;\n"
    "void main() { gl_FragColor = texture(tex_y, vec2(0.5)) }\n";

TEST(OpenDisplay, AShaderThatDoesNotBuildLeavesTheBackgroundAndIsBuiltAgainInANewContext) {
  TestChannel channel;
  flatPicture(16, 16, 150, 128, 128).feed(channel);
  std::vector<std::string> messages;
  {
    ShaderSources sources("YUV420Shader", ShaderSources::goodVertex(), kBrokenFragment);
    LogCapture log;
    CellWindow cell(32, 32);
    cell.display->displayYUV420ForChannel(&channel);
    EXPECT_TRUE(isBackground(cell.display->grabFramebuffer()));
    // Later draws in the same context do not try again.
    cell.display->displayYUV420ForChannel(&channel);
    EXPECT_TRUE(isBackground(cell.display->grabFramebuffer()));
    EXPECT_EQ(cell.display->framesDrawn(), 0u);
    messages = log.messages();

    // Good sources again, and the cell moves to a new window (a new context).
    OpenGLShaderBase::setResourceRoot(QStringLiteral(":/shaders"));
    QWidget other;
    other.resize(32, 32);
    cell.display->setParent(&other);
    cell.display->setGeometry(0, 0, 32, 32);
    cell.display->show();
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    EXPECT_TRUE(near(cell.display->grabFramebuffer().pixel(5, 5), 150, 150, 150, 1));
    EXPECT_GE(cell.display->framesDrawn(), 1u);
    cell.display->setParent(&cell.window);
  }
  // The compile log itself comes from the driver; the rest is ours.
  auto at = [&](const std::string& m) { return std::find(messages.begin(), messages.end(), m) - messages.begin(); };
  // With only its vertex shader the program may still link (the fixed-function
  // fragment stage); the cell refuses it all the same.
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(messages[0].rfind(">> INFO: OpenGL Shader Base - Shader compile log:\n", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1], std::string(">> WARNING: OpenGL Shader Base - Failed to compile shader!\n") + kBrokenFragment + "\n");
  EXPECT_EQ(messages[2], ">> WARNING: OpenGL Shader Base - Deleted shader object!");
  const long layer = at(">> ERROR: Video Cell - The YUV420 shader did not build; the view shows its background");
  EXPECT_LT(layer, long(messages.size()));
  EXPECT_EQ(std::count(messages.begin(), messages.end(), messages[2]), 1) << "built once per context";
}

}  // namespace
