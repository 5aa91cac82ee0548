#pragma once
// Writes a picture to a file in one of the snapshot image types: "bmp",
// "jpeg", "png" and "tiff" through Qt's writers, "gif" and "jp2" through
// their own libraries (Qt writes neither). Callable from any thread, one
// picture per call.

#include <QImage>
#include <QString>

#include <optional>

struct ImageFileProperties {
  // 0..1; below 1 a lossy type trades quality for size (JPEG, JPEG 2000).
  std::optional<double> lossyCompressionQuality;
  // The TIFF compression tag: 5 is LZW; none writes uncompressed.
  std::optional<int> tiffCompression;
};

// False when the type is unknown, the picture empty or the file cannot be
// written; a partly written file is removed.
bool writeImageFile(const QString& path, const QString& type, const QImage& image,
                    const ImageFileProperties& properties);
