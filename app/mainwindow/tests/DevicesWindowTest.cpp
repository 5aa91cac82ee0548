// The add and modify device dialog, as a user meets it: typed fields and
// their limits, OK with its duplicate check, unique names and the add
// notification, picks from the LAN search list, where the password goes;
// and the whole road from a search on 127.0.0.1 to a logged-in recorder
// whose channels show in the device list.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <mutex>
#include <thread>
#include <tuple>

#include "DeviceConnectionHelper.h"
#include "DeviceSearchHelper.h"
#include "DeviceWindowsTestSupport.h"
#include "DevicesWindowController.h"
#include "KeyringTestSupport.h"
#include "NotificationCenter.h"
#include "PrivateSessionBus.h"
#include "QXDeviceManager.h"
#include "QXNotifications.h"
#include "SearchTableCellView.h"
#include "SecretStore.h"
#include "Device/QalvexDeviceSearch.h"
#include "device/LanSearch.h"
#include "Settings.h"
#include "TimerSource.h"
#include "XdgFolders.h"

namespace {

using namespace windowtest;

TEST(DevicesWindowLimits, FieldRules) {
  // Each pair holds the typed text and what the field keeps. A number above 65535 becomes 65535,
  // even one too long for a 64-bit integer; leading zeros stay; and a single character that is no
  // ASCII digit empties the whole text.
  const std::pair<const char*, const char*> ports[] = {
      {"", ""},          {"0", "0"},         {"9000", "9000"},   {"65535", "65535"}, {"65536", "65535"},
      {"70000", "65535"}, {"007", "007"},    {"99999999999999999999", "65535"},     {"8a", ""},
      {"abc", ""},       {" 80", ""},        {"-1", ""},         {"+80", ""},        {"8,000", ""},
      {"80.5", ""},      {"\xd9\xa3", ""},  // an Arabic-Indic digit
  };
  for (auto [typed, shown] : ports)
    EXPECT_EQ(DevicesWindowController::limitedPort(QString::fromUtf8(typed)), QString::fromUtf8(shown)) << typed;
  // Names keep 32 characters, hosts 128, users and passwords 64. A leading space empties a name or
  // a password, while a trailing space in a name stays.
  EXPECT_EQ(DevicesWindowController::limitedName(QString(40, 'n')), QString(32, 'n'));
  EXPECT_EQ(DevicesWindowController::limitedName(" Porch"), "");
  EXPECT_EQ(DevicesWindowController::limitedName("Porch "), "Porch ");
  EXPECT_EQ(DevicesWindowController::limitedHost(QString(130, 'h')), QString(128, 'h'));
  EXPECT_EQ(DevicesWindowController::limitedUserOrPassword(QString(70, 'p')), QString(64, 'p'));
  EXPECT_EQ(DevicesWindowController::limitedUserOrPassword(" pw"), "");
  // A character outside the basic plane is not cut in half.
  const QString wide = QString(31, 'n') + QString::fromUtf8("\xf0\x9f\x93\xb7");
  // The 31 letters and the surrogate pair make 33 UTF-16 units. A plain cut at 32 would leave half
  // of the pair, so the whole character goes and 31 letters remain.
  EXPECT_EQ(DevicesWindowController::limitedName(wide), QString(31, 'n'));
}

// Drives one real dialog through key presses and mouse clicks, on a clock the test moves by hand.
// The same window object serves each run() of a test, which lets a test check that one show leaves
// nothing behind for the next.
class DevicesWindow : public DeviceManagerFixture {
 protected:
  void SetUp() override {
    DeviceManagerFixture::SetUp();
    // The manual clock goes in before the dialog is built, so the search list's waiting times pass
    // when a test calls advance and not while it runs.
    TimerSource::setCurrent(clock);
    // The responder reports no devices, so the rows in these tests' search lists come from
    // deliver().
    lanResponder().setDevices({});
    // A default password left in the settings would fill the password field of a new device.
    Settings::remove(Settings::kFactoryDefaultPasswordKey);
    window = std::make_unique<DevicesWindowController>();
    // One notification reports both additions and edits; the flags in its userInfo tell them
    // apart, as expectedNote spells out.
    added = NotificationObservation(QXNotification::DevicesWindowDidAddNewDevice, nullptr,
                                    [this](const Notification& n) { notes.push_back(n.userInfo); });
  }
  void TearDown() override {
    // The observation goes first because its callback writes into this fixture. Searches are
    // stopped and waited for before the events are pumped, so whatever they queued is delivered
    // while the manual clock is still current.
    added.reset();
    window.reset();
    DeviceSearchHelper::sharedInstance().stopDeviceSearch();
    DeviceSearchHelper::sharedInstance().waitForStartedSearches();
    pumpEvents();
    Settings::remove(Settings::kFactoryDefaultPasswordKey);
    TimerSource::setCurrent(nullptr);
    DeviceManagerFixture::TearDown();
  }

