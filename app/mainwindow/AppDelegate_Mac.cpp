/*
 * Ties the application's windows, settings and launch services together. The constructor builds
 * the main window, menu and dialogs and wires their requests back to this object. After it come
 * applicationWillFinishLaunching, which hands the model its settings, and
 * applicationDidFinishLaunching, which shows the window and starts the timers;
 * applicationWillTerminate stops them again. Clearing the temporary folder depends on a lock file
 * that tells whether another instance is using it. Messages to the user are non-modal boxes, so
 * launching goes on behind them.
 */
#include "AppDelegate_Mac.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "AppLaunchServices.h"
#include "DeviceListController.h"
#include "DevicesWindowController.h"
#include "GlobalFunction.h"
#include "MainQueue.h"
#include "MainWindowController.h"
#include "MainWindowLog.h"
#include "PlaybackViewController.h"
#include "PreferencesWindowController.h"
#include "PreviewViewController.h"
#include "QXDeviceManager.h"
#include "QXLeftoverRecordings.h"
#include "QXLocalRecordManager.h"

namespace {

// The delegate that shared() returns: set by the constructor and cleared by the destructor. It
// owns nothing, and it is null outside that span.
AppDelegate_Mac* gShared = nullptr;

constexpr double kConnectionTimerSeconds = 15.0;
constexpr const char* kPlaceholderName = "Tessarin";

// The settings may be read on any thread; the message is shown on the GUI thread.
void postSecretStoreMessage(const QString& message) {
  // The delegate is looked up when the posted call runs, not when it is posted: it may have been
  // destroyed in between, and then the message is dropped.
  MainQueue::post([message] {
    if (AppDelegate_Mac* delegate = AppDelegate_Mac::shared()) delegate->showSecretStoreMessage(message);
  });
}

// Centres within the available area, which leaves out panels and docks. For an area of 1920 x 1080
// at the origin the centre is (959, 539), so a window of 800 x 600 moves to (559, 239). With no
// screen at all the window stays where it is.
void centreOnScreen(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect room = screen->availableGeometry();
  // Takes the larger of frame and content in each direction, so the size used is never below the
  // window's own.
  const QSize size = window->frameGeometry().size().expandedTo(window->size());
  window->move(room.center() - QPoint(size.width() / 2, size.height() / 2));
}

}  // namespace

AppDelegate_Mac::AppDelegate_Mac(std::shared_ptr<AppLaunchServices> launch, QString displayName, QObject* parent)
    : QObject(parent),
      AppDelegateSettings(std::move(displayName)),
      launch_(launch ? std::move(launch) : std::make_shared<AppLaunchServices>()) {
  // Set before the windows are built, so that shared() already works for code that runs during the
  // rest of the construction.
  gShared = this;
  setSecretStoreFailureHandler(postSecretStoreMessage);

  MainWindowController::Sources sources;
  // These callbacks ask the settings on each call, so a record folder or warning limit changed in
  // the preferences counts at the next query. They capture this, so the main window must not
  // outlive the delegate.
  sources.diskSize = [this] { return getFileSystemSize(recordPath()); };
  sources.diskFree = [this] { return getFileSystemFreeSize(recordPath()); };
  sources.spaceWarningGB = [this] { return spaceWarningOfLocalRecord(); };
  mainWindowController_ = std::make_unique<MainWindowController>(std::move(sources));
  mainWindowController_->setConfigureLocalAction([this] { showPreferencesWindow(); });
  mainWindowController_->setClosePreferencesAction([this] { closePreferencesWindow(); });
  buildMainMenu(mainWindowController_->menuBar());
  devicesWindowController_ = new DevicesWindowController(mainWindowController_.get());
  makePreferencesWindow();
  connectLiveView();
  connectPlayback();
  // With no factory registered, configureWindowController_ stays empty and requests for the
  // configure window do nothing.
  if (const ConfigureWindowHost::Factory& make = ConfigureWindowHost::factory()) configureWindowController_ = make();
  // The record folder missing and not makeable stops all local recording:
  // the user hears of it, once per reason in a run (the check repeats every 5 s).
  connect(&QXLocalRecordManager::sharedRecordManager(), &QXLocalRecordManager::storageProblem, this,
          [this](const QString& text) {
            // The set holds the message texts themselves, so a new reason, or the same one with
            // another path in its text, is shown again. The queued connection runs this on the
            // delegate's thread, whichever thread emitted the signal.
            if (toldStorageProblems_.contains(text)) return;
            toldStorageProblems_.insert(text);
            showLaunchMessage(QStringLiteral("storageProblemMessage"), text);
          },
          Qt::QueuedConnection);
}

