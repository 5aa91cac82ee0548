/*
 * Points LAN searches at loopback, collects log output, empties the device manager and logs
 * devices in to a simulator for the window tests. The fixture brackets a test: SetUp calls
 * useEmptyDeviceManager, and TearDown closes the devices, deletes them and puts the component
 * creators back. CapturedLog feeds Qt messages and SDK lines into one string under one mutex and
 * clears it on construction, so one capture lives at a time. Login and close start asynchronously
 * and then use an empty sync on the device's request queue as a barrier.
 */
#include "DeviceWindowsTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Device/QalvexDevice.h"
#include "Device/QalvexDeviceSearch.h"
#include "MainQueue.h"
#include "QXDeviceManager.h"
#include "device/QalvexComponentFactory.h"
#include "log/QxLog.h"
#include "simulator/SessionDeviceSide.h"

namespace windowtest {

namespace {

// Before the first test of the program: searches never leave 127.0.0.1.
class LoopbackSearch : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(testsupport::useLoopbackLanSearch()); }
};
// GoogleTest takes ownership of the environment. Registering it from a static initializer puts it
// in place before the tests run, with no line needed in main.
[[maybe_unused]] const auto* const gSearchEnv = ::testing::AddGlobalTestEnvironment(new LoopbackSearch);

std::mutex gLogMutex;
std::string gLog;
QtMessageHandler gPreviousHandler = nullptr;

void qtHandler(QtMsgType, const QMessageLogContext&, const QString& msg) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog += msg.toStdString() + "\n";
}

}  // namespace

QString saveScreenshot(QWidget& widget, const QString& name) {
  QString dir = qEnvironmentVariable("TESSARIN_SCREENSHOTS");
  if (dir.isEmpty()) dir = QDir::tempPath();
  const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
  widget.grab().save(path);
  return path;
}

CapturedLog::CapturedLog() {
  {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLog.clear();
  }
  QLoggingCategory::setFilterRules(QStringLiteral("tessarin.*.debug=true\ntessarin.*.info=true"));
  gPreviousHandler = qInstallMessageHandler(&qtHandler);
  qx::setLogSink([](const std::string& line) {
    std::lock_guard<std::mutex> l(gLogMutex);
    gLog += line + "\n";
  });
}

CapturedLog::~CapturedLog() {
  // Both sources are detached before the filter rules go back to none; the text collected so far
  // stays in gLog until the next capture clears it.
  qInstallMessageHandler(gPreviousHandler);
  qx::setLogSink({});
  QLoggingCategory::setFilterRules(QString());
}

std::string CapturedLog::text() const {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gLog;
}

void useEmptyDeviceManager(const QString& folder) {
  QXDeviceManager& m = QXDeviceManager::shared();
  // Pending writes finish first, so a write scheduled for the old list cannot land in the new
  // folder.
  m.waitForScheduledWrites();
  m.removeAllDevices();
  m.setSecretStore(nullptr);
  m.setUserDevicesMessageFolderPath(folder);
  QalvexComponentFactory::Creators c;
  c.device = [](void*) -> Device* {
    QalvexDeviceTiming t;
    t.logoutWaitMs = 200;
    return new QalvexDevice(nullptr, t);
  };
  QalvexComponentFactory::setCreators(c);
}

void DeviceManagerFixture::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  useEmptyDeviceManager(dir_.path());
}

void DeviceManagerFixture::TearDown() {
  QXDeviceManager& m = QXDeviceManager::shared();
  // All devices are closed, with a wait for each, before the first is deleted, so deletion meets
  // no device that is still logging out.
  for (const auto& d : m.allDevices()) closeDevice(d);
  for (const auto& d : m.allDevices()) m.deleteDeviceWithIdentify(d->identify());
  m.waitForSecretRequests();
  m.removeAllDevices();
  pumpEvents();
  QalvexComponentFactory::resetCreators();
}

QXDevicePtr DeviceManagerFixture::addDevice(const QString& name, int connectType, const QString& host,
                                            const QString& port, const QString& uid, const QString& mac) {
  auto d = QXDevice::create();
  d->setName(name);
  d->setConnectType(connectType);
  d->setHost(host);
  d->setPort(port);
  d->setUid(uid);
  d->setMac(mac);
  QXDeviceManager::shared().addDevice(d);
  return d;
}

QXDevicePtr loggedInDevice(const SimDevice& s, const QString& name) {
  auto d = QXDevice::create();
  d->setName(name);
  d->setConnectType(0);
  d->setHost(QStringLiteral("127.0.0.1"));
  d->setPort(s.port());
  d->setUser(QString::fromStdString(s.login.user));
  d->setPass(QString::fromStdString(s.login.password));
  QXDeviceManager::shared().addDevice(d);
  d->openAsync();
  // The empty task runs after the login queued ahead of it, so the status read next is the login's
  // outcome and not a state in between.
  d->deviceRequestQueue().sync([] {});
  return d->deviceStatus() == QXDeviceStatusOpenSuccess ? d : nullptr;
}

void closeDevice(const QXDevicePtr& device) {
  if (!device) return;
  device->closeAsync();
  device->deviceRequestQueue().sync([] {});
}

}  // namespace windowtest
