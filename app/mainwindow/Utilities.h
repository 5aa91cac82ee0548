// Small stateless helpers for images, files and sizes shared by the windows.
//
// Thread use: any thread, except view_snapshot and the image helpers that
// take a QPixmap (GUI thread). The extension lists are made once, on first use.
#pragma once

#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstdint>

class QWidget;

QSizeF image_size(const QPixmap& image);
// A zero size when the file is not an image that can be loaded.
QSizeF image_size_of_file(const QString& path);

// The bytes of the regular files directly in the folder (not recursive,
// links not followed); 0 unless the path is an existing folder.
int64_t folder_size(const QString& path);

// Whether the path's extension, lower-cased, is in the matching list; false
// for a null path or a path without an extension.
bool is_image_file(const QString& path);
bool is_video_file(const QString& path);
bool is_audio_file(const QString& path);
const QStringList& image_file_extensions();
const QStringList& video_file_extensions();
const QStringList& audio_file_extensions();

// The view's current look, or a null pixmap for no view.
QPixmap view_snapshot(QWidget* view);

// The size fitted into the box, keeping its aspect (single precision).
QSizeF aspect_fit_size(double width, double height, double boxWidth, double boxHeight);
// The rectangle scaled to fit the bounding size, moved by half of the room
// left over on each axis.
QRectF aspect_fit_rect(const QRectF& rect, const QRectF& bounds);
