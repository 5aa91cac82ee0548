// The application delegate: the launch sequence in its order, the rule that
// opens "Add Device", the wipe of the temporary folder and what it must not
// touch, the product name in the menus, the help page, and the quit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include "AppDelegate_Mac.h"
#include "AppLaunchServices.h"
#include "AppTestSupport.h"
#include "Device/QalvexDeviceSearch.h"
#include "DeviceWindowsTestSupport.h"
#include "DevicesWindowController.h"
#include "MainQueue.h"
#include "MainWindowController.h"
#include "PreferencesWindowController.h"
#include "QXDeviceManager.h"
#include "QXLocalRecordManager.h"
#include "TimerSource.h"
#include "device/LanSearch.h"

namespace {

// Records each call with what the launch had done by then.
class RecordingLaunch : public AppLaunchServices {
 public:
  std::function<QString(const char* step)> snapshot = [](const char*) { return QString(); };
  QStringList calls;
  bool devices = false;
  QList<QUrl> opened;

  void startModel(std::shared_ptr<QXModelServices> services) override {
    auto* settings = dynamic_cast<AppDelegateSettings*>(services.get());
    calls << "startModel " + (settings ? settings->displayName() : QString("?"));
  }
  void startConnectionTimer(double seconds, bool repeats) override {
    calls << QString("connectionTimer %1 %2 | %3").arg(seconds).arg(repeats).arg(snapshot("timer"));
  }
  bool hasDevices() const override {
    const_cast<RecordingLaunch*>(this)->calls << "hasDevices | " + snapshot("devices");
    return devices;
  }
  void fileLeftoverRecordings(const QString& temp) override {
    calls << "fileLeftovers " + QFileInfo(temp).fileName() + " | " + snapshot("leftovers");
  }
  void startRecordSchedule() override { calls << "recordSchedule | " + snapshot("schedule"); }
  void startStorageMonitor() override { calls << "storageMonitor | " + snapshot("monitor"); }
  void stopRecordSchedule() override { calls << "stopRecordSchedule"; }
  void stopStorageMonitor() override { calls << "stopStorageMonitor"; }
  void stopModel() override { calls << "stopModel"; }
  // The real one: it reads the device manager.
  QString deviceListProblem() const override { return AppLaunchServices::deviceListProblem(); }
  bool openUrl(const QUrl& url) override {
    opened << url;
    return true;
  }
};

// Drives the real local record manager for the record steps.
class ModelRecordLaunch : public RecordingLaunch {
 public:
  void startRecordSchedule() override { AppLaunchServices::startRecordSchedule(); }
  void startStorageMonitor() override { AppLaunchServices::startStorageMonitor(); }
  void stopRecordSchedule() override { AppLaunchServices::stopRecordSchedule(); }
};

QStringList menuTitles(QWidget* menu) {
  QStringList titles;
  for (QAction* a : menu->actions()) {
    if (!a->text().isEmpty()) titles << a->text();
    if (QMenu* sub = a->menu()) titles << menuTitles(sub);
  }
  return titles;
}

QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    timers = std::make_shared<ManualTimerSource>();
    TimerSource::setCurrent(timers);
    // A device dialog that searches the LAN searches loopback only.
    oldSearch = QalvexDeviceSearch::defaultSettings();
    LanSearchSettings loopback;
    loopback.bindAddress = "127.0.0.1";
    loopback.listenPort = 0;
    loopback.probeAddress = "127.0.0.1";
    loopback.probePort = 9;
    QalvexDeviceSearch::setDefaultSettings(loopback);
  }
  void TearDown() override {
    delegate.reset();
    TimerSource::setCurrent(nullptr);
    // The search a launch opened keeps this test's addresses: closed, the
    // next test's search opens on its own.
    lanSearchClose();
    QalvexDeviceSearch::setDefaultSettings(oldSearch);
  }

  void makeDelegate() {
    delegate = std::make_unique<AppDelegate_Mac>(launch, "Northwind Viewer");
    dialog = delegate->devicesWindowController();
  }

  // Runs the event loop until the dialog's modal loop has come and gone;
  // while it runs, onOpen looks at it and it is closed. False when it never
  // opened: a dialog that must not open gets half a second to open anyway.
  bool runUntilDialogClosed(const std::function<void()>& onOpen = {}) {
    bool opened = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (dialog && dialog->isVisible() && !opened) {
        opened = true;
        if (onOpen) onOpen();
        dialog->reject();
      }
    });
    poll.start();
    // The modal loop runs inside the wait's own event processing: the check
    // sees `opened` only once that loop has returned.
    return windowtest::pumpUntil([&] { return opened && !(dialog && dialog->isVisible()); },
                                 std::chrono::milliseconds(500));
  }

  AppTestEnvironment env;
  LanSearchSettings oldSearch;
  std::shared_ptr<ManualTimerSource> timers;
  std::shared_ptr<RecordingLaunch> launch = std::make_shared<RecordingLaunch>();
  std::unique_ptr<AppDelegate_Mac> delegate;
  QPointer<DevicesWindowController> dialog;
};

}  // namespace

