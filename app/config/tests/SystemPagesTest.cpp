// The System, Search and User pages in the configuration window, as a user
// meets them: a real window under Xvfb against the simulated device. The
// round trip on General and Maintenance; a name-only save that leaves the
// device clock alone, twice; reboot and factory default only after "OK";
// the password checks and a change that the model's next login pays for;
// the device log fetched, read, deleted and searched.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QTimeZone>
#include <cstring>
#include <mutex>

#include "ConfigFileWindowController.h"
#include "ConfigPageFixture.h"
#include "DeviceConnectionHelper.h"
#include "LogSearchViewController.h"
#include "MaintainViewController.h"
#include "NotificationCenter.h"
#include "QXNotifications.h"
#include "SystemGeneralConfigViewController.h"
#include "SystemInfoViewController.h"
#include "SystemRebootViewController.h"
#include "TimerSource.h"
#include "UpgradeWindowController.h"
#include "UserManageViewController.h"
#include "simulator/FileTransferDeviceSide.h"
#include "simulator/SystemDeviceSide.h"

namespace {

using namespace configtest;
using windowtest::pumpUntil;

// The two device generations use different numbers for the same request, so a test must wait for
// the number that fits its login. A wait on the other generation's number would run into its
// timeout.
constexpr uint32_t kGeneralReadV10 = 117, kGeneralWriteV10 = 118, kGeneralReadV20 = 104, kGeneralWriteV20 = 105;
constexpr uint32_t kRebootReadV10 = 114, kRebootWriteV10 = 113;
constexpr uint32_t kRebootV10 = 23, kFactoryDefaultV10 = 112;
constexpr uint32_t kLogout = 2;  // either generation
constexpr uint32_t kUserReadV10 = 66, kUserWriteV10 = 67;
constexpr uint32_t kLogV10 = 121;

// Builds a V10 record: each value takes four bytes, lowest byte first, so words({1, 8}) gives 01
// 00 00 00 08 00 00 00. The cast to unsigned comes before the shift so that negative values, such
// as a time zone of -28800, are cut into bytes by plain bit pattern.
Bytes words(std::initializer_list<int32_t> ws) {
  Bytes b;
  for (int32_t w : ws)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(w) >> (8 * i)));
  return b;
}

// The index counts words, not bytes: wordAt(b, 3) reads bytes 12 to 15. Nothing checks the length
// here, so a test asserts the size of a received body first where it could be short.
int32_t wordAt(const Bytes& b, size_t i) {
  int32_t v = 0;
  std::memcpy(&v, b.data() + 4 * i, 4);
  return v;
}

// Answers the window's or a page's question with the button of that title.
bool answerSheet(ConfigureWindowController& window, const QString& question, const QString& button) {
  // Waits for the sheet to appear, since the question may come some turns of the event loop after
  // the click. Hidden boxes are passed over, because a sheet answered earlier with the same text
  // may still be a child of the window. The result is false when no such sheet shows up in time or
  // it has no button of that title.
  QMessageBox* box = nullptr;
  if (!pumpUntil([&] {
        for (QMessageBox* b : window.findChildren<QMessageBox*>("alertSheet"))
          if (b->isVisible() && b->informativeText() == question) box = b;
        return box != nullptr;
      }))
    return false;
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == button) {
      QTest::mouseClick(b, Qt::LeftButton);
      return true;
    }
  }
  return false;
}

// The reboot notifications with the device they named.
struct RebootNotes {
  // Both names go into one list, so the tests can check the order of the two notifications as well
  // as their number. The list is touched only under the mutex, which allows a notification to
  // arrive on another thread than the test's.
  RebootNotes() {
    for (const char* name : {QXNotification::DeviceWillReboot, QXNotification::DeviceDidReboot})
      observations.emplace_back(QLatin1String(name), nullptr, [this](const Notification& n) {
        std::lock_guard<std::mutex> l(m);
        seen.emplace_back(n.name, deviceFromUserInfo(n.userInfo));
      });
  }
  // Returns a copy, so a test can index the result while further notifications are still being
  // added.
  std::vector<std::pair<QString, QXDevicePtr>> all() {
    std::lock_guard<std::mutex> l(m);
    return seen;
  }
  std::mutex m;
  std::vector<std::pair<QString, QXDevicePtr>> seen;
  // Declared last and therefore destroyed first, before the list and the mutex that the callbacks
  // use.
  std::vector<NotificationObservation> observations;
};

class SystemPagesTest : public ConfigPageFixture {
 protected:
  // The helper and the timer source are shared by the whole process, so they are put back here or
  // they would carry over into the next test. The flag leaves them alone in tests that did not
  // start the helper. The fixture's own teardown comes last, when the helper no longer watches the
  // device.
  void TearDown() override {
    if (helperStarted_) {
      DeviceConnectionHelper::sharedInstance().stop();
      TimerSource::setCurrent(nullptr);
    }
    ConfigPageFixture::TearDown();
  }
  // The connection helper closes a device that reboots; its own timer stays still.
  void startConnectionHelper() {
    // The manual timer source is installed before start(), so a timer the helper takes while
    // starting is already one that does not run by itself.
    TimerSource::setCurrent(std::make_shared<ManualTimerSource>());
    DeviceConnectionHelper::sharedInstance().start();
    helperStarted_ = true;
  }
  bool windowClosesWithTheDevice() {
    // Both halves matter: the window must be hidden and must also have let go of its device. The
    // longer limit leaves time for the device to be closed first.
    return pumpUntil([&] { return !window().isVisible() && window().device() == nullptr; }, 10s);
  }
  bool helperStarted_ = false;
};

