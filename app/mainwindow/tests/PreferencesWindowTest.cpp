// The preferences window as a user meets it: opened from the main window's
// settings button and its menu, pages switched with the top edge kept,
// folders shown with "~" and chosen in the real folder dialog, the Other
// Settings defaults, the Search Settings password that stays out of the
// settings file, and closing with the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "AppDelegate_Mac.h"
#include "AppLaunchServices.h"
#include "Device/QalvexDeviceSearch.h"
#include "LocalRecordViewController.h"
#include "MainWindowController.h"
#include "OtherSettingsViewController.h"
#include "DeviceWindowsTestSupport.h"
#include "KeyringTestSupport.h"
#include "PreferencesTestSupport.h"
#include "PrivateSessionBus.h"
#include "QXModelServices.h"
#include "SecretStore.h"
#include "SearchSettingsViewController.h"
#include "Settings.h"
#include "TimerSource.h"

using namespace std::chrono_literals;

namespace {

// The window is already shown when a test body starts. Tests that change settings behind its back
// call showWindow() again to make the pages reload.
class PreferencesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
  }
  PreferencesRig rig;
};

// Launch services that start nothing. Schedule calls and opened folders go into one list, so a
// test can check their order relative to each other as well as their number.
class QuietLaunch : public AppLaunchServices {
 public:
  QStringList calls;
  void startModel(std::shared_ptr<QXModelServices>) override {}
  void startConnectionTimer(double, bool) override {}
  bool hasDevices() const override { return true; }
  void startRecordSchedule() override { calls << "start"; }
  void stopRecordSchedule() override { calls << "stop"; }
  bool openUrl(const QUrl& url) override {
    calls << "open " + url.toLocalFile();
    return true;
  }
};

}  // namespace

TEST_F(PreferencesWindowTest, PagesKeepTheTopEdgeWhileTheHeightChanges) {
  PreferencesWindowController* w = rig.window.get();
  EXPECT_EQ(w->windowTitle(), "Local Record");
  EXPECT_EQ(w->pages()->currentWidget(), w->localRecordViewController());
  EXPECT_TRUE(w->localRecordToolbarItem()->isChecked());
  EXPECT_EQ(w->frameGeometry().height(), 520);
  // The frame at the start is the reference for the whole test: left edge, top edge and width must
  // survive each switch, and only the height may differ.
  const QRect start = w->frameGeometry();

  rig.switchTo(w->otherSettingsToolbarItem());
  EXPECT_EQ(w->windowTitle(), "Other Settings");
  EXPECT_EQ(w->pages()->currentWidget(), w->otherSettingsViewController());
  EXPECT_EQ(w->frameGeometry(), QRect(start.x(), start.y(), start.width(), 240));
  windowtest::saveScreenshot(*w, "preferences-other-settings");

  rig.switchTo(w->searchSettingsToolbarItem());
  EXPECT_EQ(w->windowTitle(), "Search Settings");
  EXPECT_EQ(w->frameGeometry(), QRect(start.x(), start.y(), start.width(), 240));
  windowtest::saveScreenshot(*w, "preferences-search-settings");

  rig.switchTo(w->localRecordToolbarItem());
  EXPECT_EQ(w->windowTitle(), "Local Record");
  EXPECT_EQ(w->frameGeometry(), start);
  windowtest::saveScreenshot(*w, "preferences-local-record");

  // Another item: the page stays and the window grows by 100 over its content.
  QAction* other = w->toolbar()->addAction("Other");
  // No page answers to this number, so the click takes the path for unknown items.
  other->setData(4242);
  // geometry() leaves out the title bar and frameGeometry() includes it. If the 520 high frame had
  // a 20 high title bar, the content would be 500 and the frame would end at 600, which is 80 more
  // than before and not 100.
  const int content = w->geometry().height();
  rig.switchTo(other);
  EXPECT_EQ(w->windowTitle(), "Local Record");
  EXPECT_EQ(w->pages()->currentWidget(), w->localRecordViewController());
  EXPECT_EQ(w->frameGeometry().height(), content + 100);
  EXPECT_EQ(w->frameGeometry().top(), start.top());
  // An action that is not one of the toolbar's is ignored.
  QAction stray("Stray");
  stray.setData(1001);
  // Called directly, since an action outside the toolbar has no button to click. Neither this one
  // nor a null action may change the page or start an animation.
  w->btnToolbarItemClick(&stray);
  w->btnToolbarItemClick(nullptr);
  EXPECT_EQ(w->windowTitle(), "Local Record");
  EXPECT_EQ(w->resizeAnimation(), nullptr);
}