  // Shows the dialog for the device and runs the steps inside its modal
  // session; Cancel closes it if the steps left it open.
  void run(QXDevicePtr device, const std::function<void()>& steps) {
    window->setDevice(std::move(device));
    bool ran = false;
    // showWindow blocks in the dialog's own event loop, so the steps are queued beforehand and run
    // once that loop turns. The captured locals stay valid because run() does not return before
    // showWindow does.
    QTimer::singleShot(0, window.get(), [&] {
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(QApplication::activeModalWidget(), window.get());
      steps();
      ran = true;
      if (window->isVisible()) QTest::mouseClick(button("btnCancel"), Qt::LeftButton);
    });
    window->showWindow();
    // A failed ASSERT inside steps returns from steps alone, so ran still becomes true and Cancel
    // still closes the dialog. False here means the queued call did not run during the show.
    EXPECT_TRUE(ran);
    EXPECT_FALSE(window->isVisible());
    // The dialog lets go of its device when it closes; a later show has to set one again.
    EXPECT_EQ(window->device(), nullptr);
  }
  // Widgets are found by object name, and findChild gives null for a name the dialog does not
  // have, so renaming a widget breaks these helpers at run time and not at compile time.
  QLineEdit* field(const char* name) const { return window->findChild<QLineEdit*>(name); }
  QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }
  QComboBox* typeBox() const { return window->findChild<QComboBox*>("comboBoxType"); }
  QString typeLabel() const { return window->findChild<QLabel*>("textFieldTypeName")->text(); }
  // Replaces a field's text by typing, as a user does.
  void type(const char* name, const QString& text) {
    // The text is cleared with keys because setText and clear do not emit textEdited. The new text
    // then arrives one character at a time, so the limits act on each intermediate text.
    QLineEdit* f = field(name);
    f->setFocus();
    QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f, Qt::Key_Backspace);
    QTest::keyClicks(f, text);
  }
  // One key press is enough as the tests use indexes 0 (host) and 1 (UID). Asking for the index
  // already shown leaves the box as it is.
  void chooseType(int index) {
    typeBox()->setFocus();
    QTest::keyClick(typeBox(), index == 1 ? Qt::Key_Down : Qt::Key_Up);
  }
  // Presses OK; an alert that comes up is read and closed with its OK.
  QString pressOK() {
    // An alert runs its own event loop inside the mouse click, so a timer started before the click
    // is what can reach it. The result is the alert's text and details joined by " | ", or an
    // empty string when no alert came up.
    QString alert;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      alert = box->text() + " | " + box->informativeText();
      saveScreenshot(*box, "devices_window_repeated");
      box->buttons().first()->click();
    });
    poll.start();
    QTest::mouseClick(button("btnOK"), Qt::LeftButton);
    // A changed password goes to the keyring first; the dialog commits when it answers.
    EXPECT_TRUE(pumpUntil([&] { return !window->isSavingPassword(); }, 30s));
    return alert;
  }
  // Adds a device through the dialog by address.
  QXDevicePtr addThroughDialog(const QString& name, const QString& host, const QString& port) {
    // Gives the new device only if the list grew by exactly one; otherwise null, which callers can
    // assert on.
    const size_t before = QXDeviceManager::shared().allDevices().size();
    run(QXDevice::create(), [&] {
      chooseType(0);
      type("textFieldName", name);
      type("textFieldHost", host);
      type("textFieldPort", port);
      EXPECT_EQ(pressOK(), "");
    });
    const auto all = QXDeviceManager::shared().allDevices();
    return all.size() == before + 1 ? all.back() : nullptr;
  }
  void deliver(std::vector<DEVICE_LOCATION_DESC> replies) {
    // Replies come in from a second thread, which works on its own copy of them. After the join
    // they are handed over, but rows show up once the GUI thread's event loop has run, hence the
    // wait in clickSearchRow.
    std::thread t([replies] {
      for (const auto& r : replies) DeviceSearchHelper::sharedInstance().onDeviceFound(&r);
    });
    t.join();
  }
  void clickSearchRow(int row) {
    QTableView* table = window->searchController()->devicesTableView();
    // An ASSERT that fails here ends this helper and not the calling test, whose later field
    // checks then fail as well.
    ASSERT_TRUE(pumpUntil([&] { return table->model()->rowCount() > row; }));
    auto* cell = qobject_cast<SearchTableCellView*>(table->indexWidget(table->model()->index(row, 0)));
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell->textFieldName(), Qt::LeftButton);
  }
  static QVariantMap expectedNote(bool add, bool hostChanged, bool userChanged, const QXDevicePtr& d) {
    // Add and modify are opposites, so one flag sets both. The identity ties the notification to
    // the device it is about.
    return {{QXNotification::KeyDeviceAdd, add},
            {QXNotification::KeyDeviceModify, !add},
            {QXNotification::KeyDeviceHostChanged, hostChanged},
            {QXNotification::KeyDeviceUserChanged, userChanged},
            {QXNotification::KeyDeviceIdentify, d->identify()}};
  }

  std::shared_ptr<ManualTimerSource> clock = std::make_shared<ManualTimerSource>();
  std::unique_ptr<DevicesWindowController> window;
  NotificationObservation added;
  // The userInfo of each notification in order of arrival; tests that go through several edits
  // clear it in between.
  std::vector<QVariantMap> notes;
};

TEST(DevicesWindowChecks, AddressesAndPortsThatCannotWork) {
  const std::tuple<int, const char*, bool> addresses[] = {
      {0, "10.0.0.7", true},         {0, "fe80::1", true},          {0, "cam.example.org", true},
      {0, "cam.example.org.", true}, {0, "porch-nvr", true},        {0, "k\xc3\xa4mera.example", true},
      {0, "", false},                {0, "10.0.0.300", false},      {0, "cam example", false},
      {0, "-cam.example", false},    {0, "cam..example", false},    {0, "cam_1.example", false},
      {0, "http://10.0.0.7", false}, {1, "ABC-123456-XYZ", true},   {1, "ABCDEFGHIJ0123456789", true},
      {1, "", false},                {1, "UID-1", false},           {1, "ABCDEFGHIJ01234567890", false},
  };
  // addressProblem gives the text to show to the user, so an empty text means that the address is
  // accepted.
  for (const auto& [type, address, ok] : addresses)
    EXPECT_EQ(DevicesWindowController::addressProblem(type, QString::fromUtf8(address)).isEmpty(), ok)
        << type << " " << address;
  // The value decides and not the spelling: "00" is as much a zero as "0".
  EXPECT_FALSE(DevicesWindowController::portProblem("0").isEmpty());
  EXPECT_FALSE(DevicesWindowController::portProblem("00").isEmpty());
  EXPECT_TRUE(DevicesWindowController::portProblem("1").isEmpty());
  EXPECT_TRUE(DevicesWindowController::portProblem("65535").isEmpty());
  EXPECT_TRUE(DevicesWindowController::portProblem("").isEmpty());  // stored as typed, as before
}