namespace {

// The device of a page's request, if it is still in the list.
QXDevicePtr requestedDevice(const QString& identify) {
  return QXDeviceManager::sharedDeviceManager().deviceWithIdentify(identify);
}

}  // namespace

// The live view asks the delegate for its folders and its dialogs.
void AppDelegate_Mac::connectLiveView() {
  PreviewViewController* preview = mainWindowController_->previewViewController();
  if (preview == nullptr) return;
  preview->setSnapPathProvider([this] { return snapPath(); });
  preview->setFreeSizeProvider([this](const QString& path) { return getFileSystemFreeSize(path); });
  connect(preview->deviceListController(), &DeviceListController::addDeviceRequested, this,
          [this] { showDeviceAddWindow(); });
  // Requests carry an identifier instead of a device. It is looked up when the request arrives, so
  // one for a device removed meanwhile finds nothing and is ignored.
  connect(preview, &PreviewViewController::modifyRequested, this, [this](const QString& identify) {
    if (QXDevicePtr device = requestedDevice(identify)) showDeviceModifyWindowWithDevice(device);
  });
  connect(preview, &PreviewViewController::remoteConfigRequested, this, [this](const QString& identify) {
    if (QXDevicePtr device = requestedDevice(identify)) showConfigureWindowWithDevice(device);
  });
}

// The playback view: the same dialogs; its download window takes the same
// volume sizes through the page.
void AppDelegate_Mac::connectPlayback() {
  PlaybackViewController* playback = mainWindowController_->playbackViewController();
  if (playback == nullptr) return;
  playback->setSnapPathProvider([this] { return snapPath(); });
  playback->setFreeSizeProvider([this](const QString& path) { return getFileSystemFreeSize(path); });
  // Both pages have a device list controller of their own, so the add request must be connected
  // for each.
  connect(playback->deviceListController(), &DeviceListController::addDeviceRequested, this,
          [this] { showDeviceAddWindow(); });
  connect(playback, &PlaybackViewController::modifyRequested, this, [this](const QString& identify) {
    if (QXDevicePtr device = requestedDevice(identify)) showDeviceModifyWindowWithDevice(device);
  });
  connect(playback, &PlaybackViewController::remoteConfigRequested, this, [this](const QString& identify) {
    if (QXDevicePtr device = requestedDevice(identify)) showConfigureWindowWithDevice(device);
  });
}

AppDelegate_Mac::~AppDelegate_Mac() {
  // The pointer is cleared first, so that a message posted earlier finds no delegate. The
  // comparison keeps a newer delegate's registration intact. The windows are then destroyed here,
  // while the members their callbacks reach through this still exist.
  if (gShared == this) gShared = nullptr;
  configureWindowController_.reset();
  mainWindowController_.reset();
}

AppDelegate_Mac* AppDelegate_Mac::shared() { return gShared; }