TEST_F(AppDelegateTest, LaunchRunsItsEightStepsInOrder) {
  const QString temp = env.dataFolder() + "/TEMPFILES";
  QDir().mkpath(temp + "/cache");
  QFile old(temp + "/left-by-a-crash.mp4");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.close();
  const QString snaps = env.root() + "/my-snaps";
  QDir().mkpath(snaps);

  makeDelegate();
  delegate->setSnapPath(snaps);
  delegate->setEnableOfLocalRecord(true);
  MainWindowController* main = delegate->mainWindowController();
  launch->snapshot = [&](const char*) {
    return QString("shown=%1 dialog=%2 temp=%3 menu=%4 folders=%5")
        .arg(main->isVisible())
        .arg(dialog->windowTitle() == "Add Device" && dialog->device() != nullptr)
        .arg(entriesOf(temp).size())
        .arg(main->menuBar()->actions().value(0)->text())
        .arg(delegate->accessedSecurityFolders().size());
  };

  delegate->applicationWillFinishLaunching();
  delegate->applicationDidFinishLaunching();
  const QStringList expected{
      "startModel Northwind Viewer",
      "connectionTimer 15 1 | shown=1 dialog=0 temp=2 menu=Tessarin folders=0",
      "hasDevices | shown=1 dialog=0 temp=2 menu=Tessarin folders=0",
      "fileLeftovers TEMPFILES | shown=1 dialog=1 temp=2 menu=Tessarin folders=0",
      "recordSchedule | shown=1 dialog=1 temp=0 menu=Tessarin folders=0",
      "storageMonitor | shown=1 dialog=1 temp=0 menu=Tessarin folders=0",
  };
  EXPECT_EQ(launch->calls, expected);
  EXPECT_TRUE(QFileInfo(temp).isDir());
  EXPECT_EQ(main->menuBar()->actions().value(0)->text(), "Northwind Viewer");
  // The main window's timers started with it.
  EXPECT_TRUE(main->timersRunning());
  // The saved folders are reopened only after the sequence, before the
  // dialog's modal loop starts.
  EXPECT_TRUE(delegate->accessedSecurityFolders().isEmpty());
  QStringList foldersWhenOpen;
  EXPECT_TRUE(runUntilDialogClosed([&] { foldersWhenOpen = delegate->accessedSecurityFolders(); }));
  EXPECT_EQ(foldersWhenOpen, QStringList{snaps});
}

