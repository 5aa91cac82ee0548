// The network, disk and daylight-saving pages as a user meets them: each
// page in a real window under the test display, driven with clicks and
// keys against the simulated device on 127.0.0.1, checking what the page
// shows and what reached the device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <cstdlib>
#include <ctime>

#include "DDNSViewController.h"
#include "DSTViewController.h"
#include "EmailConfigViewController.h"
#include "FtpViewController.h"
#include "HDDConfigViewController.h"
#include "NTPViewController.h"
#include "NetOthersViewController.h"
#include "NetworkPagesTestSupport.h"
#include "NetworkSettingViewController.h"
#include "NetworkStatusViewController.h"
#include "WifiViewController.h"

namespace {

using namespace std::chrono_literals;
using netpagetest::NetworkPagesFixture;

// Generation-2 message ids of the simulator.
constexpr uint32_t kWifiWrite = 117, kWifiTest = 200, kMailWrite = 43, kMailTest = 141, kLanWrite = 77;
constexpr uint32_t kPortsWrite = 36, kNtpWrite = 39, kDdnsWrite = 41, kFtpWrite = 69, kFtpTaskWrite = 71;
constexpr uint32_t kFtpTest = 194, kDstWrite = 107;

// Returns the first n characters of a text built by repeating four, so for n = 10 the string grows
// 4, 8, 12 and is cut to 10. Each character is one QChar, which makes size() and left() count
// characters, and takes three bytes in UTF-8.
QString chinese(int n) {
  const QString four = QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87\xe5\xaf\x86\xe7\xa0\x81");  // 2 bytes each in GB18030
  QString s;
  while (s.size() < n) s += four;
  return s.left(n);
}

// Types the text as key presses, characters outside ASCII included.
void typeInto(QLineEdit* field, const QString& text, bool replace = true) {
  // With replace the old text is selected and deleted first; without it the characters go in at
  // the cursor, which the caller has placed beforehand.
  field->setFocus();
  if (replace) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
  }
  // The events carry key code 0 and only the text, so characters with no key of their own can be
  // typed. sendEvent() delivers at once, and the field's filters have run for one character before
  // the next arrives.
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &release);
  }
}

