/*
 * Checks how attribute lists become pixel formats, how pathnames get their UTC stamp and how
 * errors reach the log. The pixel format tests follow a list from its raw values, through the
 * zero-terminated array, to a QSurfaceFormat. Extension text comes in through a callable, so
 * missing shader support can be staged without a special driver; one test also uses a real
 * context. Log output is caught by replacing the process-wide sink, so a capture has to exist
 * before the code it watches runs, and two captures must not overlap.
 */
#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <chrono>
#include <string>
#include <vector>

#include "DefaultPathname.h"
#include "KitErrorLog.h"
#include "OpenGLViewPixelFormat.h"
#include "log/QxLog.h"

namespace {

// Holds the log sink for as long as it lives. The destructor installs an empty sink rather than
// the previous one, so a nested instance would end the outer capture too.
class LogLines {
 public:
  LogLines() {
    // The sink keeps a pointer to this object, so the object must stay where it was built until
    // the destructor replaces the sink.
    qx::setLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogLines() { qx::setLogSink({}); }
  // The message part of each line, after the module and function columns.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      // Looks for the second tab: in "a\tb\tmsg" the inner find gives 1, the outer starts at 2 and
      // finds 3, and "msg" is kept. With no tab at all, npos + 1 wraps to 0, the search fails
      // again and the whole line is kept.
      const size_t tab = l.find('\t', l.find('\t') + 1);
      out.push_back(tab == std::string::npos ? l : l.substr(tab + 1));
    }
    return out;
  }
  std::vector<std::string> lines;
};

// The callable owns its copy of the text, so it may outlive the argument it was made from.
OpenGLViewPixelFormat::ExtensionSource fake(std::string text) {
  return [text] { return text; };
}

// Eight values and the terminator, which is why the count expected below is 9.
const std::vector<uint32_t> kWindowArray = {73, 5, 8, 24, 11, 8, 12, 24, 0};

TEST(PixelFormatTest, AttributeArraysEndInZeroAndCountIt) {
  // Starts at a value that neither call should produce, so a count left unwritten shows up.
  uint64_t count = 99;
  auto empty = OpenGLViewPixelFormat::pixelFormatAttributes({}, &count);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::vector<uint32_t>{0});
  EXPECT_EQ(count, 1u);
  auto window = OpenGLViewPixelFormat::pixelFormatAttributes(OpenGLViewPixelFormat::windowAttributes(), &count);
  ASSERT_TRUE(window);
  EXPECT_EQ(*window, kWindowArray);
  EXPECT_EQ(count, 9u);
  // The plain list carries no terminator; it appears only in the finished array, as the
  // full-screen test further down shows.
  EXPECT_EQ(OpenGLViewPixelFormat::fullScreenAttributes(),
            (std::vector<uint32_t>{54, 84, 1, 5, 72, 8, 24, 11, 8, 12, 16}));
}

TEST(PixelFormatTest, AttributesBecomeASurfaceFormat) {
  const auto window = OpenGLViewPixelFormat::surfaceFormat(kWindowArray);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->swapBehavior(), QSurfaceFormat::DoubleBuffer);
  EXPECT_EQ(window->redBufferSize(), 8);
  EXPECT_EQ(window->blueBufferSize(), 8);
  EXPECT_EQ(window->alphaBufferSize(), 8);
  EXPECT_EQ(window->depthBufferSize(), 24);
  EXPECT_EQ(window->profile(), QSurfaceFormat::CompatibilityProfile);

  // The renderer and the screen select nothing here but keep their values
  // out of the way; a core profile is taken as asked.
  const auto other = OpenGLViewPixelFormat::surfaceFormat({70, 0x20400, 84, 1, 13, 8, 56, 4, 99, 0x3200, 0});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->swapBehavior(), QSurfaceFormat::SingleBuffer);
  EXPECT_EQ(other->stencilBufferSize(), 8);
  EXPECT_EQ(other->samples(), 4);
  EXPECT_EQ(other->profile(), QSurfaceFormat::CoreProfile);
  EXPECT_EQ(other->majorVersion(), 3);
  EXPECT_EQ(other->minorVersion(), 2);

  // A value of 0 is a value, not the end.
  const auto zeroAlpha = OpenGLViewPixelFormat::surfaceFormat({11, 0, 12, 16, 0});
  ASSERT_TRUE(zeroAlpha);
  EXPECT_EQ(zeroAlpha->depthBufferSize(), 16);

  EXPECT_FALSE(OpenGLViewPixelFormat::surfaceFormat({12, 0}));  // depth without its value
  EXPECT_FALSE(OpenGLViewPixelFormat::surfaceFormat({5, 8, 24}));  // no terminator
  EXPECT_FALSE(OpenGLViewPixelFormat::surfaceFormat({}));
}

