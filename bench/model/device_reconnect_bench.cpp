// 32 simulated devices drop their connections and come back: the time from
// the connection timer's next tick until all 32 are open again (median and
// worst of five rounds), against the median time of one login, and the
// longest the main thread is held meanwhile (the tick itself and every
// main-queue turn). The 32 simulators run in a child process: in this one,
// each new connection's reader thread (its stack mapped, the previous
// one's unmapped) would take this process's memory-map lock and stop its
// threads for TLB flushes, 32 at once in a round but one at a time for the
// single login. One login is the same open on a device's queue as each of
// the 32 makes, warm (its first opens are left out) and the median of
// enough of them that one login slowed by the machine's other load does not
// move it. The client's CPU time per round and per login shows how many
// cores the 32 logins need at once.
//
// Soak mode (BM_SixteenLiveChannelsSoak): one recorder with sixteen live
// channels drops its connection and comes back ten times; after each return
// the channels are opened again and pictures flow, and the resident memory
// is taken. The recorder runs in a child process, so the figure is the
// client's own: in this process the simulator's reader and per-stream
// threads would share the client's allocator arenas. Goal: flat within 2 MB from the second cycle on (a cycle that
// keeps something shows as a steady rise). Each cycle also prints the heap
// in use and what the C allocator holds (arenas, their span and free
// bytes), so memory the allocator keeps is told from memory a cycle keeps;
// QX_BENCH_SMAPS=<prefix> writes /proc/self/smaps and the thread names of
// each cycle to <prefix><n> and <prefix>threads<n>. The program's allocator
// policy is set first, as the program's model start does.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
#include "LatencySummary.h"
#include "ProcessStats.h"
#include "SimulatorProcess.h"
#include "QXChannel.h"
#include "QXModelStartup.h"
#include "simulator/LiveStreamDeviceSide.h"
#include "simulator/StreamClip.h"

namespace {

constexpr int kDevices = 32;
// Opens of the one-login peer: the first ones warm the device and the
// simulator up and are not counted.
constexpr int kWarmLogins = 2;
constexpr int kPeerLogins = 21;
// All devices back within this many times one login.
constexpr double kGoalRatio = 3;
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
    const size_t i = devices_.size();
    QObject::connect(&d, &QXDevice::deviceStatusChanged, &d, [this, i](int s) { changed(i, s); },
                     Qt::DirectConnection);
    devices_.push_back(&d);
    std::lock_guard<std::mutex> lock(mutex_);
    opening_.push_back({});
    opened_.push_back({});
  }
  // When each device last began opening and last became open.
  std::vector<Clock::time_point> openingTimes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opening_;
  }
  std::vector<Clock::time_point> openedTimes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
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
  void changed(size_t i, int status) {
    const auto now = Clock::now();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (status == QXDeviceStatusOpening) opening_[i] = now;
      if (status == QXDeviceStatusOpenSuccess) opened_[i] = now;
      bumped_ = true;
    }
    // Woken after the unlock: the main thread must not wake only to wait
    // for the lock a device's queue still holds.
    cv_.notify_all();
  }
  std::vector<QXDevice*> devices_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool bumped_ = false;
  std::vector<Clock::time_point> opening_, opened_;
};

// The manager over folder, without a secret store, its devices noticing a
// loss after lossMs of silence.
QXDeviceManager& freshManager(const QString& folder, int64_t lossMs) {
  QXDeviceManager& m = QXDeviceManager::shared();
  m.setSecretStore(std::make_shared<NoStore>());
  m.setUserDevicesMessageFolderPath(folder);
  QalvexComponentFactory::Creators creators;
  creators.device = [lossMs](void*) -> Device* {
    QalvexDeviceTiming t;
    t.lossIntervalMs = lossMs;
    t.logoutWaitMs = 200;
    return new QalvexDevice(nullptr, t);
  };
  QalvexComponentFactory::setCreators(creators);
  return m;
}

