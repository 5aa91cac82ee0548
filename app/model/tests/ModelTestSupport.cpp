/*
 * Creates the Qt application for the test run, resets the shared device manager around each
 * fixture test and records notifications, status changes and log lines. The recorders append under
 * a mutex and wake their waiters, so events may arrive on another thread while a test waits. Log
 * capture is process-wide and counted, so that captures can overlap. Fixture setup also installs
 * the creator that gives new SDK devices their timing, and teardown puts the creators back.
 */
#include "ModelTestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Device/QalvexDevice.h"
#include "Device/QalvexDeviceSearch.h"
#include "QXModelLog.h"

namespace modeltest {

namespace {

// One application object for the whole test program.
class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QCoreApplication keeps references to argc and argv, so both must live as long as it does;
    // hence the statics.
    static int argc = 1;
    static char arg0[] = "app_model_tests";
    static char* argv[] = {arg0, nullptr};
    app_ = new QCoreApplication(argc, argv);
    // The LAN search never leaves 127.0.0.1: its probe goes to our responder.
    ASSERT_TRUE(testsupport::useLoopbackLanSearch());
  }
  void TearDown() override {
    pumpMainQueue();
    delete app_;
    app_ = nullptr;
  }

 private:
  QCoreApplication* app_ = nullptr;
};
// GoogleTest owns the environment. Registering it from a static initializer puts it in place
// before the tests run.
[[maybe_unused]] const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

std::mutex gCaptureMutex;
std::mutex gLogMutex;
std::string gLog;
int gCaptures = 0;
QtMessageHandler gPreviousHandler = nullptr;

}  // namespace

NotificationLog::NotificationLog(std::vector<QString> names, const void* sender) {
  for (const QString& n : names)
    observations_.emplace_back(n, sender, [this](const Notification& note) {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(note);
      changed_.notify_all();
    });
}

int NotificationLog::count(const QString& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& s : seen_) n += s.name == name;
  return n;
}

std::vector<Notification> NotificationLog::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

// The predicate runs with mutex_ held, so it must not call count(), all() or clear() on this log.
// Entries recorded before the call count too.
bool NotificationLog::waitFor(const std::function<bool(const std::vector<Notification>&)>& pred,
                              std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return pred(seen_); });
}

void NotificationLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.clear();
}

// The direct connection records in the emitting thread, so the trail grows without an event loop
// running; this is why it needs the mutex.
StatusTrail::StatusTrail(QXDevice& device) {
  connection_ = QObject::connect(
      &device, &QXDevice::deviceStatusChanged, &device,
      [this](int s) {
        std::lock_guard<std::mutex> lock(mutex_);
        trail_.push_back(s);
        changed_.notify_all();
      },
      Qt::DirectConnection);
}

std::vector<int> StatusTrail::trail() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trail_;
}

// Only the newest status counts: with a trail of 1, 2, waiting for 1 times out unless 1 arrives
// again.
bool StatusTrail::waitForStatus(int status, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return !trail_.empty() && trail_.back() == status; });
}

void StatusTrail::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  trail_.clear();
}

CapturedLog::CapturedLog() {
  // The count has a lock of its own: the SDK calls the sink under its lock,
  // and the sink takes gLogMutex.
  std::lock_guard<std::mutex> count(gCaptureMutex);
  // Only the first of overlapping captures clears the text and installs the hooks; a second one
  // also sees the lines logged before it.
  if (gCaptures++ == 0) {
    {
      std::lock_guard<std::mutex> lock(gLogMutex);
      gLog.clear();
    }
    gPreviousHandler = qInstallMessageHandler(&CapturedLog::qtHandler);
    qx::setLogSink([](const std::string& line) {
      std::lock_guard<std::mutex> l(gLogMutex);
      gLog += line + "\n";
    });
  }
}

CapturedLog::~CapturedLog() {
  std::lock_guard<std::mutex> count(gCaptureMutex);
  // With two captures alive the first to go leaves the count at 1 and the hooks in place; the last
  // one removes them.
  if (--gCaptures == 0) {
    qInstallMessageHandler(gPreviousHandler);
    qx::setLogSink({});
  }
}

void CapturedLog::qtHandler(QtMsgType, const QMessageLogContext&, const QString& msg) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog += msg.toStdString() + "\n";
}

std::string CapturedLog::text() const {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gLog;
}

void ModelFixture::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  QLoggingCategory::setFilterRules("tessarin.model.info=true");
  QXDeviceManager& m = QXDeviceManager::shared();
  // Pending writes finish before the devices are dropped and the folder changes.
  m.waitForScheduledWrites();
  m.removeAllDevices();
  m.setSecretStore(nullptr);
  m.setUserDevicesMessageFolderPath(dir_.path());
  useShortLossInterval(0);
}

void ModelFixture::closeAllDevices() {
  for (const auto& d : QXDeviceManager::shared().allDevices()) {
    d->closeAsync();
    // Blocks until the queue has run the empty task, so the loop does not just fire off the
    // closes.
    d->deviceRequestQueue().sync([] {});
  }
}

void ModelFixture::TearDown() {
  closeAllDevices();
  for (const auto& d : QXDeviceManager::shared().allDevices()) QXDeviceManager::shared().deleteDeviceWithIdentify(d->identify());
  QXDeviceManager::shared().waitForSecretRequests();
  QXDeviceManager::shared().removeAllDevices();
  pumpMainQueue();
  QalvexComponentFactory::resetCreators();
}

// The password comes from the caller, not from s.login, so a test can pass a wrong one. The device
// is not added to the manager here.
QXDevicePtr deviceFor(const SimDevice& s, const QString& password) {
  auto d = QXDevice::create();
  d->setConnectType(0);
  d->setHost("127.0.0.1");
  d->setPort(QString::fromStdString(s.sim.portText()));
  d->setUser(QString::fromStdString(s.login.user));
  d->setPass(password);
  return d;
}

void useShortLossInterval(int64_t lossMs) {
  QalvexComponentFactory::Creators c;
  // lossMs is captured by copy because the creator runs after this function has returned.
  c.device = [lossMs](void*) -> Device* {
    QalvexDeviceTiming t;
    t.lossIntervalMs = lossMs;  // 0: the SDK's own
    t.logoutWaitMs = 200;
    return new QalvexDevice(nullptr, t);
  };
  QalvexComponentFactory::setCreators(c);
}

}  // namespace modeltest