TEST_F(AppDelegateTest, AddDeviceOpensOnlyForAnEmptyListWithoutAutoAdd) {
  struct Case {
    bool devices;
    bool autoAdd;
    bool opens;
  };
  for (const Case c : {Case{false, false, true}, Case{false, true, false}, Case{true, false, false}}) {
    SCOPED_TRACE(testing::Message() << "devices " << c.devices << " auto-add " << c.autoAdd);
    launch = std::make_shared<RecordingLaunch>();
    launch->devices = c.devices;
    makeDelegate();
    delegate->setIsAutoAddDevice(c.autoAdd);
    delegate->applicationDidFinishLaunching();
    QString title;
    const bool opened = runUntilDialogClosed([&] { title = dialog->windowTitle(); });
    EXPECT_EQ(opened, c.opens);
    if (c.opens) {
      EXPECT_EQ(title, "Add Device");
    }
    // Local recording is off: only the storage monitor starts.
    EXPECT_EQ(launch->calls.filter("recordSchedule").size(), 0);
    EXPECT_EQ(launch->calls.filter("storageMonitor").size(), 1);
    delegate.reset();
  }
}

TEST_F(AppDelegateTest, DeviceDialogTitlesAndOneEditAtATime) {
  makeDelegate();
  delegate->showDeviceModifyWindowWithDevice(nullptr);
  EXPECT_EQ(dialog->device(), nullptr);

  QXDevicePtr device = QXDevice::create();
  delegate->showDeviceModifyWindowWithDevice(device);
  EXPECT_EQ(dialog->windowTitle(), "Device Modify");
  EXPECT_EQ(dialog->device(), device);
  QXDevicePtr seenWhileOpen;
  EXPECT_TRUE(runUntilDialogClosed([&] {
    // A second request while the dialog is open leaves its device alone.
    delegate->showDeviceAddWindow();
    seenWhileOpen = dialog->device();
  }));
  EXPECT_EQ(seenWhileOpen, device);

  delegate->showDeviceAddWindow();
  EXPECT_EQ(dialog->windowTitle(), "Add Device");
  ASSERT_NE(dialog->device(), nullptr);
  EXPECT_NE(dialog->device(), device);
  EXPECT_EQ(dialog->device()->user(), "admin");
  // The factory-default password is a setting, empty unless set.
  EXPECT_EQ(dialog->device()->pass(), "");
  EXPECT_TRUE(runUntilDialogClosed());
}

// The wipe removes the temporary folder's own tree only: links in it (or the
// folder itself being one) are removed, never followed.
TEST_F(AppDelegateTest, TempFolderWipeDoesNotFollowLinks) {
  makeDelegate();
  const QString temp = delegate->tempFilesFolderPath();
  const QString outside = env.root() + "/outside";
  QDir().mkpath(outside + "/sub");
  QFile keep(outside + "/sub/keep.mp4");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.write("precious");
  keep.close();

  QDir().mkpath(temp);
  ASSERT_TRUE(QFile::link(outside, temp + "/link-to-outside"));
  ASSERT_TRUE(QFile::link(outside + "/sub/keep.mp4", temp + "/link-to-file"));
  EXPECT_TRUE(delegate->recreateTempFilesFolder());
  EXPECT_TRUE(QFileInfo(temp).isDir());
  EXPECT_TRUE(entriesOf(temp).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(outside + "/sub/keep.mp4"));

  // The folder itself a link: the link goes, a real folder comes.
  QDir(temp).removeRecursively();
  ASSERT_TRUE(QFile::link(outside, temp));
  EXPECT_TRUE(delegate->recreateTempFilesFolder());
  EXPECT_FALSE(QFileInfo(temp).isSymLink());
  EXPECT_TRUE(QFileInfo(temp).isDir());
  EXPECT_TRUE(QFileInfo::exists(outside + "/sub/keep.mp4"));
}

