// The configuration window's page round trip on the network, disk-free and
// daylight-saving pages, against the simulator's own records (generation
// 1): shown values are the device's, an unedited Save sends nothing, one
// edited field changes only its bytes, a value changed on the device shows
// when the page is shown again, and an error answer or a silent device
// gives the page's failure text.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QPushButton>
#include <QTimeEdit>
#include <cstring>

#include "ConfigPageFixture.h"
#include "DDNSViewController.h"
#include "DSTViewController.h"
#include "EmailConfigViewController.h"
#include "FtpViewController.h"
#include "HDDConfigViewController.h"
#include "NTPViewController.h"
#include "NetOthersViewController.h"
#include "NetworkSettingViewController.h"
#include "NetworkStatusViewController.h"
#include "WifiViewController.h"
#include "simulator/DeviceSideText.h"
#include "simulator/NetworkDeviceSide.h"
#include "simulator/SystemDeviceSide.h"

namespace {

using configtest::ConfigPageFixture;
using configtest::PageRoundTrip;
using qxsim::Bytes;
using qxsim::text::put32;

// Every byte that differs lies inside [from, to).
void expectOnlyWithin(const Bytes& before, const Bytes& written, size_t from, size_t to) {
  // Comparing by position needs equal lengths. A fatal failure here leaves only this helper, and
  // the calling test goes on.
  ASSERT_EQ(written.size(), before.size());
  const std::vector<size_t> at = configtest::differingBytes(before, written);
  // Without this, a write identical to the old record would pass, because the loop below would
  // have nothing to check.
  EXPECT_FALSE(at.empty()) << "nothing changed";
  // The upper end is excluded: a range of 96 to 112 allows bytes 96 to 111.
  for (size_t i : at) EXPECT_TRUE(i >= from && i < to) << "byte " << i << " changed";
}

void putText(Bytes& r, size_t at, size_t field, const char* text) {
  std::memset(r.data() + at, 0, field);
  std::memcpy(r.data() + at, text, std::strlen(text));
}

// Records a failure when the page is of another type and then returns null. It uses EXPECT because
// ASSERT needs a function returning void. Callers dereference the result at once, so they rely on
// the title leading to the expected class.
template <class Page>
Page* as(RemoteConfigItemViewController* p) {
  auto* page = qobject_cast<Page*>(p);
  EXPECT_NE(page, nullptr);
  return page;
}

class NetworkPagesRoundTrip : public ConfigPageFixture {
 protected:
  // Has to be the first call of each test. The device is started, both simulator sides are added,
  // and the window opens last, so its pages find the records they ask for. A login altered by a
  // test must be altered before it is passed, since it is taken by value.
  void startWith(qxsim::SimLoginDevice login = configtest::recorderLogin()) {
    startDevice(login);
    net = &addSide<qxsim::NetworkDeviceSide>();
    sys = &addSide<qxsim::SystemDeviceSide>();
    // The login's own UID read ends before a page reads it.
    ASSERT_TRUE(windowtest::pumpUntil([&] { return device()->uidInfoStatus() != QXRemoteConfigStatusReading; }));
    openWindow();
  }
  // Both stay null until startWith has run. They only point at the sides that addSide returned and
  // are not deleted here.
  qxsim::NetworkDeviceSide* net = nullptr;
  qxsim::SystemDeviceSide* sys = nullptr;
};

TEST_F(NetworkPagesRoundTrip, NetworkSetting) {
  startWith();
  constexpr uint32_t kRead = 89;
  PageRoundTrip t;
  t.title = "Network Setting";
  t.readId = kRead;
  t.writeId = 90;
  // Evaluated at each call, so the runner gets the record as it stands then, including changes
  // made by a save or by changeOnDevice.
  t.deviceRecord = [&] { return net->recordV10(kRead); };
  using P = NetworkSettingViewController;
  t.checkShown = [](RemoteConfigItemViewController* p) {
    EXPECT_EQ(as<P>(p)->part(P::Ip, 3)->text(), "64");
    EXPECT_EQ(as<P>(p)->part(P::Dns2, 0)->text(), "8");
  };
  t.editOneField = [](RemoteConfigItemViewController* p) { as<P>(p)->part(P::Dns2, 3)->setText("9"); };
  // The second DNS address is a 16-byte text at offset 96. Changing its last part rewrites that
  // text and must leave the neighbouring addresses alone.
  t.checkWrite = [](const Bytes& before, const Bytes& written) { expectOnlyWithin(before, written, 96, 112); };
  t.changeOnDevice = [&] {
    Bytes r = net->recordV10(kRead);
    putText(r, 96, 16, "8.8.4.4");
    net->setRecordV10(kRead, r);
  };
  t.checkChanged = [](RemoteConfigItemViewController* p) { EXPECT_EQ(as<P>(p)->part(P::Dns2, 2)->text(), "4"); };
  runPageRoundTrip(t);
  screenshot("network_setting_page");
}

TEST_F(NetworkPagesRoundTrip, NetworkStatusOnlyShows) {
  startWith();
  ASSERT_TRUE(clickPage("Network Status"));
  auto* page = as<NetworkStatusViewController>(window().pageForTitle("Network Status"));
  // This page has no save button to wait for, so a filled field is taken as the sign that the read
  // has finished.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return !page->field(NetworkStatusViewController::Mac)->text().isEmpty(); }));
  EXPECT_EQ(page->field(NetworkStatusViewController::Ip)->text(), "192.168.1.64");
  EXPECT_EQ(page->field(NetworkStatusViewController::Mac)->text(), "00:1a:2b:3c:4d:5e");
  Bytes r = net->recordV10(89);
  putText(r, 8, 16, "10.0.0.7");
  net->setRecordV10(89, r);
  // Leaving for another page and coming back is what makes the page read again. The new address is
  // then waited for, because the old one may still be on show when the click returns.
  ASSERT_TRUE(clickPage("OSD"));
  ASSERT_TRUE(clickPage("Network Status"));
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->field(NetworkStatusViewController::Ip)->text() == "10.0.0.7"; }));
  // The page shares record 89 with Network Setting, whose write id is 90. Showing it twice must
  // not have sent one.
  EXPECT_TRUE(received(90).empty());
  screenshot("network_status_page");
}