TEST_F(SystemPagesTest, SystemInformationShowsTheVersionTexts) {
  startDevice();
  // The side is added before the window opens, because the pages send their reads as they are
  // shown and need something on the device that answers.
  addSide<qxsim::SystemDeviceSide>();
  openWindow();
  ASSERT_TRUE(clickPage("System Information"));
  auto* info = page<SystemInfoViewController>("System Information");
  // The version text arrives with the device's answer, so it is waited for; once it is there the
  // other fields of the same answer can be compared directly.
  ASSERT_TRUE(pumpUntil([&] { return info->firmwareVer()->text() == "FW1.2.3"; }));
  const char* want[] = {"SimDevice", "IPC", "20261222", "HW1.0", "CFG1", "FW1.2.3", "simulated"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(info->shownText(i), want[i]) << i;
  screenshot("config_system_information");
  // A failed read empties the fields.
  answerNextWithError(93);
  // General is visited just to leave the page. Showing System Information again sends a fresh
  // read, and that one meets the error.
  ASSERT_TRUE(clickPage("General"));
  ASSERT_TRUE(clickPage("System Information"));
  ASSERT_TRUE(pumpUntil([&] { return info->firmwareVer()->text().isEmpty(); }));
  EXPECT_EQ(info->shownText(0), "");
}

TEST_F(SystemPagesTest, GeneralRoundTrip) {
  startDevice();
  auto& side = addSide<qxsim::SystemDeviceSide>();
  openWindow();
  // The test supplies the steps that are particular to this page, and runPageRoundTrip drives
  // them. The General record is eleven words: word 0 is the video standard, 1 the time zone, 2 the
  // date format and 3 to 8 the date and time from year to second.
  PageRoundTrip trip;
  trip.title = "General";
  trip.readId = kGeneralReadV10;
  trip.writeId = kGeneralWriteV10;
  trip.deviceRecord = [&] { return side.recordV10(kGeneralReadV10); };
  trip.checkShown = [&](RemoteConfigItemViewController* p) {
    auto* g = static_cast<SystemGeneralConfigViewController*>(p);
    EXPECT_EQ(g->normBox()->currentIndex(), 0);
    EXPECT_EQ(g->dateFormatBox()->currentIndex(), 1);
    EXPECT_EQ(g->timezoneBox()->currentIndex(), -1);  // 8 is no table value
    EXPECT_EQ(g->datePicker()->dateTime(), QDateTime(QDate(2026, 12, 22), QTime(1, 2, 3), Qt::LocalTime));
    screenshot("config_general");
  };
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    static_cast<SystemGeneralConfigViewController*>(p)->dateFormatBox()->setCurrentIndex(3);
  };
  trip.checkWrite = [](const Bytes& before, const Bytes& written) {
    // Eleven words of four bytes.
    ASSERT_EQ(written.size(), 44u);
    EXPECT_EQ(wordAt(written, 2), 3);
    EXPECT_EQ(wordAt(written, 3), 0);  // the date was left alone: year 0
    // Bytes 8 to 11 are the date format and 12 to 15 the year, the two words that may differ. A
    // difference anywhere else would mean that the page altered a setting the user did not touch,
    // such as the time zone it could not show.
    for (size_t at : differingBytes(before, written)) EXPECT_TRUE(at >= 8 && at < 16) << at;
  };
  // Standard, format and date all get values other than those shown before, so a page that failed
  // to read again cannot pass the next check. The time zone stays at 8, which has no entry in the
  // list.
  trip.changeOnDevice = [&] { side.setRecordV10(kGeneralReadV10, words({1, 8, 5, 2027, 1, 2, 3, 4, 5, 7, 1})); };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    auto* g = static_cast<SystemGeneralConfigViewController*>(p);
    EXPECT_EQ(g->dateFormatBox()->currentIndex(), 5);
    EXPECT_EQ(g->normBox()->currentIndex(), 1);
    EXPECT_EQ(g->datePicker()->date(), QDate(2027, 1, 2));
  };
  runPageRoundTrip(trip);
  // The device kept its clock through every year-0 write.
  EXPECT_EQ(wordAt(side.recordV10(kGeneralReadV10), 3), 2027);
}