// Covers the whole page in one showing: first the refused keys, then the accepted ones, the test
// button, the held view button, and last the list, which is scanned anew. The steps share one page
// and one device, so the write counts build up from step to step.
TEST_F(NetworkPagesFixture, WifiKeyLengthRuleAndTheTestTexts) {
  start(4);
  auto* page = showPage<WifiViewController>("Wi-Fi");
  EXPECT_EQ(page->textFieldSSID()->text(), "SimNet");
  EXPECT_EQ(page->textFieldPassword()->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(page->testButton()->isHidden());
  // The list: no empty names, strongest first.
  EXPECT_EQ(page->scanAp().udidList.size, 2);

  // One below the shortest length, one above the longest, and empty: the three get the same
  // message. Nothing may have been sent, which is checked after caughtUp() because a write travels
  // asynchronously and would be missed right after the click.
  for (const QString& key : {QString(7, 'k'), QString(64, 'k'), QString()}) {
    page->textFieldPassword()->setText(key);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    EXPECT_EQ(shownAlert(page), "The password should be at least 8 charaters, please try agian.") << key.size();
  }
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(net->countWrites(kWifiWrite), 0u);

  // Both limits are accepted, 8 and 63. Four Chinese characters pass although seven letters do
  // not, so the rule does not count characters: they make 8 bytes in GB18030 and 12 in UTF-8.
  size_t writes = 0;
  for (const QString& key : {QString(8, 'k'), QString(63, 'k'), chinese(4)}) {
    page->textFieldPassword()->setText(key);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitIdle(page)) << key.size();
    // The counter goes up with each key, so a click that sent nothing or sent twice fails here.
    EXPECT_EQ(net->countWrites(kWifiWrite), ++writes);
    EXPECT_EQ(shownAlert(page), QString());
  }

  // The progress text is read straight after the click, before events are pumped and the device's
  // answer can replace it.
  QTest::mouseClick(page->testButton(), Qt::LeftButton);
  EXPECT_EQ(shownAlert(page), "Wi-Fi testing...");
  ASSERT_TRUE(waitAlert(page, "Wi-Fi test is successful."));
  // From here the device answers the test with an error status. The request still counts as
  // received, which is why two are expected below.
  net->setTestStatus(kWifiTest, 500);
  QTest::mouseClick(page->testButton(), Qt::LeftButton);
  ASSERT_TRUE(waitAlert(page, "Wi-Fi test is failed."));
  EXPECT_EQ(net->countWrites(kWifiTest), 2u);

  // The key in clear only while the button is held.
  QTest::mousePress(page->viewPasswordButton(), Qt::LeftButton);
  EXPECT_TRUE(page->popover()->isVisible());
  QTest::mouseRelease(page->viewPasswordButton(), Qt::LeftButton);
  EXPECT_FALSE(page->popover()->isVisible());

  // A double click takes the row's name and empties the key.
  const QRect row = page->tableView()->visualRect(page->tableView()->model()->index(1, 1));
  // The view takes mouse events on its viewport, and visualRect() gives coordinates of that
  // viewport. Column 1 is the one holding the network name.
  QTest::mouseClick(page->tableView()->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(page->tableView()->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(page->textFieldSSID()->text(), QString::fromUtf8(page->scanAp().udidList.udids[1].udid));
  EXPECT_TRUE(page->textFieldPassword()->text().isEmpty());

  // A fresh scan: no empty names, strongest first, equal ones in the device's order.
  net->setAccessPoints({{"Alpha", -30}, {"", -10}, {"Beta", -45}, {"Gamma", -30}, {"Delta", -75}});
  // The first scan left two entries, so waiting for a size of 4 tells the new list from the old
  // one; an enabled button alone would not.
  QTest::mouseClick(page->scanButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return page->scanButton()->isEnabled() && page->scanAp().udidList.size == 4; }));
  // The nameless entry is dropped although -10 is the strongest of the five. Alpha and Gamma tie
  // at -30 and keep the order they were given in, then come -45 and -75.
  const char* order[] = {"Alpha", "Gamma", "Beta", "Delta"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(page->scanAp().udidList.udids[i].udid, order[i]);
  EXPECT_EQ(page->tableView()->model()->rowCount(), 4);
  EXPECT_EQ(page->tableView()->model()->index(3, 1).data().toString(), "Delta");
}

// Save compares the page with what the device is known to hold, and a refused write must not
// change that knowledge. The three clicks show it: refused, sent again without a new edit, and
// then nothing to send.
TEST_F(NetworkPagesFixture, AFailedSaveCanBeRepeated) {
  start();
  auto* page = showPage<DDNSViewController>("DDNS");
  typeInto(page->userName(), "someone");
  answerNextWithError(kDdnsWrite);
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitAlert(page, "Save failed."));
  // (The scripted refusal answers before the device side records it.)
  EXPECT_EQ(net->countWrites(kDdnsWrite), 0u);
  // The device did not take it: the next Save sends it again.
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitIdle(page));
  EXPECT_EQ(net->countWrites(kDdnsWrite), 1u);
  EXPECT_EQ(shownAlert(page), QString());
  // After the accepted save the page and the device agree, so a third click sends nothing and the
  // count stays at 1.
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(net->countWrites(kDdnsWrite), 1u);
}

// The limit is 31 bytes, and a character that would pass it is left out whole. Forty letters stop
// at 31; of eleven Chinese characters ten stay, 30 bytes, since the eleventh would need 33.
TEST_F(NetworkPagesFixture, DdnsFieldsTakeWhatFitsAtWholeCharacters) {
  start();
  auto* page = showPage<DDNSViewController>("DDNS");
  EXPECT_EQ(page->password()->echoMode(), QLineEdit::Password);
  typeInto(page->userName(), QString(40, 'u'));
  EXPECT_EQ(page->userName()->text(), QString(31, 'u'));
  typeInto(page->password(), chinese(11));  // 33 bytes of UTF-8
  EXPECT_EQ(page->password()->text(), chinese(10));
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitIdle(page));
  ASSERT_EQ(net->countWrites(kDdnsWrite), 1u);
  // The client's own copy of the settings is checked after the save, to see that the password came
  // through the conversion without a broken last character.
  ASSERT_NE(device()->ddnsCfg(), nullptr);
  EXPECT_EQ(QString::fromUtf8(device()->ddnsCfg()->cPassword), chinese(10));
}