TEST_F(DevicesWindow, OkRefusesWhatCannotWorkWithATextBesideTheField) {
  struct Bad {
    int type;
    const char *address, *port, *field, *text;
  };
  // A case names the type, the typed address and port, the label that must appear and the start of
  // its text. The last one has a good host, so the port is what gets refused.
  const Bad cases[] = {
      {1, "", "", "textFieldHostProblem", "Enter the device's UID."},
      {1, "UID-1", "", "textFieldHostProblem", "Not a device UID"},
      {1, "ABCDEFGHIJ0123456789X", "", "textFieldHostProblem", "Not a device UID"},
      {0, "", "6000", "textFieldHostProblem", "Enter the device's host name or IP address."},
      {0, "cam example", "6000", "textFieldHostProblem", "Not a host name or IP address."},
      {0, "10.0.0.7", "0", "textFieldPortProblem", "The port must be from 1 to 65535."},
  };
  auto problem = [&](const char* name) { return window->findChild<QLabel*>(name); };
  run(QXDevice::create(), [&] {
    for (const Bad& c : cases) {
      SCOPED_TRACE(c.address);
      chooseType(c.type);
      type("textFieldHost", c.address);
      // With a UID the port field is disabled, so there is nothing to type into it.
      if (c.type == 0) type("textFieldPort", c.port);
      // A refusal shows a label and no alert, so the button is clicked directly and the dialog
      // must still be open right afterwards.
      QTest::mouseClick(button("btnOK"), Qt::LeftButton);
      EXPECT_TRUE(window->isVisible());
      EXPECT_TRUE(problem(c.field)->isVisible());
      EXPECT_TRUE(problem(c.field)->text().startsWith(c.text)) << problem(c.field)->text().toStdString();
      EXPECT_TRUE(QXDeviceManager::shared().allDevices().empty());
      if (c.type == 1 && std::string(c.address) == "UID-1") saveScreenshot(*window, "devices_window_bad_uid");
      // Typing in the field takes its text away.
      QTest::keyClicks(field("textFieldHost"), "x");
      // A port problem goes away with typing in the port field itself, where "0" becomes "01"; the
      // x in the host field is not relied on for it.
      if (std::string(c.field) == "textFieldPortProblem") QTest::keyClicks(field("textFieldPort"), "1");
      EXPECT_FALSE(problem(c.field)->isVisible());
    }
    // After six refusals the same dialog must still accept a good UID, which shows that a refusal
    // leaves no state behind that blocks OK.
    chooseType(1);
    type("textFieldHost", "ABC-123456-XYZ");
    EXPECT_EQ(pressOK(), "");
  });
  ASSERT_EQ(QXDeviceManager::shared().allDevices().size(), 1u);
  EXPECT_EQ(QXDeviceManager::shared().allDevices()[0]->uid(), "ABC-123456-XYZ");
  EXPECT_TRUE(notes.size() == 1u);
}

TEST_F(DevicesWindow, TypingIsLimitedAsItHappens) {
  run(QXDevice::create(), [&] {
    chooseType(0);
    // The digits come in singly: 7, 70, 700 and 7000 pass unchanged, and the fifth makes 70000,
    // which turns into 65535.
    type("textFieldPort", "70000");
    EXPECT_EQ(field("textFieldPort")->text(), "65535");
    type("textFieldPort", "80");
    // The letter makes the text "80a", and the rule for a character that is no digit empties all
    // of it, not just the last key.
    QTest::keyClicks(field("textFieldPort"), "a");
    EXPECT_EQ(field("textFieldPort")->text(), "");
    type("textFieldName", QString(40, 'n'));
    EXPECT_EQ(field("textFieldName")->text(), QString(32, 'n'));
    type("textFieldUser", " admin");
    EXPECT_EQ(field("textFieldUser")->text(), "admin");  // the space emptied it, then the rest came
    type("textFieldPass", QString(70, 'p'));
    EXPECT_EQ(field("textFieldPass")->text(), QString(64, 'p'));
    EXPECT_EQ(field("textFieldPass")->echoMode(), QLineEdit::Password);
  });
  EXPECT_TRUE(QXDeviceManager::shared().allDevices().empty());  // cancelled: nothing stored
  EXPECT_TRUE(notes.empty());
}

TEST_F(DevicesWindow, AddedDevicesGetUniqueNamesAndAnnounceThemselves) {
  // The name X is taken before the dialog opens, so the first addition becomes "X (1)" and the
  // second "X (2)". The hosts differ to keep the duplicate check out of the way.
  addDevice("X", 0, "10.0.0.1", "1");
  const QXDevicePtr one = addThroughDialog("X", "10.0.0.2", "1");
  const QXDevicePtr two = addThroughDialog("X", "10.0.0.3", "1");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->name(), "X (1)");
  EXPECT_EQ(two->name(), "X (2)");
  EXPECT_EQ(two->connectType(), 0);
  EXPECT_EQ(two->host(), "10.0.0.3");
  EXPECT_EQ(two->port(), "1");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], expectedNote(true, false, false, one));
  EXPECT_EQ(notes[1], expectedNote(true, false, false, two));
  // Appended in the stored order, and written.
  const auto all = QXDeviceManager::shared().allDevices();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1], one);
  EXPECT_EQ(all[2], two);
  // The file is read without waiting for scheduled writes, so the addition has to be on disk by
  // the time the dialog has closed.
  QFile file(QXDeviceManager::shared().userDevicesMessageFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("X (2)"));
}

TEST_F(DevicesWindow, ARepeatedDeviceIsRefusedAndTheDialogStaysOpen) {
  addDevice("Front", 1, "", "", "FRONT-000001-ABC");
  addDevice("Back", 0, "10.0.0.5", "6000");
  run(QXDevice::create(), [&] {
    chooseType(1);
    EXPECT_EQ(typeLabel(), "UID:");
    EXPECT_FALSE(field("textFieldPort")->isEnabled());
    type("textFieldName", "Other name");
    type("textFieldHost", "FRONT-000001-ABC");
    // The match is on the address, as the typed name is a different one. The alert quotes the
    // stored device's name, so the user can find it in the list.
    EXPECT_EQ(pressOK(), "Repeated | You already have this device: \"Front\"");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QXDeviceManager::shared().allDevices().size(), 2u);
    // One changed digit makes it another UID, and the dialog that refused before now accepts.
    type("textFieldHost", "FRONT-000002-ABC");
    EXPECT_EQ(pressOK(), "");
  });
  ASSERT_EQ(QXDeviceManager::shared().allDevices().size(), 3u);
  EXPECT_EQ(QXDeviceManager::shared().allDevices().back()->uid(), "FRONT-000002-ABC");
  EXPECT_EQ(notes.size(), 1u);

  // The same host on another port is another device; on the same port it is not.
  EXPECT_TRUE(addThroughDialog("Back 2", "10.0.0.5", "6001"));
  run(QXDevice::create(), [&] {
    chooseType(0);
    type("textFieldHost", "10.0.0.5");
    type("textFieldPort", "6000");
    EXPECT_EQ(pressOK(), "Repeated | You already have this device: \"Back\"");
  });
  EXPECT_EQ(QXDeviceManager::shared().allDevices().size(), 4u);
}