// The date format list follows the device's codes: the code a device sends
// is shown as its format, and the format chosen is the code written.
TEST_F(SystemPagesTest, GeneralDateFormatsMapTheDevicesCodesBothWays) {
  startDevice();
  auto& side = addSide<qxsim::SystemDeviceSide>();
  openWindow();
  const struct {
    int32_t code;
    const char* text;
  } table[] = {{0, "MM-DD-YYYY"}, {1, "YYYY-MM-DD"}, {2, "DD-MM-YYYY"}};
  auto* g = page<SystemGeneralConfigViewController>("General");
  ASSERT_NE(g, nullptr);
  // Replaces word 2 of the device's record, bytes 8 to 11, and keeps the rest, so the format code
  // is the one thing that changes between rounds.
  const auto deviceCode = [&](int32_t code) {
    Bytes r = side.recordV10(kGeneralReadV10);
    const Bytes w = words({code});
    std::copy(w.begin(), w.end(), r.begin() + 8);
    side.setRecordV10(kGeneralReadV10, r);
  };
  const auto showAgain = [&] {
    // The reads are counted before the page is left, so the wait below is met by a new read and
    // not by one from an earlier round. The save button becomes enabled once the answer is on the
    // page.
    const size_t reads = received(kGeneralReadV10).size();
    ASSERT_TRUE(clickPage("System Information"));
    ASSERT_TRUE(clickPage("General"));
    ASSERT_TRUE(waitForReceived(kGeneralReadV10, reads + 1));
    ASSERT_TRUE(pumpUntil([&] { return g->saveButton()->isEnabled(); }));
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    deviceCode(row.code);
    showAgain();
    EXPECT_EQ(g->dateFormatBox()->currentText().toStdString(), row.text) << "the device sent " << row.code;
  }
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    // Starts the device on a different code than the one about to be chosen: for row 0 it holds 1,
    // for row 2 it holds (2 + 1) % 3 = 0. Without this the choice could equal the device's value,
    // and a save without a change sends nothing.
    deviceCode((row.code + 1) % 3);
    showAgain();
    // The entry is looked up by its text, so the test depends on the code that is written and not
    // on the position in the list.
    const int item = g->dateFormatBox()->findText(QString::fromLatin1(row.text));
    ASSERT_GE(item, 0);
    g->dateFormatBox()->setCurrentIndex(item);
    const size_t writes = received(kGeneralWriteV10).size();
    QTest::mouseClick(g->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForReceived(kGeneralWriteV10, writes + 1));
    EXPECT_EQ(wordAt(received(kGeneralWriteV10).back().body, 2), row.code) << "chosen: " << row.text;
    // The save must be over before the next round leaves the page and changes the device's record.
    ASSERT_TRUE(pumpUntil([&] { return g->saveButton()->isEnabled(); }));
  }
  screenshot("config_general_date_format", g);
}

TEST_F(SystemPagesTest, GeneralNameOnlySendsYearZeroAndASecondSaveLeavesTheClock) {
  qxsim::SimLoginDevice login = recorderLogin();
  // A second-generation device exchanges XML documents in place of word records, which is why this
  // test looks for elements in the text and uses the V20 numbers.
  login.behaviour = qxsim::LoginBehaviour::Generation2;
  startDevice(login);
  auto& side = addSide<qxsim::SystemDeviceSide>();
  openWindow();
  ASSERT_TRUE(clickPage("General"));
  auto* g = page<SystemGeneralConfigViewController>("General");
  ASSERT_TRUE(pumpUntil([&] { return g->saveButton()->isEnabled(); }));
  EXPECT_EQ(g->deviceNameField()->text(), "Front door");

  // Another video standard asks first; "Cancel" puts the device's back.
  g->normBox()->setCurrentIndex(1);
  // Setting the index from code does not emit activated(), which Qt keeps for a choice made by the
  // user. It is emitted by hand because the question belongs to the user's choice.
  emit g->normBox()->activated(1);
  ASSERT_TRUE(answerSheet(window(), "System will reboot after changing video standard. Continue?", "Cancel"));
  ASSERT_TRUE(pumpUntil([&] { return g->normBox()->currentIndex() == 0; }));

  auto rename = [&](const QString& name) {
    // The old name is selected first so that typing replaces it. Real key presses are used so that
    // the field's own input rules apply as they do for a user.
    g->deviceNameField()->selectAll();
    QTest::keyClicks(g->deviceNameField(), name);
    QTest::mouseClick(g->saveButton(), Qt::LeftButton);
  };
  rename("Back door");
  ASSERT_TRUE(waitForReceived(kGeneralWriteV20, 1));
  // An enabled save button means that the answer has been handled and the page has taken the saved
  // values as its new reference, which the second save is compared with.
  ASSERT_TRUE(pumpUntil([&] { return g->saveButton()->isEnabled(); }));
  std::string sent = received(kGeneralWriteV20)[0].payloadText();
  EXPECT_NE(sent.find("<deviceName>Back door</deviceName>"), std::string::npos) << sent;
  EXPECT_NE(sent.find("<year>0</year>"), std::string::npos) << sent;
  // With year 0 the other parts of the date are left out of the document altogether.
  EXPECT_EQ(sent.find("<hour>"), std::string::npos) << sent;
  EXPECT_EQ(shownMessage(g), "");
  // Save again without an edit: nothing; with another name: year 0 again.
  QTest::mouseClick(g->saveButton(), Qt::LeftButton);
  // A missing request can be checked only after everything already under way has reached the
  // device; otherwise a late write would go unnoticed.
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(received(kGeneralWriteV20).size(), 1u);
  // This second save is the delicate one. If the page had kept the sent record with its year 0 as
  // the reference, the 2026 in the date picker would look like an edit, and the old time on the
  // page would be sent and set the clock back.
  rename("Side door");
  ASSERT_TRUE(waitForReceived(kGeneralWriteV20, 2));
  sent = received(kGeneralWriteV20)[1].payloadText();
  EXPECT_NE(sent.find("<year>0</year>"), std::string::npos) << sent;
  EXPECT_NE(sent.find("<deviceName>Side door</deviceName>"), std::string::npos) << sent;
  ASSERT_TRUE(pumpUntil([&] { return g->saveButton()->isEnabled(); }));
  // Checked on the device itself: after two saves its year and hour are still those it began with.
  const std::string doc = side.documentV20(kGeneralReadV20);
  EXPECT_NE(doc.find("<year>2026</year>"), std::string::npos) << doc;
  EXPECT_NE(doc.find("<hour>1</hour>"), std::string::npos) << doc;
  // The name field takes 16 bytes, never a leading space.
  g->deviceNameField()->clear();
  // Seventeen letters are typed and the last one, q, is refused.
  QTest::keyClicks(g->deviceNameField(), "abcdefghijklmnopq");
  EXPECT_EQ(g->deviceNameField()->text(), "abcdefghijklmnop");
  g->deviceNameField()->clear();
  // The space is dropped while the field is empty, and the x after it is then taken as the first
  // character.
  QTest::keyClicks(g->deviceNameField(), " x");
  EXPECT_EQ(g->deviceNameField()->text(), "x");
}