TEST(PixelFormatTest, SoftwareRendererOnlyWithoutAnyShaderExtension) {
  struct Case {
    const char* extensions;
    std::vector<uint32_t> want;
    size_t warnings;
  };
  // With no shader extension, the pair 70, 0x20400 goes in before the terminator, so the array
  // grows from 9 values to 11. One of the four names is enough to keep the list as it is and the
  // log silent.
  const Case cases[] = {
      {"GL_ARB_vertex_shader", kWindowArray, 0},
      {"GL_EXT_bgra GL_ARB_fragment_shader GL_ARB_multitexture", kWindowArray, 0},
      {"", {73, 5, 8, 24, 11, 8, 12, 24, 70, 0x20400, 0}, 4},
      // A longer name is another extension.
      {"GL_ARB_vertex_shader_extra GL_EXT_bgra", {73, 5, 8, 24, 11, 8, 12, 24, 70, 0x20400, 0}, 4},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case, so the warnings of one are not counted in the next.
    LogLines log;
    OpenGLViewPixelFormat format(std::nullopt, fake(c.extensions));
    EXPECT_EQ(format.attributes(), c.want) << c.extensions;
    EXPECT_TRUE(format.pixelFormat().has_value()) << c.extensions;
    // Fatal on purpose: the indexing below needs all four messages to be there.
    ASSERT_EQ(log.lines.size(), c.warnings) << c.extensions;
    if (c.warnings == 4) {
      const auto m = log.messages();
      EXPECT_EQ(m[0], ">> WARNING: OpenGL View Pixel Format - \"GL_ARB_shader_objects\" extension is not available!\n");
      EXPECT_EQ(m[1],
                ">> WARNING: OpenGL View Pixel Format - \"GL_ARB_shading_language_100\" extension is not available!\n");
      EXPECT_EQ(m[2], ">> WARNING: OpenGL View Pixel Format - \"GL_ARB_vertex_shader\" extension is not available!\n");
      EXPECT_EQ(m[3], ">> WARNING: OpenGL View Pixel Format - \"GL_ARB_fragment_shader\" extension is not available!\n");
    }
  }

  // Called directly: the first n - 1 values survive, whatever they are.
  LogLines quiet;
  OpenGLViewPixelFormat checker(std::vector<uint32_t>{}, fake(""));
  // With a count of 1, n - 1 is 0: no value survives, and the result is the pair and a new
  // terminator.
  OpenGLAttributeArray array{0};
  checker.checkForShaders(&array, 1);
  EXPECT_EQ(array, (OpenGLAttributeArray{70, 0x20400, 0}));
  OpenGLAttributeArray untouched{5, 0};
  checker.checkForShaders(&untouched, 7);  // a count past the array is refused
  EXPECT_EQ(untouched, (OpenGLAttributeArray{5, 0}));
}

TEST(PixelFormatTest, FullScreenDefaultsAndTheRealContext) {
  // A different extension from those in the cases above, again the only one present, and the list
  // again stays without the software pair.
  OpenGLViewPixelFormat full = OpenGLViewPixelFormat::withFullScreenPixelAttributes(std::nullopt, fake("GL_ARB_shader_objects"));
  EXPECT_EQ(full.attributes(), (std::vector<uint32_t>{54, 84, 1, 5, 72, 8, 24, 11, 8, 12, 16, 0}));
  ASSERT_TRUE(full.pixelFormat());
  EXPECT_EQ(full.pixelFormat()->depthBufferSize(), 16);

  // The software GL of the test display has shaders: the list stays, and a
  // context the caller had current is current again afterwards.
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext mine;
  ASSERT_TRUE(mine.create() && mine.makeCurrent(&surface));
  // Confirms the premise first: without extensions in the real context, the unchanged list
  // expected below would not be due.
  EXPECT_NE(OpenGLViewPixelFormat::currentContextExtensions().find("GL_ARB_"), std::string::npos);
  LogLines log;
  // Built with no arguments, so it uses the default list and asks a real context for the
  // extensions.
  OpenGLViewPixelFormat real;
  EXPECT_EQ(real.attributes(), kWindowArray);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(QOpenGLContext::currentContext(), &mine);
  mine.doneCurrent();
}

TEST(DefaultPathnameTest, StampsTheUtcDateAndTime) {
  // 2024-05-01 13:45:30 UTC.
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1714571130));
  const DefaultPathname paths([when] { return when; });
  // Without an extension the name ends at the time, with no trailing dot.
  EXPECT_EQ(paths.pathnameWithDirectory("d", "n"), QStringLiteral("d/n-2024-05-01-134530"));
  EXPECT_EQ(paths.pathnameWithDirectory("d", "n", "e"), QStringLiteral("d/n-2024-05-01-134530.e"));
  // Just before midnight UTC stays on its own day, whatever the local zone.
  const auto late = std::chrono::system_clock::time_point(std::chrono::seconds(1714607999));
  EXPECT_EQ(DefaultPathname([late] { return late; }).pathnameWithDirectory("/tmp", "snap", "png"),
            QStringLiteral("/tmp/snap-2024-05-01-235959.png"));
}

TEST(KitErrorLogTest, LogsTheDescriptionOnceAndNeverAsAFormat) {
  LogLines log;
  // A null error, with or without a format, and a default-built one all log nothing, not even the
  // format's own text.
  KitErrorLogAndRelease(nullptr);
  KitErrorLogWithFormatAndRelease(QStringLiteral("x %@"), nullptr);
  KitErrorLogWithFormatAndRelease(QStringLiteral("x %@"), std::make_unique<KitError>());
  EXPECT_TRUE(log.lines.empty());

  KitErrorLogAndRelease(std::make_unique<KitError>(KitError{QStringLiteral("disk full")}));
  // The description replaces %@ and is then plain text: its own %s and %n must come out unchanged
  // instead of being read as conversions.
  KitErrorLogWithFormatAndRelease(QStringLiteral(">> ERROR: snapshot - %@!"),
                                  std::make_unique<KitError>(KitError{QStringLiteral("no %s here %n")}));
  // Without a format the line has the same ">> " form as from KitErrorLogAndRelease.
  KitErrorLogWithFormatAndRelease(std::nullopt, std::make_unique<KitError>(KitError{QStringLiteral("gone")}));
  const auto m = log.messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], ">> disk full");
  EXPECT_EQ(m[1], ">> ERROR: snapshot - no %s here %n!");
  EXPECT_EQ(m[2], ">> gone");
}

}  // namespace