TEST_F(NetworkPagesRoundTrip, Email) {
  startWith();
  constexpr uint32_t kRead = 50;
  PageRoundTrip t;
  t.title = "Email";
  t.readId = kRead;
  t.writeId = 51;
  t.deviceRecord = [&] { return net->recordV10(kRead); };
  using P = EmailConfigViewController;
  t.checkShown = [](RemoteConfigItemViewController* p) {
    EXPECT_EQ(as<P>(p)->smtpServer()->text(), "smtp.mail.example");
    EXPECT_EQ(as<P>(p)->smtpPort()->text(), "465");
    EXPECT_EQ(as<P>(p)->receiveAddress(1)->text(), "two@mail.example");
  };
  t.editOneField = [](RemoteConfigItemViewController* p) { as<P>(p)->receiveAddress(2)->setText("three@mail.example"); };
  // Receivers count from 0, so the edited one is the third. Its 48-byte field begins at 208, and
  // the sender, server and other receivers lie outside the allowed range.
  t.checkWrite = [](const Bytes& before, const Bytes& written) { expectOnlyWithin(before, written, 208, 256); };
  t.changeOnDevice = [&] {
    Bytes r = net->recordV10(kRead);
    putText(r, 208, 48, "tres@mail.example");
    net->setRecordV10(kRead, r);
  };
  t.checkChanged = [](RemoteConfigItemViewController* p) {
    EXPECT_EQ(as<P>(p)->receiveAddress(2)->text(), "tres@mail.example");
  };
  runPageRoundTrip(t);
  screenshot("email_page");
}

TEST_F(NetworkPagesRoundTrip, Ddns) {
  startWith();
  constexpr uint32_t kRead = 46;
  PageRoundTrip t;
  t.title = "DDNS";
  t.readId = kRead;
  t.writeId = 47;
  t.deviceRecord = [&] { return net->recordV10(kRead); };
  using P = DDNSViewController;
  t.checkShown = [](RemoteConfigItemViewController* p) {
    EXPECT_EQ(as<P>(p)->serverDomain()->text(), "cam.ddns.example");
    EXPECT_EQ(as<P>(p)->userName()->text(), "ddnsuser");
  };
  t.editOneField = [](RemoteConfigItemViewController* p) { as<P>(p)->userName()->setText("editeduser"); };
  // The user name takes 32 bytes from offset 4. The expected change ends there, so the domain and
  // the password must not be rewritten with it.
  t.checkWrite = [](const Bytes& before, const Bytes& written) { expectOnlyWithin(before, written, 4, 36); };
  t.changeOnDevice = [&] {
    Bytes r = net->recordV10(kRead);
    putText(r, 4, 32, "deviceuser");
    net->setRecordV10(kRead, r);
  };
  t.checkChanged = [](RemoteConfigItemViewController* p) { EXPECT_EQ(as<P>(p)->userName()->text(), "deviceuser"); };
  runPageRoundTrip(t);
  screenshot("ddns_page");
}