TEST_F(SystemPagesTest, OnACameraTheBootSwitchAloneWritesOnlyItsCommand) {
  // The boot switch has its own pair of requests, separate from the General record, so either can
  // be written without the other.
  constexpr uint32_t kBootReadV10 = 132, kBootWriteV10 = 133;
  startDevice(cameraLogin());
  auto& side = addSide<qxsim::SystemDeviceSide>();
  openWindow();
  ASSERT_TRUE(clickPage("General"));
  auto* g = page<SystemGeneralConfigViewController>("General");
  // The switch is filled by a second read, so that request is waited for as well as the enabled
  // save button before its state is checked.
  ASSERT_TRUE(waitForReceived(kBootReadV10, 1));
  ASSERT_TRUE(pumpUntil([&] { return g->saveButton()->isEnabled(); }));
  EXPECT_TRUE(g->bootPasswordBox()->isVisible());
  EXPECT_FALSE(g->bootPasswordBox()->isChecked());
  screenshot("config_general_camera");
  // On its box: the row is wider than what takes the click.
  QTest::mouseClick(g->bootPasswordBox(), Qt::LeftButton, {}, QPoint(8, g->bootPasswordBox()->height() / 2));
  ASSERT_TRUE(g->bootPasswordBox()->isChecked());
  QTest::mouseClick(g->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(kBootWriteV10, 1));
  ASSERT_TRUE(pumpUntil([&] { return g->saveButton()->isEnabled(); }));
  // The page must have no request left before the empty list below means anything; a General write
  // sent after the boot write would otherwise be missed.
  ASSERT_TRUE(pageIdle(g));
  EXPECT_TRUE(received(kGeneralWriteV10).empty());
  EXPECT_EQ(wordAt(side.recordV10(kBootReadV10), 0), 1);
  EXPECT_EQ(shownMessage(g), "");
}

TEST_F(SystemPagesTest, SynchronizeSendsTheComputersZoneAndClock) {
  startDevice();
  addSide<qxsim::SystemDeviceSide>();
  openWindow();
  ASSERT_TRUE(clickPage("General"));
  auto* g = page<SystemGeneralConfigViewController>("General");
  ASSERT_TRUE(pumpUntil([&] { return g->saveButton()->isEnabled(); }));
  // Taken before the click, so the clock that is sent can be compared with a moment close to it.
  const QDateTime before = QDateTime::currentDateTime();
  QTest::mouseClick(g->syncTimeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(kGeneralWriteV10, 1));
  ASSERT_TRUE(pumpUntil([&] { return g->saveButton()->isEnabled(); }));
  const Bytes sent = received(kGeneralWriteV10)[0].body;
  ASSERT_EQ(sent.size(), 44u);
  // The device counts the zone with the opposite sign to Qt: a computer at UTC+08:00 has an offset
  // of 28800 seconds and sends -28800.
  EXPECT_EQ(wordAt(sent, 1), -QTimeZone::systemTimeZone().offsetFromUtc(before));
  const QDateTime clock(QDate(wordAt(sent, 3), wordAt(sent, 4), wordAt(sent, 5)),
                        QTime(wordAt(sent, 6), wordAt(sent, 7), wordAt(sent, 8)), Qt::LocalTime);
  // The clock moves on between the two readings and the record holds whole seconds, so up to five
  // seconds of difference are accepted.
  EXPECT_LE(std::abs(before.secsTo(clock)), 5);
  EXPECT_EQ(shownMessage(g), "");
  // The same button once more, now with the write refused: the page has to report it with the text
  // for synchronizing, not the one for saving.
  answerNextWithError(kGeneralWriteV10);
  QTest::mouseClick(g->syncTimeButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return shownMessage(g) == "Synchronize failed."; }, 10s));
}