TEST_F(NetworkPagesFixture, EmailFiltersAndTestTexts) {
  start();
  auto* page = showPage<EmailConfigViewController>("Email");
  EXPECT_EQ(page->password()->echoMode(), QLineEdit::Password);
  // The device's interval 5 is none of the list's: nothing selected, kept.
  EXPECT_EQ(page->interval()->currentIndex(), -1);
  // Saving an untouched page sends nothing, so the empty selection in the interval list is not
  // taken for an edit.
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(net->countWrites(kMailWrite), 0u);

  // Each pair is the pasted text and what the field then shows. Anything after the digits is
  // dropped, a number outside the range ends at the nearer limit, 70000 as 65535 and -5 as 0, and
  // an empty field becomes 0.
  const std::pair<const char*, const char*> ports[] = {{"25a", "25"}, {"70000", "65535"}, {"-5", "0"}, {"", "0"}};
  for (const auto& [pasted, shown] : ports) {
    QApplication::clipboard()->setText(QString::fromUtf8(pasted));
    // Everything is selected first, so the paste replaces the former value instead of adding
    // digits to it.
    page->smtpPort()->selectAll();
    page->smtpPort()->paste();
    EXPECT_EQ(page->smtpPort()->text(), shown) << pasted;
  }
  // Typing takes another way into the field than pasting, so the filter is tried on both: the
  // letter is refused and 25 stays.
  typeInto(page->smtpPort(), "25a");
  EXPECT_EQ(page->smtpPort()->text(), "25");
  // A character outside ASCII typed in the middle cuts the text there.
  typeInto(page->receiveAddress(2), "abcd");
  // With the cursor between b and c, the character removes itself and everything behind it: abcd
  // becomes ab, not abcd without the insertion.
  page->receiveAddress(2)->setCursorPosition(2);
  typeInto(page->receiveAddress(2), QString::fromUtf8("\xc3\xa9"), false);
  EXPECT_EQ(page->receiveAddress(2)->text(), "ab");

  QTest::mouseClick(page->emailTestButton(), Qt::LeftButton);
  ASSERT_TRUE(waitAlert(page, "Send email successful."));
  // The second test is answered with an error status, and the page must turn that into the failure
  // text.
  net->setTestStatus(kMailTest, 500);
  QTest::mouseClick(page->emailTestButton(), Qt::LeftButton);
  ASSERT_TRUE(waitAlert(page, "Send email failed."));
  EXPECT_EQ(net->countWrites(kMailTest), 2u);
  // The port and an address were edited above and never saved. Pressing the test button must not
  // write the mail settings on its own.
  EXPECT_EQ(net->countWrites(kMailWrite), 0u);
}