TEST_F(PreferencesWindowTest, FoldersShowTildeUnderHomeAndInFullElsewhere) {
  const QString home = QDir::homePath() + "/tessarin-prefs-test-downloads";
  QDir().mkpath(home);
  rig.settings.setDownloadPath(home);
  const QString outside = rig.env.root() + "/snaps";
  QDir().mkpath(outside);
  rig.settings.setSnapPath(outside);
  // States the premise: if the test's root lay under the home directory, the snapshot folder would
  // be shortened too and the check for the full path would mean nothing.
  ASSERT_FALSE(outside.startsWith(QDir::homePath() + "/"));
  // The window is already visible; showing it again makes the fields read the two folders just
  // stored.
  rig.window->showWindow();
  OtherSettingsViewController* page = rig.window->otherSettingsViewController();
  EXPECT_EQ(page->downloadField()->text(), "~/tessarin-prefs-test-downloads");
  EXPECT_EQ(page->snapPathField()->text(), outside);
  QDir(home).removeRecursively();
  EXPECT_EQ(PreferencesServices::abbreviatingWithTildeInPath(QDir::homePath()), "~");
  // Without a slash after the home part the path only shares its first letters: with a home of
  // /home/me, /home/mex/y is another user's folder and must stay as it is.
  EXPECT_EQ(PreferencesServices::abbreviatingWithTildeInPath(QDir::homePath() + "x/y"), QDir::homePath() + "x/y");
}

// The folder dialog the user sees, driven as a user would.
TEST_F(PreferencesWindowTest, DownloadFolderIsChosenInTheFolderDialog) {
  PreferencesRig real;  // no chooser of its own: the desktop's dialog
  PreferencesServices services;
  services.settings = &real.settings;
  services.openFolder = [&](const QUrl& url) {
    real.opened << url;
    return true;
  };
  PreferencesWindowController window(services);
  window.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The item belongs to the local window, so switchTo finds no button for it in the rig's own
  // toolbar and triggers the action instead of clicking.
  real.switchTo(window.otherSettingsToolbarItem());
  const QString chosen = real.env.root() + "/picked";
  QDir().mkpath(chosen);

  bool seen = false;
  // The click on the browse button returns only after the dialog has closed. The dialog runs an
  // event loop of its own meanwhile, and a timer firing in that loop is what lets the test operate
  // it.
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // Ticks that come before the dialog is up are skipped, and so are those after it was answered,
    // so the keys are sent just once.
    if (!dialog || seen) return;
    seen = true;
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    windowtest::saveScreenshot(*dialog, "preferences-folder-dialog");
    // Moves to the parent first, so that the folder to pick is an entry of the directory shown.
    dialog->setDirectory(real.env.root());
    dialog->selectFile(chosen);
    QTest::keyClick(dialog, Qt::Key_Return);
  });
  poll.start();
  QTest::mouseClick(window.otherSettingsViewController()->findChild<QPushButton*>("btnDownloadBrowser"),
                    Qt::LeftButton);
  poll.stop();
  // Without this a dialog that never became the active modal widget would show up only as a wrong
  // path further down.
  EXPECT_TRUE(seen);
  EXPECT_EQ(real.settings.downloadPath(), chosen);
  // Choosing a folder stores a bookmark entry beside the path; the test asks only that it is not
  // empty.
  EXPECT_EQ(Settings::value(AppDelegateSettings::kDownloadFolderBookmarkKey).toString().isEmpty(), false);
  EXPECT_EQ(window.otherSettingsViewController()->downloadField()->text(), chosen);

  QDir(chosen).removeRecursively();
  QTest::mouseClick(window.otherSettingsViewController()->findChild<QPushButton*>("btnDownloadOpen"),
                    Qt::LeftButton);
  EXPECT_TRUE(QFileInfo(chosen).isDir());
  ASSERT_EQ(real.opened.size(), 1);
  EXPECT_EQ(real.opened[0], QUrl::fromLocalFile(chosen));
}

