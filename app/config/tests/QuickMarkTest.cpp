// The UID's QR code: the image holds the symbol's modules with a 3-module
// margin, light modules transparent, and a reader gets the UID back.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>

#include "QuickMark.h"

namespace {

// Encodes a UID and checks the picture at three levels: sampled pixels against the module matrix,
// the null and empty results for empty text, and a decode by an external reader. The matrix from
// modulesForString is the reference for the image from qrImageForString, so the two must encode
// the same text alike. The reader test is skipped where zbarimg is not found.
constexpr double kSize = 110;

TEST(QuickMark, TheImageShowsTheSymbolsModules) {
  const QString uid = QStringLiteral("SIMUID00000000000001");  // 20 characters
  int width = 0;
  const std::vector<bool> modules = QuickMark::modulesForString(uid, &width);
  ASSERT_EQ(width, 25);  // version 2
  const QImage image = QuickMark::qrImageForString(uid, kSize);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(110, 110));
  EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
  // The 25 modules and a 3-module margin on both sides make 31 across, so a module is 110 / 31,
  // about 3.55 pixels, not a whole number.
  const double module = kSize / (width + 6);
  for (int y = 0; y < width; ++y)
    for (int x = 0; x < width; ++x) {
      // Only centres are sampled, since module edges fall between pixels: x = 0 gives 3.5 x 3.55,
      // pixel 12, and x = 24 gives pixel 97.
      const QPoint centre(int((x + 3.5) * module), int((y + 3.5) * module));
      const QRgb p = image.pixel(centre);
      if (modules[size_t(y * width + x)])
        EXPECT_EQ(p, qRgba(0, 0, 0, 255)) << x << "," << y;
      else
        EXPECT_EQ(qAlpha(p), 0) << x << "," << y;
    }
  // The margin is untouched.
  for (int i = 0; i < 110; ++i) {
    EXPECT_EQ(qAlpha(image.pixel(i, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, i)), 0);
    EXPECT_EQ(qAlpha(image.pixel(i, 109)), 0);
  }
}

TEST(QuickMark, NothingForAnEmptyText) {
  EXPECT_TRUE(QuickMark::qrImageForString(QString(), kSize).isNull());
  // Starts at -1 so that the 0 checked below must have been written by the call.
  int width = -1;
  EXPECT_TRUE(QuickMark::modulesForString(QString(), &width).empty());
  EXPECT_EQ(width, 0);
}

TEST(QuickMark, AReaderGetsTheUidBackFromTheImageOnWhite) {
  const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
  if (zbar.isEmpty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  for (const QString& uid : {QStringLiteral("SIMUID00000000000001"), QStringLiteral("AbCd-1234-efGH-5678-x")}) {
    const QImage code = QuickMark::qrImageForString(uid, kSize);
    ASSERT_FALSE(code.isNull());
    QImage onWhite(code.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter(&onWhite).drawImage(0, 0, code);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uid.png"));
    ASSERT_TRUE(onWhite.save(path));
    QProcess p;
    p.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), uid);
  }
}

}  // namespace
