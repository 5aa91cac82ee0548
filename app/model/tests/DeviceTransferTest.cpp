// The device's file transfers end to end against the simulated device on
// 127.0.0.1 in both generations: the progress tables of an upgrade and an
// export, the import, the log fetch into the cache folder, and the ends a
// transfer meets when its end event never comes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "ModelTestSupport.h"
#include "QXModelServices.h"
#include "TestFiles.h"
#include "simulator/FileTransferDeviceSide.h"

namespace {

using namespace modeltest;

using testsupport::CacheInFolder;
using testsupport::randomBytes;
using testsupport::readFile;
using testsupport::writeFile;

// What a window observing a progress sees (on the SDK's threads).
struct Observed {
  // The direct connection runs the lambda on the thread that emits, before the emit returns, so
  // values are kept in the order they were sent. The mutex is needed because the test reads them
  // from its own thread.
  explicit Observed(QXFileProgress& p) : progress(p) {
    QObject::connect(&p, &QXFileProgress::progressChanged, &p,
                     [this](float v) {
                       std::lock_guard<std::mutex> l(m);
                       values.push_back(v);
                     },
                     Qt::DirectConnection);
  }
  std::vector<float> seen() {
    std::lock_guard<std::mutex> l(m);
    return values;
  }
  // Either end stops the wait, so true does not mean success and callers check the status
  // afterwards. False means the limit passed first.
  bool waitForEnd(std::chrono::milliseconds limit = 20s) {
    return pumpUntil([&] { return progress.status() == QXFileProgress::StatusFinished ||
                                  progress.status() == QXFileProgress::StatusFailed; }, limit);
  }
  QXFileProgress& progress;
  std::mutex m;
  std::vector<float> values;
};

// The parameter is the device generation, 1 or 2, and each test runs once for each.
class DeviceTransfer : public ModelFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    QXModelServices::install(std::make_shared<CacheInFolder>(folder()));
  }
  // Devices are closed while the services are still installed, as a transfer still running may
  // need the cache folder.
  void TearDown() override {
    closeAllDevices();
    QXModelServices::install(nullptr);
    ModelFixture::TearDown();
  }
  qxsim::SimLoginDevice login() const {
    qxsim::SimLoginDevice l;
    l.behaviour = GetParam() == 2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1;
    return l;
  }
  // The empty sync block waits its turn behind the open that openAsync() queued, so the device is
  // open, or has failed to open, once it returns.
  QXDevicePtr openDevice(SimDevice& sim) {
    auto d = deviceFor(sim, "secret");
    EXPECT_TRUE(QXDeviceManager::shared().addDevice(d));
    d->openAsync();
    d->deviceRequestQueue().sync([] {});
    EXPECT_TRUE(d->isOpened());
    return d;
  }
  QString path(const QString& name) const { return folder() + "/" + name; }
};

TEST_P(DeviceTransfer, UpgradeProgressTableAndTheDevicesOwnResult) {
  SimDevice sim(login());
  qxsim::FileTransferDeviceSide side(sim.sim);
  auto d = openDevice(sim);
  const auto firmware = randomBytes(61440, 1);
  writeFile(path("fw.bin"), firmware);
  // Connected before the start, as the first value in the table below is the 0 sent by the start
  // itself.
  Observed observed(d->upgradeProgress());
  ASSERT_TRUE(d->startFirmwareUpgrade(path("fw.bin"), true));
  ASSERT_TRUE(observed.waitForEnd());
  EXPECT_EQ(d->upgradeProgress().status(), QXFileProgress::StatusFinished);
  EXPECT_EQ(d->upgradeProgress().progress(), 100.0f);
  // The device's own result is a separate value from the status and may come after Finished, so it
  // is waited for by itself.
  ASSERT_TRUE(pumpUntil([&] { return d->upgradeProgress().deviceResult().has_value(); }));
  EXPECT_EQ(*d->upgradeProgress().deviceResult(), 0);
  const auto values = observed.seen();
  if (GetParam() == 1) {
    // Three chunks of 20480: the start's 0, then 33.3, 66.7, 100.
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_NEAR(values[1], 33.33f, 0.01f);
    EXPECT_NEAR(values[2], 66.67f, 0.01f);
    EXPECT_EQ(values[3], 100.0f);
  } else {
    // The number of steps is not fixed for this generation, so the test asks for strictly rising
    // values that end at 100.
    ASSERT_GE(values.size(), 2u);
    for (size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]);
    EXPECT_EQ(values.back(), 100.0f);
  }
  ASSERT_EQ(side.firmware().size(), 1u);
  EXPECT_EQ(side.firmware()[0].data, firmware);
  // The true passed to startFirmwareUpgrade() reaches the device as parameter 1.
  EXPECT_EQ(side.firmware()[0].updateParameter, 1u);
  // A second upgrade of the finished one starts afresh.
  ASSERT_TRUE(d->startFirmwareUpgrade(path("fw.bin"), false));
  ASSERT_TRUE(observed.waitForEnd());
}