// Follows the enabling of the fields through the modes, then a refused save, then a reload by
// changing tabs. No write to the device is made in the whole test.
TEST_F(NetworkPagesFixture, LanModesAndEveryFieldChecked) {
  start();
  auto* status = showPage<NetworkStatusViewController>("Network Status");
  // The address is compared only once the MAC field has text, because the page is filled by an
  // answer that comes later.
  ASSERT_TRUE(waitFor([&] { return !status->field(NetworkStatusViewController::Mac)->text().isEmpty(); }));
  EXPECT_EQ(status->field(NetworkStatusViewController::Ip)->text(), "192.168.1.64");

  auto* page = showPage<NetworkSettingViewController>("Network Setting");
  EXPECT_EQ(page->tabView()->tabText(0), "  LAN  ");
  EXPECT_EQ(page->tabView()->tabText(1), "PPPOE");
  EXPECT_EQ(page->tabView()->tabText(2), "   3G   ");
  EXPECT_EQ(page->part(NetworkSettingViewController::Ip, 3)->text(), "64");
  // Fixed address: fixed name servers, their list disabled.
  EXPECT_FALSE(page->autoDns()->isEnabled());

  // setCurrentIndex() does not emit activated(), which Qt sends only for a choice by the user. The
  // test therefore emits it by hand, or the page would not react to the new mode.
  page->dhcp()->setCurrentIndex(1);
  emit page->dhcp()->activated(1);
  EXPECT_TRUE(page->autoDns()->isEnabled());
  // With the address taken automatically its fields are locked, while the name servers stay open
  // because their own list is still at the fixed entry.
  EXPECT_FALSE(page->part(NetworkSettingViewController::Ip, 0)->isEnabled());
  EXPECT_TRUE(page->part(NetworkSettingViewController::Dns1, 0)->isEnabled());
  // Only this second choice locks the name server fields as well. Save stays enabled with both
  // groups locked.
  page->autoDns()->setCurrentIndex(1);
  emit page->autoDns()->activated(1);
  EXPECT_FALSE(page->part(NetworkSettingViewController::Dns1, 0)->isEnabled());
  EXPECT_TRUE(page->saveButton()->isEnabled());

  // A disabled field is checked too.
  page->part(NetworkSettingViewController::Ip, 2)->setText("256");
  // 256 is one more than an address part can hold. The field was locked by the mode chosen above,
  // and setText() still changes it, so the check has to look at locked fields too.
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  EXPECT_EQ(shownAlert(page), "Invalid parameters.");
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(net->countWrites(kLanWrite), 0u);

  // Another tab drives nothing; back on LAN the page reads again.
  page->tabView()->setCurrentIndex(1);
  // Returning to the first tab starts a new read. Save is off right after the switch and comes
  // back with the answer, which throws away both the 256 and the unsaved mode: the part is 1 again
  // and the list is at 0.
  page->tabView()->setCurrentIndex(0);
  EXPECT_FALSE(page->saveButton()->isEnabled());
  ASSERT_TRUE(waitFor([&] { return page->saveButton()->isEnabled(); }));
  EXPECT_EQ(page->part(NetworkSettingViewController::Ip, 2)->text(), "1");
  EXPECT_EQ(page->dhcp()->currentIndex(), 0);
}

TEST_F(NetworkPagesFixture, OthersPortsUidCodeAndTheFollowedServicePort) {
  start();
  // The service port the device reports is the one the client logs in on.
  const QString loginPort = device()->port();
  // The element is replaced before the page is shown, as the first read fills the port field from
  // it.
  net->setElementV20("ServerPort", "<ServerPort version=\"1.1\"><serverPort>" + loginPort.toStdString() +
                                       "</serverPort></ServerPort>");
  auto* page = showPage<NetOthersViewController>("Others Setting");
  EXPECT_EQ(page->survPort()->text(), loginPort);
  EXPECT_EQ(page->uid()->text(), "SIMUID00000000000001");
  // The picture is read back by an outside program. Where that program is not installed decodeQr()
  // returns an empty text and this check fails.
  EXPECT_EQ(decodeQr(page->uidImage()), "SIMUID00000000000001");

  // Port 0 is refused by the page itself, before anything is sent.
  typeInto(page->httpPort(), "0");
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  EXPECT_EQ(shownAlert(page), "Invalid port.");
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(net->countWrites(kPortsWrite), 0u);

  typeInto(page->httpPort(), "80");
  typeInto(page->survPort(), "9100");
  typeInto(page->rtspPort(), "8554");
  // Two writes are expected for the three fields typed into. The number under way is read right
  // after the click, before any answer is handled.
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  EXPECT_EQ(page->savingCount(), 2);
  ASSERT_TRUE(waitFor([&] { return page->savingCount() == 0; }));
  EXPECT_TRUE(page->saveButton()->isEnabled());
  EXPECT_EQ(shownAlert(page), QString());
  EXPECT_EQ(net->countWrites(kPortsWrite), 2u);
  // A saved service port also becomes the port the client uses for this device.
  EXPECT_EQ(device()->port(), "9100");

  // One of two writes failing: one "Save failed.", then what the device holds.
  answerNextWithError(kPortsWrite);
  // Two fields are changed so that two writes go out, and the single scripted refusal hits one of
  // them.
  typeInto(page->httpPort(), "8080");
  typeInto(page->rtspPort(), "9554");
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitAlert(page, "Save failed."));
  // After the failure the page reads the ports again. The message has to survive that, so it is
  // checked once more when the reads are over.
  ASSERT_TRUE(waitFor([&] { return page->gettingCount() == 0 && page->saveButton()->isEnabled(); }));
  EXPECT_EQ(shownAlert(page), "Save failed.");
  // Passes only if exactly one edit was kept, whichever write was refused. If 8080 is refused both
  // sides are false, if 9554 is refused both are true; two kept or two lost edits make the sides
  // differ.
  EXPECT_EQ(page->httpPort()->text() == "8080", page->rtspPort()->text() != "9554");
}

