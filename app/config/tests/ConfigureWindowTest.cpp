// The configuration window: the outline a device's information gives, the
// page switch, the reboot question, and the window's end when its device
// goes, on a simulated device logged in through the model.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <set>
#include <thread>

#include "ConfigPageFixture.h"
#include "DeviceConnectionHelper.h"
#include "QXNotifications.h"
#include "TimerSource.h"
#include "Device/QalvexDevice.h"
#include "device/QalvexComponentFactory.h"

namespace {

using namespace std::chrono_literals;
using configtest::ConfigPageFixture;
using windowtest::pumpUntil;

// One row of the outline table: the device fields that infoOf copies, and the sections with their
// page titles. Since expected is compared as a vector of pairs, a section or a title in the wrong
// place fails the case just as a missing one does.
struct OutlineCase {
  const char* name;
  int eType, alarmIn, alarmOut, disks;
  bool sdCard;
  int ptz;
  std::vector<std::pair<QString, QStringList>> expected;
};

// The record starts zeroed, so whatever a case does not name, the channel count for one, is 0 in
// every case and cannot explain a difference between two outlines.
tagQX_DEVICE_INFO infoOf(const OutlineCase& c) {
  tagQX_DEVICE_INFO info{};
  info.eType = c.eType;
  info.iAlarmInPortNum = c.alarmIn;
  info.iAlarmOutPortNum = c.alarmOut;
  info.iDiskNum = c.disks;
  info.bSDCard = c.sdCard;
  info.iPtzMode = c.ptz;
  return info;
}

// Two variants of the Network section: the second has Wi-Fi between FTP and Others Setting. In the
// table below only the cameras of type 4 and type 7 expect it.
const QStringList kNetwork{"Network Status", "Network Setting", "Email", "DDNS", "NTP", "FTP", "Others Setting"};
const QStringList kNetworkWifi{"Network Status", "Network Setting", "Email", "DDNS", "NTP", "FTP", "Wi-Fi",
                               "Others Setting"};
// Every case expects these five pages, the zero record included, so the reboot and maintenance
// pages do not depend on what the device reports.
const QStringList kSystem{"System Information", "General", "DST", "Maintenance", "Reboot"};

// The outline comes from a static function of the information record, so neither a window nor a
// login is needed here. The cases also fix that a section without pages is left out: the bare
// camera has no SD card, disk or PTZ page, so it has no Device Manage section at all, where an
// empty one would fail the comparison.
TEST(ConfigureWindowOutline, FollowsTheDeviceInformation) {
  // Neighbouring cases differ in what adds a page. Record needs storage on a camera (type 4 has a
  // card, type 7 a disk, type 2 neither), while the type 5 recorder keeps it with no disk. PTZ
  // mode 2 gives PTZ Config to the type 3 recorder but not to cameras 4 and 7. The counts below
  // zero in the type -1 case act like 0.
  const std::vector<OutlineCase> cases = {
      {"bare camera type 2",
       2, 0, 0, 0, false, 0,
       {{"Display", {"OSD", "Mask"}},
        {"Encode", {"Encode"}},
        {"Network", kNetwork},
        {"Alarm", {"Motion"}},
        {"System", kSystem},
        {"Search", {"Log Search"}},
        {"User", {"User Manage"}}}},
      {"camera type 4 with an SD card and a PTZ mode",
       4, 1, 1, 0, true, 2,
       {{"Display", {"OSD", "Mask"}},
        {"Record", {"Recording", "Record Schedule"}},
        {"Encode", {"Encode"}},
        {"Network", kNetworkWifi},
        {"Alarm", {"Motion", "Alarm Input", "Alarm Output"}},
        {"Device Manage", {"SD Card"}},
        {"System", kSystem},
        {"Search", {"Log Search"}},
        {"User", {"User Manage"}}}},
      {"recorder with PTZ",
       3, 4, 1, 1, false, 2,
       {{"Display", {"OSD", "Mask", "Output"}},
        {"Record", {"Recording", "Record Schedule"}},
        {"Encode", {"Encode"}},
        {"Network", kNetwork},
        {"Alarm", {"Motion", "Video Loss", "Exception", "Alarm Input", "Alarm Output"}},
        {"Device Manage", {"HDD", "PTZ Config"}},
        {"System", kSystem},
        {"Search", {"Log Search"}},
        {"User", {"User Manage"}}}},
      {"recorder without disk keeps HDD and Record",
       5, 0, 0, 0, false, 0,
       {{"Display", {"OSD", "Mask", "Output"}},
        {"Record", {"Recording", "Record Schedule"}},
        {"Encode", {"Encode"}},
        {"Network", kNetwork},
        {"Alarm", {"Motion", "Video Loss", "Exception"}},
        {"Device Manage", {"HDD"}},
        {"System", kSystem},
        {"Search", {"Log Search"}},
        {"User", {"User Manage"}}}},
      {"negative type and counts: no recorder, no ports; an unknown type may drive PTZ",
       -1, -3, -1, -2, false, 1,
       {{"Display", {"OSD", "Mask"}},
        {"Encode", {"Encode"}},
        {"Network", kNetwork},
        {"Alarm", {"Motion"}},
        {"Device Manage", {"PTZ Config"}},
        {"System", kSystem},
        {"Search", {"Log Search"}},
        {"User", {"User Manage"}}}},
      {"camera type 7 with a disk: Wi-Fi, SD Card, never PTZ",
       7, 0, 0, 1, false, 2,
       {{"Display", {"OSD", "Mask"}},
        {"Record", {"Recording", "Record Schedule"}},
        {"Encode", {"Encode"}},
        {"Network", kNetworkWifi},
        {"Alarm", {"Motion"}},
        {"Device Manage", {"SD Card"}},
        {"System", kSystem},
        {"Search", {"Log Search"}},
        {"User", {"User Manage"}}}},
      {"no information at all (a zero record)",
       0, 0, 0, 0, false, 0,
       {{"Display", {"OSD", "Mask"}},
        {"Encode", {"Encode"}},
        {"Network", kNetwork},
        {"Alarm", {"Motion"}},
        {"System", kSystem},
        {"Search", {"Log Search"}},
        {"User", {"User Manage"}}}},
  };
  for (const OutlineCase& c : cases) {
    const auto items = ConfigureWindowController::configRootItemsForInfo(infoOf(c));
    // The items are turned into the table's own pair type so that one comparison covers section
    // names, titles and their order. A mismatch is reported with the case's name and the remaining
    // cases still run.
    std::vector<std::pair<QString, QStringList>> got;
    for (const ConfigRootItem& item : items) got.emplace_back(item.itemName, item.childrenItems);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Collects the controller behind each title in a set, where a shared controller counts once. A
// recorder's outline with ports and PTZ has 3 + 2 + 1 + 7 + 5 + 2 + 5 + 1 + 1 = 27 titles, Wi-Fi
// brings the 28th controller, and SD Card adds none because it answers with HDD's. A new page
// changes both counts below.
TEST(ConfigureWindowPages, EveryTitleHasItsControllerAndHddServesTheSdCard) {
  ConfigureWindowController window;
  tagQX_DEVICE_INFO everything{};
  everything.eType = 1;
  // One port of each kind is enough to bring in Alarm Input and Alarm Output; the outline depends
  // on there being ports, not on how many.
  everything.iAlarmInPortNum = everything.iAlarmOutPortNum = 1;
  everything.iPtzMode = 1;
  std::set<RemoteConfigItemViewController*> controllers;
  for (const ConfigRootItem& section : ConfigureWindowController::configRootItemsForInfo(everything)) {
    for (const QString& title : section.childrenItems) {
      EXPECT_NE(window.pageForTitle(title), nullptr) << title.toStdString();
      controllers.insert(window.pageForTitle(title));
    }
  }
  // The recorder outline lists neither of these titles, so the loop above did not ask for them.
  for (const char* t : {"Wi-Fi", "SD Card"}) EXPECT_NE(window.pageForTitle(t), nullptr) << t;
  controllers.insert(window.pageForTitle("Wi-Fi"));
  EXPECT_EQ(window.pageForTitle("SD Card"), window.pageForTitle("HDD"));
  EXPECT_EQ(controllers.size(), 28u);
  // The same number as in the set: the window holds no page that cannot be reached by a title.
  EXPECT_EQ(window.pages().size(), 28u);
  EXPECT_EQ(window.pageForTitle("Nothing"), nullptr);
}

class ConfigureWindowTest : public ConfigPageFixture {};

// The default device is the recorder with 4 inputs, 1 output, a disk and PTZ, so no section is
// left out and the outline has all nine.
TEST_F(ConfigureWindowTest, OpensOnTheDeviceWithItsOutlineAndTheFirstPage) {
  startDevice();
  openWindow();
  EXPECT_EQ(window().device(), device());
  QTreeWidget* outline = window().outlineView();
  // Stops the test on a wrong count, because the lines below dereference the items at fixed
  // positions. Counting from Display at 0, Device Manage is at 5.
  ASSERT_EQ(outline->topLevelItemCount(), 9);
  EXPECT_EQ(outline->topLevelItem(0)->text(0), "Display");
  EXPECT_EQ(outline->topLevelItem(5)->text(0), "Device Manage");
  for (int i = 0; i < outline->topLevelItemCount(); ++i) EXPECT_TRUE(outline->topLevelItem(i)->isExpanded());
  EXPECT_EQ(window().configBoxTitle(), "OSD");
  EXPECT_EQ(window().configSubView(), window().pageForTitle("OSD"));
  EXPECT_TRUE(window().pageForTitle("OSD")->isVisible());
  EXPECT_EQ(window().windowModality(), Qt::ApplicationModal);
  screenshot("config_window_outline");

  // A section row selects nothing and switches nothing.
  const QRect section = outline->visualItemRect(outline->topLevelItem(2));
  // Item views take mouse events on their viewport, and visualItemRect gives viewport coordinates,
  // so the click has to go there and not to the tree itself. Row 2 is the Encode section, whose
  // name is also a page title.
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, section.center());
  // Lets a page switch that the click might have posted run first; otherwise the title would still
  // read OSD for the wrong reason.
  windowtest::pumpEvents();
  EXPECT_EQ(window().configBoxTitle(), "OSD");

  ASSERT_TRUE(clickPage("DDNS"));
  EXPECT_EQ(window().configSubView(), window().pageForTitle("DDNS"));
  EXPECT_FALSE(window().pageForTitle("OSD")->isVisible());
  // The DDNS page is built: it read its setting when it was shown.
  EXPECT_TRUE(waitForReceived(46, 1));
}

// Goes through the question twice from the NTP page: Cancel must leave page, title and device
// untouched, then OK must switch to the reboot page and start it. Both answers run in one window,
// so the second question also shows that a cancelled one does not block the next.
TEST_F(ConfigureWindowTest, RebootAsksFirstAndCancelKeepsThePageAndSendsNothing) {
  startDevice();
  openWindow();
  ASSERT_TRUE(clickPage("NTP"));
  ASSERT_TRUE(caughtUp());  // what the login and the page sent has reached the device
  // Ids are remembered besides the number of messages because heartbeats keep lengthening the list
  // while the question is open. A plain count would therefore fail without any reboot request.
  std::set<uint32_t> idsBefore;
  for (const auto& m : sim().messages()) idsBefore.insert(m.header.msgId);
  const size_t before = sim().messages().size();
  // The result is not asserted: clickPage tells whether the page is shown, and here the question
  // comes up in its place.
  clickPage("Reboot");
  QMessageBox* box = nullptr;
  // The box appears some time after the click, so the search is repeated until it is found and
  // visible. The && keeps isVisible from being called on null, and box holds the found dialog for
  // the checks below.
  ASSERT_TRUE(pumpUntil([&] { return (box = window().findChild<QMessageBox*>("alertSheet")) && box->isVisible(); }));
  EXPECT_EQ(box->text(), "Alarm");
  EXPECT_EQ(box->informativeText(), "Device will reboot. Continue?");
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  screenshot("config_window_reboot_question");
  QPushButton* cancel = nullptr;
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == "Cancel") cancel = qobject_cast<QPushButton*>(b);
  }
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  // Waits until the box is no longer a child of the window, not merely hidden. The later search by
  // the same object name can then only find the new question.
  ASSERT_TRUE(pumpUntil([&] { return window().findChild<QMessageBox*>("alertSheet") == nullptr; }));
  // A request sent on Cancel would leave on the device's queue ahead of the marker, so it would be
  // in the simulator's list before that list is read below.
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(window().configBoxTitle(), "NTP");
  EXPECT_EQ(window().configSubView(), window().pageForTitle("NTP"));
  // The click had moved the selection to the Reboot row. After Cancel no row is selected, although
  // NTP is still the page on show.
  EXPECT_TRUE(window().outlineView()->selectedItems().isEmpty());
  EXPECT_EQ(shownMessage(window().pageForTitle("Reboot")), "");
  // Nothing new reached the device (heartbeats go on).
  const auto after = sim().messages();
  for (size_t i = before; i < after.size(); ++i) EXPECT_TRUE(idsBefore.count(after[i].header.msgId)) << after[i].header.msgId;