// While the transfer runs the expected size is held one byte above what has arrived, 20481 against
// 20480, so having all the bytes does not yet look complete. The end event brings it down to 20480
// and the progress to 100.
TEST_P(DeviceTransfer, ExportKeepsTheExpectedSizeAheadUntilTheEnd) {
  SimDevice sim(login());
  qxsim::FileTransferDeviceSide side(sim.sim);
  const auto config = randomBytes(20480, 2);
  side.setExport(config);
  auto d = deviceFor(sim, "secret");
  QXDeviceManager::shared().addDevice(d);
  d->openAsync();
  d->deviceRequestQueue().sync([] {});
  QXFileProgress& p = d->exportProgress();
  std::mutex m;
  std::vector<std::pair<int64_t, int64_t>> sizes;  // (expected, current) at each change
  const auto watch = QObject::connect(&p, &QXFileProgress::progressChanged, &p,
                                      [&](float) {
                                        std::lock_guard<std::mutex> l(m);
                                        sizes.emplace_back(p.dstFileSize(), p.currentSize());
                                      },
                                      Qt::DirectConnection);
  // Declared after the mutex and the vector, so it is destroyed before them. The lambda refers to
  // both and must be disconnected first, also when an ASSERT leaves the test early.
  const auto unwatch = qScopeGuard([&] { QObject::disconnect(watch); });
  ASSERT_TRUE(d->startConfigExport(path("config.tgz")));
  ASSERT_TRUE(pumpUntil([&] { return p.status() == QXFileProgress::StatusFinished; }, 20s));
  // The signal of the last change follows the status, on the device's thread.
  ASSERT_TRUE(pumpUntil([&] {
    std::lock_guard<std::mutex> l(m);
    return !sizes.empty() && sizes.back() == std::make_pair(int64_t(20480), int64_t(20480));
  }));
  EXPECT_EQ(p.progress(), 100.0f);
  EXPECT_EQ(p.dstFileSize(), 20480);
  EXPECT_EQ(p.currentSize(), 20480);
  {
    std::lock_guard<std::mutex> l(m);
    // At least three changes are expected: the start, the progress event and the end.
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_EQ(sizes[1], std::make_pair(int64_t(20481), int64_t(20480)));  // after the one progress event
    EXPECT_EQ(sizes.back().first, 20480);
  }
  EXPECT_EQ(readFile(path("config.tgz")), config);
}

TEST_P(DeviceTransfer, ImportAndLogFetch) {
  SimDevice sim(login());
  qxsim::FileTransferDeviceSide side(sim.sim);
  const auto log = randomBytes(8 + 48 * 100, 3);
  side.setLog(log);
  auto d = openDevice(sim);
  const auto config = randomBytes(5000, 4);
  writeFile(path("import.tgz"), config);
  ASSERT_TRUE(d->startConfigImport(path("import.tgz")));
  // Attached after the start, so early values may be missed. That does no harm here, as
  // waitForEnd() polls the status and the values are not looked at.
  Observed observed(d->importProgress());
  ASSERT_TRUE(observed.waitForEnd());
  EXPECT_EQ(d->importProgress().status(), QXFileProgress::StatusFinished);
  ASSERT_TRUE(pumpUntil([&] { return d->importProgress().deviceResult().has_value(); }));
  EXPECT_EQ(*d->importProgress().deviceResult(), 0);
  EXPECT_EQ(side.imports().at(0).data, config);
  // An empty file is no configuration file.
  writeFile(path("empty.tgz"), {});
  EXPECT_FALSE(d->startConfigImport(path("empty.tgz")));

  EXPECT_EQ(d->logFileStatus(), 0);
  EXPECT_EQ(QXDevice::logFilePath(), folder() + "/log.log");
  ASSERT_TRUE(d->startLogFetch());
  // 5 is the status while the fetch runs, 6 the one after success. Leaving 5 ends the wait for a
  // failure too, so the value is checked next.
  ASSERT_TRUE(pumpUntil([&] { return d->logFileStatus() != 5; }, 20s));
  EXPECT_EQ(d->logFileStatus(), 6);
  EXPECT_EQ(readFile(folder() + "/log.log"), log);
}

// A path the record cannot hold whole is refused before anything starts.
TEST_P(DeviceTransfer, APathOverTheRecordsRoomIsRefusedNotCut) {
  SimDevice sim(login());
  qxsim::FileTransferDeviceSide side(sim.sim);
  auto d = openDevice(sim);
  // 240 characters still fit in one folder name on common file systems, while the whole path
  // becomes too long for the record.
  const QString longDir = folder() + "/" + QString(240, 'd');
  ASSERT_TRUE(QDir().mkpath(longDir));
  // The file really exists, so the refusal below comes from the path's length and not from a
  // missing file.
  writeFile(longDir + "/fw.bin", randomBytes(100, 5));
  EXPECT_FALSE(d->startFirmwareUpgrade(longDir + "/fw.bin", false));
  EXPECT_EQ(d->upgradeProgress().status(), QXFileProgress::StatusIdle);
  EXPECT_FALSE(d->startConfigExport(longDir + "/config.tgz"));
  EXPECT_EQ(d->exportProgress().status(), QXFileProgress::StatusIdle);
  UPGRADE_FILE_INFO unterminated;
  // Fills the name to its last byte and leaves no terminating zero, so the record must be refused
  // rather than read past the field.
  std::memset(&unterminated, 'x', sizeof unterminated.cSourceFileName);
  EXPECT_FALSE(d->remoteUpgradeFirmware(&unterminated));
  EXPECT_FALSE(d->remoteUpgradeFirmware(nullptr));
  // Lets anything already queued on the device run first, as otherwise an upload about to start
  // could be missed by the check below.
  d->deviceRequestQueue().sync([] {});
  EXPECT_TRUE(side.firmware().empty());
}