TEST_F(DevicesWindow, EditsReportWhatChangedAndAnOwnNameStays) {
  const QXDevicePtr cam = addDevice("Cam", 0, "10.0.0.9", "6000");
  // The password is set and written first, so the later change to pw-2 is an edit of a stored
  // password and not a first one.
  cam->setPass("pw-1");
  QXDeviceManager::shared().writeUserDevicesMessageToFile();
  struct Edit {
    const char* what;
    const char* fieldName;
    QString text;
    bool hostChanged, userChanged;
  };
  // The edits build on one another, in this order. Host or port raises the host flag, user or
  // password the user flag, and a name raises neither. Going back to "Cam" must not give "Cam
  // (1)", as the device's own name does not count as taken.
  const Edit edits[] = {
      {"the name only", "textFieldName", "Cam 2", false, false},
      {"back to its own name", "textFieldName", "Cam", false, false},
      {"the password", "textFieldPass", "pw-2", false, true},
      {"the user", "textFieldUser", "operator", false, true},
      {"the port", "textFieldPort", "6001", true, false},
      {"the host", "textFieldHost", "10.0.0.10", true, false},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    notes.clear();
    run(cam, [&] {
      EXPECT_EQ(typeLabel(), "Host:");
      EXPECT_EQ(field("textFieldName")->text(), cam->name());
      type(e.fieldName, e.text);
      EXPECT_EQ(pressOK(), "");
    });
    // One OK gives one notification, however many fields the dialog wrote back.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], expectedNote(false, e.hostChanged, e.userChanged, cam));
  }
  EXPECT_EQ(cam->name(), "Cam");
  EXPECT_EQ(cam->pass(), "pw-2");
  EXPECT_EQ(cam->user(), "operator");
  EXPECT_EQ(cam->host(), "10.0.0.10");
  EXPECT_EQ(cam->port(), "6001");
  EXPECT_EQ(QXDeviceManager::shared().allDevices().size(), 1u);
  // A store of the test's own reads the keyring directly, so a password that the manager merely
  // remembers would not pass here.
  EXPECT_EQ(LibsecretStore().lookup(cam->identify().toStdString()), std::optional<std::string>("pw-2"));

  // A device with a UID: the UID is its address.
  const QXDevicePtr p2p = addDevice("Gate", 1, "", "", "GATE-000001-AB");
  notes.clear();
  run(p2p, [&] {
    EXPECT_EQ(typeLabel(), "UID:");
    EXPECT_EQ(field("textFieldHost")->text(), "GATE-000001-AB");
    EXPECT_FALSE(field("textFieldPort")->isEnabled());
    type("textFieldHost", "GATE-000002-AB");
    EXPECT_EQ(pressOK(), "");
  });
  ASSERT_EQ(notes.size(), 1u);
  // A new UID counts as a changed host, since for this type it is the address.
  EXPECT_EQ(notes[0], expectedNote(false, true, false, p2p));
  EXPECT_EQ(p2p->uid(), "GATE-000002-AB");
  EXPECT_EQ(p2p->connectType(), 1);
}

TEST_F(DevicesWindow, ARefusedEditLeavesTheStoredPasswordAndWritesNoPassword) {
  // The capture starts before the first password is set, so the check at the end covers the setup
  // as well.
  CapturedLog log;
  const QXDevicePtr a = addDevice("Porch", 0, "10.0.0.1", "1");
  addDevice("Shed", 0, "10.0.0.2", "1");
  // The old and the new password share the piece "Pw-", so one search for it finds either of them
  // in the files and the log.
  a->setPass("old-Pw-3141");
  ASSERT_TRUE(QXDeviceManager::shared().writeUserDevicesMessageToFile());
  QXDeviceManager::shared().waitForSecretRequests();  // the store runs on its own queue
  ASSERT_EQ(LibsecretStore().lookup(a->identify().toStdString()), std::optional<std::string>("old-Pw-3141"));
  run(a, [&] {
    EXPECT_EQ(field("textFieldPass")->text(), "old-Pw-3141");
    type("textFieldHost", "10.0.0.2");
    type("textFieldPass", "new-Pw-2718");
    EXPECT_EQ(pressOK(), "Repeated | You already have this device: \"Shed\"");
  });
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(a->pass(), "old-Pw-3141");
  EXPECT_EQ(a->host(), "10.0.0.1");
  EXPECT_EQ(LibsecretStore().lookup(a->identify().toStdString()), std::optional<std::string>("old-Pw-3141"));
  // The closed dialog keeps no password in its field.
  EXPECT_EQ(field("textFieldPass")->text(), "");

  // Accepted, the new password goes to the secret store and nowhere else.
  run(a, [&] {
    type("textFieldPass", "new-Pw-2718");
    EXPECT_EQ(pressOK(), "");
  });
  EXPECT_EQ(LibsecretStore().lookup(a->identify().toStdString()), std::optional<std::string>("new-Pw-2718"));
  // Without the wait the file could still be the one from before the edit, and finding no password
  // in it would prove little.
  QXDeviceManager::shared().waitForScheduledWrites();
  QFile file(QXDeviceManager::shared().userDevicesMessageFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_FALSE(bytes.contains("Pw-")) << bytes.constData();
  QFile settings(Settings::filePath());
  // The settings file need not exist; if it cannot be opened there is nothing to search.
  if (settings.open(QIODevice::ReadOnly)) {
    EXPECT_FALSE(settings.readAll().contains("Pw-"));
  }
  EXPECT_EQ(log.text().find("Pw-"), std::string::npos) << log.text();
}

TEST_F(DevicesWindow, TheWindowKeepsPaintingWhileTheKeyringTakesItsTime) {
  const char* kPassword = "Slow-Pw-6620";
  // A keyring that takes about three seconds to answer a store, long enough to tell a waiting
  // dialog from a frozen one.
  auto keyring = std::make_shared<SlowKeyring>();
  QXDeviceManager::shared().setSecretStore(keyring);
  // The guard also runs when an ASSERT leaves the test early. It cuts the slow keyring first and
  // then takes it away from the manager, so later tests do not meet it.
  const auto restore = qScopeGuard([&] {
    keyring->cut();
    QXDeviceManager::shared().setSecretStore(nullptr);
  });
  const QXDevicePtr fresh = QXDevice::create();
  int ticks = 0, paints = 0, ticksWhileSaving = 0;
  std::chrono::steady_clock::duration saving{};
  run(fresh, [&] {
    chooseType(0);
    type("textFieldName", "Porch");
    type("textFieldHost", "10.0.0.44");
    type("textFieldPort", "6000");
    type("textFieldPass", kPassword);
    // Every 50 ms the timer asks the dialog to repaint; the filter counts the paints.
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      ++ticks;
      if (window->isSavingPassword()) ++ticksWhileSaving;
      window->update();
    });
    PaintCounter counter(window.get(), &paints);
    timer.start();
    const auto start = std::chrono::steady_clock::now();
    // pressOK would wait for the end of the save, so the button is clicked directly here to look
    // at the dialog in between.
    QTest::mouseClick(button("btnOK"), Qt::LeftButton);
    // The click has to come back with the store still outstanding; a store made on the GUI thread
    // would be over by now. Both buttons are off, so the user can neither send it twice nor cancel
    // it halfway.
    EXPECT_TRUE(window->isSavingPassword());
    EXPECT_FALSE(button("btnOK")->isEnabled());
    EXPECT_FALSE(button("btnCancel")->isEnabled());
    // Five ticks are about 250 ms, which gives the label time to appear while the answer is still
    // far off.
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 5; }));
    EXPECT_TRUE(window->findChild<QLabel*>("savingPasswordLabel")->isVisible());
    saveScreenshot(*window, "devices_window_saving_password");
    EXPECT_TRUE(QXDeviceManager::shared().allDevices().empty());  // nothing committed before the answer
    EXPECT_TRUE(pumpUntil([&] { return !window->isSavingPassword(); }, 10s));
    saving = std::chrono::steady_clock::now() - start;
  });
  EXPECT_EQ(keyring->stores(), 1);
  EXPECT_GE(saving, 2900ms);
  // Frozen, the GUI thread would have run the timer once after the store;
  // it ran it about every 50 ms instead.
  EXPECT_GE(ticksWhileSaving, 30);
  EXPECT_GE(paints, 30);
  ASSERT_EQ(QXDeviceManager::shared().allDevices().size(), 1u);
  EXPECT_EQ(fresh->pass(), kPassword);
  EXPECT_EQ(LibsecretStore().lookup(fresh->identify().toStdString()), std::optional<std::string>(kPassword));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], expectedNote(true, false, false, fresh));
}