  // OK shows the reboot page under its title.
  clickPage("Reboot");
  // Looks the box up again, since the pointer from the first question refers to a dialog that is
  // gone.
  ASSERT_TRUE(pumpUntil([&] { return (box = window().findChild<QMessageBox*>("alertSheet")) && box->isVisible(); }));
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == "OK") QTest::mouseClick(b, Qt::LeftButton);
  }
  // The title changes only after the question has ended, so it is waited for; the page's message
  // is read once the switch is done.
  ASSERT_TRUE(pumpUntil([&] { return window().configBoxTitle() == "Reboot"; }));
  EXPECT_EQ(shownMessage(window().pageForTitle("Reboot")), "Rebooting...");
}

// Opens one window object for two devices in turn. Rows left over from the recorder would show as
// HDD or Output under a device that has reported nothing.
TEST_F(ConfigureWindowTest, TheOutlineIsAlwaysTheOpenedDevices) {
  startDevice();
  openWindow();
  ASSERT_NE(window().outlineItemForTitle("HDD"), nullptr);
  window().close();
  windowtest::pumpEvents();
  EXPECT_EQ(window().device(), nullptr);
  // A device that has no information yet: not the recorder's pages.
  QXDevicePtr fresh = QXDevice::create();
  // This device has not logged in, so openWithDevice is called directly instead of the fixture's
  // openWindow, which uses the logged-in one. The seven sections are those of the zero record in
  // the table: Display, Encode, Network, Alarm, System, Search and User.
  window().openWithDevice(fresh);
  EXPECT_EQ(window().outlineItemForTitle("HDD"), nullptr);
  EXPECT_EQ(window().outlineItemForTitle("Output"), nullptr);
  EXPECT_EQ(window().outlineView()->topLevelItemCount(), 7);
  window().close();
}

