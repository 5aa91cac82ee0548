// The preferences window over one test's private settings, with a folder
// chooser, a file browser and a record schedule that only record.
#pragma once

#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <memory>

#include "AppDelegateSettings.h"
#include "AppTestSupport.h"
#include "PreferencesServices.h"
#include "PreferencesWindowController.h"

struct PreferencesRig {
  PreferencesRig();

  // Keys of the settings file, and the stored local-record dictionary.
  QStringList settingsKeys() const;
  QVariantMap storedLocalRecord() const;
  // Clicks the toolbar item and waits until the height change is over.
  void switchTo(QAction* item);

  AppTestEnvironment env;
  AppDelegateSettings settings{"Northwind Viewer"};
  QStringList chosenFolders;  // the chooser's answers, first first; "" cancels
  QList<QUrl> opened;
  QStringList scheduleCalls;
  std::unique_ptr<PreferencesWindowController> window;
};