// A list of an earlier version, with a password in clear: the password
// moves into the keyring on the keyring's own queue. The load and the
// dialog's save of another device do not wait for it, and the clear copy
// leaves the file once the keyring took it.
TEST_F(DevicesWindow, SavesDoNotWaitForAnOldPasswordMovingIntoTheKeyring) {
  const char* kOld = "Legacy-Pw-4404";
  QXDeviceManager& manager = QXDeviceManager::shared();
  // The identities are kept as strings because the device objects are dropped and loaded again
  // further down.
  const QString porch = addDevice("Porch", 0, "10.0.0.61", "6000")->identify();
  const QString shed = addDevice("Shed", 0, "10.0.0.62", "6000")->identify();
  manager.waitForSecretRequests();
  auto fileBytes = [&] {
    QFile f(manager.userDevicesMessageFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  // QJsonObject holds values, so each level taken out is a copy. The changed device goes back into
  // the device map and that map into the root, or the edit would be lost.
  QJsonObject root = QJsonDocument::fromJson(fileBytes()).object();
  QJsonObject devices = root["Devices"].toObject();
  QJsonObject old = devices[porch].toObject();
  old["Pass"] = kOld;
  devices[porch] = old;
  root["Devices"] = devices;
  {
    // The block closes the file, which flushes the edited list to disk before the manager loads
    // it.
    QFile f(manager.userDevicesMessageFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(root).toJson());
  }
  auto keyring = std::make_shared<SlowKeyring>();
  manager.setSecretStore(keyring);
  const auto restore = qScopeGuard([&] {
    // The keyring is cut before the wait, so that its pending store ends and the wait is not held
    // up by it.
    keyring->cut();
    manager.waitForSecretRequests();
    manager.setSecretStore(nullptr);
  });

  int ticks = 0, ticksWhileHeld = 0;
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    // More stores than answers means that a store is outstanding, so these ticks count how often
    // the GUI thread ran during that time.
    if (keyring->stores() > keyring->answered()) ++ticksWhileHeld;
  });
  timer.start();
  // Dropping the devices and loading them again stands for a program start with the edited file,
  // and the load is what begins moving Porch's password.
  manager.removeAllDevices();
  ASSERT_TRUE(manager.initAllUserDevices());
  const QXDevicePtr s = manager.deviceWithIdentify(shed);
  ASSERT_NE(s, nullptr);
  run(s, [&] {
    // The edit changes a name and no password, so the dialog has no reason of its own to ask the
    // keyring.
    type("textFieldName", "Shed 2");
    EXPECT_EQ(pressOK(), "");
  });
  // Both returned while the keyring still held the old password's store.
  EXPECT_EQ(keyring->stores(), 1);
  EXPECT_EQ(keyring->answered(), 0);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(s->name(), "Shed 2");
  EXPECT_TRUE(fileBytes().contains("Shed 2"));
  EXPECT_TRUE(fileBytes().contains(kOld));  // until the keyring has it
  // The wait runs the event loop, and the clear copy may go at any time within ten seconds. The
  // checks after it then look at the settled state.
  ASSERT_TRUE(pumpUntil([&] { return !fileBytes().contains(kOld); }, 10s));
  EXPECT_GE(ticksWhileHeld, 30);
  EXPECT_EQ(LibsecretStore().lookup(porch.toStdString()), std::optional<std::string>(kOld));
  EXPECT_EQ(manager.deviceWithIdentify(porch)->pass(), kOld);
  // The rewrite that removes the clear password must keep the name saved in the meantime and not
  // bring back the list as it was loaded.
  EXPECT_TRUE(fileBytes().contains("Shed 2"));
  EXPECT_EQ(filesHolding(kOld), QStringList());
}

