// 32 simulated devices drop their connections and come back: the time from
// the connection timer's next tick until all 32 are open again (median and
// worst of five rounds), against the median time of one login, and the
// longest the main thread is held meanwhile (the tick itself and every
// main-queue turn). The simulators run in this process.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "Device/QalvexDevice.h"
#include "DeviceConnectionHelper.h"
#include "QXDeviceManager.h"
#include "SecretStore.h"
#include "TimerSource.h"
#include "device/QalvexComponentFactory.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"
#include "Device/QalvexDeviceSearch.h"

namespace {

constexpr int kDevices = 32;
using Clock = std::chrono::steady_clock;

class NoStore : public SecretStore {
 public:
  bool store(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> lookup(const std::string&) override { return std::nullopt; }
  bool remove(const std::string&) override { return true; }
};

// Counts devices per status from their signals.
class StatusCount {
 public:
  void watch(QXDevice& d) {
    QObject::connect(&d, &QXDevice::deviceStatusChanged, &d, [this, p = &d](int) { changed(); (void)p; },
                     Qt::DirectConnection);
    devices_.push_back(&d);
  }
  // Waits (running the main queue) until every device has the status.
  bool waitAll(int status, std::chrono::milliseconds timeout, double* longestTurnMs) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (std::all_of(devices_.begin(), devices_.end(), [&](QXDevice* d) { return d->deviceStatus() == status; }))
        return true;
      if (Clock::now() > deadline) return false;
      QElapsedTimer turn;
      turn.start();
      QCoreApplication::processEvents();
      if (longestTurnMs) *longestTurnMs = std::max(*longestTurnMs, turn.nsecsElapsed() / 1e6);
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return bumped_; });
      bumped_ = false;
    }
  }

 private:
  void changed() {
    std::lock_guard<std::mutex> lock(mutex_);
    bumped_ = true;
    cv_.notify_all();
  }
  std::vector<QXDevice*> devices_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool bumped_ = false;
};

void BM_ThirtyTwoDevicesReconnect(benchmark::State& state) {
  QTemporaryDir dir;
  QXDeviceManager& m = QXDeviceManager::shared();
  m.setSecretStore(std::make_shared<NoStore>());
  m.setUserDevicesMessageFolderPath(dir.path());
  QalvexComponentFactory::Creators creators;
  creators.device = [](void*) -> Device* {
    QalvexDeviceTiming t;
    t.lossIntervalMs = 500;
    t.logoutWaitMs = 200;
    return new QalvexDevice(nullptr, t);
  };
  QalvexComponentFactory::setCreators(creators);
  LanSearchSettings search;  // the tick's search stays on 127.0.0.1
  search.bindAddress = "127.0.0.1";
  search.listenPort = 0;
  search.probeAddress = "127.0.0.1";
  search.probePort = 9;
  QalvexDeviceSearch::setDefaultSettings(search);

  std::vector<std::unique_ptr<qxsim::DeviceSimulator>> sims;
  const qxsim::SimLoginDevice login;
  std::vector<QXDevicePtr> devices;
  StatusCount count;
  for (int i = 0; i < kDevices; ++i) {
    sims.push_back(std::make_unique<qxsim::DeviceSimulator>());
    qxsim::serveLogin(*sims.back(), login);
    qxsim::answerHeartbeats(*sims.back());
    sims.back()->onUnhandled([](qxsim::SimConnection&, const qxsim::SimMessage&) {});
    if (sims.back()->start() != 0) {
      state.SkipWithError("simulator did not start");
      return;
    }
    auto d = QXDevice::create();
    d->setConnectType(0);
    d->setHost("127.0.0.1");
    d->setPort(QString::fromStdString(sims.back()->portText()));
    d->setPass(QString::fromStdString(login.password));
    m.addDevice(d);
    count.watch(*d);
    devices.push_back(d);
  }

  // One login alone, on its queue: the median of five.
  std::vector<double> logins;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    devices[0]->deviceRequestQueue().sync([&] { devices[0]->open(); });
    logins.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    devices[0]->deviceRequestQueue().sync([&] { devices[0]->close(); });
  }
  std::sort(logins.begin(), logins.end());
  const double oneLoginMs = logins[logins.size() / 2];

  auto clock = std::make_shared<ManualTimerSource>();
  TimerSource::setCurrent(clock);
  DeviceConnectionHelper& helper = DeviceConnectionHelper::sharedInstance();
  helper.start();
  helper.startConnectionTimerWithTimeInterval(15, true);
  if (!count.waitAll(QXDeviceStatusOpenSuccess, std::chrono::seconds(30), nullptr)) {
    state.SkipWithError("devices did not open");
    return;
  }

  std::vector<double> rounds;
  double tickMs = 0, longestTurnMs = 0;
  for (auto _ : state) {
    for (auto& s : sims)
      if (auto c = s->waitForClient()) c->close();
    if (!count.waitAll(QXDeviceStatusClosed, std::chrono::seconds(30), nullptr)) {
      state.SkipWithError("devices did not notice the loss");
      break;
    }
    const auto t0 = Clock::now();
    QElapsedTimer tick;
    tick.start();
    clock->advance(15);
    tickMs = std::max(tickMs, tick.nsecsElapsed() / 1e6);
    if (!count.waitAll(QXDeviceStatusOpenSuccess, std::chrono::seconds(30), &longestTurnMs)) {
      state.SkipWithError("devices did not come back");
      break;
    }
    rounds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(rounds.begin(), rounds.end());
  const double reconnectMs = rounds.empty() ? 0 : rounds[rounds.size() / 2];
  state.counters["all_back_worst_ms"] = rounds.empty() ? 0 : rounds.back();
  state.counters["devices"] = kDevices;
  state.counters["one_login_ms"] = oneLoginMs;
  state.counters["all_back_ms"] = reconnectMs;
  state.counters["ratio_to_one_login"] = oneLoginMs > 0 ? reconnectMs / oneLoginMs : 0;
  state.counters["tick_ms"] = tickMs;
  state.counters["longest_main_turn_ms"] = longestTurnMs;

  helper.stop();
  TimerSource::setCurrent(nullptr);
  for (auto& d : devices) {
    d->closeAsync();
    d->deviceRequestQueue().sync([] {});
  }
  for (auto& d : devices) m.deleteDeviceWithIdentify(d->identify());
  for (auto& s : sims) s->stop();
  QalvexComponentFactory::resetCreators();
}
BENCHMARK(BM_ThirtyTwoDevicesReconnect)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
