// Stateless helpers shared by the windows: image conversions for snapshots,
// a file copy that first checks the destination's free space, desktop
// notifications, and the replacement of the product name in menu titles.
//
// Thread use: GUI thread for the image, notification and menu helpers;
// copyFile from any thread.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

class GlobalFunction {
 public:
  // The pixmap as a bitmap image; null for a null pixmap.
  static QImage NSImageToCGImage(const QPixmap& image);
  // The bitmap as a pixmap of its pixel size; null for a null image.
  static QPixmap CGImageToNSImage(const QImage& image);
  // Pixel width and height of the pixmap's bitmap form.
  static QSizeF getImageSize(const QPixmap& image);

  // Free bytes of the volume holding a folder; nothing when it cannot be asked.
  using FreeSpace = std::function<std::optional<uint64_t>(const QString& folder)>;
  // 1 copied, 0 failed (or the source or the destination's volume could not
  // be read), -1 when the destination's volume would keep less than 100 MiB
  // free. An existing destination is not overwritten.
  static int copyFile(const QString& source, const QString& destination);
  static int copyFile(const QString& source, const QString& destination, const FreeSpace& freeSpace);
  static constexpr uint64_t kCopyReserveBytes = 104857600;

  // Withdraws the notifications this process showed, then shows a new one.
  // Nothing happens without a notification service on the session bus.
  static void showUserNotificationWithTitle(const QString& title, const QString& informativeText);

  // In menu (a QMenu or a QMenuBar) and all its submenus, depth-first in
  // item order: the first occurrence of search in each title is replaced.
  static void replaceMenu(QWidget* menu, const QString& search, const QString& replacement);
};
