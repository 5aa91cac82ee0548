#pragma once
// Where a live-view snapshot goes and how it is written. The device name
// comes from the user or from any host answering a LAN search, so it becomes
// one cleaned path component; the time is a fixed format without "/" or
// ":"; the final path is checked to lie in the snapshot folder, and a name
// already taken gets " (n)" before the extension.
//
// Thread use: any thread (pure functions and one file write).
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class QXChannel;
struct QXRGBAImage;

namespace PreviewSnapshot {

// One path component: "/" and "\\" become "_", control characters go,
// surrounding blanks are trimmed, leading dots become "_", an empty name
// "_", at most 96 characters.
QString cleanComponent(const QString& name);
// "yyyy-MM-dd HH.mm.ss" of the local time.
QString timeText(const QDateTime& when);
// "<name> CH<nn> at <time>.png" inside folder, not taken yet; nothing when
// the folder cannot be resolved or the path would leave it.
std::optional<QString> pathFor(const QString& folder, const QString& deviceName, int channelIndex,
                               const QDateTime& when);
// PNG written atomically (QSaveFile); false when anything failed.
bool writePng(const QImage& image, const QString& path);
// A picture of the channel written into folder (made if missing) under the
// name of pathFor; the path written, nothing when the write failed.
std::optional<QString> writeSnapshot(const QXRGBAImage& picture, const QXChannel& channel, const QString& folder,
                                     const QDateTime& when);

// A snapshot written as writeSnapshot does, and what the "Snap" alert then
// says: savedText with the file's name for "%1" and OK and Open, or the
// failure, telling apart a folder with less than lowStorageBytes free
// (freeSize, else the application's count), and Cancel.
struct SnapReport {
  std::optional<QString> path;  // nothing when the write failed
  QString informative;
  QStringList buttons;
};
SnapReport snapAndReport(const QXRGBAImage& picture, const QXChannel& channel, const QString& folder,
                         const QDateTime& when, const QString& savedText,
                         const std::function<uint64_t(const QString&)>& freeSize, uint64_t lowStorageBytes);

}  // namespace PreviewSnapshot
