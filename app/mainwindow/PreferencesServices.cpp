/*
 * Sends each desktop request to the caller's replacement function when one is set and to Qt's own
 * service otherwise, and adds two helpers for folder paths.
 */
#include "PreferencesServices.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

QString PreferencesServices::runFolderChooser(QWidget* parent, const QString& start) const {
  if (chooseFolder) return chooseFolder(parent, start);
  return QFileDialog::getExistingDirectory(parent, QString(), start, QFileDialog::ShowDirsOnly);
}

bool PreferencesServices::runOpenFolder(const QString& folder) const {
  const QUrl url = QUrl::fromLocalFile(folder);
  if (openFolder) return openFolder(url);
  return QDesktopServices::openUrl(url);
}

QString PreferencesServices::abbreviatingWithTildeInPath(const QString& path) {
  const QString home = QDir::cleanPath(QDir::homePath());
  if (home.isEmpty() || home == "/") return path;
  const QString clean = QDir::cleanPath(path);
  if (clean == home) return "~";
  // The slash keeps neighbours out: with home /home/me, /home/me/Movies becomes ~/Movies, while
  // /home/me2 stays whole.
  if (clean.startsWith(home + '/')) return "~" + clean.mid(home.size());
  return path;
}

void PreferencesServices::makeFolderIfMissing(const QString& path) {
  if (path.isEmpty() || QFileInfo(path).isDir()) return;
  // mkdir makes one level only, and a failure is not reported.
  QDir().mkdir(path);
}
