#pragma once
// JPEG 2000 files (the boxed .jp2 form), 8-bit RGB. Without a quality the
// reversible transform keeps every pixel; a quality q below 1 selects the
// irreversible one at a compression ratio growing as q falls.

#include <QImage>
#include <QString>

#include <optional>

bool writeJp2File(const QString& path, const QImage& image, std::optional<double> quality);
