// The firmware upgrade and configuration file windows as a user meets them:
// real windows under Xvfb, driven with clicks, against a model device logged
// in to the simulated device on 127.0.0.1. An odd-size firmware reaches the
// device byte for byte while the bar rises, the wait counts on a short tick
// and the model hears of the reboot; a refusal after the last chunk shows
// "Upgrade failed!" and tells nobody; an export equals the served file; an
// empty import and an over-long path send nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "ConfigFileWindowController.h"
#include "DeviceWindowsTestSupport.h"
#include "NotificationCenter.h"
#include "QXModelServices.h"
#include "QXNotifications.h"
#include "TestFiles.h"
#include "UpgradeWindowController.h"
#include "simulator/FileTransferDeviceSide.h"

namespace {

using namespace std::chrono_literals;

// Transfers of tens of kilobytes take a while under the sanitizers.
bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s) {
  return windowtest::pumpUntil(pred, timeout);
}

using testsupport::randomBytes;
using testsupport::readFile;
using testsupport::writeFile;
using CacheIn = testsupport::CacheInFolder;

// The reboot notifications, with the device they named.
struct RebootNotes {
  RebootNotes() {
    for (const char* name : {QXNotification::DeviceWillReboot, QXNotification::DeviceDidReboot})
      observations.emplace_back(QLatin1String(name), nullptr, [this](const Notification& n) {
        std::lock_guard<std::mutex> l(m);
        seen.emplace_back(n.name, deviceFromUserInfo(n.userInfo));
      });
  }
  std::vector<std::pair<QString, QXDevicePtr>> all() {
    std::lock_guard<std::mutex> l(m);
    return seen;
  }
  std::mutex m;
  std::vector<std::pair<QString, QXDevicePtr>> seen;
  std::vector<NotificationObservation> observations;
};

// The state text a window showed when it was asked to close (its close
// handler empties it).
struct StateAtClose : QObject {
  StateAtClose(QWidget& window, QLabel& state) : state_(state) { window.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close) text = state_.text();
    return false;
  }
  QLabel& state_;
  QString text;
};

class TransferWindows : public windowtest::DeviceManagerFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    DeviceManagerFixture::SetUp();
    QXModelServices::install(std::make_shared<CacheIn>(folder()));
    UpgradeWindowController::setWaitTickForTesting(5ms);
  }
  void TearDown() override {
    DeviceManagerFixture::TearDown();
    QXModelServices::install(nullptr);
    UpgradeWindowController::setWaitTickForTesting(0ms);
    side_.reset();
    sim_.reset();
  }

  void startDevice(qxsim::SimTransferOptions options = {}) {
    qxsim::SimLoginDevice login;
    login.behaviour = GetParam() == 2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1;
    sim_ = std::make_unique<windowtest::SimDevice>(login);
    side_ = std::make_unique<qxsim::FileTransferDeviceSide>(sim_->sim, options);
    device_ = windowtest::loggedInDevice(*sim_, QStringLiteral("Transfer test device"));
    ASSERT_TRUE(device_);
  }
  QString path(const QString& name) const { return folder() + "/" + name; }
  // The camera took every message sent before now: an alarm report start
  // sent now reached it, and the camera takes its messages in order.
  bool cameraCaughtUp() {
    const int before = side_->alarmReportStarts();
    bool sent = false;
    device_->deviceRequestQueue().sync([&] { sent = device_->remoteStartAlarmReport(); });
    return sent && pumpUntil([&] { return side_->alarmReportStarts() > before; });
  }
  // A path of more than 255 UTF-8 bytes to a file that exists.
  QString overLongPath(const QString& name) {
    const QString deep = folder() + "/" + QString(250, 'd');
    EXPECT_TRUE(QDir().mkpath(deep));
    const QString p = deep + "/" + name;
    EXPECT_GT(p.toUtf8().size(), 255);
    return p;
  }

  std::unique_ptr<windowtest::SimDevice> sim_;
  std::unique_ptr<qxsim::FileTransferDeviceSide> side_;
  QXDevicePtr device_;
};