// kDevices devices that answer logins and heartbeats, for a
// SimulatorProcess: each request 'd' closes every device's newest client
// connection on the device's side and is answered once they are closed;
// 'c' only takes the child's CPU time.
std::function<void(benchsim::SimulatorProcess::Child&)> loginDevices(const qxsim::SimLoginDevice& login) {
  // By reference: the child runs this at once, in its copy of the caller's memory.
  return [&login](benchsim::SimulatorProcess::Child& child) {
    std::vector<std::unique_ptr<qxsim::DeviceSimulator>> sims;
    std::vector<uint16_t> ports;
    for (int i = 0; i < kDevices; ++i) {
      sims.push_back(std::make_unique<qxsim::DeviceSimulator>());
      benchsim::serveIdleDevice(*sims.back(), login);
      ports.push_back(sims.back()->start() == 0 ? sims.back()->port() : uint16_t(0));
    }
    child.reportPorts(ports);
    child.serveRequests([&sims](char c) {
      if (c != 'd') return;
      for (auto& s : sims)
        if (auto c = s->waitForClient()) c->close();
    });
    for (auto& s : sims) s->stop();
  };
}

void BM_ThirtyTwoDevicesReconnect(benchmark::State& state) {
  QTemporaryDir dir;
  QXDeviceManager& m = freshManager(dir.path(), 500);
  LanSearchSettings search;  // the tick's search stays on 127.0.0.1
  search.bindAddress = "127.0.0.1";
  search.listenPort = 0;
  search.probeAddress = "127.0.0.1";
  search.probePort = 9;
  QalvexDeviceSearch::setDefaultSettings(search);

  const qxsim::SimLoginDevice login;
  benchsim::SimulatorProcess sims(loginDevices(login));
  if (!sims.started() || sims.ports().size() != size_t(kDevices)) {
    state.SkipWithError("simulators did not start");
    return;
  }
  std::vector<QXDevicePtr> devices;
  StatusCount count;
  for (int i = 0; i < kDevices; ++i) {
    auto d = QXDevice::create();
    d->setConnectType(0);
    d->setHost("127.0.0.1");
    d->setPort(QString::number(sims.port(size_t(i))));
    d->setPass(QString::fromStdString(login.password));
    m.addDevice(d);
    count.watch(*d);
    devices.push_back(d);
  }

  // One login alone, on its queue.
  std::vector<double> logins, loginCpuMs;
  for (int i = 0; i < kWarmLogins + kPeerLogins; ++i) {
    const double cpu0 = benchstats::cpuSeconds();
    const auto t0 = Clock::now();
    devices[0]->deviceRequestQueue().sync([&] { devices[0]->open(); });
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const double cpuMs = (benchstats::cpuSeconds() - cpu0) * 1e3;
    if (i >= kWarmLogins) {
      logins.push_back(ms);
      loginCpuMs.push_back(cpuMs);
    }
    devices[0]->deviceRequestQueue().sync([&] { devices[0]->close(); });
  }
  std::sort(logins.begin(), logins.end());
  std::sort(loginCpuMs.begin(), loginCpuMs.end());
  const double oneLoginMs = benchsupport::percentile(logins, 0.5);

  auto clock = std::make_shared<ManualTimerSource>();
  TimerSource::setCurrent(clock);
  DeviceConnectionHelper& helper = DeviceConnectionHelper::sharedInstance();
  helper.start();
  helper.startConnectionTimerWithTimeInterval(15, true);
  if (!count.waitAll(QXDeviceStatusOpenSuccess, std::chrono::seconds(30), nullptr)) {
    state.SkipWithError("devices did not open");
    return;
  }

  std::vector<double> rounds, roundCpuMs, simCpuMs;
  double tickMs = 0, longestTurnMs = 0, longestDeviceMs = 0, lastStartMs = 0;
  for (auto _ : state) {
    if (!sims.request('d')) {
      state.SkipWithError("the simulators did not drop the connections");
      break;
    }
    if (!count.waitAll(QXDeviceStatusClosed, std::chrono::seconds(30), nullptr)) {
      state.SkipWithError("devices did not notice the loss");
      break;
    }
    // The loss's own work ends on each device's queue after the status
    // (the freed memory given back): the program's next tick comes seconds
    // later, so the round starts once it is over, as the one login does.
    for (auto& d : devices) d->deviceRequestQueue().sync([] {});
    const bool simCpuTaken = sims.request('c');
    const double simCpu0 = sims.childCpuSeconds();
    const double cpu0 = benchstats::cpuSeconds();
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
    roundCpuMs.push_back((benchstats::cpuSeconds() - cpu0) * 1e3);
    // The simulated devices share the client's cores: what they take a round
    // is not the client's, but the client waits for it.
    if (simCpuTaken && sims.request('c')) simCpuMs.push_back((sims.childCpuSeconds() - simCpu0) * 1e3);
    // Per device: from its own start on its queue until it was open.
    const auto opening = count.openingTimes(), opened = count.openedTimes();
    for (size_t i = 0; i < opening.size(); ++i) {
      longestDeviceMs = std::max(longestDeviceMs, std::chrono::duration<double, std::milli>(opened[i] - opening[i]).count());
      lastStartMs = std::max(lastStartMs, std::chrono::duration<double, std::milli>(opening[i] - t0).count());
    }
  }
  std::sort(rounds.begin(), rounds.end());
  std::sort(roundCpuMs.begin(), roundCpuMs.end());
  std::sort(simCpuMs.begin(), simCpuMs.end());
  const double reconnectMs = rounds.empty() ? 0 : rounds[rounds.size() / 2];
  const double roundCpu = benchsupport::percentile(roundCpuMs, 0.5), loginCpu = benchsupport::percentile(loginCpuMs, 0.5);
  state.counters["all_back_worst_ms"] = rounds.empty() ? 0 : rounds.back();
  state.counters["devices"] = kDevices;
  state.counters["one_login_ms"] = oneLoginMs;
  state.counters["one_login_p25_ms"] = benchsupport::percentile(logins, 0.25);
  state.counters["one_login_p75_ms"] = benchsupport::percentile(logins, 0.75);
  state.counters["one_login_samples"] = double(logins.size());
  state.counters["round_cpu_ms"] = roundCpu;
  state.counters["one_login_cpu_ms"] = loginCpu;
  const double simCpu = simCpuMs.empty() ? 0 : benchsupport::percentile(simCpuMs, 0.5);
  state.counters["simulators_cpu_ms"] = simCpu;
  state.counters["all_back_ms"] = reconnectMs;
  state.counters["ratio_to_one_login"] = oneLoginMs > 0 ? reconnectMs / oneLoginMs : 0;
  state.counters["tick_ms"] = tickMs;
  state.counters["longest_main_turn_ms"] = longestTurnMs;
  state.counters["longest_device_ms"] = longestDeviceMs;
  state.counters["last_device_started_ms"] = lastStartMs;
  state.counters["goal_ratio"] = kGoalRatio;
  std::fprintf(stderr,
               "all %d back: median %.2f ms, worst %.2f ms; longest device %.2f ms; main thread's longest turn %.3f ms;"
               " peer: one login %.2f ms (median of %zu warm, quartiles %.2f-%.2f); ratio %.2f, goal <= %.0f;"
               " client's CPU: %.1f ms a round, %.2f ms a login; the simulators' CPU: %.1f ms a round\n",
               kDevices, reconnectMs, rounds.empty() ? 0 : rounds.back(), longestDeviceMs, longestTurnMs, oneLoginMs,
               logins.size(), benchsupport::percentile(logins, 0.25), benchsupport::percentile(logins, 0.75),
               oneLoginMs > 0 ? reconnectMs / oneLoginMs : 0, kGoalRatio, roundCpu, loginCpu, simCpu);

  helper.stop();
  TimerSource::setCurrent(nullptr);
  for (auto& d : devices) {
    d->closeAsync();
    d->deviceRequestQueue().sync([] {});
  }
  for (auto& d : devices) m.deleteDeviceWithIdentify(d->identify());
  sims.stop();
  QalvexComponentFactory::resetCreators();
}
BENCHMARK(BM_ThirtyTwoDevicesReconnect)->Iterations(5)->Unit(benchmark::kMillisecond);