// Each keyring that cannot take the password runs on a session bus of the
// test's own.
class DevicesWindowWithoutKeyring : public DevicesWindow, public ::testing::WithParamInterface<KeptNowhere> {
 protected:
  void SetUp() override {
    // The bus is set up before the dialog and the manager, so whatever they ask of a keyring goes
    // to this one.
    bus = sessionBusFor(GetParam());
    ASSERT_NE(bus, nullptr);
    DevicesWindow::SetUp();
  }
  void TearDown() override {
    // The order is the reverse of SetUp: the devices are closed and deleted while the bus is still
    // there to answer.
    DevicesWindow::TearDown();
    bus.reset();
  }
  // Presses OK and answers the alert that comes up; its texts, or "" when none came.
  QString pressOKAndAnswer(const QString& answer) {
    // The helper presses OK, answers the alert by the button's text and goes on until the dialog
    // is no longer saving. The parameter's name in the picture's file name keeps the keyrings'
    // screenshots apart.
    return answerPasswordNotKeptAlert([&] { QTest::mouseClick(button("btnOK"), Qt::LeftButton); }, answer,
                                      QStringLiteral("devices_window_password_not_kept_%1").arg(GetParam().what),
                                      [&] { return !window->isSavingPassword(); });
  }
  std::unique_ptr<PrivateSessionBus> bus;
};

TEST_P(DevicesWindowWithoutKeyring, APasswordThatCannotBeKeptIsToldAndTheUserChooses) {
  const char* kPassword = "Nowhere-Pw-5150";
  CapturedLog log;
  const QXDevicePtr fresh = QXDevice::create();
  run(fresh, [&] {
    chooseType(0);
    type("textFieldName", "Porch");
    type("textFieldHost", "10.0.0.45");
    type("textFieldPort", "6000");
    type("textFieldPass", kPassword);
    // Cancel goes back to the dialog with nothing stored.
    const QString texts = pressOKAndAnswer("Cancel");
    EXPECT_TRUE(texts.startsWith("The password could not be kept | ")) << texts.toStdString();
    // Each parameter brings the reason that its kind of keyring should give, so the alert has to
    // name the actual cause and not just a general failure.
    EXPECT_TRUE(texts.contains(GetParam().reason)) << texts.toStdString();
    EXPECT_TRUE(texts.contains("type it again")) << texts.toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(QXDeviceManager::shared().allDevices().empty());
    EXPECT_TRUE(notes.empty());
    // Keep: the device is added with the password for this run only.
    EXPECT_FALSE(pressOKAndAnswer("Keep Device").isEmpty());
  });
  ASSERT_EQ(QXDeviceManager::shared().allDevices().size(), 1u);
  // The device object holds the password in memory, while the lookup below shows that the keyring
  // does not have it.
  EXPECT_EQ(fresh->pass(), kPassword);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], expectedNote(true, false, false, fresh));
  EXPECT_FALSE(LibsecretStore().lookup(fresh->identify().toStdString()));
  // Later writes do not ask the keyring again, and nothing lands in clear.
  ASSERT_TRUE(QXDeviceManager::shared().writeUserDevicesMessageToFile());
  QXDeviceManager::shared().waitForScheduledWrites();
  // The list file has to exist, or the search through the files would come out empty for want of
  // anything to search.
  ASSERT_TRUE(QFile::exists(QXDeviceManager::shared().userDevicesMessageFilePath()));
  EXPECT_EQ(filesHolding(kPassword), QStringList());
  EXPECT_EQ(log.text().find(kPassword), std::string::npos) << log.text();
}

// One run of the test for each entry of the table, named after the entry. GoogleTest accepts
// letters, digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P(Keyrings, DevicesWindowWithoutKeyring, ::testing::ValuesIn(kKeptNowhere),
                         [](const ::testing::TestParamInfo<KeptNowhere>& info) { return info.param.what; });

DEVICE_LOCATION_DESC reply(const char* name, const char* ip, int port, const char* uid, const char* mac, int type,
                           int channels) {
  DEVICE_LOCATION_DESC r;
  // Zeroing the whole struct leaves no stray bytes in members that are not set below; snprintf
  // then cuts long texts to the array and ends them with a zero.
  std::memset(&r, 0, sizeof r);
  std::snprintf(r.name, sizeof r.name, "%s", name);
  std::snprintf(r.ip, sizeof r.ip, "%s", ip);
  r.port = port;
  std::snprintf(r.uid, sizeof r.uid, "%s", uid);
  std::snprintf(r.mac, sizeof r.mac, "%s", mac);
  r.deviceType = type;
  r.channelCount = channels;
  return r;
}

TEST_F(DevicesWindow, APickedResultFillsTheFieldsByItsKind) {
  const QXDevicePtr fresh = QXDevice::create();
  run(fresh, [&] {
    // Gate has a UID and Shed has none, so picking one after the other takes the dialog from type
    // 1 to type 0.
    deliver({reply("Gate", "10.0.0.30", 6001, "GATE-1", "02:00:00:00:00:30", 2, 1),
             reply("Shed", "10.0.0.31", 6002, "", "02:00:00:00:00:31", 1, 99)});
    clickSearchRow(0);
    EXPECT_EQ(typeBox()->currentIndex(), 1);
    EXPECT_EQ(typeLabel(), "UID:");
    EXPECT_EQ(field("textFieldHost")->text(), "GATE-1");
    // The port is filled in although its field is disabled for a UID, so it is there when the user
    // switches to the host.
    EXPECT_FALSE(field("textFieldPort")->isEnabled());
    EXPECT_EQ(field("textFieldName")->text(), "Gate");
    EXPECT_EQ(field("textFieldPort")->text(), "6001");
    EXPECT_EQ(window->channelCount(), 1);
    // Switching the type shows the address remembered for that type.
    chooseType(0);
    EXPECT_EQ(typeLabel(), "Host:");
    EXPECT_EQ(field("textFieldHost")->text(), "10.0.0.30");
    EXPECT_TRUE(field("textFieldPort")->isEnabled());

    // The second pick has to replace all that the first one left, the address remembered for the
    // other type included.
    clickSearchRow(1);
    EXPECT_EQ(typeBox()->currentIndex(), 0);
    EXPECT_EQ(field("textFieldHost")->text(), "10.0.0.31");
    EXPECT_EQ(field("textFieldPort")->text(), "6002");
    EXPECT_TRUE(field("textFieldPort")->isEnabled());
    EXPECT_EQ(window->channelCount(), 32);  // 99 in the reply
    saveScreenshot(*window, "devices_window_picked");
    EXPECT_EQ(pressOK(), "");
  });
  ASSERT_EQ(QXDeviceManager::shared().allDevices().size(), 1u);
  EXPECT_EQ(fresh->name(), "Shed");
  EXPECT_EQ(fresh->connectType(), 0);
  EXPECT_EQ(fresh->host(), "10.0.0.31");
  EXPECT_EQ(fresh->port(), "6002");
  // Empty, because the UID of the first pick must not travel along with the second one's host.
  EXPECT_EQ(fresh->uid(), "");
  EXPECT_EQ(fresh->mac(), "02:00:00:00:00:31");
  // The device takes over the limited count of 32, not the 99 from the reply. The next show starts
  // from 0 again, although the device itself now has 32 channels.
  EXPECT_EQ(fresh->channelCount(), 32);

  // What was picked for one show reaches no other.
  run(fresh, [&] { EXPECT_EQ(window->channelCount(), 0); });
}