TEST_F(PreferencesWindowTest, OtherSettingsStoreAtOnceAndDefaultsLeaveAutoAddOff) {
  OtherSettingsViewController* page = rig.window->otherSettingsViewController();
  rig.switchTo(rig.window->otherSettingsToolbarItem());
  const QString snaps = rig.env.root() + "/snaps";
  QDir().mkpath(snaps);
  // One cancelled and one accepted choice, used up by the two clicks that follow.
  rig.chosenFolders << "" << snaps;
  auto* browse = page->findChild<QPushButton*>("btnSnapPathBrowser");
  QTest::mouseClick(browse, Qt::LeftButton);  // cancelled
  EXPECT_FALSE(Settings::contains(AppDelegateSettings::kSnapFileFolderKey));
  QTest::mouseClick(browse, Qt::LeftButton);
  EXPECT_EQ(rig.settings.snapPath(), snaps);
  EXPECT_EQ(page->snapPathField()->text(), snaps);

  EXPECT_FALSE(page->autoAddButton()->isChecked());
  // Clicks near the left end, where the box is drawn; the centre of a wide check box may lie
  // beyond its label, where a click does not count.
  QTest::mouseClick(page->autoAddButton(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(8, page->autoAddButton()->height() / 2));
  EXPECT_TRUE(rig.settings.isAutoAddDevice());

  // One click resets auto-add and both folders, in the settings and in the fields, without the
  // window being closed.
  QTest::mouseClick(page->findChild<QPushButton*>("btnDefault"), Qt::LeftButton);
  EXPECT_FALSE(rig.settings.isAutoAddDevice());
  EXPECT_FALSE(page->autoAddButton()->isChecked());
  EXPECT_EQ(rig.settings.snapPath(), rig.settings.snapDefaultPath());
  EXPECT_EQ(rig.settings.downloadPath(), rig.settings.downloadDefaultPath());
  EXPECT_TRUE(rig.settings.downloadPath().startsWith(rig.env.downloads() + "/"));
  // The default snapshot folder has to exist on disk afterwards, not just be named in the
  // settings.
  EXPECT_TRUE(QFileInfo(rig.settings.snapPath()).isDir());
  EXPECT_EQ(page->downloadField()->text(), rig.settings.downloadDefaultPath());
}

TEST_F(PreferencesWindowTest, SearchSettingsKeepThePasswordInTheSecretStoreAndShowItWhileHeld) {
  // Stored through the settings and not typed into the page, so the page can only get it by
  // reading the secret store after the window is shown again.
  rig.settings.setPasswordForAutoAdd("sesame-77");
  rig.window->showWindow();
  rig.switchTo(rig.window->searchSettingsToolbarItem());
  SearchSettingsViewController* page = rig.window->searchSettingsViewController();
  EXPECT_EQ(page->usernameField()->text(), "admin");
  // The password comes when the keyring answers.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return !page->isReadingPassword(); }));
  EXPECT_TRUE(page->passwordField()->isEnabled());
  EXPECT_EQ(page->passwordField()->text(), "sesame-77");
  EXPECT_EQ(page->passwordField()->echoMode(), QLineEdit::Password);

  // Press and release are sent apart because the password is readable only while the button is
  // held down.
  QTest::mousePress(page->viewPasswordButton(), Qt::LeftButton);
  EXPECT_TRUE(page->popover()->isVisible());
  EXPECT_EQ(page->viewPasswordField()->text(), "sesame-77");
  windowtest::saveScreenshot(*page->popover(), "preferences-search-settings-popover");
  QTest::mouseRelease(page->viewPasswordButton(), Qt::LeftButton);
  EXPECT_FALSE(page->popover()->isVisible());
  // Hiding the popover is not enough: the field is emptied as well, so the readable text does not
  // stay behind in a hidden widget.
  EXPECT_TRUE(page->viewPasswordField()->text().isEmpty());

  page->usernameField()->setText("operator");
  page->passwordField()->setText("new-secret-5");
  rig.window->close();
  // The window closes once the keyring took the new password.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return !rig.window->isVisible(); }));
  EXPECT_EQ(rig.settings.usernameForAutoAdd(), "operator");
  EXPECT_EQ(rig.settings.passwordForAutoAdd(), "new-secret-5");
  // Both the new and the replaced password are looked for in the raw bytes, which also covers keys
  // the test does not know of.
  EXPECT_FALSE(rig.env.settingsFileBytes().contains("new-secret-5"));
  EXPECT_FALSE(rig.env.settingsFileBytes().contains("sesame-77"));
  // Stored once: the scheduled recording was stopped once, not at each try.
  EXPECT_EQ(rig.scheduleCalls, QStringList{"stop"});

  // Closed again unchanged: nothing to wait for.
  rig.window->showWindow();
  ASSERT_TRUE(windowtest::pumpUntil([&] { return !page->isReadingPassword(); }));
  EXPECT_EQ(page->passwordField()->text(), "new-secret-5");
  rig.window->close();
  // Checked without pumping events: an unchanged password needs no store, so close() hides the
  // window before it returns.
  EXPECT_FALSE(rig.window->isVisible());

  rig.window->showWindow();
  QTest::mouseClick(page->findChild<QPushButton*>("btnDefault"), Qt::LeftButton);
  EXPECT_EQ(page->usernameField()->text(), "admin");
  // The user name is reset at once, while clearing the password goes through the secret store and
  // has to be waited for before the field and the settings are checked.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return !page->isSavingPassword(); }));
  EXPECT_EQ(page->passwordField()->text(), "");
  EXPECT_EQ(rig.settings.passwordForAutoAdd(), "");
  EXPECT_FALSE(rig.settings.isAutoAddDevice());
}

// The keyring asks its user and answers a store only after 3 s: the window
// waits for it, saying so, and keeps painting meanwhile.
TEST_F(PreferencesWindowTest, ClosingWaitsForASlowKeyringAndKeepsPainting) {
  const QString kPassword = "Slow-Auto-Pw-7301";
  auto keyring = std::make_shared<windowtest::SlowKeyring>();
  // Holds on to the store in use until now, so that the guard can put it back.
  const std::shared_ptr<SecretStore> memory = SecretStore::shared();
  SecretStore::setShared(keyring);
  // A failed ASSERT returns from the test early, so the cleanup sits in a guard that runs on every
  // way out. The window is closed and waited for while the slow keyring is still the shared store.
  // Then the entry is removed from the real keyring, and only at the end does the former store
  // come back. The guard is declared after keyring and memory, so both still exist when it runs.
  const auto restore = qScopeGuard([&] {
    keyring->cut();
    rig.window->close();
    windowtest::pumpUntil([&] { return !rig.window->isVisible(); });
    LibsecretStore().remove(QXModelServices::kAutoAddPasswordAccount);
    SecretStore::setShared(memory);
  });
  PreferencesWindowController* w = rig.window.get();
  rig.switchTo(w->searchSettingsToolbarItem());
  SearchSettingsViewController* page = w->searchSettingsViewController();
  ASSERT_TRUE(windowtest::pumpUntil([&] { return !page->isReadingPassword(); }));
  page->passwordField()->setFocus();
  QTest::keyClicks(page->passwordField(), kPassword);

  // ticks counts timer rounds since the start, ticksWhileSaving those that fell within the save,
  // and paints the paint events of the window.
  int ticks = 0, ticksWhileSaving = 0, paints = 0;
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    if (page->isSavingPassword()) ++ticksWhileSaving;
    // Asks for a repaint on each tick, as an idle window would have no reason to paint; the paint
    // count then shows whether the event loop is running.
    w->update();
  });
  windowtest::PaintCounter counter(w, &paints);
  timer.start();
  // close() returns at once with the window still open. The store goes on in the background, and
  // the field is locked so that the password cannot change under it.
  w->close();
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(page->isSavingPassword());
  EXPECT_FALSE(page->passwordField()->isEnabled());
  auto* label = page->findChild<QLabel*>("keyringStateLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text(), "Saving the password in the keyring...");
  // Five ticks of 50 ms let the event loop run for about a quarter of a second, so the saving
  // state has been painted before the screenshot.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return ticks >= 5; }));
  windowtest::saveScreenshot(*w, "preferences-saving-password");
  // A second close while it waits changes nothing.
  w->close();
  EXPECT_TRUE(w->isVisible());
  // The limit of 10 s leaves ample room for an answer that takes 3 s.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return !w->isVisible(); }, 10s));
  // Two close() calls, one store: the second call joined the save already under way.
  EXPECT_EQ(keyring->stores(), 1);
  // Frozen, the GUI thread would have run the timer once after the store;
  // it ran it about every 50 ms instead.
  EXPECT_GE(ticksWhileSaving, 30);
  EXPECT_GE(paints, 30);
  EXPECT_EQ(rig.scheduleCalls, QStringList{"stop"});
  // Looks in the real keyring through a store of its own, so the result does not rest on what the
  // page or the slow keyring reports.
  EXPECT_EQ(LibsecretStore().lookup(QXModelServices::kAutoAddPasswordAccount),
            std::optional<std::string>(kPassword.toStdString()));
  EXPECT_EQ(windowtest::filesHolding(kPassword.toUtf8()), QStringList());
}

