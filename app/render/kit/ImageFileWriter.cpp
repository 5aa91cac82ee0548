/*
 * Picks an encoder by type name and makes sure a failed write leaves no partial file. The Qt
 * formats share writeWithQt, while GIF and JPEG 2000 have writers of their own.
 */
#include "ImageFileWriter.h"

#include <QFile>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

#include "GifFileWriter.h"
#include "Jp2FileWriter.h"

namespace {

bool writeWithQt(const QString& path, const QByteArray& format, const QImage& image,
                 const ImageFileProperties& properties) {
  QImageWriter writer(path, format);
  if (format == "jpeg" && properties.lossyCompressionQuality) {
    // A quality of 0.85 becomes 85 and 1.7 is held to 100. Without a value, Qt's default stays.
    const double q = std::clamp(*properties.lossyCompressionQuality, 0.0, 1.0);
    writer.setQuality(int(std::lround(q * 100)));
  }
  // Qt's TIFF writer: compression 1 is LZW.
  if (format == "tiff") writer.setCompression(properties.tiffCompression == 5 ? 1 : 0);
  return writer.write(image.convertToFormat(QImage::Format_RGB888));
}

}  // namespace

bool writeImageFile(const QString& path, const QString& type, const QImage& image,
                    const ImageFileProperties& properties) {
  if (image.isNull() || path.isEmpty()) return false;
  bool written = false;
  // Names must match exactly, so "jpg" or "PNG" is refused below before the path is touched.
  if (type == QLatin1String("bmp") || type == QLatin1String("jpeg") || type == QLatin1String("png") ||
      type == QLatin1String("tiff")) {
    written = writeWithQt(path, type.toLatin1(), image, properties);
  } else if (type == QLatin1String("gif")) {
    written = writeGifFile(path, image);
  } else if (type == QLatin1String("jp2")) {
    written = writeJp2File(path, image, properties.lossyCompressionQuality);
  } else {
    return false;
  }
  // This also removes a file that was at the path before the call.
  if (!written) QFile::remove(path);
  return written;
}