void AppDelegate_Mac::buildMainMenu(QMenuBar* bar) {
  // Titles name the product by its placeholder; launch puts in the display name.
  QMenu* app = bar->addMenu("Tessarin");
  QAction* about = app->addAction("About Tessarin");
  connect(about, &QAction::triggered, this, [this] {
    QMessageBox::about(mainWindowController_.get(), displayName(),
                       QString("%1 %2").arg(displayName(), QCoreApplication::applicationVersion()));
  });
  QAction* preferences = app->addAction("Preferences...");
  preferences->setMenuRole(QAction::PreferencesRole);
  connect(preferences, &QAction::triggered, this, [this] { showPreferencesWindow(); });
  app->addSeparator();
  QAction* quit = app->addAction("Quit Tessarin");
  quit->setShortcut(QKeySequence::Quit);
  quit->setMenuRole(QAction::QuitRole);
  // Quitting goes through the main window's close, so its close handling runs as it does when the
  // user closes the window.
  connect(quit, &QAction::triggered, this, [this] { mainWindowController_->close(); });

  QMenu* devices = bar->addMenu("Device");
  QAction* add = devices->addAction("Add Device...");
  connect(add, &QAction::triggered, this, [this] { showDeviceAddWindow(); });

  QMenu* help = bar->addMenu("Help");
  QAction* helpPage = help->addAction("Tessarin Help");
  connect(helpPage, &QAction::triggered, this, [this] { jumpToHelpWebpageURL(); });
}

void AppDelegate_Mac::applicationWillFinishLaunching() {
  // The model gets a settings object of its own through a shared pointer, so it does not depend on
  // the delegate's lifetime. Nothing is cached in either, so both see the same values; the failure
  // handler belongs to the object and has to be set again.
  auto services = std::make_shared<AppDelegateSettings>(displayName());
  services->setSecretStoreFailureHandler(postSecretStoreMessage);
  launch_->startModel(std::move(services));
}

void AppDelegate_Mac::applicationDidFinishLaunching() {
  // 1. After this sequence, on the next turn of the loop.
  QTimer::singleShot(0, this, [this] { accessedSecurityFolders_ = startAccessingSecurityFolders(); });

  // 2.
  MainWindowController* main = mainWindowController_.get();
  centreOnScreen(main);
  main->showWindow();
  main->raise();
  main->activateWindow();

  // 3.
  launch_->startConnectionTimer(kConnectionTimerSeconds, true);

  // 4. Auto-add off: nothing on the network gets the credentials, so a new
  // user starts by adding a device.
  if (!launch_->hasDevices() && !isAutoAddDevice()) showDeviceAddWindow();

  // A device list that did not load whole: the user learns what is missing
  // and where the list as it was is kept.
  const QString listProblem = launch_->deviceListProblem();
  if (!listProblem.isEmpty()) showLaunchMessage(QStringLiteral("deviceListMessage"), listProblem);

  // 5.
  recreateTempFilesFolder();

  // 6. and 7.
  if (enableLocalRecord()) launch_->startRecordSchedule();
  // Runs whether or not local recording is enabled, unlike the schedule just before it.
  launch_->startStorageMonitor();

  // 8.
  GlobalFunction::replaceMenu(main->menuBar(), kPlaceholderName, displayName());
}

void AppDelegate_Mac::applicationWillTerminate() {
  // The schedule and the monitor stop before the model, so that neither starts work on devices
  // that are being shut down.
  launch_->stopRecordSchedule();
  launch_->stopStorageMonitor();
  // Devices left open would go on receiving while the program ends and its
  // static objects are destroyed under their threads.
  launch_->stopModel();
}

void AppDelegate_Mac::bringMainWindowToFront() {
  MainWindowController* w = mainWindowController_.get();
  if (!w) return;
  // Clears just the minimized bit, so a maximized or full-screen window returns in that state.
  w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  if (!w->isVisible()) w->showWindow();
  w->raise();
  w->activateWindow();
}

QString AppDelegate_Mac::instanceLockPath() const { return cachFilesFolderPath() + "/tessarin.lock"; }

