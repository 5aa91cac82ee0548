#pragma once
// One-frame GIF files. A picture of at most 256 colours keeps them exactly;
// more are reduced to 256 by median cut.

#include <QImage>
#include <QString>

bool writeGifFile(const QString& path, const QImage& image);