TEST_F(DevicesWindow, WithoutADeviceTheDefaultsShowAndOkAddsOne) {
  // These steps press nothing, so run() cancels the dialog and the list stays empty for the second
  // half.
  run(nullptr, [&] {
    EXPECT_EQ(typeBox()->currentIndex(), 0);
    EXPECT_EQ(typeLabel(), "Host:");
    EXPECT_EQ(field("textFieldPort")->text(), "9000");
    EXPECT_EQ(field("textFieldUser")->text(), "admin");
    EXPECT_EQ(field("textFieldPass")->text(), "");  // no factory default unless one is set
  });
  // The setting changes between two shows of the same window, so the dialog has to read it on each
  // show and not once when it is built.
  Settings::setValue(Settings::kFactoryDefaultPasswordKey, "fd-Secret-1");
  run(nullptr, [&] {
    EXPECT_EQ(field("textFieldPass")->text(), "fd-Secret-1");
    type("textFieldName", "Porch");
    type("textFieldHost", "10.0.0.40");
    EXPECT_EQ(pressOK(), "");
  });
  // The test has no device object of its own here, so the one that the dialog made is taken from
  // the manager.
  const auto all = QXDeviceManager::shared().allDevices();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->name(), "Porch");
  EXPECT_EQ(all[0]->port(), "9000");
  EXPECT_EQ(all[0]->pass(), "fd-Secret-1");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], expectedNote(true, false, false, all[0]));
}

TEST_F(DevicesWindow, TheSearchButtonStartsTheListAfresh) {
  run(QXDevice::create(), [&] {
    SearchController* search = window->searchController();
    EXPECT_EQ(search->searchTextField()->text(), "Searching device ...");
    // One result first, so that the button has a row and a cleared status text to reset.
    deliver({reply("Gate", "10.0.0.30", 6001, "GATE-1", "", 2, 1)});
    ASSERT_TRUE(pumpUntil([&] { return search->shownDevices().size() == 1; }));
    EXPECT_EQ(search->searchTextField()->text(), "");
    QTest::mouseClick(button("btnSearch"), Qt::LeftButton);
    // Checked without pumping events: the click itself has to empty the list.
    EXPECT_TRUE(search->shownDevices().empty());
    EXPECT_EQ(search->searchTextField()->text(), "Searching device ...");
    // No reply comes after the restart, so moving the clock by the first waiting time turns the
    // searching text into the failure text.
    clock->advance(SearchController::kFirstResultWaitSeconds);
    EXPECT_EQ(search->searchTextField()->text(), "Search devices failed.");
  });
}

TEST_F(DevicesWindow, ASearchThatCannotListenSaysWhyOnce) {
  CapturedLog log;
  // Another program holds the reply port.
  const int blocker = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is zero, so the system picks a free one, and getsockname then tells
  // which. A fixed number could already be in use on the machine.
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
  const LanSearchSettings before = QalvexDeviceSearch::defaultSettings();
  LanSearchSettings busy = before;
  busy.listenPort = ntohs(a.sin_port);
  // Closing the search before the settings change makes the next search open its socket with the
  // busy port and not go on with one that is already open.
  lanSearchClose();
  QalvexDeviceSearch::setDefaultSettings(busy);
  // The port is freed and the old settings are back before the second close, so later searches
  // open on the usual port even if this test fails early.
  const auto restore = qScopeGuard([&] {
    ::close(blocker);
    QalvexDeviceSearch::setDefaultSettings(before);
    lanSearchClose();
  });
  const QString expected =
      QStringLiteral("Search devices failed.\nThe reply port %1 is in use by another program.").arg(busy.listenPort);
  run(QXDevice::create(), [&] {
    SearchController* search = window->searchController();
    for (int i = 0; i < 3; ++i) {
      // Showing the dialog starts the first search, so the button is pressed for the second and
      // third rounds.
      if (i > 0) QTest::mouseClick(button("btnSearch"), Qt::LeftButton);
      // The attempt has to be over before the clock moves, or the time could run out before the
      // reason for the failure is known.
      DeviceSearchHelper::sharedInstance().waitForStartedSearches();
      clock->advance(SearchController::kFirstResultWaitSeconds);
      EXPECT_EQ(search->searchTextField()->text(), expected);
    }
    pumpEvents();
    // Shown whole: the label is as tall as its wrapped lines.
    QLabel* status = search->searchTextField();
    EXPECT_TRUE(status->isVisible());
    // heightForWidth gives the height that the wrapped text needs at the current width; a smaller
    // label would cut off the second line.
    EXPECT_GE(status->height(), status->heightForWidth(status->width()));
    saveScreenshot(*window, "devices_window_search_port_busy");
  });
  const std::string text = log.text();
  size_t lines = 0;
  // The search goes on one character behind each hit, so it counts the hits. Three failed searches
  // must leave one line in the log, while the dialog shows the reason each time.
  for (size_t at = text.find("could not be opened"); at != std::string::npos;
       at = text.find("could not be opened", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << text;
}

// The road a new user takes, in a fresh home under the test services.
class DevicesWindowEndToEnd : public DeviceManagerFixture {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("TESSARIN_SERVICES_INNER")) GTEST_SKIP() << "needs scripts/with-services.sh";
    DeviceManagerFixture::SetUp();
    // The list moves from the temporary folder to the program's own data folder, and a file left
    // there by an earlier run is removed, so the test starts without devices.
    QXDeviceManager::shared().setUserDevicesMessageFolderPath(XdgFolders::dataFolder());
    QFile::remove(QXDeviceManager::shared().userDevicesMessageFilePath());
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skipped SetUp as well, and in that case there is nothing
    // to undo.
    if (qEnvironmentVariableIsEmpty("TESSARIN_SERVICES_INNER")) return;
    // The helper stops before the base class closes the devices, so it does not act on them while
    // they are taken down.
    DeviceConnectionHelper::sharedInstance().stop();
    lanResponder().setDevices({});
    DeviceManagerFixture::TearDown();
  }
};