// The interval has a minimum of 60: 59 is refused and 60 saved. In between, the synchronise button
// works from the values last read and not from the fields.
TEST_F(NetworkPagesFixture, NtpIntervalRuleAndSynchroniseNow) {
  start();
  auto* page = showPage<NTPViewController>("NTP");
  typeInto(page->interval(), "59");
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  EXPECT_EQ(shownAlert(page), "Invalid parameters.");
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(net->countWrites(kNtpWrite), 0u);

  // The last read values with interval 0, the edits left on screen.
  page->serverName()->setEditText("edited.example");
  // The interval field still holds the refused 59 at this point. The button must send all the
  // same, since it does not use what is on screen.
  QTest::mouseClick(page->correctingTime(), Qt::LeftButton);
  ASSERT_TRUE(waitIdle(page));
  ASSERT_EQ(net->countWrites(kNtpWrite), 1u);
  const std::string sent = lastWrite(kNtpWrite);
  EXPECT_NE(sent.find("pool.ntp.example"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("edited.example"), std::string::npos) << sent;
  EXPECT_EQ(page->serverName()->currentText(), "edited.example");
  ASSERT_NE(device()->ntpCfg(), nullptr);
  EXPECT_EQ(device()->ntpCfg()->iInterval, 0);

  // The refusal is not recorded as a write, so the save below is expected to be the second one and
  // not the third.
  answerNextWithError(kNtpWrite);
  QTest::mouseClick(page->correctingTime(), Qt::LeftButton);
  ASSERT_TRUE(waitAlert(page, "Synchronize failed."));

  // The server name edited earlier was never saved but stayed in its field, so this save carries
  // it along with the interval.
  typeInto(page->interval(), "60");
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitIdle(page));
  EXPECT_EQ(net->countWrites(kNtpWrite), 2u);
  EXPECT_NE(lastWrite(kNtpWrite).find("edited.example"), std::string::npos);
}