// Runs the real modal call, which blocks in a nested event loop, and cuts the connection from the
// simulator's side meanwhile. The loss has to travel from the connection through the model to the
// window, which closes itself and so lets the call return.
TEST_F(ConfigureWindowTest, TheDeviceDroppingClosesTheWindowAndTheShowCallReturns) {
  // The connection helper closes a device whose connection is lost; its
  // own timer stays still.
  auto clock = std::make_shared<ManualTimerSource>();
  TimerSource::setCurrent(clock);
  // A lost connection is noticed after 1.5 s of silence (the fixture's
  // tear-down puts the SDK's own creators back).
  QalvexComponentFactory::Creators quick;
  quick.device = [](void*) -> Device* {
    QalvexDeviceTiming t;
    t.lossIntervalMs = 1500;
    t.logoutWaitMs = 200;
    return new QalvexDevice(nullptr, t);
  };
  // Has to be in place before startDevice, which creates and logs in the device; one created
  // earlier would keep the normal, longer timing.
  QalvexComponentFactory::setCreators(quick);
  DeviceConnectionHelper::sharedInstance().start();
  startDevice();
  // The simulator's end of the connection. It is checked here because the timer below dereferences
  // it inside the nested loop.
  auto client = sim().waitForClient();
  ASSERT_TRUE(client);

  bool returned = false;
  bool wasOpen = false;
  // Started from the event loop and not called directly: the call does not return while the window
  // is open, so the drop timer and the wait below could not be set up after it.
  QTimer::singleShot(0, [&] {
    window().showConfigureWindowWithDevice(device());
    returned = true;
  });
  // The drop comes from the device's side while the nested loop runs.
  QTimer::singleShot(300, [&] {
    wasOpen = window().isVisible() && window().isModalRunning();
    client->close();
  });
  // returned turns true only when the nested loop has ended. The limit leaves ample room for the
  // 1.5 s of silence and the 200 ms logout wait.
  ASSERT_TRUE(pumpUntil([&] { return returned; }, 15s));
  EXPECT_TRUE(wasOpen);
  EXPECT_FALSE(window().isVisible());
  EXPECT_EQ(window().device(), nullptr);
  EXPECT_FALSE(window().isModalRunning());
  // The helper and the timer source are shared by the whole process, so both are put back for the
  // tests that follow; the helper stops before its clock is taken away.
  DeviceConnectionHelper::sharedInstance().stop();
  TimerSource::setCurrent(nullptr);
}

TEST_F(ConfigureWindowTest, AStatusOfAnotherDeviceOrSenderIsIgnored) {
  startDevice();
  openWindow();
  QXDevicePtr other = QXDevice::create();
  // Posts from a second thread, once with another device as sender and once with none. Neither may
  // be taken for the window's own device.
  std::thread poster([&] {
    NotificationCenter::defaultCenter().post(QXNotification::DeviceStatusDidChannged, other.get());
    NotificationCenter::defaultCenter().post(QXNotification::DeviceStatusDidChannged, nullptr);
  });
  poster.join();
  // The join ensures that both posts were made, and this wait that the GUI work they queued has
  // run. Checked earlier, the window would still be open whatever the handler does.
  ASSERT_TRUE(mainQueueRan());
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(window().device(), device());
}

}  // namespace