TEST_P(TransferWindows, OddSizeFirmwareReachesTheDeviceAndTheWaitEndsWithTheReboot) {
  startDevice();
  const auto firmware = randomBytes(50001, 11);
  writeFile(path("fw.bin"), firmware);
  RebootNotes notes;
  UpgradeWindowController window;
  window.setDevice(device_);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::vector<int> bar;
  QObject::connect(window.indicator(), &QProgressBar::valueChanged, [&](int v) { bar.push_back(v); });
  window.pathField()->setText(path("fw.bin"));
  QTest::mouseClick(window.updateConfigBox(), Qt::LeftButton);
  QTest::mouseClick(window.upgradeButton(), Qt::LeftButton);
  EXPECT_EQ(window.stateText()->text(), "Sending firmware file...");
  EXPECT_FALSE(window.exitButton()->isEnabled());
  EXPECT_FALSE(window.upgradeButton()->isEnabled());
  ASSERT_TRUE(pumpUntil([&] { return window.stateText()->text() == "The device is upgrading ..."; }));
  windowtest::saveScreenshot(window, "upgrade_window_installing");
  StateAtClose atClose(window, *window.stateText());
  ASSERT_TRUE(pumpUntil([&] { return window.waitCount() == -1; }));
  ASSERT_TRUE(pumpUntil([&] { return !window.isVisible(); }, 5s));
  EXPECT_EQ(atClose.text, "Upgrade completed.");

  ASSERT_EQ(side_->firmware().size(), 1u);
  EXPECT_EQ(side_->firmware()[0].data, firmware);
  EXPECT_EQ(side_->firmware()[0].announced, 50001u);
  EXPECT_EQ(side_->firmware()[0].updateParameter, 1u);
  // The bar rose to 100 % while sending, then counted the wait from 1 to 100.
  const auto hundred = std::find(bar.begin(), bar.end(), 100);
  ASSERT_NE(hundred, bar.end());
  EXPECT_TRUE(std::is_sorted(bar.begin(), hundred + 1));
  std::vector<int> wait(hundred + 1, bar.end());
  ASSERT_EQ(wait.size(), 101u);  // back to 0, then 1 ... 100
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(wait[size_t(i)], i);
  const auto seen = notes.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, QXNotification::DeviceWillReboot);
  EXPECT_EQ(seen[1].first, QXNotification::DeviceDidReboot);
  EXPECT_EQ(seen[0].second, device_);
  EXPECT_EQ(seen[1].second, device_);
  EXPECT_FALSE(window.isUpgrading());
}

TEST_P(TransferWindows, ARefusalAfterTheLastChunkShowsUpgradeFailedAndTellsNobody) {
  qxsim::SimTransferOptions refuse;
  refuse.failChunk = GetParam() == 2 ? 2 : 3;  // the last chunk of 50001 bytes
  startDevice(refuse);
  writeFile(path("fw.bin"), randomBytes(50001, 12));
  RebootNotes notes;
  UpgradeWindowController window;
  window.setDevice(device_);
  window.show();
  window.pathField()->setText(path("fw.bin"));
  QTest::mouseClick(window.upgradeButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return window.stateText()->text() == "Upgrade failed!"; }));
  EXPECT_TRUE(window.exitButton()->isEnabled());
  EXPECT_FALSE(window.isUpgrading());
  // The refusal came after the last chunk's progress: nothing of this upgrade
  // is left to arrive once the camera took a later message.
  ASSERT_TRUE(cameraCaughtUp());
  EXPECT_TRUE(notes.all().empty());
  EXPECT_EQ(window.waitCount(), 0);
}

// Every byte reached the device, which never sends its own final answer:
// the installation wait starts at 100 % all the same and ends with the
// reboot instead of holding the window at 100 %.
TEST_P(TransferWindows, TheWaitStartsAtAHundredPercentWithoutTheDevicesAnswer) {
  qxsim::SimTransferOptions silent;
  silent.silentUploads = true;
  startDevice(silent);
  writeFile(path("fw.bin"), randomBytes(3000, 15));
  RebootNotes notes;
  UpgradeWindowController window;
  window.setDevice(device_);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.pathField()->setText(path("fw.bin"));
  QTest::mouseClick(window.upgradeButton(), Qt::LeftButton);
  ASSERT_TRUE(window.isUpgrading());
  ASSERT_TRUE(pumpUntil([&] { return !side_->firmware().empty(); }));
  // The SDK's progress report of the last chunk, on its own thread; no
  // 2091 answer follows.
  std::thread sdk([d = device_] {
    UPGRADE_FILE_INFO info;
    std::memset(&info, 0, sizeof info);
    info.uFileSize = 3000;
    info.uCurSize = 3000;
    DEVICE_STATUS_DESC e{};
    e.cmd = 2131;
    e.data = &info;
    e.length = sizeof info;
    d->handleTransferEvent(e);
  });
  sdk.join();
  EXPECT_FALSE(device_->upgradeProgress().deviceResult().has_value());
  ASSERT_TRUE(pumpUntil([&] { return window.stateText()->text() == "The device is upgrading ..."; }, 5s))
      << "the window stays at " << window.rateOfProgress()->text().toStdString();
  windowtest::saveScreenshot(window, "upgrade_window_installing_unanswered");
  StateAtClose atClose(window, *window.stateText());
  ASSERT_TRUE(pumpUntil([&] { return window.waitCount() == -1; }));
  ASSERT_TRUE(pumpUntil([&] { return !window.isVisible(); }, 5s));
  EXPECT_EQ(atClose.text, "Upgrade completed.");
  const auto seen = notes.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, QXNotification::DeviceWillReboot);
  EXPECT_EQ(seen[1].first, QXNotification::DeviceDidReboot);
  EXPECT_FALSE(window.isUpgrading());
}