TEST_F(DevicesWindowEndToEnd, ASearchedRecorderIsAddedLogsInAndShowsItsChannels) {
  const char* kPassword = "Sim-Pass-4821";
  CapturedLog log;
  // The helper has to listen before the dialog adds the device, as the add notification is what
  // makes it log in.
  DeviceConnectionHelper::sharedInstance().start();
  qxsim::SimLoginDevice login;
  login.password = kPassword;
  login.channels = 4;
  SimDevice sim(login);
  qxsim::SimLanDevice lan;
  lan.name = "Porch NVR";
  lan.uid = "";
  // The search reply announces the port on which the simulated recorder really listens, so the
  // picked result leads to a login that can succeed.
  lan.port = std::stoi(sim.sim.portText());
  lan.deviceType = 1;
  lan.channelCount = 4;
  lanResponder().setDevices({lan});

  // Declared before the list, so it is destroyed after it and the list does not outlive its data
  // source.
  ManagerListSource source;
  DeviceListController list;
  list.setDataSource(&source);
  list.resize(360, 560);
  list.show();

  DevicesWindowController dialog;
  dialog.setWindowTitle("Add Device");
  dialog.setDevice(QXDevice::create());
  bool ran = false;
  // The checks stand directly in this queued function, unlike in the fixture's run(). A failed
  // ASSERT leaves it at once, so closing the dialog falls to the guard.
  QTimer::singleShot(0, &dialog, [&] {
    // A failed step ends the dialog instead of leaving the test waiting on it.
    const auto closeOnFailure = qScopeGuard([&] {
      if (!ran && dialog.isVisible()) dialog.reject();
    });
    SearchController* search = dialog.searchController();
    QTableView* table = search->devicesTableView();
    // The row comes from a real search that the responder on loopback answers; nothing is
    // delivered by hand here.
    ASSERT_TRUE(pumpUntil([&] { return table->model()->rowCount() == 1; }));
    auto* row = qobject_cast<SearchTableCellView*>(table->indexWidget(table->model()->index(0, 0)));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->textFieldName()->text(), "Porch NVR");
    EXPECT_EQ(row->textFieldHost()->text(), "IP: 127.0.0.1");
    // The reply has no UID, so the row's third text shows the port in its place.
    EXPECT_EQ(row->textFieldUID()->text(), "Port: " + sim.port());
    saveScreenshot(dialog, "devices_window_listed");
    QTest::mouseClick(row->textFieldName(), Qt::LeftButton);
    auto* host = dialog.findChild<QLineEdit*>("textFieldHost");
    auto* port = dialog.findChild<QLineEdit*>("textFieldPort");
    auto* pass = dialog.findChild<QLineEdit*>("textFieldPass");
    EXPECT_EQ(host->text(), "127.0.0.1");
    EXPECT_EQ(port->text(), sim.port());
    EXPECT_EQ(dialog.findChild<QLineEdit*>("textFieldName")->text(), "Porch NVR");
    pass->setFocus();
    QTest::keyClick(pass, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(pass, Qt::Key_Backspace);
    QTest::keyClicks(pass, kPassword);
    pumpEvents();
    saveScreenshot(dialog, "devices_window_filled");
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    // With ran set the guard leaves the dialog open, as it may still be waiting for the keyring
    // and closes by itself once the device is added.
    ran = true;
  });
  dialog.showWindow();
  ASSERT_TRUE(ran);

  const auto all = QXDeviceManager::shared().allDevices();
  ASSERT_EQ(all.size(), 1u);
  const QXDevicePtr nvr = all[0];
  EXPECT_EQ(nvr->name(), "Porch NVR");
  EXPECT_EQ(nvr->channelCount(), 4);
  // The add notification made the connection helper log it in.
  ASSERT_TRUE(pumpUntil([&] { return nvr->deviceStatus() == QXDeviceStatusOpenSuccess; }, 15s));
  // The cell is looked up anew at each call, so no pointer is held across a reload of the list;
  // null means that there is no such cell yet.
  auto cell = [&] {
    return qobject_cast<DeviceListDeviceCellView*>(list.cellViewForItem(DeviceListItem::forDevice(nvr)));
  };
  ASSERT_TRUE(pumpUntil([&] { return cell() && cell()->disclosureButton()->isVisible(); }));
  QTest::mouseClick(cell()->disclosureButton(), Qt::LeftButton);
  // The channels have cells once the device is unfolded. Index 0 is titled CH01 and index 3 CH04.
  for (int i = 0; i < 4; ++i) {
    auto* ch = list.cellViewForItem({nvr->identify(), i});
    ASSERT_NE(ch, nullptr);
    EXPECT_TRUE(ch->isVisible());
    EXPECT_EQ(ch->title(), QString::asprintf("CH%02d", i + 1));
  }
  pumpEvents();
  saveScreenshot(list, "device_list_end_to_end");

  // The password is in the keyring, and in no file of the home folder nor the log.
  EXPECT_EQ(LibsecretStore().lookup(nvr->identify().toStdString()), std::optional<std::string>(kPassword));
  // The list is written later on a schedule, so the wait makes sure that the files searched next
  // are the final ones.
  QXDeviceManager::shared().waitForScheduledWrites();
  ASSERT_TRUE(QFile::exists(QXDeviceManager::shared().userDevicesMessageFilePath()));
  EXPECT_EQ(filesHolding(kPassword), QStringList());
  EXPECT_EQ(log.text().find(kPassword), std::string::npos) << log.text();
}

}  // namespace