// Each keyring that cannot take the password runs on a session bus of the
// test's own.
class PreferencesWithoutKeyring : public PreferencesWindowTest,
                                  public ::testing::WithParamInterface<windowtest::KeptNowhere> {
 protected:
  // The order matters. The bus has to be up before the store that talks over it is used, and the
  // store has to be the shared one before the base class shows the window, because the search page
  // reads the password from it.
  void SetUp() override {
    bus = windowtest::sessionBusFor(GetParam());
    ASSERT_NE(bus, nullptr);
    memory = SecretStore::shared();
    SecretStore::setShared(std::make_shared<LibsecretStore>());
    PreferencesWindowTest::SetUp();
  }
  // The former store is put back before the bus goes away, so the shared store is no longer the
  // one that depended on it. The rig and its window are still alive at this point and are
  // destroyed only after it.
  void TearDown() override {
    SecretStore::setShared(memory);
    bus.reset();
  }
  // Closes the window and answers the alert that comes up; its texts, or ""
  // when none came.
  QString closeAndAnswer(const QString& answer) {
    // The first callback triggers the alert, and the last one tells the helper that the save
    // attempt is over, so that a close without an alert ends the wait as well. The parameter's
    // name goes into the screenshot name to keep the pictures of the different keyrings apart.
    const QString texts = windowtest::answerPasswordNotKeptAlert(
        [&] { rig.window->close(); }, answer,
        QStringLiteral("preferences-password-not-kept-%1").arg(GetParam().what),
        [&] { return !rig.window->searchSettingsViewController()->isSavingPassword(); });
    // Lets the events queued by the answer run, so that the caller sees the window in its final
    // state, open or closed.
    windowtest::pumpEvents();
    return texts;
  }
  std::unique_ptr<PrivateSessionBus> bus;
  std::shared_ptr<SecretStore> memory;
};