TEST_F(SystemPagesTest, MaintenanceRoundTripAndItsButtons) {
  startDevice();
  auto& side = addSide<qxsim::SystemDeviceSide>();
  openWindow();
  PageRoundTrip trip;
  trip.title = "Maintenance";
  trip.readId = kRebootReadV10;
  trip.writeId = kRebootWriteV10;
  trip.deviceRecord = [&] { return side.recordV10(kRebootReadV10); };
  trip.checkShown = [&](RemoteConfigItemViewController* p) {
    auto* m = static_cast<MaintainViewController*>(p);
    // The record is five words: the switch, the day, then hour, minute and second. The values {1,
    // 2, 4, 30, 0} set further down therefore appear as a checked box, day entry 2 and 04:30:00.
    EXPECT_FALSE(m->autoRebootBox()->isChecked());
    EXPECT_EQ(m->dayBox()->currentIndex(), 0);
    EXPECT_EQ(m->timePicker()->time(), QTime(3, 0, 0));
    // A recorder: no firmware upgrade; the configuration file always.
    EXPECT_FALSE(m->upgradeButton()->isVisible());
    EXPECT_FALSE(m->upgradeLabel()->isVisible());
    EXPECT_TRUE(m->configFileButton()->isVisible());
    screenshot("config_maintenance");
  };
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    static_cast<MaintainViewController*>(p)->dayBox()->setCurrentIndex(7);
  };
  trip.checkWrite = [](const Bytes& before, const Bytes& written) {
    ASSERT_EQ(written.size(), 20u);
    // Day 0 becomes 7, which fits in the lowest byte of word 1, so exactly one byte of the twenty
    // differs, the one at offset 4.
    EXPECT_EQ(differingBytes(before, written), std::vector<size_t>{4});
    EXPECT_EQ(wordAt(written, 1), 7);
  };
  trip.changeOnDevice = [&] { side.setRecordV10(kRebootReadV10, words({1, 2, 4, 30, 0})); };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    auto* m = static_cast<MaintainViewController*>(p);
    EXPECT_TRUE(m->autoRebootBox()->isChecked());
    EXPECT_EQ(m->dayBox()->currentIndex(), 2);
    EXPECT_EQ(m->timePicker()->time(), QTime(4, 30, 0));
  };
  runPageRoundTrip(trip);

  // The two windows open above the configuration window, modal, once each.
  auto* m = page<MaintainViewController>("Maintenance");
  QTest::mouseClick(m->configFileButton(), Qt::LeftButton);
  ASSERT_NE(m->configFileWindow(), nullptr);
  EXPECT_TRUE(m->configFileWindow()->isVisible());
  EXPECT_EQ(m->configFileWindow()->windowModality(), Qt::ApplicationModal);
  // The window has to be on the screen before its picture is taken.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m->configFileWindow()));
  screenshot("config_file_window", m->configFileWindow());
  // The pointer is kept to show that closing only hides the window: the second opening must give
  // the same object and not build another one.
  ConfigFileWindowController* first = m->configFileWindow();
  m->configFileWindow()->close();
  m->exportOrImportButtonClicked();
  EXPECT_EQ(m->configFileWindow(), first);
  m->configFileWindow()->close();
}

TEST_F(SystemPagesTest, TheUpgradeButtonIsACamerasOnly) {
  startDevice(cameraLogin());
  addSide<qxsim::SystemDeviceSide>();
  openWindow();
  ASSERT_TRUE(clickPage("Maintenance"));
  auto* m = page<MaintainViewController>("Maintenance");
  // Which buttons are visible is checked after the page has loaded, when the device's kind has
  // taken effect. The recorder in the test above has the same page without the upgrade row.
  ASSERT_TRUE(pumpUntil([&] { return m->saveButton()->isEnabled(); }));
  EXPECT_TRUE(m->upgradeButton()->isVisible());
  EXPECT_TRUE(m->upgradeLabel()->isVisible());
  QTest::mouseClick(m->upgradeButton(), Qt::LeftButton);
  ASSERT_NE(m->upgradeWindow(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m->upgradeWindow()));
  EXPECT_EQ(m->upgradeWindow()->windowModality(), Qt::ApplicationModal);
  screenshot("config_upgrade_window", m->upgradeWindow());
  m->upgradeWindow()->close();
}

TEST_F(SystemPagesTest, RebootGoesOnlyAfterOkAndTheWindowClosesWithTheDevice) {
  // Closing the device after a reboot is the connection helper's work. Without it the wait for the
  // window to close would time out.
  startConnectionHelper();
  startDevice();
  addSide<qxsim::SystemDeviceSide>();
  openWindow();
  RebootNotes notes;
  ASSERT_TRUE(clickPage("General"));
  // The result of this click is not checked, since the entry raises a question; the sheet that
  // answerSheet finds is the proof that the click worked.
  clickPage("Reboot");
  ASSERT_TRUE(answerSheet(window(), "Device will reboot. Continue?", "Cancel"));
  // Gives a request sent in spite of "Cancel" the time to arrive before the list is found empty.
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(kRebootV10).empty());
  clickPage("Reboot");
  ASSERT_TRUE(answerSheet(window(), "Device will reboot. Continue?", "OK"));
  ASSERT_TRUE(waitForReceived(kRebootV10, 1));
  ASSERT_TRUE(windowClosesWithTheDevice());
  // The close's logout leaves after everything queued before it.
  ASSERT_TRUE(waitForReceived(kLogout, 1));
  // Lets notifications still waiting on the main queue be delivered, so that a second one would be
  // counted.
  ASSERT_TRUE(mainQueueRan());
  EXPECT_EQ(received(kRebootV10).size(), 1u);
  const auto seen = notes.all();
  // A plain reboot posts the "did" notification alone. The "will" one belongs to the password
  // change, which is tested further down.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, QXNotification::DeviceDidReboot);
  EXPECT_EQ(seen[0].second, device());
}

TEST_F(SystemPagesTest, AFailedRebootSaysSo) {
  startDevice();
  addSide<qxsim::SystemDeviceSide>();
  openWindow();
  // The refusal must be set up before the sheet is answered, because "OK" sends the request at
  // once. The helper is not started here: the device does not reboot, so the window is expected to
  // stay open.
  answerNextWithError(kRebootV10);
  clickPage("Reboot");
  ASSERT_TRUE(answerSheet(window(), "Device will reboot. Continue?", "OK"));
  auto* reboot = page<SystemRebootViewController>("Reboot");
  ASSERT_TRUE(pumpUntil([&] { return shownMessage(reboot) == "Reboot failed."; }, 10s));
  EXPECT_TRUE(window().isVisible());
  screenshot("config_reboot_failed");
}

