/*
 * Paints known patterns into a real GL window and checks that they survive being read back,
 * cached, shown in a label and written to files. Data goes from the window's back buffer through
 * the pixel reader to an image, and from there to the label or the snapshot writers. External
 * programs decode the written files, so the writers are not judged by their own library alone. The
 * image layers keep their picture until a new size or an invalidate. The tests repaint the view
 * between calls to tell a cached picture from a fresh one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QOpenGLContext>
#include <QProcess>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest/QTest>

#include <cmath>
#include <string>
#include <vector>

#include "GLCompat.h"
#include "OpenGLViewImage.h"
#include "OpenGLViewSnapshot.h"
#include "log/QxLog.h"

namespace {

// Window, patterns, decoder and expected PDF page all share this size. Both numbers are even, so
// the quadrants meet without a gap.
constexpr int kW = 64;
constexpr int kH = 48;

// A shown, double-buffered GL window whose back buffer the tests paint.
class PatternWindow : public QWindow, public OpenGLReadBackView {
 public:
  // A constructor cannot use ASSERT, so success is kept in ok_ and each test checks it before
  // painting.
  PatternWindow() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(format);
    resize(kW, kH);
    show();
    // Waits for exposure before the context is made current: GL leaves the pixels of a window that
    // is not on screen undefined.
    exposed_ = QTest::qWaitForWindowExposed(this);
    context_.setFormat(format);
    ok_ = exposed_ && context_.create() && context_.makeCurrent(this);
  }
  // Releases the context while both it and the window's surface still exist.
  ~PatternWindow() override { context_.doneCurrent(); }
  bool ok() const { return ok_; }
  // Follows the window's real size, so a window manager that resized it would show up as a wrong
  // frame.
  OpenGLRect bounds() const override { return {0, 0, double(width()), double(height())}; }

 private:
  QOpenGLContext context_;
  bool exposed_ = false;
  bool ok_ = false;
};

// Four quadrants and a 4 x 4 marker in the top-left corner, every channel
// different, so that a swapped channel or a picture upside down shows.
struct Pattern {
  QRgb topLeft, topRight, bottomLeft, bottomRight, marker;
  // The marker is tested first because it lies inside the top-left quadrant. For example, (40, 30)
  // is past 32 across and 24 down, so it gives bottomRight.
  QRgb at(int x, int y) const {  // y counted downwards
    if (x < 4 && y < 4) return marker;
    if (y < kH / 2) return x < kW / 2 ? topLeft : topRight;
    return x < kW / 2 ? bottomLeft : bottomRight;
  }
};
const Pattern kFirst{qRgb(200, 30, 60), qRgb(20, 180, 90), qRgb(40, 70, 220), qRgb(250, 250, 250), qRgb(10, 20, 30)};
// Differs from kFirst in every region, so a mismatch count of 0 tells which of the two paintings
// an image holds.
const Pattern kSecond{qRgb(90, 200, 10), qRgb(5, 5, 5), qRgb(160, 110, 240), qRgb(30, 60, 120), qRgb(255, 0, 128)};

void fill(int x, int yDown, int w, int h, QRgb c) {
  // The marker, at 0 from the top and 4 high, starts at 48 - 0 - 4 = 44, so it covers GL rows 44
  // to 47, the top of the window.
  glScissor(x, kH - yDown - h, w, h);  // GL counts y upwards
  glClearColor(qRed(c) / 255.0f, qGreen(c) / 255.0f, qBlue(c) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void paint(const Pattern& p) {
  glDrawBuffer(GL_BACK);
  glViewport(0, 0, kW, kH);
  // glClear obeys the scissor rectangle; with the test off, each fill would cover the whole
  // window.
  glEnable(GL_SCISSOR_TEST);
  fill(0, 0, kW / 2, kH / 2, p.topLeft);
  fill(kW / 2, 0, kW / 2, kH / 2, p.topRight);
  fill(0, kH / 2, kW / 2, kH / 2, p.bottomLeft);
  fill(kW / 2, kH / 2, kW / 2, kH / 2, p.bottomRight);
  // Has to come after the top-left quadrant, which would paint over it.
  fill(0, 0, 4, 4, p.marker);
  glDisable(GL_SCISSOR_TEST);
  // There is no buffer swap here: the pattern has to stay in the back buffer, whose content is
  // undefined after a swap.
  glFinish();
}

// How many pixels of the image differ from the pattern.
int mismatches(const QImage& image, const Pattern& p) {
  // A wrong size, a null image included, counts as every pixel wrong, which also keeps the loop
  // inside the image. The mask below leaves alpha out.
  if (image.width() != kW || image.height() != kH) return kW * kH;
  int bad = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) bad += (image.pixel(x, y) & 0xFFFFFF) != (p.at(x, y) & 0xFFFFFF) ? 1 : 0;
  }
  return bad;
}

struct ToolRun {
  // Stays -1 if the program cannot start, times out or crashes, so a check for 0 covers those
  // cases too.
  int code = -1;
  QByteArray out, err;
};

ToolRun run(const QString& program, const QStringList& arguments) {
  QProcess p;
  // Gives the tool an empty input, so it cannot sit waiting for the keyboard.
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(program, arguments);
  ToolRun r;
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return r;
  r.code = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// The file decoded by ffmpeg into 8-bit RGB.
QImage decoded(const QString& path) {
  const ToolRun r = run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", path, "-frames:v", "1", "-f",
                                               "rawvideo", "-pix_fmt", "rgb24", "-"});
  // One RGB frame is 64 * 48 * 3 = 9216 bytes. Anything else becomes a null image, which
  // mismatches() counts as entirely wrong.
  if (r.code != 0 || r.out.size() != kW * kH * 3) return {};
  QImage image(reinterpret_cast<const uchar*>(r.out.constData()), kW, kH, kW * 3, QImage::Format_RGB888);
  // The image above only borrows the bytes of r.out, which go away on return; the copy owns its
  // pixels.
  return image.copy();
}

// Peak signal-to-noise ratio in decibels, higher meaning closer; the image must have the pattern's
// size. If each channel is off by 8, mse is 64 and the result is about 30.1, so a limit of 30
// allows a typical error of roughly 8 levels.
double psnr(const QImage& image, const Pattern& p) {
  double sum = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const QRgb a = image.pixel(x, y), b = p.at(x, y);
      for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) sum += double(d) * d;
    }
  }
  const double mse = sum / (kW * kH * 3);
  // Equal pictures would divide by zero, so they get a fixed 99, above the limits used here.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Keeps the lines logged during its lifetime for a search by substring. The sink holds a pointer
// to it, and the destructor puts an empty sink in place.
class LogLines {
 public:
  LogLines() {
    qx::setLogSink([this](const std::string& line) { lines_.push_back(line); });
  }
  ~LogLines() { qx::setLogSink({}); }
  bool contains(const std::string& text) const {
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::vector<std::string> lines_;
};

TEST(ViewPixelsTest, TakesItsFrameOrTheViewsBoundsAndReadsUpright) {
  PatternWindow window;
  ASSERT_TRUE(window.ok());
  paint(kFirst);

  // One side of 0 makes the rectangle empty, so the view's bounds are taken, origin included.
  const OpenGLRect empty{5, 5, 0, 10};
  auto pixels = OpenGLViewPixels::create(&empty, &window);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->frame().width, kW);
  EXPECT_EQ(pixels->frame().height, kH);
  EXPECT_EQ(pixels->rowbytes(), uint32_t(kW * 4));
  const uint8_t* read = pixels->pixels();
  ASSERT_NE(read, nullptr);
  // B, G, R, A in memory; row 0 is the top.
  EXPECT_EQ(read[0], qBlue(kFirst.marker));
  EXPECT_EQ(read[1], qGreen(kFirst.marker));
  EXPECT_EQ(read[2], qRed(kFirst.marker));
  // 47 rows of 256 bytes and 63 pixels of 4 give offset 12284, the last pixel of the 12288 bytes.
  const uint8_t* bottomRight = read + size_t(kH - 1) * kW * 4 + (kW - 1) * 4;
  EXPECT_EQ(bottomRight[2], qRed(kFirst.bottomRight));

  const OpenGLRect part{0, 0, 8, 6};
  pixels->setFrame(&part);
  EXPECT_EQ(pixels->width(), 8u);
  EXPECT_EQ(pixels->height(), 6u);
  // A null frame returns to the view's bounds; it does not keep the 8 x 6 part.
  pixels->setFrame(nullptr);
  EXPECT_EQ(pixels->width(), uint32_t(kW));

  // Having no view is not a failure to create: the object exists with an empty frame and gives
  // null pixels.
  auto none = OpenGLViewPixels::create(nullptr, nullptr);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->frame().width, 0);
  EXPECT_EQ(none->pixels(), nullptr);  // nothing to read
  // GL errors stay queued until fetched, so this covers all the calls above.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ViewImageBaseTest, RebuildsOnlyOnANewSizeOrAnInvalidate) {
  PatternWindow window;
  ASSERT_TRUE(window.ok());
  paint(kFirst);
  auto base = OpenGLViewImageBase::create(OpenGLRect{0, 0, kW, kH}, &window);
  ASSERT_TRUE(base);
  // True before the first image, as nothing has been built yet.
  EXPECT_TRUE(base->needsResize());
  const QImage* first = base->imageRef();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(mismatches(*first, kFirst), 0);
  EXPECT_FALSE(base->needsResize());

  // The view changes, but nobody said so: the same image, the view unread.
  paint(kSecond);
  // Comparing pointers shows that the cached image itself came back, not an equal copy.
  EXPECT_EQ(base->imageRef(), first);
  EXPECT_EQ(mismatches(*first, kFirst), 0);
  base->setFrame(OpenGLRect{7, 9, kW, kH});  // a new origin alone
  EXPECT_FALSE(base->needsResize());
  EXPECT_EQ(mismatches(*base->imageRef(), kFirst), 0);

  // Same size as before, so only the flag can cause this rebuild; a successful one clears it.
  base->invalidate(true);
  const QImage* second = base->imageRef();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(mismatches(*second, kSecond), 0);
  EXPECT_FALSE(base->invalidated());

  // A size whose pixels cannot be had: no image rather than the old one,
  // and the next call tries again.
  base->setFrame(OpenGLRect{0, 0, 70000, 70000});
  // At 4 bytes a pixel this would be 19.6 billion bytes.
  EXPECT_EQ(base->imageRef(), nullptr);
  // The failed attempt must not count as a build, or the next call would take the size as done.
  EXPECT_TRUE(base->needsResize());
  EXPECT_EQ(base->imageRef(), nullptr);
  base->setFrame(OpenGLRect{0, 0, 16, 8});
  const QImage* small = base->imageRef();
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->size(), QSize(16, 8));
  // The read starts where GL counts from, the view's bottom-left corner.
  EXPECT_EQ(small->pixel(0, 0) & 0xFFFFFF, kSecond.bottomLeft & 0xFFFFFF);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ViewImageTest, DrawsTheReadBackIntoItsPictureAndLabel) {
  PatternWindow window;
  ASSERT_TRUE(window.ok());
  paint(kFirst);
  auto view = OpenGLImageView::create(OpenGLRect{0, 0, kW, kH}, &window);
  ASSERT_TRUE(view);
  ASSERT_NE(view->imageView(), nullptr);
  // The picture is already in the label after create; image() has not been called yet.
  QLabel* label = view->imageView();
  EXPECT_EQ(label->size(), QSize(kW, kH));
  label->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(label));
  // The grab is 64 x 48 only at a device pixel ratio of 1; on a scaled display it is larger and
  // counts as a full mismatch.
  const QImage shown = label->grab().toImage();
  // Optional, for looking at the result by eye; the checks do not depend on it.
  if (qEnvironmentVariableIsSet("TESSARIN_SHOT_DIR")) {
    shown.save(qEnvironmentVariable("TESSARIN_SHOT_DIR") + QStringLiteral("/kit-image-view.png"));
  }
  EXPECT_EQ(mismatches(shown.convertToFormat(QImage::Format_RGB32), kFirst), 0);

  paint(kSecond);
  const QImage* image = view->image();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(mismatches(*image, kFirst), 0);  // not invalidated
  view->invalidate(true);
  image = view->image();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(mismatches(*image, kSecond), 0);
}

// Gives each test a new directory, a window painted with kFirst and a snapshot of it. Members are
// destroyed in reverse, so the snapshot goes before the window it was given a pointer to.
class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(window_.ok());
    // Painted before create, so the first read finds kFirst whenever it happens.
    paint(kFirst);
    snapshot_ = OpenGLViewSnapshot::create(OpenGLRect{0, 0, kW, kH}, &window_);
    ASSERT_TRUE(snapshot_);
  }
  QString path(const QString& name) const { return dir_.filePath(name); }

  QTemporaryDir dir_;
  PatternWindow window_;
  std::unique_ptr<OpenGLViewSnapshot> snapshot_;
};

TEST_F(SnapshotTest, SavesEachFormatUnderItsExtension) {
  EXPECT_EQ(snapshot_->format(), 3);
  struct Case {
    int format;
    const char* extension;
    bool lossless;
  };
  // Format 4, the PDF, has its own test. 9 stands for a number with no format of its own: it is
  // saved as JPEG, and format() says 3 afterwards. GIF can be exact because the pattern has five
  // colours, far fewer than its palette of 256.
  const Case cases[] = {{0, ".bmp", true},  {1, ".gif", true},  {2, ".jp2", true},  {3, ".jpeg", false},
                        {5, ".png", true},  {6, ".tiff", true}, {9, ".jpeg", false}};
  for (const Case& c : cases) {
    const QString base = path(QStringLiteral("shot%1").arg(c.format));
    snapshot_->setFormat(c.format);
    ASSERT_TRUE(snapshot_->saveAs(base)) << c.format;
    const QString file = base + QLatin1String(c.extension);
    ASSERT_TRUE(QFile::exists(file)) << c.extension;
    const ToolRun probe = run(QStringLiteral("ffprobe"), {"-v", "error", file});
    EXPECT_EQ(probe.code, 0) << c.extension;
    // ffprobe can complain about a file and still exit with 0, so its error output has to be empty
    // as well.
    EXPECT_TRUE(probe.err.isEmpty()) << c.extension << ": " << probe.err.toStdString();
    const QImage image = decoded(file);
    ASSERT_FALSE(image.isNull()) << c.extension;
    if (c.lossless) {
      EXPECT_EQ(mismatches(image.convertToFormat(QImage::Format_RGB32), kFirst), 0) << c.extension;
    } else {
      EXPECT_GT(psnr(image, kFirst), 30.0) << c.extension;
    }
  }
  EXPECT_EQ(snapshot_->lastType(), QStringLiteral("jpeg"));
  EXPECT_EQ(snapshot_->format(), 3);  // format 9 saved as JPEG
}

TEST_F(SnapshotTest, ReadsTheViewAgainOnlyAfterSnapshot) {
  ASSERT_TRUE(snapshot_->saveAsPNG(path("a.png")));
  paint(kSecond);
  // Still shows kFirst although the view has changed: saving alone does not read the view again,
  // snapshot() makes the next save do so.
  ASSERT_TRUE(snapshot_->saveAsPNG(path("b.png")));
  EXPECT_EQ(mismatches(decoded(path("b.png")).convertToFormat(QImage::Format_RGB32), kFirst), 0);
  snapshot_->snapshot();
  ASSERT_TRUE(snapshot_->saveAsPNG(path("c.png")));
  EXPECT_EQ(mismatches(decoded(path("c.png")).convertToFormat(QImage::Format_RGB32), kSecond), 0);
}

TEST_F(SnapshotTest, PdfIsOnePageOfTheFrameWithItsTitle) {
  // No value means the standing default, here "Title", not an empty entry.
  snapshot_->setDocumentTitle(std::nullopt);
  EXPECT_EQ(snapshot_->documentInfo().title, QStringLiteral("Title"));
  snapshot_->setDocumentAuthor(std::nullopt);
  snapshot_->setDocumentSubject(QStringLiteral("Lobby"));
  snapshot_->setDocumentCreator(std::nullopt);
  EXPECT_EQ(snapshot_->documentInfo().author, QStringLiteral("Author"));
  EXPECT_EQ(snapshot_->documentInfo().subject, QStringLiteral("Lobby"));
  EXPECT_EQ(snapshot_->documentInfo().creator, QStringLiteral("Creator"));
  snapshot_->setDocumentTitle(QStringLiteral("Camera 1"));

  ASSERT_TRUE(snapshot_->saveAsPDF(path("shot.pdf")));
  EXPECT_EQ(snapshot_->format(), 4);
  const ToolRun info = run(QStringLiteral("pdfinfo"), {path("shot.pdf")});
  ASSERT_EQ(info.code, 0);
  // The run of spaces is pdfinfo's own column padding and is part of the match.
  EXPECT_NE(info.out.indexOf("Title:           Camera 1"), -1) << info.out.toStdString();
  EXPECT_NE(info.out.indexOf("Pages:           1"), -1);
  // One point for each pixel of the frame.
  EXPECT_NE(info.out.indexOf("Page size:       64 x 48 pts"), -1) << info.out.toStdString();

  // At 72 dots an inch a point becomes one pixel, so the page comes out at 64 x 48. With
  // -singlefile the name is page.png, without a page number.
  const ToolRun render = run(QStringLiteral("pdftoppm"),
                         {"-r", "72", "-png", "-singlefile", path("shot.pdf"), path("page")});
  ASSERT_EQ(render.code, 0) << render.err.toStdString();
  const QImage page(path("page.png"));
  ASSERT_EQ(page.size(), QSize(kW, kH));
  // Quadrant middles, upright, within a little of the pattern.
  for (const QPoint& p : {QPoint(16, 12), QPoint(48, 12), QPoint(16, 36), QPoint(48, 36)}) {
    // The middles lie away from the marker and the quadrant edges, where resampling would mix
    // colours.
    const QRgb got = page.pixel(p), want = kFirst.at(p.x(), p.y());
    EXPECT_NEAR(qRed(got), qRed(want), 8) << p.x() << "," << p.y();
    EXPECT_NEAR(qGreen(got), qGreen(want), 8) << p.x() << "," << p.y();
    EXPECT_NEAR(qBlue(got), qBlue(want), 8) << p.x() << "," << p.y();
  }

  // saveAs with format 4 goes to the PDF writer as well.
  ASSERT_TRUE(snapshot_->saveAs(path("again")));
  EXPECT_TRUE(QFile::exists(path("again.pdf")));
}

TEST_F(SnapshotTest, CompressionBelowOneMakesTiffLzw) {
  snapshot_->setCompression(1.0);
  // A compression of 1 leaves the quality unset, and the TIFF saved next stays uncompressed.
  EXPECT_FALSE(snapshot_->imageProperties().lossyCompressionQuality.has_value());
  ASSERT_TRUE(snapshot_->saveAsTiff(path("plain.tiff")));
  EXPECT_FALSE(snapshot_->imageProperties().tiffCompression.has_value());
  snapshot_->setCompression(0.5);
  EXPECT_EQ(snapshot_->imageProperties().lossyCompressionQuality, 0.5);
  ASSERT_TRUE(snapshot_->saveAsTiff(path("lzw.tiff")));
  EXPECT_EQ(snapshot_->imageProperties().tiffCompression, 5);

  // Asks the file itself for its compression, so the property and the bytes written are checked
  // separately.
  const ToolRun plain = run(QStringLiteral("identify"), {"-format", "%C", path("plain.tiff")});
  const ToolRun lzw = run(QStringLiteral("identify"), {"-format", "%C", path("lzw.tiff")});
  EXPECT_EQ(plain.out.trimmed(), "None");
  EXPECT_EQ(lzw.out.trimmed(), "LZW");
  EXPECT_EQ(mismatches(decoded(path("lzw.tiff")).convertToFormat(QImage::Format_RGB32), kFirst), 0);
  // JPEG at half quality still resembles the picture.
  ASSERT_TRUE(snapshot_->saveAsJPEG(path("half.jpeg")));
  // A lower limit than the 30 used at the default quality: 25 allows a typical error of about 14
  // levels.
  EXPECT_GT(psnr(decoded(path("half.jpeg")), kFirst), 25.0);
}

TEST_F(SnapshotTest, SaysSoWhenNothingCanBeWritten) {
  LogLines log;
  const QString nowhere = path("missing/dir/shot");
  // 4 is included, so the PDF writer has to report failure as the image formats do. The parent
  // directory does not exist.
  for (int format : {0, 1, 2, 3, 4, 5, 6}) {
    snapshot_->setFormat(format);
    EXPECT_FALSE(snapshot_->saveAs(nowhere)) << format;
  }
  EXPECT_TRUE(log.contains("OpenGL View Snapshot - Could not write"));
  EXPECT_TRUE(QDir(path("missing")).isEmpty() || !QDir(path("missing")).exists());

  // No picture of the view: refused, nothing written.
  auto none = OpenGLViewSnapshot::create(OpenGLRect{0, 0, 70000, 70000}, &window_);
  // Either outcome will do: no snapshot at all, or one that refuses to save and says so.
  if (none) {
    EXPECT_FALSE(none->saveAsPNG(path("none.png")));
    EXPECT_FALSE(QFile::exists(path("none.png")));
    EXPECT_TRUE(log.contains("OpenGL View Snapshot - No image of the view to save!"));
  }
}

}  // namespace