TEST_F(NetworkPagesRoundTrip, Ntp) {
  startWith();
  constexpr uint32_t kRead = 44;
  // An interval the page accepts, so that an unedited Save is no refusal.
  Bytes r0 = net->recordV10(kRead);
  // The interval is a 32-bit number at offset 64. It has to be set before the page is opened,
  // because the runner also saves the page without an edit.
  put32(r0.data() + 64, 1440);
  net->setRecordV10(kRead, r0);
  PageRoundTrip t;
  t.title = "NTP";
  t.readId = kRead;
  t.writeId = 45;
  t.deviceRecord = [&] { return net->recordV10(kRead); };
  using P = NTPViewController;
  t.checkShown = [](RemoteConfigItemViewController* p) {
    EXPECT_EQ(as<P>(p)->serverName()->currentText(), "pool.ntp.example");
    EXPECT_EQ(as<P>(p)->port()->text(), "123");
  };
  t.editOneField = [](RemoteConfigItemViewController* p) { as<P>(p)->interval()->setText("120"); };
  // Four bytes for the interval. Going from 1440 to 120 alters only some of them, which is enough,
  // as the helper asks for at least one change inside the range.
  t.checkWrite = [](const Bytes& before, const Bytes& written) { expectOnlyWithin(before, written, 64, 68); };
  t.changeOnDevice = [&] {
    Bytes r = net->recordV10(kRead);
    put32(r.data() + 64, 600);
    net->setRecordV10(kRead, r);
  };
  t.checkChanged = [](RemoteConfigItemViewController* p) { EXPECT_EQ(as<P>(p)->interval()->text(), "600"); };
  runPageRoundTrip(t);
  screenshot("ntp_page");
}

TEST_F(NetworkPagesRoundTrip, OthersSetting) {
  startWith();
  constexpr uint32_t kRead = 43;
  PageRoundTrip t;
  t.title = "Others Setting";
  t.readId = kRead;
  // The order of the ids is turned round here: 43 reads and 42 writes, whereas the other pages of
  // this file write with the higher number.
  t.writeId = 42;
  t.deviceRecord = [&] { return net->recordV10(kRead); };
  using P = NetOthersViewController;
  t.checkShown = [](RemoteConfigItemViewController* p) {
    EXPECT_EQ(as<P>(p)->survPort()->text(), "9000");
    EXPECT_EQ(as<P>(p)->httpPort()->text(), "80");
    EXPECT_EQ(as<P>(p)->rtspPort()->text(), "554");
    // The UID does not come from the port record. It is read separately at login, which is why
    // startWith waits for that read to end before the window opens.
    EXPECT_EQ(as<P>(p)->uid()->text(), "SIMUID00000000000001");
    EXPECT_FALSE(as<P>(p)->uidImage().isNull());
  };
  t.editOneField = [](RemoteConfigItemViewController* p) { as<P>(p)->httpPort()->setText("8080"); };
  // The HTTP port is a 32-bit number at offset 948, the same place changeOnDevice writes 81 to.
  t.checkWrite = [](const Bytes& before, const Bytes& written) { expectOnlyWithin(before, written, 948, 952); };
  t.changeOnDevice = [&] {
    Bytes r = net->recordV10(kRead);
    put32(r.data() + 948, 81);
    net->setRecordV10(kRead, r);
  };
  t.checkChanged = [](RemoteConfigItemViewController* p) { EXPECT_EQ(as<P>(p)->httpPort()->text(), "81"); };
  runPageRoundTrip(t);
  // Only the ports were edited: the RTSP and UPnP records were never written.
  EXPECT_TRUE(received(128).empty());
  EXPECT_TRUE(received(111).empty());
  screenshot("others_setting_page");
}

