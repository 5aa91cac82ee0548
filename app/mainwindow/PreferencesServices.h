// What the preferences pages ask of the application: the settings they
// edit, a folder chooser, the file browser and the record schedule. The
// application delegate fills it; a test replaces the parts it drives.
//
// Thread use: GUI thread.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class AppDelegateSettings;
class QWidget;

struct PreferencesServices {
  const AppDelegateSettings* settings = nullptr;  // not owned; outlives the window
  // One existing folder, or an empty string when the user cancelled.
  // Default: the desktop's folder dialog.
  std::function<QString(QWidget* parent, const QString& start)> chooseFolder;
  // Default: the desktop's file browser.
  std::function<bool(const QUrl& folder)> openFolder;
  std::function<void()> startRecordSchedule;
  std::function<void()> stopRecordSchedule;

  QString runFolderChooser(QWidget* parent, const QString& start) const;
  bool runOpenFolder(const QString& folder) const;
  // The path with the home folder written as "~".
  static QString abbreviatingWithTildeInPath(const QString& path);
  // Makes the folder when it is missing (its parent must exist); a folder
  // that cannot be made is still handed to the file browser.
  static void makeFolderIfMissing(const QString& path);
};
