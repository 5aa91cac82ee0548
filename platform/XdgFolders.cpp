/*
 * Builds the application's paths from Qt's standard locations and creates folders on request.
 */
#include "XdgFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace XdgFolders {

QString dataFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Tessarin";
}

QString downloadsFolder() {
  QString d = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  return d.isEmpty() ? QDir::homePath() + "/Downloads" : d;
}

QString cacheFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/Tessarin";
}

bool makeFolder(const QString& path) {
  QDir().mkpath(path);
  // The disk decides, not mkpath()'s result: a folder that was already there counts, a plain file
  // at the path does not.
  return QFileInfo(path).isDir();
}

}  // namespace XdgFolders