// Empties the temporary folder at launch without losing recordings: file what can be filed, move
// the rest to a dated folder under Kept, and only then delete. Returns true when the old content
// is dealt with; false when the path is refused, the lock is not obtained or files had to stay.
bool AppDelegate_Mac::recreateTempFilesFolder() {
  namespace fs = std::filesystem;
  const QString temp = tempFilesFolderPath();
  const QString support = cachFilesFolderPath();
  // A recursive delete follows further down, so the path must end in TEMPFILES and the support
  // folder must have a name; otherwise nothing is touched.
  if (support.isEmpty() || QFileInfo(temp).fileName() != QLatin1String("TEMPFILES")) return false;
  // The lock file lies in this folder, so the folder must exist before the lock can be taken.
  makedirectory(support);

  // Another instance writes its recordings and downloads there.
  if (!instanceLock_) {
    instanceLock_ = std::make_unique<QLockFile>(instanceLockPath());
    instanceLock_->setStaleLockTime(0);  // stale only when its process is gone, however old
  }
  // A timeout of 0 makes tryLock answer at once instead of holding up the launch. The lock is a
  // member and stays held after this method returns, which is what other instances see; a second
  // call here finds it already locked.
  if (!instanceLock_->isLocked() && !instanceLock_->tryLock(0)) {
    // LockFailedError means another process holds the lock. Other errors, such as a missing
    // permission, concern the folder itself, so the user is told.
    if (instanceLock_->error() == QLockFile::LockFailedError) {
      qCInfo(lcMainWindow) << "another instance is running: the temporary folder is kept";
      makedirectory(temp);
    } else {
      // Not another instance: the folder itself cannot be written.
      const QString text = QStringLiteral("The data folder %1 cannot be written, so recordings, downloads and the "
                                          "device list cannot be kept there. Files already in it are left as they are.")
                               .arg(QDir::toNativeSeparators(support));
      qCWarning(lcMainWindow).noquote() << text;
      showLaunchMessage(QStringLiteral("dataFolderMessage"), text);
    }
    return false;
  }

  // Comes before the clearing, and after the lock, since a running instance may still be writing
  // these files.
  launch_->fileLeftoverRecordings(temp);
  // The folder itself a link: it goes (never followed), a real folder comes.
  const QFileInfo tempInfo(temp);
  QXLeftoverRecordings::Kept kept;
  // The link test must come first, because isDir follows links and would be true for a link to a
  // folder. QFile::remove deletes the link and leaves its target alone.
  if (tempInfo.isSymLink()) {
    QFile::remove(temp);
  } else if (tempInfo.isDir()) {
    // The time in the name separates one run's files from another's: 14:07:09 on 5 March 2025
    // gives Kept/20250305-140709.
    keptFilesFolder_ = cachFilesFolderPath() + QStringLiteral("/Kept/") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    kept = QXLeftoverRecordings::keepUnfiled(temp, keptFilesFolder_);
    // A file that could not be moved is still in the folder, and remove_all would delete it, so
    // the folder is then left whole. The error_code form reports a failure without throwing; it is
    // logged and the launch goes on.
    if (kept.left == 0) {
      std::error_code ec;
      fs::remove_all(fs::path(QFile::encodeName(temp).toStdString()), ec);
      if (ec) qCInfo(lcMainWindow) << "temporary folder not fully removed:" << ec.message().c_str();
    }
  }
  makedirectory(temp);
  // Moved and left files are counted separately, and both can occur in one run: 3 moved and 1 left
  // give "3 files kept in" one folder and "1 file left in" the other.
  if (kept.moved > 0 || kept.left > 0) {
    auto files = [](int n) { return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n); };
    QString text = QStringLiteral("Files of an earlier run could not be filed with the recordings.");
    if (kept.moved > 0)
      text += QStringLiteral(" %1 kept in %2.").arg(files(kept.moved), QDir::toNativeSeparators(kept.folder));
    if (kept.left > 0) text += QStringLiteral(" %1 left in %2.").arg(files(kept.left), QDir::toNativeSeparators(temp));
    qCWarning(lcMainWindow).noquote() << text;
    showLaunchMessage(QStringLiteral("leftoverFilesMessage"), text);
  }
  return kept.left == 0;
}

