/*
 * Round-trip checks of writeImageFile: a picture is written to a temporary directory, decoded by
 * the external ffmpeg program and compared with the source. A missing ffmpeg makes decoded return
 * a null image, which fails the tests rather than skipping them. Refusals are judged by the return
 * value alone.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

#include "ImageFileWriter.h"

namespace {

// The file decoded by ffmpeg into 8-bit RGB; null when ffmpeg refuses it.
QImage decoded(const QString& path, QSize size) {
  QProcess p;
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(QStringLiteral("ffmpeg"),
          {"-nostdin", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  // waitForFinished is false after the 60 second limit and also when the program could not be
  // started.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  const QByteArray out = p.readAllStandardOutput();
  if (out.size() != size.width() * size.height() * 3) return {};
  // The rows are packed, so the stride is passed explicitly; a row one pixel wide has 3 bytes, not
  // the 4 of an aligned row. The image only borrows the bytes of out, hence the copy before out
  // goes away.
  return QImage(reinterpret_cast<const uchar*>(out.constData()), size.width(), size.height(), size.width() * 3,
                QImage::Format_RGB888)
      .copy();
}

// Peak signal-to-noise ratio in decibels over the three colour channels. Equal pictures would
// divide by zero and score 99 instead. In a 64 by 64 picture a single channel off by one already
// gives about 89, so a minimum of 99 demands an exact match. b must be at least as large as a.
double psnr(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += double(d) * d;
    }
  }
  const double mse = sum / (a.width() * a.height() * 3.0);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// 4096 colours: more than a GIF palette holds.
QImage gradient() {
  QImage image(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y) {
    // Red follows x and green follows y, so no two pixels are equal; the largest values, 63 * 4
    // and 126 * 2, are both 252 and fit a byte.
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 4, (x + y) * 2));
  }
  return image;
}

TEST(ImageFileWriterTest, ManyColoursAndLossyQualities) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QImage image = gradient();
  struct Case {
    const char* type;
    std::optional<double> quality;
    double minimumPsnr;
  };
  // With no quality given jp2 must be lossless, and png must stay exact even at 0.1.
  const Case cases[] = {{"gif", std::nullopt, 28}, {"jp2", std::nullopt, 99}, {"jp2", 0.5, 30},
                        {"jpeg", 0.9, 30},         {"png", 0.1, 99},          {"bmp", std::nullopt, 99}};
  int n = 0;
  for (const Case& c : cases) {
    const QString path = dir.filePath(QStringLiteral("f%1.%2").arg(n++).arg(QLatin1String(c.type)));
    ImageFileProperties properties;
    properties.lossyCompressionQuality = c.quality;
    ASSERT_TRUE(writeImageFile(path, QLatin1String(c.type), image, properties)) << c.type;
    const QImage back = decoded(path, image.size());
    ASSERT_FALSE(back.isNull()) << c.type;
    EXPECT_GE(psnr(back, image), c.minimumPsnr) << c.type;
  }
}

TEST(ImageFileWriterTest, RefusesWhatItCannotWrite) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QImage image = gradient();
  EXPECT_FALSE(writeImageFile(dir.filePath("x.webp"), QStringLiteral("webp"), image, {}));
  EXPECT_FALSE(writeImageFile(dir.filePath("x.png"), QStringLiteral("png"), QImage(), {}));
  for (const char* type : {"bmp", "gif", "jp2", "jpeg", "png", "tiff"}) {
    // The directory none was not made, so each writer must report that it cannot create its file.
    EXPECT_FALSE(writeImageFile(dir.filePath(QStringLiteral("none/x")), QLatin1String(type), image, {})) << type;
  }
  // The smallest picture still makes a file of every type.
  QImage one(1, 1, QImage::Format_RGB32);
  one.setPixel(0, 0, qRgb(1, 2, 3));
  for (const char* type : {"bmp", "gif", "jp2", "png", "tiff"}) {
    const QString path = dir.filePath(QStringLiteral("one.%1").arg(QLatin1String(type)));
    ASSERT_TRUE(writeImageFile(path, QLatin1String(type), one, {})) << type;
    const QImage back = decoded(path, QSize(1, 1));
    ASSERT_FALSE(back.isNull()) << type;
    EXPECT_EQ(back.pixel(0, 0) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF) << type;
  }
}

}  // namespace