TEST_P(PreferencesWithoutKeyring, ARefusedPasswordIsToldAndKeptNowhere) {
  const QString kPassword = "Nowhere-Auto-Pw-6120";
  // Captures the log from before the first keyring access, so that the search at the end covers
  // the read, the typing and both attempts to store.
  windowtest::CapturedLog log;
  PreferencesWindowController* w = rig.window.get();
  rig.switchTo(w->searchSettingsToolbarItem());
  SearchSettingsViewController* page = w->searchSettingsViewController();
  ASSERT_TRUE(windowtest::pumpUntil([&] { return !page->isReadingPassword(); }, 30s));
  EXPECT_EQ(page->passwordField()->text(), "");
  page->passwordField()->setFocus();
  QTest::keyClicks(page->passwordField(), kPassword);

  // Cancel goes back to the page, the typed password still there.
  const QString texts = closeAndAnswer("Cancel");
  EXPECT_TRUE(texts.startsWith("The password could not be kept | ")) << texts.toStdString();
  EXPECT_TRUE(texts.contains(GetParam().reason)) << texts.toStdString();
  EXPECT_FALSE(texts.contains(kPassword));
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(page->passwordField()->text(), kPassword);
  EXPECT_TRUE(page->passwordField()->isEnabled());
  // Close: the window goes without it.
  EXPECT_FALSE(closeAndAnswer("Close").isEmpty());
  EXPECT_FALSE(w->isVisible());

  // The password is looked for in each place it could have ended up: the keyring, the settings
  // object, files on disk, the settings file and the log.
  EXPECT_FALSE(LibsecretStore().lookup(QXModelServices::kAutoAddPasswordAccount));
  EXPECT_EQ(rig.settings.passwordForAutoAdd(), "");
  EXPECT_EQ(windowtest::filesHolding(kPassword.toUtf8()), QStringList());
  EXPECT_FALSE(rig.env.settingsFileBytes().contains(kPassword.toUtf8()));
  EXPECT_EQ(log.text().find(kPassword.toStdString()), std::string::npos) << log.text();
}