// The page has a server half and a task half, each with its own save button, saving flag and
// message label. The test checks that they work at the same time and that a failure on one leaves
// the other's label hidden.
TEST_F(NetworkPagesFixture, FtpHalvesRunSideBySide) {
  start();
  auto* page = showPage<FtpViewController>("FTP");
  // showPage() waits only for the save button of the server half. The task half is read separately
  // and needs its own wait.
  ASSERT_TRUE(waitFor([&] { return page->taskSaveButton()->isEnabled(); }));
  EXPECT_EQ(page->passwordTextField()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(page->usernameTextField()->text(), "ftpuser");

  // The upper limit already holds after typing, 5000 turning into 1024. The lower one is checked
  // after Return: 5 becomes 10.
  typeInto(page->maxFileLengthTextField(), "5000");
  EXPECT_EQ(page->maxFileLengthTextField()->text(), "1024");
  typeInto(page->maxFileLengthTextField(), "5");
  QTest::keyClick(page->maxFileLengthTextField(), Qt::Key_Return);
  EXPECT_EQ(page->maxFileLengthTextField()->text(), "10");

  // The two clicks switch anonymous login on and off again, so the fields are usable afterwards.
  page->anonymousButton()->click();
  EXPECT_FALSE(page->usernameTextField()->isEnabled());
  EXPECT_FALSE(page->passwordTextField()->isEnabled());
  page->anonymousButton()->click();
  EXPECT_TRUE(page->usernameTextField()->isEnabled());

  // Paint Sunday 00:00 as timed upload, then save both halves at once.
  QTest::mousePress(page->typeButton(FtpViewController::Normal), Qt::LeftButton);
  QTest::mouseRelease(page->typeButton(FtpViewController::Normal), Qt::LeftButton);
  // The drag goes from the centre of the first cell of row 0 to the centre of the second, and both
  // must take the type picked just before, stored as 0.
  const QPoint from = page->scheduleView()->cellRect(0, 0).center();
  const QPoint to = page->scheduleView()->cellRect(0, 1).center();
  QTest::mousePress(page->scheduleView(), Qt::LeftButton, {}, from);
  QTest::mouseMove(page->scheduleView(), to);
  QTest::mouseRelease(page->scheduleView(), Qt::LeftButton, {}, to);
  EXPECT_EQ(page->timeTableCfg().iTimeTable[0][0], 0);
  EXPECT_EQ(page->timeTableCfg().iTimeTable[0][1], 0);
  QTest::mouseClick(page->configSaveButton(), Qt::LeftButton);
  QTest::mouseClick(page->taskSaveButton(), Qt::LeftButton);
  // Both flags are read before events are pumped, which shows that the second save did not wait
  // for the first.
  EXPECT_TRUE(page->isSavingFtpCfg());
  EXPECT_TRUE(page->isSavingFtpTask());
  ASSERT_TRUE(waitFor([&] { return !page->isSavingFtpCfg() && !page->isSavingFtpTask(); }));
  EXPECT_EQ(net->countWrites(kFtpWrite), 1u);
  EXPECT_EQ(net->countWrites(kFtpTaskWrite), 1u);
  EXPECT_TRUE(page->alertFtpCfg()->isHidden());
  EXPECT_TRUE(page->alertFtpTask()->isHidden());

  QTest::mouseClick(page->ftpTestButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return page->alertFtpCfg()->isVisible(); }));
  EXPECT_EQ(page->alertFtpCfg()->text(), "Ftp test is successful.");
  net->setTestStatus(kFtpTest, 500);
  QTest::mouseClick(page->ftpTestButton(), Qt::LeftButton);
  // The label is still visible with the earlier success text, so the wait is for the new words
  // rather than for visibility.
  ASSERT_TRUE(waitFor([&] { return page->alertFtpCfg()->text() == "Ftp test is failed."; }));
  EXPECT_TRUE(page->alertFtpTask()->isHidden());

  // A refused server save shows on the server half only, and can be repeated.
  answerNextWithError(kFtpWrite);
  typeInto(page->directoryTextField(), "/elsewhere");
  QTest::mouseClick(page->configSaveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page->isSavingFtpCfg() && page->alertFtpCfg()->isVisible(); }));
  EXPECT_EQ(page->alertFtpCfg()->text(), "Save failed.");
  EXPECT_TRUE(page->alertFtpTask()->isHidden());
  // The directory is not edited again: the click alone resends it because the device never took
  // it. The refused attempt was not recorded, which makes this the second write.
  QTest::mouseClick(page->configSaveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page->isSavingFtpCfg() && page->alertFtpCfg()->isHidden(); }));
  EXPECT_EQ(net->countWrites(kFtpWrite), 2u);
  screenshot("ftp_page_both_halves");
}