// Another instance writes its recordings and downloads into the same folder.
TEST_F(AppDelegateTest, TempFolderIsKeptWhileAnotherInstanceRuns) {
  makeDelegate();
  const QString temp = delegate->tempFilesFolderPath();
  QDir().mkpath(temp);
  QFile busy(temp + "/recording-in-progress.mp4");
  ASSERT_TRUE(busy.open(QIODevice::WriteOnly));
  busy.close();

  QLockFile other(delegate->instanceLockPath());
  ASSERT_TRUE(other.tryLock(0));
  EXPECT_FALSE(delegate->recreateTempFilesFolder());
  EXPECT_TRUE(QFileInfo::exists(busy.fileName()));
  EXPECT_TRUE(launch->calls.filter("fileLeftovers").isEmpty());

  other.unlock();
  EXPECT_TRUE(delegate->recreateTempFilesFolder());
  EXPECT_FALSE(QFileInfo::exists(busy.fileName()));
  // What the earlier run left unfiled is kept, and the user told where.
  const QString kept = delegate->keptFilesFolderPath() + "/recording-in-progress.mp4";
  EXPECT_TRUE(QFileInfo::exists(kept)) << qPrintable(kept);
  auto* told = delegate->mainWindowController()->findChild<QMessageBox*>("leftoverFilesMessage");
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(told->isVisible());
  EXPECT_TRUE(told->text().contains(delegate->keptFilesFolderPath())) << qPrintable(told->text());
  told->grab().save(QDir::tempPath() + "/tessarin-leftover-files-message.png");
  told->close();
  // Nothing left: a later launch says nothing.
  EXPECT_TRUE(delegate->recreateTempFilesFolder());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* again = delegate->mainWindowController()->findChild<QMessageBox*>("leftoverFilesMessage");
  EXPECT_TRUE(again == nullptr || !again->isVisible());
  // The lock stays ours for the run: a later instance keeps its hands off.
  QLockFile later(delegate->instanceLockPath());
  EXPECT_FALSE(later.tryLock(0));
}

// A device list with a damaged entry: at launch the user reads which device
// is missing and where the list as it was is kept.
TEST_F(AppDelegateTest, ADamagedDeviceListIsReportedAtLaunch) {
  QXDeviceManager& m = QXDeviceManager::shared();
  auto cleanup = qScopeGuard([&] {
    m.removeAllDevices();
    QFile::remove(m.userDevicesMessageFilePath());
    QFile::remove(m.userDevicesMessageFilePath() + ".damaged");
  });
  m.setUserDevicesMessageFolderPath(env.dataFolder());
  for (const char* name : {"Porch", "Garage"}) {
    auto d = QXDevice::create();
    d->setName(name);
    d->setHost("127.0.0.1");
    d->setPort("6000");
    ASSERT_TRUE(m.addDevice(d));
  }
  m.waitForScheduledWrites();
  ASSERT_TRUE(m.writeUserDevicesMessageToFile());
  QFile file(m.userDevicesMessageFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray bytes = file.readAll();
  file.close();
  const qsizetype garage = bytes.indexOf("\"Garage\"");
  const qsizetype cls = bytes.lastIndexOf("\"QXDevice\"", garage);
  ASSERT_GT(cls, 0);
  bytes.replace(cls, 10, "\"QXDevicX\"");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  file.close();
  m.removeAllDevices();
  EXPECT_FALSE(m.initAllUserDevices());
  ASSERT_EQ(m.allDevices().size(), 1u);

  makeDelegate();
  launch->devices = true;
  delegate->applicationDidFinishLaunching();
  auto* box = delegate->mainWindowController()->findChild<QMessageBox*>("deviceListMessage");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->text().contains("Garage")) << qPrintable(box->text());
  EXPECT_FALSE(box->text().contains("Porch")) << qPrintable(box->text());
  EXPECT_TRUE(box->text().contains("devicesMessage.damaged")) << qPrintable(box->text());
  box->grab().save(QDir::tempPath() + "/tessarin-device-list-message.png");
}