TEST_P(TransferWindows, NothingStartsWithoutAFileOrWhileAnUpgradeRuns) {
  qxsim::SimTransferOptions silent;
  silent.silentUploads = true;
  startDevice(silent);
  UpgradeWindowController window;
  window.setDevice(device_);
  window.show();
  // An empty path, a file that is not there, a path the request cannot hold.
  const QString longPath = overLongPath("fw.bin");
  writeFile(longPath, randomBytes(100, 13));
  for (const QString& p : {QString(), path("missing.bin"), longPath}) {
    window.pathField()->setText(p);
    QTest::mouseClick(window.upgradeButton(), Qt::LeftButton);
    EXPECT_EQ(window.stateText()->text(), "") << p.toStdString();
    EXPECT_FALSE(window.isUpgrading());
    EXPECT_EQ(device_->upgradeProgress().status(), QXFileProgress::StatusIdle);
  }
  // The device never answers: the upgrade keeps sending. Closing and
  // reopening the window shows it, and a second click starts nothing.
  writeFile(path("fw.bin"), randomBytes(3000, 14));
  window.pathField()->setText(path("fw.bin"));
  QTest::mouseClick(window.upgradeButton(), Qt::LeftButton);
  ASSERT_TRUE(window.isUpgrading());
  window.close();
  window.show();
  EXPECT_EQ(window.stateText()->text(), "Sending firmware file...");
  EXPECT_FALSE(window.upgradeButton()->isEnabled());
  window.upgradeButtonClicked();
  ASSERT_TRUE(pumpUntil([&] { return !side_->firmware().empty(); }));
  ASSERT_TRUE(cameraCaughtUp());
  EXPECT_EQ(side_->firmware().size(), 1u);
  device_->failStalledTransfers(INT64_MAX / 2);  // the model gives up on the silent device
  ASSERT_TRUE(pumpUntil([&] { return window.stateText()->text() == "Upgrade failed!"; }));
}

TEST_P(TransferWindows, ExportEqualsTheServedFileAndImportsEndOnTheDevicesAnswer) {
  startDevice();
  const auto config = randomBytes(30001, 15);
  side_->setExport(config);
  RebootNotes notes;
  ConfigFileWindowController window;
  window.setDevice(device_);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The chooser showing a folder and confirmed without a file gives config.tgz there.
  ConfigFileWindowController::setFileChooserForTesting([&](QWidget*, bool exportChoice) {
    return exportChoice ? ConfigFileWindowController::Choice{folder(), folder()}
                        : ConfigFileWindowController::Choice{path("import.tgz"), folder()};
  });
  QTest::mouseClick(window.findChild<QPushButton*>("exportBrowseBtn"), Qt::LeftButton);
  EXPECT_EQ(window.exportPathField()->text(), path("config.tgz"));
  QTest::mouseClick(window.exportButton(), Qt::LeftButton);
  EXPECT_EQ(window.stateText()->text(), "Exporting configuration file...");
  EXPECT_FALSE(window.importButton()->isEnabled());
  ASSERT_TRUE(pumpUntil([&] { return window.stateText()->text() == "Export completed."; }));
  EXPECT_EQ(window.rateOfProgress()->text(), "100%");
  EXPECT_EQ(window.indicator()->value(), 100);
  EXPECT_TRUE(window.importButton()->isEnabled());
  EXPECT_EQ(readFile(path("config.tgz")), config);
  windowtest::saveScreenshot(window, "config_file_window_exported");

  // An empty import path does nothing; an empty file is no configuration.
  QTest::mouseClick(window.importButton(), Qt::LeftButton);
  EXPECT_EQ(window.stateText()->text(), "Export completed.");
  writeFile(path("empty.tgz"), {});
  window.importPathField()->setText(path("empty.tgz"));
  QTest::mouseClick(window.importButton(), Qt::LeftButton);
  EXPECT_EQ(window.stateText()->text(), "The configuration file url is invalid.");
  // A path the request cannot hold whole is refused, in both directions.
  const QString longPath = overLongPath("import.tgz");
  writeFile(longPath, randomBytes(10, 16));
  window.stateText()->clear();
  window.importPathField()->setText(longPath);
  QTest::mouseClick(window.importButton(), Qt::LeftButton);
  EXPECT_EQ(window.stateText()->text(), "The configuration file url is invalid.");
  window.stateText()->clear();
  window.exportPathField()->setText(overLongPath("config.tgz"));
  QTest::mouseClick(window.exportButton(), Qt::LeftButton);
  EXPECT_EQ(window.stateText()->text(), "The configuration file url is invalid.");
  EXPECT_TRUE(side_->imports().empty());
  EXPECT_TRUE(notes.all().empty());

  // A real import: complete on the device's answer, then the reboot.
  const auto import = randomBytes(4097, 17);
  writeFile(path("import.tgz"), import);
  QTest::mouseClick(window.findChild<QPushButton*>("importBrowseBtn"), Qt::LeftButton);
  StateAtClose atClose(window, *window.stateText());
  QTest::mouseClick(window.importButton(), Qt::LeftButton);
  EXPECT_EQ(window.stateText()->text(), "Importing congiguration file...");
  ASSERT_TRUE(pumpUntil([&] { return !window.isVisible(); }));
  EXPECT_EQ(atClose.text, "Import completed. The device will reboot soon.");
  EXPECT_TRUE(device_->importProgress().deviceResult().has_value());
  ASSERT_EQ(side_->imports().size(), 1u);
  EXPECT_EQ(side_->imports()[0].data, import);
  const auto seen = notes.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, QXNotification::DeviceDidReboot);
  EXPECT_EQ(seen[0].second, device_);
  ConfigFileWindowController::setFileChooserForTesting(nullptr);
}