TEST_F(SystemPagesTest, FactoryDefaultKeepsTheWifiOfAType4CameraAndGoesOnlyAfterOk) {
  startConnectionHelper();
  qxsim::SimLoginDevice login = cameraLogin();
  // The device type decides which flags are sent. This type gets a 0 for the last flag and so
  // keeps its Wi-Fi settings.
  login.deviceType = 4;
  startDevice(login);
  addSide<qxsim::SystemDeviceSide>();
  openWindow();
  RebootNotes notes;
  ASSERT_TRUE(clickPage("Maintenance"));
  auto* m = page<MaintainViewController>("Maintenance");
  ASSERT_TRUE(pumpUntil([&] { return m->factoryDefaultButton()->isEnabled(); }));
  const QString question = "System will restore factory configuration after rebooting. Continue?";
  QTest::mouseClick(m->factoryDefaultButton(), Qt::LeftButton);
  ASSERT_TRUE(answerSheet(window(), question, "Cancel"));
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(kFactoryDefaultV10).empty());
  QTest::mouseClick(m->factoryDefaultButton(), Qt::LeftButton);
  ASSERT_TRUE(answerSheet(window(), question, "OK"));
  ASSERT_TRUE(waitForReceived(kFactoryDefaultV10, 1));
  const Bytes body = received(kFactoryDefaultV10)[0].body;
  // The device's record carries each flag as a word.
  ASSERT_EQ(body.size(), 32u);
  std::vector<int32_t> flags;
  // Eight flags of one word each make the 32 bytes. The program's own record holds them as single
  // bytes, as the comparison over 8 bytes in MaintainFactoryDefault shows, so they are widened on
  // the way out.
  for (size_t i = 0; i < 8; ++i) flags.push_back(wordAt(body, i));
  EXPECT_EQ(flags, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 0}));
  ASSERT_TRUE(windowClosesWithTheDevice());
  const auto seen = notes.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, QXNotification::DeviceDidReboot);
  EXPECT_EQ(seen[0].second, device());
}

// Types 4 and 7 clear the last flag and the other types listed set all eight. The last row has no
// device information, and then everything is restored as for a recorder.
TEST(MaintainFactoryDefault, ARecorderRestoresAllEightAndWifiCamerasKeepTheirWifi) {
  struct Case {
    uint32_t type;
    bool haveInfo;
    const char* flags;
  } cases[] = {{1, true, "\1\1\1\1\1\1\1\1"}, {4, true, "\1\1\1\1\1\1\1\0"}, {7, true, "\1\1\1\1\1\1\1\0"},
               {2, true, "\1\1\1\1\1\1\1\1"}, {0, false, "\1\1\1\1\1\1\1\1"}};
  for (const Case& c : cases) {
    const tagQX_RESTORE_CFG r = MaintainViewController::restoreRecordForType(c.type, c.haveInfo);
    // Compared as memory with a fixed length, because a flag of 0 would end a text comparison
    // early.
    EXPECT_EQ(std::memcmp(&r, c.flags, 8), 0) << c.type;
  }
}

class UserManageTest : public SystemPagesTest {
 protected:
  // The simulated device checks logins against its own user table.
  void startUserDevice() {
    // The login needs its password source before the device starts, but the side with the user
    // table exists only afterwards. The shared holder bridges this: it is empty at first and
    // filled once the side is there, and the callback's copy keeps it alive.
    auto table = std::make_shared<qxsim::SystemDeviceSide*>(nullptr);
    qxsim::SimLoginDevice login = recorderLogin();
    login.currentPassword = [table] {
      if (*table)
        for (const auto& u : (*table)->users())
          if (u.name == "admin") return u.password;
      // Used while the holder is still empty, and also if the table has no "admin". It equals the
      // admin password set below, so the first login succeeds either way.
      return std::string("secret");
    };
    startDevice(login);
    side_ = &addSide<qxsim::SystemDeviceSide>();
    // The order counts: the tests look up admin at index 0 and guest at index 1.
    side_->setUsers({{"admin", "secret"}, {"guest", "guestpw"}});
    *table = side_;
    openWindow();
    ASSERT_TRUE(clickPage("User Manage"));
    user_ = page<UserManageViewController>("User Manage");
    ASSERT_TRUE(pumpUntil([&] { return user_->saveButton()->isEnabled(); }));
  }
  void fill(const QString& old, const QString& fresh, const QString& confirm) {
    for (auto [field, text] : {std::pair{user_->passwordField(), old}, std::pair{user_->newPasswordField(), fresh},
                               std::pair{user_->confirmPasswordField(), confirm}}) {
      // Each field is emptied before typing, so text left from an earlier case does not mix with
      // the new one. Typing by keys lets the field's input rules act on it.
      field->clear();
      QTest::keyClicks(field, text);
    }
  }
  qxsim::SystemDeviceSide* side_ = nullptr;
  UserManageViewController* user_ = nullptr;
};