// A data folder that cannot be written is said so, not taken for another
// instance; a record folder that cannot be made reaches the user once.
TEST_F(AppDelegateTest, AnUnwritableDataFolderAndAMissingRecordFolderAreShown) {
  makeDelegate();
  const QString support = delegate->cachFilesFolderPath();
  QDir().mkpath(QFileInfo(support).path());
  {
    QFile blocker(support);  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  EXPECT_FALSE(delegate->recreateTempFilesFolder());
  auto* box = delegate->mainWindowController()->findChild<QMessageBox*>("dataFolderMessage");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains(support)) << qPrintable(box->text());
  EXPECT_FALSE(box->text().contains("instance")) << qPrintable(box->text());
  box->grab().save(QDir::tempPath() + "/tessarin-data-folder-message.png");

  QXLocalRecordManager& recorder = QXLocalRecordManager::sharedRecordManager();
  for (int i = 0; i < 3; ++i) emit recorder.storageProblem("The record folder /x is missing and cannot be made");
  QCoreApplication::processEvents();
  const auto shown = delegate->mainWindowController()->findChildren<QMessageBox*>("storageProblemMessage");
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0]->text().contains("/x is missing"));
  shown[0]->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  emit recorder.storageProblem("The record folder /x is missing and cannot be made");
  QCoreApplication::processEvents();
  for (QMessageBox* b : delegate->mainWindowController()->findChildren<QMessageBox*>("storageProblemMessage"))
    EXPECT_FALSE(b->isVisible());
}

TEST_F(AppDelegateTest, ProductNameIsReplacedInEveryMenuTitle) {
  makeDelegate();
  QMenuBar* bar = delegate->mainWindowController()->menuBar();
  const QStringList before = menuTitles(bar);
  EXPECT_TRUE(before.contains("Tessarin"));
  EXPECT_TRUE(before.contains("Quit Tessarin"));
  launch->devices = true;
  delegate->applicationDidFinishLaunching();
  const QStringList after = menuTitles(bar);
  EXPECT_FALSE(after.join('|').contains("Tessarin"));
  for (const char* t : {"Northwind Viewer", "About Northwind Viewer", "Quit Northwind Viewer", "Northwind Viewer Help",
                        "Preferences...", "Add Device..."}) {
    EXPECT_TRUE(after.contains(t)) << t;
  }
}

TEST_F(AppDelegateTest, HelpPageOpensOnlyForAWebAddress) {
  makeDelegate();
  delegate->jumpToHelpWebpageURL();  // none set
  delegate->setHelpWebpageURL("file:///etc/passwd");
  delegate->jumpToHelpWebpageURL();
  EXPECT_TRUE(launch->opened.isEmpty());
  delegate->setHelpWebpageURL("https://help.example.com/viewer");
  // Through the menu, as a user reaches it.
  for (QAction* top : delegate->mainWindowController()->menuBar()->actions()) {
    if (top->text() != "Help") continue;
    for (QAction* item : top->menu()->actions()) {
      if (item->text() == "Tessarin Help") item->trigger();
    }
  }
  ASSERT_EQ(launch->opened.size(), 1);
  EXPECT_EQ(launch->opened[0], QUrl("https://help.example.com/viewer"));
}

TEST_F(AppDelegateTest, QuitFilesTheRecordingsThenClosesTheDevices) {
  makeDelegate();
  delegate->applicationWillTerminate();
  EXPECT_EQ(launch->calls, (QStringList{"stopRecordSchedule", "stopStorageMonitor", "stopModel"}));
  EXPECT_TRUE(delegate->applicationShouldTerminateAfterLastWindowClosed());
  EXPECT_EQ(AppDelegate_Mac::shared(), delegate.get());
  EXPECT_EQ(delegate->configureWindowController(), nullptr);
  EXPECT_NE(delegate->preferencesWindowController(), nullptr);
  delegate.reset();
  EXPECT_EQ(AppDelegate_Mac::shared(), nullptr);
}