TEST_P(TransferWindows, AFailedImportLeavesTheWindowUsable) {
  qxsim::SimTransferOptions refuse;
  refuse.failChunk = 1;
  startDevice(refuse);
  RebootNotes notes;
  ConfigFileWindowController window;
  window.setDevice(device_);
  window.show();
  writeFile(path("import.tgz"), randomBytes(100, 18));
  window.importPathField()->setText(path("import.tgz"));
  QTest::mouseClick(window.importButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return window.stateText()->text() == "Import configuration file failed!"; }));
  EXPECT_TRUE(window.importButton()->isEnabled());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(notes.all().empty());
}

// A transfer may end on the device's threads before the window looks at it
// after starting it. Here each request is refused at once (the device never
// logged in), so the end is there before the start returns: the window still
// shows it.
TEST_F(TransferWindows, ATransferEndedBeforeTheWindowLooksStillShowsItsEnd) {
  const QXDevicePtr offline = addDevice(QStringLiteral("Offline"), 0, QStringLiteral("127.0.0.1"), QStringLiteral("1"));
  writeFile(path("import.tgz"), randomBytes(100, 19));
  writeFile(path("fw.bin"), randomBytes(100, 20));
  {
    ConfigFileWindowController window;
    window.setDevice(offline);
    window.show();
    window.exportPathField()->setText(path("config.tgz"));
    QTest::mouseClick(window.exportButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return window.stateText()->text() == "Export configuration file failed!"; }));
    EXPECT_TRUE(window.exportButton()->isEnabled());
    window.importPathField()->setText(path("import.tgz"));
    QTest::mouseClick(window.importButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return window.stateText()->text() == "Import configuration file failed!"; }));
    EXPECT_TRUE(window.importButton()->isEnabled());
    windowtest::saveScreenshot(window, "config_file_window_refused");
  }
  UpgradeWindowController window;
  window.setDevice(offline);
  window.show();
  window.pathField()->setText(path("fw.bin"));
  QTest::mouseClick(window.upgradeButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return window.stateText()->text() == "Upgrade failed!"; }));
  EXPECT_FALSE(window.isUpgrading());
  EXPECT_TRUE(window.exitButton()->isEnabled());
}

TEST(ConfigFileWindow, ExportPathOfAChoice) {
  QTemporaryDir dir;
  const QString d = dir.path();
  QDir().mkpath(d + "/sub");
  EXPECT_EQ(ConfigFileWindowController::exportPathForChoice(d, d), d + "/config.tgz");
  EXPECT_EQ(ConfigFileWindowController::exportPathForChoice("", d), d + "/config.tgz");
  EXPECT_EQ(ConfigFileWindowController::exportPathForChoice(d + "/", d), d + "/config.tgz");
  EXPECT_EQ(ConfigFileWindowController::exportPathForChoice(d + "/sub", d), d + "/sub/config.tgz");
  EXPECT_EQ(ConfigFileWindowController::exportPathForChoice(d + "/mine.tgz", d), d + "/mine.tgz");
}

INSTANTIATE_TEST_SUITE_P(Generations, TransferWindows, ::testing::Values(1, 2),
                         [](const auto& info) { return "Gen" + std::to_string(info.param); });

}  // namespace