// Prepares the one shared device dialog for a new or an existing device. If it is already open, it
// is only brought forward and the new request is dropped.
void AppDelegate_Mac::showDeviceWindow(const QXDevicePtr& device, const QString& title) {
  DevicesWindowController* dialog = devicesWindowController_;
  if (!dialog) return;
  // One edit at a time: a second request must not swap the device under it.
  if (dialog->isVisible()) {
    dialog->raise();
    dialog->activateWindow();
    return;
  }
  dialog->setDevice(device);
  dialog->setWindowTitle(title);
  // The size must be settled before centring, which works from the window's current size.
  dialog->adjustSize();
  centreOnScreen(dialog);
  // The dialog's loop runs from the next turn, so the caller goes on first.
  QPointer<DevicesWindowController> target(dialog);
  QTimer::singleShot(0, this, [target, title] {
    if (!target || target->isVisible()) return;
    target->setWindowTitle(title);
    target->showWindow();
  });
}

// Adding uses the same dialog as modifying, filled with a newly created device instead of one from
// the list.
void AppDelegate_Mac::showDeviceAddWindow() { showDeviceWindow(QXDevice::create(), QStringLiteral("Add Device")); }

void AppDelegate_Mac::showDeviceModifyWindowWithDevice(const QXDevicePtr& device) {
  if (!device) return;
  showDeviceWindow(device, QStringLiteral("Device Modify"));
}

void AppDelegate_Mac::showConfigureWindowWithDevice(const QXDevicePtr& device) {
  if (!device || !configureWindowController_) return;
  configureWindowController_->showConfigureWindowWithDevice(device);
}

void AppDelegate_Mac::makePreferencesWindow() {
  PreferencesServices services;
  // The preferences window works on this very object, so changes made there go through the setters
  // the delegate inherits.
  services.settings = this;
  services.openFolder = [this](const QUrl& folder) { return launch_->openUrl(folder); };
  services.startRecordSchedule = [this] { launch_->startRecordSchedule(); };
  services.stopRecordSchedule = [this] { launch_->stopRecordSchedule(); };
  preferencesWindowController_ = std::make_unique<PreferencesWindowController>(std::move(services));
}

void AppDelegate_Mac::showPreferencesWindow() { preferencesWindowController_->showWindow(); }

void AppDelegate_Mac::closePreferencesWindow() { preferencesWindowController_->close(); }

void AppDelegate_Mac::jumpToHelpWebpageURL() {
  const QString address = helpWebpageURL();
  if (!isOpenableHelpURL(address)) return;
  // Parsed in the same strict mode as in isOpenableHelpURL, so the address opened is the one that
  // was checked. An unset or refused address makes the menu entry do nothing.
  launch_->openUrl(QUrl(address, QUrl::StrictMode));
}

void AppDelegate_Mac::showLaunchMessage(const QString& name, const QString& message) {
  // operator[] adds a null entry for a name not seen before. While a box of that name is open, a
  // further message under it is dropped. Closing deletes the box, which turns the QPointer null
  // and frees the name again.
  QPointer<QWidget>& open = launchMessages_[name];
  if (open) return;
  auto* box = new QMessageBox(QMessageBox::Warning, displayName(), message, QMessageBox::Ok,
                              mainWindowController_.get());
  box->setObjectName(name);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Non-modal with show, not exec, so the call returns at once and the launch steps after it are
  // not held up.
  box->setWindowModality(Qt::NonModal);
  open = box;
  box->show();
}

// Must run on the GUI thread, because it creates a widget; postSecretStoreMessage brings calls
// from other threads here.
void AppDelegate_Mac::showSecretStoreMessage(const QString& message) {
  if (secretStoreMessage_) return;  // one at a time
  auto* box = new QMessageBox(QMessageBox::Warning, displayName(), message, QMessageBox::Ok,
                              mainWindowController_.get());
  box->setObjectName("secretStoreMessage");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  secretStoreMessage_ = box;
  box->show();
}