// Every channel of the device opened live on its queue, as the live view's
// Start does; true once each has drawn half a second of its new stream. A
// new stream's render time starts again from zero, so waiting to pass the
// previous stream's last time would make each cycle stream longer than the
// one before. Polled rather than counted in a slot: a direct connection
// cannot be dropped while a media thread may be inside it.
bool openAllLive(const QXDevicePtr& d, std::chrono::milliseconds timeout) {
  constexpr float kNewSeconds = 0.5f;
  const std::vector<QXChannelPtr> channels = d->channels();
  // The last stream's time stays until the new stream's first picture.
  std::vector<float> before;
  for (const auto& c : channels) before.push_back(c->renderTime());
  for (const auto& c : channels) {
    c->setPreviewStatus(QXChannelStreamStatusOpening);
    d->deviceRequestQueue().async([c] { c->open(1); });
  }
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    QCoreApplication::processEvents();
    bool all = true;
    for (size_t i = 0; i < channels.size(); ++i) {
      const float t = channels[i]->renderTime();
      all &= channels[i]->previewStatus() == QXChannelStreamStatusOpened && t != before[i] && t >= kNewSeconds;
    }
    if (all) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A recorder streaming clip on every channel asked for live view, for a
// SimulatorProcess: each request 'd' closes the newest client connection on
// the device's side and is answered once it is closed.
std::function<void(benchsim::SimulatorProcess::Child&)> liveRecorder(const qxsim::SimLoginDevice& login,
                                                                      const qxsim::LiveClip& clip) {
  // By reference: the child runs this at once, in its copy of the caller's memory.
  return [&login, &clip](benchsim::SimulatorProcess::Child& child) {
    qxsim::DeviceSimulator sim;
    qxsim::SimLiveOptions options;
    options.loop = true;
    qxsim::LiveStreamDeviceSide live(sim, clip, options);
    benchsim::serveIdleDevice(sim, login);
    child.reportPorts({sim.start() == 0 ? sim.port() : uint16_t(0)});
    child.serveRequests([&sim](char) {
      if (auto conn = sim.waitForClient()) conn->close();
    });
    live.stopAll();
    sim.stop();
  };
}

// Closes the client's connection on the device's side; false when the
// child did not answer.
bool dropClient(benchsim::SimulatorProcess& sim) { return sim.request('d'); }

void BM_SixteenLiveChannelsSoak(benchmark::State& state) {
  constexpr int kChannels = 16, kCycles = 10;
  QTemporaryDir dir;
  const std::string h264 = dir.filePath("clip.h264").toStdString();
  if (!qxsim::makeH264Clip(h264, 320, 240, 25, 2.0, 25)) {
    state.SkipWithError("ffmpeg made no clip");
    return;
  }
  const qxsim::LiveClip clip = qxsim::makeLiveClip(qxsim::readFileBytes(h264), {}, 320, 240, 25, 48000);
  QXDeviceManager& m = freshManager(dir.path(), 2000);

  // The device in a child process: its threads and buffers are not the
  // client's, so the resident memory taken here is the client's own.
  qxsim::SimLoginDevice login;
  login.channels = kChannels;
  benchsim::SimulatorProcess sim(liveRecorder(login, clip));
  if (!sim.started()) {
    state.SkipWithError("simulator did not start");
    return;
  }
  auto d = QXDevice::create();
  d->setConnectType(0);
  d->setHost("127.0.0.1");
  d->setPort(QString::number(sim.port()));
  d->setPass(QString::fromStdString(login.password));
  m.addDevice(d);
  StatusCount count;
  count.watch(*d);

  auto clock = std::make_shared<ManualTimerSource>();
  TimerSource::setCurrent(clock);
  DeviceConnectionHelper& helper = DeviceConnectionHelper::sharedInstance();
  helper.start();
  helper.startConnectionTimerWithTimeInterval(15, true);
  std::vector<double> rssMiB, heapMiB;
  for (auto _ : state) {
    if (!count.waitAll(QXDeviceStatusOpenSuccess, std::chrono::seconds(30), nullptr) ||
        !openAllLive(d, std::chrono::seconds(30))) {
      state.SkipWithError("the channels did not go live");
      break;
    }
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      const auto cycleStart = Clock::now();
      if (!dropClient(sim)) {
        state.SkipWithError("the simulator did not drop the connection");
        break;
      }
      if (!count.waitAll(QXDeviceStatusClosed, std::chrono::seconds(30), nullptr)) {
        state.SkipWithError("the loss was not noticed");
        break;
      }
      clock->advance(15);  // the connection tick
      if (!count.waitAll(QXDeviceStatusOpenSuccess, std::chrono::seconds(30), nullptr) ||
          !openAllLive(d, std::chrono::seconds(30))) {
        state.SkipWithError("the channels did not come back");
        break;
      }
      // Each new stream's buffers are mapped afresh and are resident as far
      // as its frames reached: cycles compare only when they stream alike.
      const double cycleS = std::chrono::duration<double>(Clock::now() - cycleStart).count();
      // What the allocator keeps free is not what a cycle keeps.
      malloc_trim(0);
      rssMiB.push_back(double(benchstats::rssKiB()) / 1024.0);
      // Heap in use, large mapped blocks included: what the cycles really keep.
      const struct mallinfo2 mi = mallinfo2();
      heapMiB.push_back(double(mi.uordblks + mi.hblkhd) / 1048576.0);
      const benchstats::AllocatorStats as = benchstats::allocatorStats();
      if (const char* dump = std::getenv("QX_BENCH_SMAPS")) benchstats::dumpMappings(dump, cycle + 1);
      std::fprintf(stderr,
                   "cycle %d (%.1f s): client's own resident %.1f MiB (anonymous %.1f), heap in use %.1f MiB (%.1f in arenas,"
                   " %.1f in mapped blocks, whose untouched pages are not resident); allocator: %d arenas spanning"
                   " %.1f MiB, %.1f MiB of it free\n",
                   cycle + 1, cycleS, rssMiB.back(), double(benchstats::rssAnonKiB()) / 1024.0, heapMiB.back(),
                   double(mi.uordblks) / 1048576.0, double(mi.hblkhd) / 1048576.0, as.arenas,
                   as.heapsMiB, as.freeMiB);
    }
  }
  for (size_t i = 0; i < rssMiB.size(); ++i) state.counters["rss_mib_cycle_" + std::to_string(i + 1)] = rssMiB[i];
  if (rssMiB.size() >= 2) {
    const auto [lo, hi] = std::minmax_element(rssMiB.begin() + 1, rssMiB.end());
    state.counters["rise_after_second_mib"] = rssMiB.back() - rssMiB[1];
    state.counters["spread_after_second_mib"] = *hi - *lo;
    state.counters["heap_rise_after_second_mib"] = heapMiB.back() - heapMiB[1];
  }
  state.counters["channels"] = kChannels;
  state.counters["cycles"] = double(rssMiB.size());

  helper.stop();
  TimerSource::setCurrent(nullptr);
  d->closeAsync();
  d->deviceRequestQueue().sync([] {});
  m.deleteDeviceWithIdentify(d->identify());
  QalvexComponentFactory::resetCreators();
}
BENCHMARK(BM_SixteenLiveChannelsSoak)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // As the program does first in its model start.
  qxModelSetAllocatorPolicy();
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