// The configuration window is the installed factory's, made once with the
// delegate; the show call passes the device on and ignores a null one.
// Closing Preferences with local recording off (the default) stops the
// record schedule only: the storage monitor started at launch goes on with
// its checks until the program ends.
TEST_F(AppDelegateTest, ClosingPreferencesLeavesTheStorageMonitorRunning) {
  using namespace std::chrono_literals;
  QXLocalRecordManager& m = QXLocalRecordManager::sharedRecordManager();
  auto host = std::make_shared<CountingRecordHost>(env.root() + "/Record");
  m.setHost(host);
  const auto restore = qScopeGuard([&m] {
    m.stopRecordSchedule();
    m.stopStorageMointor();
    m.setHost(nullptr);
  });
  auto real = std::make_shared<ModelRecordLaunch>();
  real->devices = true;
  delegate = std::make_unique<AppDelegate_Mac>(real, "Northwind Viewer");
  delegate->applicationWillFinishLaunching();
  delegate->applicationDidFinishLaunching();
  ASSERT_FALSE(delegate->enableLocalRecord());
  ASSERT_TRUE(m.isStorageMonitorRunning());
  EXPECT_FALSE(m.isRecordScheduleRunning());
  ASSERT_TRUE(windowtest::pumpUntil([&] { return host->checks.load() > 0; }, 5s));

  delegate->showPreferencesWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->preferencesWindowController()));
  delegate->closePreferencesWindow();
  EXPECT_FALSE(m.isRecordScheduleRunning());
  EXPECT_TRUE(m.isStorageMonitorRunning()) << "closing Preferences stopped the storage monitor";
  const int before = host->checks.load();
  timers->advance(5.0);
  EXPECT_TRUE(windowtest::pumpUntil([&] { return host->checks.load() > before; }, 5s)) << "no storage check after 5 s";
}

// Local recording on and the record volume nearly full: the monitor's
// check stops every recording, and the user is told why, once.
TEST_F(AppDelegateTest, RecordingStoppedForWantOfSpaceIsShownOnce) {
  using namespace std::chrono_literals;
  struct FullVolume : CountingRecordHost {
    using CountingRecordHost::CountingRecordHost;
    QXLocalRecordSettings settings() const override {
      QXLocalRecordSettings s;
      s.enableLocalRecord = true;
      return s;
    }
    uint64_t freeBytes(const QString& folder) const override {
      CountingRecordHost::freeBytes(folder);
      return uint64_t(512) << 20;
    }
  };
  QXLocalRecordManager& m = QXLocalRecordManager::sharedRecordManager();
  auto host = std::make_shared<FullVolume>(env.root() + "/Record");
  QDir().mkpath(host->recordPath());
  m.setHost(host);
  const auto restore = qScopeGuard([&m] {
    m.stopStorageMointor();
    m.setHost(nullptr);
  });
  auto real = std::make_shared<ModelRecordLaunch>();
  real->devices = true;  // no first-run device window
  delegate = std::make_unique<AppDelegate_Mac>(real, "Northwind Viewer");
  delegate->applicationWillFinishLaunching();
  delegate->applicationDidFinishLaunching();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(windowtest::pumpUntil(
      [&] { return (box = delegate->mainWindowController()->findChild<QMessageBox*>("storageProblemMessage")); }, 5s));
  EXPECT_TRUE(m.isNotEnoughStorage());
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->text().contains("Local recording has stopped")) << qPrintable(box->text());
  EXPECT_TRUE(box->text().contains(host->recordPath())) << qPrintable(box->text());
  box->grab().save(QDir::tempPath() + "/tessarin-low-space-message.png");
  // Later checks find it as short: no second box.
  const int before = host->checks.load();
  timers->advance(5.0);
  ASSERT_TRUE(windowtest::pumpUntil([&] { return host->checks.load() > before; }, 5s));
  m.stopStorageMointor();
  QCoreApplication::processEvents();
  EXPECT_EQ(delegate->mainWindowController()->findChildren<QMessageBox*>("storageProblemMessage").size(), 1);
}

