/*
 * Measures images and folders, tells file kinds by extension and fits one size into another. The
 * three extension checks share hasExtensionIn and judge by the path's text alone, while
 * image_size_of_file opens and decodes the file. Callers get no error report, only a zero, false
 * or null result. The extension lists are the only lasting state.
 */
#include "Utilities.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "GlobalFunction.h"

QSizeF image_size(const QPixmap& image) { return GlobalFunction::getImageSize(image); }

QSizeF image_size_of_file(const QString& path) {
  QImageReader reader(path);
  const QImage image = reader.read();
  if (image.isNull()) return QSizeF(0, 0);
  return QSizeF(image.width(), image.height());
}

int64_t folder_size(const QString& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::path(QFile::encodeName(path).toStdString());
  // symlink_status does not follow links, so a path that is itself a link gives 0 even when it
  // leads to a folder.
  if (path.isEmpty() || !fs::is_directory(fs::symlink_status(folder, ec))) return 0;
  int64_t total = 0;
  // The error_code forms do not throw; if a step fails, the loop ends and the sum so far is
  // returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    // is_regular_file follows links, so the is_symlink test is what keeps a link's target out of
    // the sum.
    if (!it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
    const uintmax_t size = it->file_size(entryError);
    if (!entryError) total += int64_t(size);
  }
  return total;
}

namespace {
bool hasExtensionIn(const QString& path, const QStringList& list) {
  if (path.isNull()) return false;
  // Only the part after the last dot counts, lower-cased to match the lists: "a.b.JPG" gives
  // "jpg".
  const QString ext = QFileInfo(path).suffix().toLower();
  return !ext.isEmpty() && list.contains(ext);
}
}  // namespace

const QStringList& image_file_extensions() {
  static const QStringList list{"jpg", "jpeg", "jpe",  "jp2",  "png", "tiff", "tif", "bmp",
                                "gif", "icns", "icon", "ico", "exr", "psd",  "tga"};
  return list;
}

const QStringList& video_file_extensions() {
  static const QStringList list{"mp4", "mov", "m4v", "mpg", "avi", "dv", "3gp", "3gp2", "mqv", "3g2"};
  return list;
}

const QStringList& audio_file_extensions() {
  static const QStringList list{"mp3", "m4a", "wav", "au", "aiff", "aif", "ulaw", "caf", "amr", "sd2"};
  return list;
}

bool is_image_file(const QString& path) { return hasExtensionIn(path, image_file_extensions()); }
bool is_video_file(const QString& path) { return hasExtensionIn(path, video_file_extensions()); }
bool is_audio_file(const QString& path) { return hasExtensionIn(path, audio_file_extensions()); }

QPixmap view_snapshot(QWidget* view) { return view ? view->grab() : QPixmap(); }

QSizeF aspect_fit_size(double width, double height, double boxWidth, double boxHeight) {
  // The smaller ratio makes both sides fit: 1600 x 900 in 800 x 800 takes 0.5, not 0.89, and gives
  // 800 x 450.
  const float scale = std::min(float(boxWidth) / float(width), float(boxHeight) / float(height));
  return QSizeF(float(width) * scale, float(height) * scale);
}

QRectF aspect_fit_rect(const QRectF& rect, const QRectF& bounds) {
  const float scale =
      std::min(float(bounds.width()) / float(rect.width()), float(bounds.height()) / float(rect.height()));
  const float w = float(rect.width()) * scale;
  const float h = float(rect.height()) * scale;
  // Starts from rect's own corner, not that of bounds: (10, 20, 100, 50) in bounds of 200 x 200
  // becomes (10, 70, 200, 100).
  double x = rect.x(), y = rect.y();
  if (bounds.width() > w) x += (bounds.width() - w) / 2;
  if (bounds.height() > h) y += (bounds.height() - h) / 2;
  return QRectF(x, y, w, h);
}