// The hour of a summer time rule is a plain time of day and must not be converted through the
// computer's time zone. Hours next to midnight show a slip best: one hour off would turn 23 into
// 22 or 0.
TEST_F(NetworkPagesFixture, DstTimeOfDayUnderAZoneWithSummerTime) {
  start();
  // The old value is kept to be put back at the end, as the environment is shared by all tests of
  // the process. tzset() makes the C library take over the new zone.
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  sys->setDocumentV20(106,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<Dst version=\"1.1\"><enable>1</enable>"
                      "<offset>60</offset><startMonth>3</startMonth><startWeekIndex>5</startWeekIndex>"
                      "<startWeekday>Sunday</startWeekday><startHour>23</startHour><startMinute>59</startMinute>"
                      "<startSecond>59</startSecond><endMonth>10</endMonth><endWeekIndex>5</endWeekIndex>"
                      "<endWeekday>Wednesday</endWeekday><endHour>3</endHour><endMinute>0</endMinute>"
                      "<endSecond>0</endSecond></Dst>\n</body>\n");
  auto* page = showPage<DSTViewController>("DST");
  EXPECT_EQ(page->startTime()->time(), QTime(23, 59, 59));
  // Wednesday has index 3, as when the week is counted from Sunday as 0.
  EXPECT_EQ(page->endWeekday()->currentIndex(), 3);
  // The device's shift (60) is none of the list's: nothing selected, kept.
  EXPECT_EQ(page->offset()->currentIndex(), -1);
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(sys->countWrites(kDstWrite), 0u);

  // Only the end time is edited. The checks after the save cover the start hour and the shift too,
  // because these must go back unchanged, the shift even though its list shows no selection.
  page->endTime()->setTime(QTime(23, 59, 59));
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitIdle(page));
  ASSERT_EQ(sys->countWrites(kDstWrite), 1u);
  ASSERT_NE(device()->dstCfg(), nullptr);
  EXPECT_EQ(device()->dstCfg()->iEndHour, 23);
  EXPECT_EQ(device()->dstCfg()->iEndMinute, 59);
  EXPECT_EQ(device()->dstCfg()->iEndSecond, 59);
  EXPECT_EQ(device()->dstCfg()->iStartHour, 23);
  EXPECT_EQ(device()->dstCfg()->iOffset, 60);
  // A null value means the variable was not set at all, which differs from being set to an empty
  // text, so it is removed rather than set.
  if (oldTz.isNull()) qunsetenv("TZ"); else qputenv("TZ", oldTz);
  tzset();
}

// Initialising erases recordings, so each way around the question is tried: no disk picked, then
// Cancel, then OK. Only the last may reach the device.
TEST_F(NetworkPagesFixture, DisksAreInitialisedOnlyAfterOk) {
  start();
  auto* page = showPage<HDDConfigViewController>("HDD");
  ASSERT_EQ(page->model()->rowCount(), 2);
  EXPECT_EQ(page->model()->item(0, HDDConfigViewController::FreeSpace)->text(), "400.50 GB");
  QTest::mouseClick(page->initButton(), Qt::LeftButton);
  EXPECT_EQ(shownAlert(page), "Please select at least one disk.");
  page->model()->item(1, HDDConfigViewController::Label)->setCheckState(Qt::Checked);

  QTest::mouseClick(page->initButton(), Qt::LeftButton);
  // The box exists only once the page has created it, hence the test for null before asking
  // whether it is visible.
  ASSERT_TRUE(waitFor([&] { return page->confirmation() && page->confirmation()->isVisible(); }));
  EXPECT_EQ(page->confirmation()->informativeText(),
            "Device will delete all the recording files in the selected disks. Continue?");
  clickButton(page->confirmation(), "Cancel");
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(sys->initialised().empty());

  // The disk is not ticked again: its tick must have survived the Cancel.
  QTest::mouseClick(page->initButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return page->confirmation() && page->confirmation()->isVisible(); }));
  clickButton(page->confirmation(), "OK");
  EXPECT_EQ(shownAlert(page), "Initing ...");
  ASSERT_TRUE(waitAlert(page, "Initialization is successful."));
  // The result has to stay readable after the page is enabled again, so the text is checked a
  // second time.
  ASSERT_TRUE(waitFor([&] { return page->initButton()->isEnabled(); }));
  EXPECT_EQ(shownAlert(page), "Initialization is successful.");
  // The list holds the number of the disk in the second row, and nothing for the unticked first
  // one.
  EXPECT_EQ(sys->initialised(), std::vector<int32_t>{2});
  screenshot("hdd_page");
}

