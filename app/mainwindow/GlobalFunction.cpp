/*
 * Converts images, copies files with a space check, shows notifications and rewrites menu titles,
 * keeping no state between calls. The shorter copyFile passes statvfsFreeSpace to the longer one,
 * which takes the space query as a parameter. Menu titles are changed by recursion through the
 * submenus.
 */
#include "GlobalFunction.h"

#include <sys/statvfs.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>

#include "DesktopNotifications.h"
#include "MainWindowLog.h"

namespace {
std::optional<uint64_t> statvfsFreeSpace(const QString& folder) {
  struct statvfs st {};
  if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0) return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 give 4096000. Both are widened
  // first, so the product is formed in 64 bits.
  return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}
}  // namespace

QImage GlobalFunction::NSImageToCGImage(const QPixmap& image) { return image.isNull() ? QImage() : image.toImage(); }

QPixmap GlobalFunction::CGImageToNSImage(const QImage& image) {
  if (image.isNull()) return QPixmap();
  QPixmap out(image.size());
  // A new pixmap's content is undefined, and see-through parts of the image would let it show.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.drawImage(QPoint(0, 0), image);
  return out;
}

QSizeF GlobalFunction::getImageSize(const QPixmap& image) {
  const QImage bitmap = NSImageToCGImage(image);
  return QSizeF(bitmap.width(), bitmap.height());
}

int GlobalFunction::copyFile(const QString& source, const QString& destination) {
  return copyFile(source, destination, statvfsFreeSpace);
}

int GlobalFunction::copyFile(const QString& source, const QString& destination, const FreeSpace& freeSpace) {
  const QFileInfo from(source);
  if (!from.exists() || !from.isFile()) return 0;
  // The folder is asked about, because the destination file need not exist yet.
  const std::optional<uint64_t> free = freeSpace(QFileInfo(destination).absolutePath());
  if (!free) return 0;
  const uint64_t size = uint64_t(from.size());
  // A 50 MiB file needs 150 MiB free; exactly that much is enough.
  if (*free < size + kCopyReserveBytes) {
    qCWarning(lcMainWindow) << "copy file failed! not enough space";
    return -1;
  }
  return QFile::copy(source, destination) ? 1 : 0;
}

void GlobalFunction::showUserNotificationWithTitle(const QString& title, const QString& informativeText) {
  DesktopNotifications::removeAllDelivered();
  DesktopNotifications::deliver(title, informativeText, QStringLiteral("Close"));
}

void GlobalFunction::replaceMenu(QWidget* menu, const QString& search, const QString& replacement) {
  if (!menu || search.isEmpty()) return;
  for (QAction* item : menu->actions()) {
    QString title = item->text();
    const qsizetype at = title.indexOf(search);
    if (at >= 0) {
      title.replace(at, search.size(), replacement);
      item->setText(title);
    }
    if (QMenu* submenu = item->menu()) replaceMenu(submenu, search, replacement);
  }
}