TEST_F(UserManageTest, ChecksInOrderThenTheChangeAndTheOldPasswordNoLongerLogsIn) {
  startConnectionHelper();
  startUserDevice();
  EXPECT_EQ(user_->userField()->text(), "admin");
  EXPECT_EQ(user_->passwordField()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(user_->newPasswordField()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(user_->confirmPasswordField()->echoMode(), QLineEdit::Password);
  // Each row breaks one rule and keeps the others, so the message shows which check refused it.
  // The third row, for example, has the right old password and two equal new ones, but five
  // characters where six are needed.
  struct Case {
    const char *old, *fresh, *confirm, *message;
  } cases[] = {
      {"wrong", "abcdef", "abcdef", "Incorrect password, please try again."},
      {"secret", "abcdef", "abcdeg", "Two passwords do not match."},
      {"secret", "abcde", "abcde", "Please enter at least 6 characters."},
      {"secret", "secret", "secret", "Please use a different password."},
  };
  for (const Case& c : cases) {
    fill(c.old, c.fresh, c.confirm);
    QTest::mouseClick(user_->saveButton(), Qt::LeftButton);
    // The message is read straight after the click, without waiting: these checks are made on the
    // page before anything is asked or sent.
    EXPECT_EQ(shownMessage(user_), c.message) << c.old << " " << c.fresh;
  }
  // A field cannot begin with a space.
  user_->newPasswordField()->clear();
  QTest::keyClicks(user_->newPasswordField(), " x");
  EXPECT_EQ(user_->newPasswordField()->text(), "x");
  screenshot("config_user_manage");

  const QString question = "System will logout after this operation. Continue?";
  fill("secret", "N3w-pass", "N3w-pass");
  QTest::mouseClick(user_->saveButton(), Qt::LeftButton);
  // Input that passes the checks clears the message left by the last refused case.
  EXPECT_EQ(shownMessage(user_), "");
  ASSERT_TRUE(answerSheet(window(), question, "Cancel"));
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(kUserWriteV10).empty());

  RebootNotes notes;
  // The pause between the two notifications can be set for the test. It is a setting of the class
  // and not of this page, so it is set to -1 again below to keep it from reaching other tests.
  UserManageViewController::setRebootPauseForTesting(200);
  QTest::mouseClick(user_->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(answerSheet(window(), question, "OK"));
  ASSERT_TRUE(waitForReceived(kUserWriteV10, 1));
  // A password change posts two notifications, "will" before the pause and "did" after it, so the
  // test waits for both before it looks at their order.
  ASSERT_TRUE(pumpUntil([&] { return notes.all().size() == 2; }));
  UserManageViewController::setRebootPauseForTesting(-1);
  const auto seen = notes.all();
  EXPECT_EQ(seen[0].first, QXNotification::DeviceWillReboot);
  EXPECT_EQ(seen[1].first, QXNotification::DeviceDidReboot);
  EXPECT_EQ(seen[0].second, device());
  EXPECT_EQ(side_->users().at(0).password, "N3w-pass");
  // The write carries the user table back to the device, so the other user's password must come
  // through unchanged.
  EXPECT_EQ(side_->users().at(1).password, "guestpw");
  ASSERT_TRUE(windowClosesWithTheDevice());

  // The model still holds the old password: its next login is refused.
  EXPECT_EQ(device()->pass(), "secret");
  // The simulated device now checks against its changed table, while the model offers "secret".
  // The refusal therefore comes from a real login attempt.
  device()->openAsync();
  ASSERT_TRUE(pumpUntil([&] { return device()->deviceStatus() == QXDeviceStatusPasswordError; }, 15s))
      << device()->deviceStatus();
  // And stays so until the user edits the device: a later open tries nothing.
  device()->openAsync();
  // The open runs on the device's request queue. An empty task run there with sync() returns after
  // the work queued before it, and the main queue is then given its turn, so a change of status
  // would have shown by now.
  device()->deviceRequestQueue().sync([] {});
  ASSERT_TRUE(mainQueueRan());
  EXPECT_EQ(device()->deviceStatus(), QXDeviceStatusPasswordError);
}

TEST_F(UserManageTest, AChangeThatTimesOutSaysSaveFailed) {
  startUserDevice();
  // The change first reads the user table and then writes it back. Leaving that read unanswered
  // makes the save time out before any write is sent.
  silenceNext(kUserReadV10);
  fill("secret", "N3w-pass", "N3w-pass");
  QTest::mouseClick(user_->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(answerSheet(window(), "System will logout after this operation. Continue?", "OK"));
  ASSERT_TRUE(pumpUntil([&] { return shownMessage(user_) == "Save failed."; }, 10s));
  EXPECT_TRUE(user_->saveButton()->isEnabled());
  // Nothing reached the table, so the old password is still valid. The button works again for
  // another try, but the password fields are emptied, so they have to be typed anew.
  EXPECT_EQ(side_->users().at(0).password, "secret");
  EXPECT_TRUE(user_->passwordField()->text().isEmpty());
}

// A log record as the device writes it.
Bytes logRecord(const QDateTime& when, const std::string& user, uint32_t main, uint32_t sub, uint32_t param) {
  // The record is 48 bytes: the time in seconds at 0, the user name in the 32 bytes from 4, then
  // main type, subtype and parameter at 36, 40 and 44, each lowest byte first. It starts as zeros,
  // so a name shorter than its field is followed by zeros.
  Bytes r(48, 0);
  const uint32_t t = uint32_t(when.toSecsSinceEpoch());
  for (int i = 0; i < 4; ++i) r[size_t(i)] = uint8_t(t >> (8 * i));
  std::memcpy(r.data() + 4, user.data(), std::min<size_t>(user.size(), 32));
  for (auto [at, v] : {std::pair{36, main}, std::pair{40, sub}, std::pair{44, param}})
    for (int i = 0; i < 4; ++i) r[size_t(at + i)] = uint8_t(v >> (8 * i));
  return r;
}

TEST_F(SystemPagesTest, LogSearchFetchesReadsDeletesAndSearches) {
  startDevice();
  auto& files = addSide<qxsim::FileTransferDeviceSide>();
  const QDateTime noon(QDate::currentDate(), QTime(12, 0, 0), Qt::LocalTime);
  // The records lie between 8 leading and 20 trailing bytes that are not records, 8 + 5 x 48 + 20
  // = 268 in all. The filler is not zero, so a reader that began at the wrong offset would produce
  // visibly wrong rows.
  Bytes log(8, 0x11);
  for (const Bytes& r : {logRecord(noon, "admin", 0, 3, 1), logRecord(noon.addSecs(60), "guest", 0, 24, 1),
                         logRecord(noon.addSecs(120), "admin", 1, 1, 4), logRecord(noon.addSecs(180), "op", 2, 0, 8),
                         logRecord(noon.addSecs(240), "op", 1, 1, 6)})
    log.insert(log.end(), r.begin(), r.end());
  log.insert(log.end(), 20, 0x22);
  files.setLog(log);
  openWindow();
  ASSERT_TRUE(clickPage("Log Search"));
  auto* p = page<LogSearchViewController>("Log Search");
  ASSERT_TRUE(pumpUntil([&] { return p->searchButton()->isEnabled(); }, 10s));
  ASSERT_EQ(p->allLogs().size(), 3u);  // subtype 24 and parameter 8 have no text
  // The fetch fills the full list; rows are shown only after a search.
  EXPECT_TRUE(p->showLogs().empty());
  // The fetched log goes through a file, which must be gone again once it has been read.
  EXPECT_FALSE(QFile::exists(QXDevice::logFilePath()));
  // The search begins with the whole of today, which is why the records are dated around today's
  // noon.
  EXPECT_EQ(p->startDate()->dateTime(), QDateTime(QDate::currentDate(), QTime(0, 0, 0), Qt::LocalTime));
  EXPECT_EQ(p->endDate()->dateTime(), QDateTime(QDate::currentDate(), QTime(23, 59, 59), Qt::LocalTime));

  QTest::mouseClick(p->searchButton(), Qt::LeftButton);
  ASSERT_EQ(p->showLogs().size(), 3u);
  EXPECT_EQ(p->tableView()->model()->rowCount(), 3);
  EXPECT_EQ(p->tableView()->model()->index(0, 0).data().toString(), "admin");
  EXPECT_EQ(p->tableView()->model()->index(0, 1).data().toString(), noon.toString("yyyy-MM-dd HH:mm:ss"));
  EXPECT_EQ(p->tableView()->model()->index(0, 2).data().toString(), "Login");
  EXPECT_EQ(p->tableView()->model()->index(0, 3).data().toString(), "System");
  screenshot("config_log_search");
  p->typeBox()->setCurrentText("HDD Full");
  QTest::mouseClick(p->searchButton(), Qt::LeftButton);
  // The two records with main type 1 and subtype 1 remain, from noon plus 120 and plus 240
  // seconds. The second has parameter 6, shown as "Alarm".
  ASSERT_EQ(p->showLogs().size(), 2u);
  EXPECT_EQ(p->showLogs()[1].parameter, "Alarm");
  // A span ending exactly at a row's time lists it; an empty span is refused.
  p->typeBox()->setCurrentText("All");
  // The span runs from 60 to 120 seconds after noon. The record at 60 was left out for its
  // subtype, so the single row is the one exactly at the end.
  p->startDate()->setDateTime(noon.addSecs(60));
  p->endDate()->setDateTime(noon.addSecs(120));
  QTest::mouseClick(p->searchButton(), Qt::LeftButton);
  ASSERT_EQ(p->showLogs().size(), 1u);
  EXPECT_EQ(p->showLogs()[0].type, "HDD Full");
  // Start and end are now equal, which counts as an empty span.
  p->endDate()->setDateTime(noon.addSecs(60));
  QTest::mouseClick(p->searchButton(), Qt::LeftButton);
  EXPECT_EQ(shownMessage(p), "Start Time must be earlier than End Time.");
  // With all times chosen the two pickers are disabled and their values ignored, so the same equal
  // times no longer cause a message and all three rows return.
  QTest::mouseClick(p->allTimeBox(), Qt::LeftButton);
  EXPECT_FALSE(p->startDate()->isEnabled());
  QTest::mouseClick(p->searchButton(), Qt::LeftButton);
  EXPECT_EQ(shownMessage(p), "");
  EXPECT_EQ(p->showLogs().size(), 3u);
  QTest::mouseClick(p->allTimeBox(), Qt::LeftButton);

  // Shown again: fetched anew. 8 + 3 x 48 + 20 bytes give three rows.
  Bytes three(log.begin(), log.begin() + 8);
  for (int i = 0; i < 3; ++i) {
    const Bytes r = logRecord(noon.addSecs(i), "u", 2, uint32_t(i), 3);
    three.insert(three.end(), r.begin(), r.end());
  }
  three.insert(three.end(), 20, 0);
  ASSERT_EQ(three.size(), 8u + 3 * 48 + 20);
  files.setLog(three);
  // Another page is shown in between because the fetch is tied to the page being shown.
  ASSERT_TRUE(clickPage("User Manage"));
  ASSERT_TRUE(clickPage("Log Search"));
  // The earlier list also held three entries, so the count alone would be true before the new log
  // arrived. The type of the first row tells the two apart: it was "Login" before.
  ASSERT_TRUE(pumpUntil([&] { return p->searchButton()->isEnabled() && p->allLogs().size() == 3 &&
                                     p->allLogs()[0].type == "Video Loss"; }, 10s));
  EXPECT_FALSE(QFile::exists(QXDevice::logFilePath()));

  // A refused fetch.
  answerNextWithError(kLogV10);
  ASSERT_TRUE(clickPage("User Manage"));
  ASSERT_TRUE(clickPage("Log Search"));
  ASSERT_TRUE(pumpUntil([&] { return shownMessage(p) == "Get log file failed."; }, 10s));
  // Without a log there is nothing to search, so the button stays disabled after the failure.
  EXPECT_FALSE(p->searchButton()->isEnabled());
}

}  // namespace