TEST_F(NetworkPagesRoundTrip, FtpSchedule) {
  startWith();
  constexpr uint32_t kRead = 79;
  PageRoundTrip t;
  t.title = "FTP";
  t.readId = kRead;
  t.writeId = 80;
  // This record is kept per channel, and the test works on channel 0 throughout.
  t.deviceRecord = [&] { return net->recordV10(kRead, 0); };
  using P = FtpViewController;
  // The page has two halves, each with its own save button. Both must be enabled before it counts
  // as read, since either half could still be waiting for its record.
  t.readDone = [](RemoteConfigItemViewController* p) {
    return as<P>(p)->taskSaveButton()->isEnabled() && as<P>(p)->configSaveButton()->isEnabled();
  };
  // Saves the schedule half only, so the write of the server half, id 78, can be checked at the
  // end to have never been sent.
  t.save = [](RemoteConfigItemViewController* p) { QTest::mouseClick(as<P>(p)->taskSaveButton(), Qt::LeftButton); };
  t.checkShown = [](RemoteConfigItemViewController* p) {
    EXPECT_TRUE(as<P>(p)->useFtpSchedule()->isChecked());
    EXPECT_EQ(as<P>(p)->timeTableCfg().iTimeTable[1][8], 1);  // Monday from 08:00 on motion
    EXPECT_EQ(as<P>(p)->ftpServerTextField()->text(), "ftp.example");
  };
  t.editOneField = [](RemoteConfigItemViewController* p) {
    // A click toggles, so it is made only while the box is checked. The edit thus always ends with
    // the schedule off.
    if (as<P>(p)->useFtpSchedule()->isChecked()) as<P>(p)->useFtpSchedule()->click();
  };
  // The schedule's switch is a 32-bit number at offset 4. The time table begins at 8, so none of
  // its hours may change.
  t.checkWrite = [](const Bytes& before, const Bytes& written) { expectOnlyWithin(before, written, 4, 8); };
  t.changeOnDevice = [&] {
    Bytes r = net->recordV10(kRead, 0);
    // Turns the schedule on again after the edit that switched it off, since checkChanged expects
    // the box checked.
    put32(r.data() + 4, 1);
    // The table starts at 8 with 8 bytes per hour and 24 hours per day. Day 2, hour 10 is entry
    // 58, so its second number lies at 8 + 464 + 4 = 476 and is read back as iTimeTable[2][10].
    put32(r.data() + 8 + 8 * (2 * 24 + 10) + 4, 0);  // Tuesday 10:00 timed
    net->setRecordV10(kRead, r, 0);
  };
  t.checkChanged = [](RemoteConfigItemViewController* p) {
    EXPECT_EQ(as<P>(p)->timeTableCfg().iTimeTable[2][10], 0);
    EXPECT_TRUE(as<P>(p)->useFtpSchedule()->isChecked());
  };
  runPageRoundTrip(t);
  EXPECT_TRUE(received(78).empty()) << "the server half was written";
  screenshot("ftp_page");
}

TEST_F(NetworkPagesRoundTrip, Dst) {
  startWith();
  constexpr uint32_t kRead = 119;
  PageRoundTrip t;
  t.title = "DST";
  t.readId = kRead;
  t.writeId = 120;
  // This record lives on the system side of the simulator, not on the network side like the
  // others.
  t.deviceRecord = [&] { return sys->recordV10(kRead); };
  using P = DSTViewController;
  t.checkShown = [](RemoteConfigItemViewController* p) {
    // The index counts from 0, so 2 is the third entry of the list.
    EXPECT_EQ(as<P>(p)->startMonth()->currentIndex(), 2);
    EXPECT_EQ(as<P>(p)->startTime()->time(), QTime(2, 0, 0));
    EXPECT_EQ(as<P>(p)->endTime()->time(), QTime(3, 0, 0));
  };
  t.editOneField = [](RemoteConfigItemViewController* p) { as<P>(p)->startTime()->setTime(QTime(4, 0, 0)); };
  // Only the hour at offset 24 may change. Minutes and seconds stay 0 when 02:00:00 becomes
  // 04:00:00, and the end time has to stay as it was.
  t.checkWrite = [](const Bytes& before, const Bytes& written) { expectOnlyWithin(before, written, 24, 28); };
  t.changeOnDevice = [&] {
    Bytes r = sys->recordV10(kRead);
    put32(r.data() + 24, 6);
    sys->setRecordV10(kRead, r);
  };
  t.checkChanged = [](RemoteConfigItemViewController* p) { EXPECT_EQ(as<P>(p)->startTime()->time(), QTime(6, 0, 0)); };
  runPageRoundTrip(t);
  screenshot("dst_page");
}

