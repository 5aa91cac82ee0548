/*
 * Turns a picture in memory into a PNG file with a readable, unused name, and words the alert that
 * follows. The folder is made first, then a free name is looked up in it, then the pixels are
 * written. A failure at any of these steps travels up as an empty optional, and only the outermost
 * call turns it into text. No state is kept between calls.
 */
#include "PreviewSnapshot.h"

#include "QXChannel.h"
#include "QXDevice.h"
#include "QXModelServices.h"
#include "QXRenderImage.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace PreviewSnapshot {

QString cleanComponent(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (const QChar c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
      out += QLatin1Char('_');
    } else if (c.category() == QChar::Other_Control || c == QChar(0)) {
      continue;
    } else {
      out += c;
    }
  }
  // Trimming must come before the dot pass: " ..cam" becomes "..cam" and then "__cam". The other
  // way round, the blank would shield the dots and they would end up leading.
  out = out.trimmed();
  // A leading dot would hide the file (and "." or ".." name a folder).
  for (qsizetype i = 0; i < out.size() && out[i] == QLatin1Char('.'); ++i) out[i] = QLatin1Char('_');
  if (out.size() > 96) out.truncate(96);
  if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) out = QStringLiteral("_");
  return out;
}

QString timeText(const QDateTime& when) { return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")); }

std::optional<QString> pathFor(const QString& folder, const QString& deviceName, int channelIndex,
                               const QDateTime& when) {
  // canonicalFilePath is empty for a folder that does not exist and resolves links otherwise, so
  // root has the absolute form the check below compares with.
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty() || !QFileInfo(root).isDir()) return std::nullopt;
  // The index counts from zero and the name from one: index 0 gives "CH01", index 11 "CH12".
  const QString stem = QString::asprintf("%s CH%02d at %s", cleanComponent(deviceName).toUtf8().constData(),
                                         channelIndex + 1, timeText(when).toUtf8().constData());
  // Tries the plain name, then " (1)" up to " (999)", and gives nothing when all are taken.
  for (int n = 0; n < 1000; ++n) {
    const QString file = n == 0 ? stem + QStringLiteral(".png") : stem + QStringLiteral(" (%1).png").arg(n);
    const QString path = QDir(root).filePath(file);
    // The file must sit directly in the folder.
    if (QFileInfo(path).absolutePath() != root || QFileInfo(path).fileName() != file) return std::nullopt;
    if (!QFileInfo::exists(path)) return path;
  }
  return std::nullopt;
}

bool writePng(const QImage& image, const QString& path) {
  if (image.isNull()) return false;
  // QSaveFile writes to a temporary file and renames it in commit, so a failed save leaves no
  // half-written picture under the final name.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!image.save(&file, "PNG")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

std::optional<QString> writeSnapshot(const QXRGBAImage& picture, const QXChannel& channel, const QString& folder,
                                     const QDateTime& when) {
  // Must come before pathFor, which cannot resolve a missing folder.
  QXModelServices::current().makedirectory(folder);
  const QXDevicePtr d = channel.device();
  const std::optional<QString> path = pathFor(folder, d ? d->name() : QString(), channel.index(), when);
  if (!path) return std::nullopt;
  // This QImage uses the picture's pixels without copying them, so picture must live until
  // writePng returns. Rows are taken as unpadded, four bytes a pixel: 1920 wide means 7680 bytes a
  // row.
  const QImage image(picture.pixels.data(), int(picture.width), int(picture.height), int(picture.width) * 4,
                     QImage::Format_RGBA8888);
  if (!writePng(image, *path)) return std::nullopt;
  return path;
}

SnapReport snapAndReport(const QXRGBAImage& picture, const QXChannel& channel, const QString& folder,
                         const QDateTime& when, const QString& savedText,
                         const std::function<uint64_t(const QString&)>& freeSize, uint64_t lowStorageBytes) {
  SnapReport r;
  r.path = writeSnapshot(picture, channel, folder, when);
  if (r.path) {
    r.informative = savedText.arg(QFileInfo(*r.path).fileName());
    r.buttons = QStringList{QStringLiteral("OK"), QStringLiteral("Open")};
    return r;
  }
  // Free space is asked for only after a failure, to choose the wording. Exactly lowStorageBytes
  // free counts as enough.
  const uint64_t free = freeSize ? freeSize(folder) : QXModelServices::current().getFileSystemFreeSize(folder);
  r.informative = free < lowStorageBytes ? QStringLiteral("Snap file failded. Free storage is no enough.")
                                         : QStringLiteral("Snap file failded.");
  r.buttons = QStringList{QStringLiteral("Cancel")};
  return r;
}

}  // namespace PreviewSnapshot
