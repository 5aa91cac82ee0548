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

uint16_t freeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Before the first test of the program: searches never leave 127.0.0.1.
class LoopbackSearch : public ::testing::Environment {
 public:
  void SetUp() override {
    const uint16_t listenPort = freeUdpPort();
    ASSERT_EQ(lanResponder().start(listenPort), 0);
    LanSearchSettings s;
    s.bindAddress = "127.0.0.1";
    s.listenPort = listenPort;
    s.probeAddress = "127.0.0.1";
    s.probePort = lanResponder().port();
    QalvexDeviceSearch::setDefaultSettings(s);
  }
};
[[maybe_unused]] const auto* const gSearchEnv = ::testing::AddGlobalTestEnvironment(new LoopbackSearch);

std::mutex gLogMutex;
std::string gLog;
QtMessageHandler gPreviousHandler = nullptr;

void qtHandler(QtMsgType, const QMessageLogContext&, const QString& msg) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog += msg.toStdString() + "\n";
}

}  // namespace

qxsim::LanSearchResponder& lanResponder() {
  static auto* r = new qxsim::LanSearchResponder;  // for the whole run
  return *r;
}

void pumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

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
  for (const auto& d : m.allDevices()) closeDevice(d);
  for (const auto& d : m.allDevices()) m.deleteDeviceWithIdentify(d->identify());
  m.waitForScheduledWrites();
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

SimDevice::SimDevice(qxsim::SimLoginDevice l) : login(std::move(l)) {
  qxsim::serveLogin(sim, login);
  qxsim::answerHeartbeats(sim);
  sim.onUnhandled([](qxsim::SimConnection&, const qxsim::SimMessage&) {});
  EXPECT_EQ(sim.start(), 0);
}

SimDevice::~SimDevice() { sim.stop(); }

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
  d->deviceRequestQueue().sync([] {});
  return d->deviceStatus() == QXDeviceStatusOpenSuccess ? d : nullptr;
}

void closeDevice(const QXDevicePtr& device) {
  if (!device) return;
  device->closeAsync();
  device->deviceRequestQueue().sync([] {});
}

}  // namespace windowtest