TEST_F(AppDelegateTest, TheConfigureWindowIsTheInstalledFactorys) {
  struct FakeHost : ConfigureWindowHost {
    void showConfigureWindowWithDevice(const QXDevicePtr& d) override { shown.push_back(d); }
    QXDevicePtr device() const override { return nullptr; }
    std::vector<QXDevicePtr> shown;
  };
  int made = 0;
  ConfigureWindowHost::installFactory([&made] {
    ++made;
    return std::make_unique<FakeHost>();
  });
  makeDelegate();
  ConfigureWindowHost::installFactory(nullptr);
  auto* host = dynamic_cast<FakeHost*>(delegate->configureWindowController());
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(made, 1);
  const QXDevicePtr device = QXDevice::create();
  delegate->showConfigureWindowWithDevice(nullptr);
  delegate->showConfigureWindowWithDevice(device);
  EXPECT_EQ(host->shown, std::vector<QXDevicePtr>{device});
}

// Without a secret service the user is told, and the password is kept nowhere.
TEST_F(AppDelegateTest, MissingSecretServiceIsShownAsAMessage) {
  makeDelegate();
  delegate->mainWindowController()->show();
  env.secrets().setAvailable(false);
  EXPECT_FALSE(delegate->setPasswordForAutoAdd("never-in-clear"));
  // The message comes through the main queue.
  QMessageBox* box = nullptr;
  windowtest::pumpUntil(
      [&] { return (box = delegate->mainWindowController()->findChild<QMessageBox*>("secretStoreMessage")) != nullptr; });
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), AppDelegateSettings::secretStoreUnavailableMessage());
  EXPECT_TRUE(box->isVisible());
  // A second failure does not stack a second message.
  EXPECT_FALSE(delegate->setPasswordForAutoAdd("never-in-clear"));
  windowtest::pumpEvents();  // runs the second post
  EXPECT_EQ(delegate->mainWindowController()->findChildren<QMessageBox*>("secretStoreMessage").size(), 1);
  box->grab().save(QDir::tempPath() + "/tessarin-secret-store-message.png");
  box->close();
  EXPECT_FALSE(env.settingsFileBytes().contains("never-in-clear"));
}

// The program's LAN search can be pointed elsewhere than the broadcast
// address (tests point it at loopback); a bad value changes nothing.
TEST_F(AppDelegateTest, LanSearchAddressesFromTheEnvironment) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1:2000", true, "127.0.0.1", 2000}, {"0.0.0.0:0", true, "0.0.0.0", 0},
      {"10.1.2.3:65535", true, "10.1.2.3", 65535}, {"10.1.2.3:65536", false, "", 0},
      {"localhost:2000", false, "", 0},            {"127.0.0.1:", false, "", 0},
      {":2000", false, "", 0},                     {"127.0.0.1:20x0", false, "", 0},
      {"127.0.0.1:+200", false, "", 0},            {"1.2.3.4:000002000", false, "", 0},
  };
  for (const Case& c : cases) {
    QString host;
    uint16_t port = 1;
    EXPECT_EQ(AppLaunchServices::parseHostPort(c.text, &host, &port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
  // The search settings are the process's: the tests after this one keep
  // theirs.
  const LanSearchSettings before = QalvexDeviceSearch::defaultSettings();
  const auto restore = qScopeGuard([&] { QalvexDeviceSearch::setDefaultSettings(before); });
  qputenv("TESSARIN_LAN_SEARCH_PROBE", "127.0.0.1:4321");
  qputenv("TESSARIN_LAN_SEARCH_BIND", "nonsense");
  EXPECT_FALSE(AppLaunchServices::lanSearchFromEnvironment());
  qunsetenv("TESSARIN_LAN_SEARCH_PROBE");
  qunsetenv("TESSARIN_LAN_SEARCH_BIND");
  const LanSearchSettings now = QalvexDeviceSearch::defaultSettings();
  EXPECT_EQ(now.probeAddress, "127.0.0.1");
  EXPECT_EQ(now.probePort, 4321);
  EXPECT_EQ(now.bindAddress, "127.0.0.1");  // as the fixture set it
  EXPECT_EQ(now.listenPort, 0);
}