TEST_P(DeviceTransfer, MissingEndEventsFailOnConnectionLossOrTimeOut) {
  useShortLossInterval(1500);
  SimDevice sim(login());
  qxsim::SimTransferOptions silent;
  // The simulated device neither answers uploads nor sends the end of a transfer, so each transfer
  // here has to be ended from the client's side.
  silent.silentUploads = true;
  silent.endTransfer = false;
  qxsim::FileTransferDeviceSide side(sim.sim, silent);
  side.setLog(randomBytes(100, 6));
  auto d = openDevice(sim);
  writeFile(path("fw.bin"), randomBytes(30000, 7));

  // The log fetch's context times out on the watch's own clock.
  auto timer = std::make_shared<QXManualRemoteConfigTimer>();
  QXRemoteConfigTimer::setCurrent(timer);
  // The manual timer is shared by the whole process. A destructor puts the default back even when
  // an ASSERT returns early.
  struct Restore {
    ~Restore() { QXRemoteConfigTimer::setCurrent(nullptr); }
  } restore;

  // No answer, then no event for the stall time: failed.
  ASSERT_TRUE(d->startFirmwareUpgrade(path("fw.bin"), false));
  ASSERT_TRUE(d->startLogFetch());
  EXPECT_EQ(d->logFileStatus(), QXRemoteConfigStatusWriting);
  EXPECT_FALSE(d->startLogFetch());  // one at a time
  EXPECT_EQ(d->upgradeProgress().status(), QXFileProgress::StatusRunning);
  // The argument is the current time in milliseconds on the steady clock, not a duration. At 0 no
  // stall time can have passed since the start.
  d->failStalledTransfers(0);  // not yet
  EXPECT_EQ(d->upgradeProgress().status(), QXFileProgress::StatusRunning);
  // Taken after the upgrade began, so adding the stall time gives a moment at which at least
  // kTransferStallMs has gone by, without waiting for it.
  const int64_t later = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count() + QXDevice::kTransferStallMs;
  d->failStalledTransfers(later);
  EXPECT_EQ(d->upgradeProgress().status(), QXFileProgress::StatusFailed);
  // A failed transfer shows -1 as its progress, which cannot be mistaken for a real percentage.
  EXPECT_EQ(d->upgradeProgress().progress(), -1.0f);
  EXPECT_EQ(d->logFileStatus(), QXRemoteConfigStatusWriting);  // the stall rule is not the log's
  // The log fetch times out at 30 s: after 29.9 s it is still writing, and the next 0.1 s ends it.
  timer->advance(29900ms);
  EXPECT_EQ(d->logFileStatus(), QXRemoteConfigStatusWriting);
  timer->advance(100ms);
  EXPECT_EQ(d->logFileStatus(), QXRemoteConfigStatusWriteTimeout);

  // The connection goes while an import waits: failed at the loss.
  writeFile(path("import.tgz"), randomBytes(3000, 8));
  ASSERT_TRUE(d->startConfigImport(path("import.tgz")));
  EXPECT_EQ(d->importProgress().status(), QXFileProgress::StatusRunning);
  // The simulator's end of the connection is closed, so the device object has to notice the loss
  // by itself, and the import fails without the stall check being called.
  auto client = sim.sim.waitForClient();
  ASSERT_TRUE(client);
  client->close();
  ASSERT_TRUE(pumpUntil([&] { return d->importProgress().status() != QXFileProgress::StatusRunning; }, 15s));
  EXPECT_EQ(d->importProgress().status(), QXFileProgress::StatusFailed);
}

// The two starts report a refusal differently. The import returns true and shows the failure in
// its progress, while the log fetch returns false and sets status 7. Both are read without
// pumping, so the failure must be set before the call returns.
TEST_P(DeviceTransfer, ARequestTheSdkRefusesFailsAtOnce) {
  SimDevice sim(login());
  auto d = deviceFor(sim, "secret");  // never opened
  writeFile(path("import.tgz"), randomBytes(10, 9));
  ASSERT_TRUE(d->startConfigImport(path("import.tgz")));
  EXPECT_EQ(d->importProgress().status(), QXFileProgress::StatusFailed);
  EXPECT_FALSE(d->startLogFetch());
  EXPECT_EQ(d->logFileStatus(), 7);
}

// The suffix makes the generation readable in test names, Gen1 and Gen2, in place of the
// parameter's index.
INSTANTIATE_TEST_SUITE_P(Generations, DeviceTransfer, ::testing::Values(1, 2),
                         [](const auto& info) { return "Gen" + std::to_string(info.param); });

}  // namespace
