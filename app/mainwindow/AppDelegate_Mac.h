// The root object of the windowed application. It makes the windows that
// live for the whole run (the main window with its menu, the device
// dialog), runs the launch sequence, stops local recording at quit, and is
// where every window finds the others and the user's local preferences (the
// settings half, AppDelegateSettings). The model reaches the same settings
// through QXModelServices, which the delegate installs.
//
// The configuration window is built elsewhere (it needs this library): the
// program installs its factory (ConfigureWindowHost) before the delegate is
// made; without one the show call does nothing.
//
// Thread use: GUI thread; the settings accessors from any thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <map>
#include <memory>

#include "AppDelegateSettings.h"
#include "ConfigureWindowHost.h"
#include "DevicesWindowController.h"
#include "QXDevice.h"

class AppLaunchServices;
class MainWindowController;
class PreferencesWindowController;
class QLockFile;
class QMenuBar;
class QWidget;

class AppDelegate_Mac : public QObject, public AppDelegateSettings {
  Q_OBJECT
 public:
  // Makes the main window (with its menu) and the device dialog, in that
  // order; shows nothing. launch null: the model and the desktop's own.
  explicit AppDelegate_Mac(std::shared_ptr<AppLaunchServices> launch = nullptr, QString displayName = {},
                           QObject* parent = nullptr);
  ~AppDelegate_Mac() override;

  // The delegate of the running application; null when there is none.
  static AppDelegate_Mac* shared();

  // Before the event loop: installs the settings as the model's services and
  // starts the model.
  void applicationWillFinishLaunching();
  // The launch sequence, in order: (1) reopening the saved folders is put on
  // the next turn of the event loop; (2) the main window is centred and
  // shown; (3) the connection timer starts (15 s, repeating, firing now);
  // (4) with no device and auto-add off, "Add Device" opens; (5) the
  // temporary folder is emptied; (6) the record schedule starts when local
  // recording is on; (7) the storage monitor starts; (8) "Tessarin" in the
  // menu titles becomes the display name.
  void applicationDidFinishLaunching();
  // Stops the record schedule, which files every running recording, then
  // closes every device so that no device thread outlives the program.
  void applicationWillTerminate();
  bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
  // Another start of the program was handed to this one: the main window
  // comes to the front (restored when minimised).
  void bringMainWindowToFront();

  // The device dialog with a new device, titled "Add Device"; with an
  // existing device, "Device Modify". The dialog runs modally from the next
  // turn of the event loop; while it is open these only raise it.
  void showDeviceAddWindow();
  void showDeviceModifyWindowWithDevice(const QXDevicePtr& device);
  // Opens the configuration window for the device and returns when it
  // closes; nothing for a null device or without the window.
  void showConfigureWindowWithDevice(const QXDevicePtr& device);
  // The local preferences window: shown (and loaded) from the main window's
  // settings button and the "Preferences..." menu item; closed, which
  // stores it, when the main window closes.
  void showPreferencesWindow();
  void closePreferencesWindow();
  // Opens the help page address (a setting) in the browser, only when it is
  // an http or https address.
  void jumpToHelpWebpageURL();

  MainWindowController* mainWindowController() const { return mainWindowController_.get(); }
  DevicesWindowController* devicesWindowController() const { return devicesWindowController_; }
  // The one configuration window, made with the delegate by the installed
  // factory; null without one.
  ConfigureWindowHost* configureWindowController() const { return configureWindowController_.get(); }
  PreferencesWindowController* preferencesWindowController() const { return preferencesWindowController_.get(); }

  // Empties the temporary folder of an earlier run: the leftover recordings
  // are filed, every other file is moved into keptFilesFolderPath() (the
  // user is told once where), links are removed, never followed; nothing is
  // removed that could not be kept, and nothing at all is done while another
  // instance of the program runs. False when the folder was left as it was.
  bool recreateTempFilesFolder();
  // Where this launch keeps what an earlier run left unfiled.
  QString keptFilesFolderPath() const { return keptFilesFolder_; }
  // The instance lock in the support folder, taken by the first wipe.
  QString instanceLockPath() const;

  // Tells the user that the secret store refused a password (one message
  // at a time, not modal).
  void showSecretStoreMessage(const QString& message);
  // A message of the launch the user must see (not modal); one per name at a
  // time, the box named name.
  void showLaunchMessage(const QString& name, const QString& message);

  // The saved folders the last reopening found.
  QStringList accessedSecurityFolders() const { return accessedSecurityFolders_; }

 private:
  void connectLiveView();
  void connectPlayback();
  void makePreferencesWindow();
  void buildMainMenu(QMenuBar* bar);
  void showDeviceWindow(const QXDevicePtr& device, const QString& title);

  std::shared_ptr<AppLaunchServices> launch_;
  std::unique_ptr<MainWindowController> mainWindowController_;
  QPointer<DevicesWindowController> devicesWindowController_;  // a child of the main window
  std::unique_ptr<PreferencesWindowController> preferencesWindowController_;
  std::unique_ptr<ConfigureWindowHost> configureWindowController_;
  std::unique_ptr<QLockFile> instanceLock_;
  QStringList accessedSecurityFolders_;
  QPointer<QWidget> secretStoreMessage_;
  std::map<QString, QPointer<QWidget>> launchMessages_;
  QString keptFilesFolder_;
  QSet<QString> toldStorageProblems_;
};