TEST_F(NetworkPagesRoundTrip, WifiOnACameraWithWifi) {
  qxsim::SimLoginDevice login = configtest::cameraLogin();
  // Set before startWith, because the page under test depends on what the device reports at login.
  login.deviceType = 4;
  startWith(login);
  constexpr uint32_t kRead = 130;
  PageRoundTrip t;
  t.title = "Wi-Fi";
  t.readId = kRead;
  t.writeId = 131;
  t.deviceRecord = [&] { return net->recordV10(kRead); };
  using P = WifiViewController;
  t.checkShown = [](RemoteConfigItemViewController* p) {
    EXPECT_EQ(as<P>(p)->textFieldSSID()->text(), "SimNet");
    // Password mode hides the characters only on screen. text() still returns the real key, which
    // checkChanged relies on.
    EXPECT_EQ(as<P>(p)->textFieldPassword()->echoMode(), QLineEdit::Password);
  };
  t.editOneField = [](RemoteConfigItemViewController* p) { as<P>(p)->textFieldPassword()->setText("another-key-99"); };
  // The key is a 128-byte text, so the allowed range runs from 144 to 271. The network name must
  // not change with it.
  t.checkWrite = [](const Bytes& before, const Bytes& written) { expectOnlyWithin(before, written, 144, 272); };
  t.changeOnDevice = [&] {
    Bytes r = net->recordV10(kRead);
    putText(r, 144, 128, "device-key-123");
    net->setRecordV10(kRead, r);
  };
  t.checkChanged = [](RemoteConfigItemViewController* p) {
    EXPECT_EQ(as<P>(p)->textFieldPassword()->text(), "device-key-123");
  };
  runPageRoundTrip(t);
  screenshot("wifi_page");
}

TEST_F(NetworkPagesRoundTrip, SdCardOfACameraIsInitialisedWholeAfterOk) {
  qxsim::SimLoginDevice login = configtest::cameraLogin();
  login.disks = 1;
  startWith(login);
  ASSERT_TRUE(clickPage("SD Card"));
  auto* page = as<HDDConfigViewController>(window().pageForTitle("SD Card"));
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->initButton()->isEnabled(); }));
  EXPECT_FALSE(page->hasLabelColumn());
  ASSERT_EQ(page->model()->rowCount(), 2);
  EXPECT_EQ(page->model()->item(0, HDDConfigViewController::Capacity)->text(), "1000 GB");
  screenshot("sd_card_page");

  QTest::mouseClick(page->initButton(), Qt::LeftButton);
  // The box may not exist yet when the click returns, so the pointer is tested before its
  // visibility.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->confirmation() && page->confirmation()->isVisible(); }));
  EXPECT_EQ(page->confirmation()->informativeText(), "Camera will delete all the recording files and reboot. Continue?");
  page->confirmation()->reject();
  // Nothing having arrived proves something only after the device side has had its chance to
  // receive it, so this wait must come before the check.
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(sys->initialised().empty());

  QTest::mouseClick(page->initButton(), Qt::LeftButton);
  // Visibility matters here as well as existence: the box rejected above may still be returned,
  // and a bare null test could accept it in place of the new one.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->confirmation() && page->confirmation()->isVisible(); }));
  // The button is found by its text, so the test also fixes the label the user sees.
  for (QAbstractButton* b : page->confirmation()->buttons()) {
    if (b->text() == "OK") b->click();
  }
  ASSERT_TRUE(windowtest::pumpUntil([&] { return shownMessage(page) == "Initialization is successful."; }));
  // A single confirmation must reach both entries of the table, numbers 1 and 2, once each and in
  // that order.
  EXPECT_EQ(sys->initialised(), (std::vector<int32_t>{1, 2}));
}

}  // namespace