// The parameter's what becomes part of the test name, so it has to be unique and may hold only
// letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Keyrings, PreferencesWithoutKeyring, ::testing::ValuesIn(windowtest::kKeptNowhere),
                         [](const ::testing::TestParamInfo<windowtest::KeptNowhere>& info) { return info.param.what; });

// The whole application: the settings button and the menu item open the
// window; closing the main window stores it.
TEST(PreferencesFromTheMainWindow, GearButtonAndMenuOpenItAndQuittingStoresIt) {
  AppTestEnvironment env;
  auto timers = std::make_shared<ManualTimerSource>();
  TimerSource::setCurrent(timers);
  // The search defaults and the timer source are shared by the whole process, so both are replaced
  // before the delegate is built. The old search defaults are kept to be put back at the end.
  const LanSearchSettings oldSearch = QalvexDeviceSearch::defaultSettings();
  LanSearchSettings loopback;
  // Bound to the loopback address and probing only there, the device search sends nothing to the
  // network. Listen port 0 lets the system pick a free one, so tests running side by side do not
  // collide.
  loopback.bindAddress = "127.0.0.1";
  loopback.listenPort = 0;
  loopback.probeAddress = "127.0.0.1";
  loopback.probePort = 9;
  QalvexDeviceSearch::setDefaultSettings(loopback);
  {
    auto launch = std::make_shared<QuietLaunch>();
    AppDelegate_Mac delegate(launch, "Northwind Viewer");
    MainWindowController* main = delegate.mainWindowController();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    PreferencesWindowController* prefs = delegate.preferencesWindowController();
    ASSERT_NE(prefs, nullptr);
    EXPECT_FALSE(prefs->isVisible());

    QTest::mouseClick(main->configureLocalButton(), Qt::LeftButton);
    ASSERT_TRUE(prefs->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs));
    EXPECT_EQ(prefs->windowTitle(), "Local Record");
    windowtest::saveScreenshot(*prefs, "preferences-from-gear");
    prefs->close();
    // Recording is off by default, so storing the page on close asks for the schedule to stop even
    // though it was never started.
    EXPECT_EQ(launch->calls, QStringList{"stop"});

    for (QAction* top : main->menuBar()->actions()) {
      // An action in the menu bar without a submenu has no menu() and would be a null pointer in
      // the inner loop.
      if (!top->menu()) continue;
      for (QAction* item : top->menu()->actions()) {
        if (item->text() == "Preferences...") item->trigger();
      }
    }
    ASSERT_TRUE(prefs->isVisible());
    LocalRecordViewController* page = prefs->localRecordViewController();
    // Changes only the check box. That enableLocalRecord() is true further down shows that closing
    // the main window made the preferences store their page.
    QTest::mouseClick(page->enableButton(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(8, page->enableButton()->height() / 2));
    QTest::mouseClick(page->findChild<QPushButton*>("btnOpenRecord"), Qt::LeftButton);
    main->close();
    EXPECT_FALSE(prefs->isVisible());
    EXPECT_TRUE(delegate.enableLocalRecord());
    // The whole sequence: stop from the first close with recording off, open from the folder
    // button, and start from the close of the main window with recording on.
    EXPECT_EQ(launch->calls, (QStringList{"stop", "open " + delegate.recordPath(), "start"}));
  }
  QalvexDeviceSearch::setDefaultSettings(oldSearch);
  TimerSource::setCurrent(nullptr);
}