TEST_F(NetworkPagesFixture, NoPasswordReachesALogOrASettingsFile) {
  start(4);
  // Capturing starts before the first page is shown and goes on until the text is taken below, so
  // the saves and tests of all four pages fall into it.
  windowtest::CapturedLog log;
  // Each page gets a different password, so a hit names the page it came from.
  const QString typed[] = {QStringLiteral("typed-wifi-key-77"), QStringLiteral("typed-mail-pw-78"),
                           QStringLiteral("typed-ddns-pw-79"), QStringLiteral("typed-ftp-pw-80")};
  auto* wifi = showPage<WifiViewController>("Wi-Fi");
  wifi->textFieldPassword()->setText(typed[0]);
  QTest::mouseClick(wifi->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitIdle(wifi));
  QTest::mouseClick(wifi->testButton(), Qt::LeftButton);
  ASSERT_TRUE(waitAlert(wifi, "Wi-Fi test is successful."));
  auto* mail = showPage<EmailConfigViewController>("Email");
  typeInto(mail->password(), typed[1]);
  QTest::mouseClick(mail->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitIdle(mail));
  QTest::mouseClick(mail->emailTestButton(), Qt::LeftButton);
  ASSERT_TRUE(waitAlert(mail, "Send email successful."));
  auto* ddns = showPage<DDNSViewController>("DDNS");
  typeInto(ddns->password(), typed[2]);
  QTest::mouseClick(ddns->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitIdle(ddns));
  auto* ftp = showPage<FtpViewController>("FTP");
  typeInto(ftp->passwordTextField(), typed[3]);
  QTest::mouseClick(ftp->configSaveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !ftp->isSavingFtpCfg(); }));
  QTest::mouseClick(ftp->ftpTestButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return ftp->alertFtpCfg()->isVisible(); }));
  // The device file as it stands now, so the scan below sees it.
  ASSERT_TRUE(QXDeviceManager::shared().writeUserDevicesMessageToFile());

  // Four further passwords that this test does not type are searched for as well.
  std::vector<QString> secrets(std::begin(typed), std::end(typed));
  for (const char* s : {"wifi-secret-4", "mail-secret-2", "ddns-secret-1", "ftp-secret-3"}) secrets.push_back(s);
  const QString logText = QString::fromStdString(log.text());
  for (const QString& s : secrets) EXPECT_FALSE(logText.contains(s)) << s.toStdString();
  // Hidden files and all subfolders are included, under the home folder and under the test's own
  // folder.
  for (const QString& root : {QDir::homePath(), folder()}) {
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      // Files over 8 MiB (8 << 20 bytes) or that cannot be opened are passed over.
      if (f.size() > (8 << 20) || !f.open(QIODevice::ReadOnly)) continue;
      const QByteArray bytes = f.readAll();
      for (const QString& s : secrets) EXPECT_FALSE(bytes.contains(s.toUtf8())) << f.fileName().toStdString();
    }
  }
}

}  // namespace

namespace {

// The device announces and delivers far more disks than the client's record has room for. The page
// may show fewer than 64, but the count must stay between 0 and 64 and the rows must hold real
// values.
TEST_F(NetworkPagesFixture, TwoHundredDisksAreHeldToTheRecordsSixtyFour) {
  start();
  std::vector<qxsim::SimDisk> disks;
  for (int i = 0; i < 200; ++i) disks.push_back({i + 1, 500, true, true, 100, 256});
  // The disks are set before the page is shown, since its first read fetches them.
  sys->setDisks(disks);
  sys->setAnnouncedDiskCount(200);
  auto* page = showPage<HDDConfigViewController>("HDD");
  EXPECT_LE(page->model()->rowCount(), 64);
  EXPECT_LE(page->hddInfo().iTotal, 64);
  EXPECT_GE(page->hddInfo().iTotal, 0);
  if (page->model()->rowCount() > 0) {
    // The size is made from the last two numbers of a disk, 100 and 256: 100 + 256 / 1024 =
    // 100.25.
    EXPECT_EQ(page->model()->item(0, HDDConfigViewController::FreeSpace)->text(), "100.25 GB");
  }
}

}  // namespace
