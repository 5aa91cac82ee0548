// The whole program started with a device file of 0 (reference), 256, 1024
// and 4096 devices (the file's maximum) at a closed loopback port, as a user
// with that many devices starts it: the time from the process's start until
// the main window is shown with every device in its list, the resident and
// peak memory then, and the cost of one of the list's once-a-second
// reloads. Each size runs in a process of its own. Goal: the window within
// 2 s of start, memory linear in the device count. Then, once the first
// connection tick's refused logins are over and the devices' queues have
// let their idle threads go (before the next tick), the threads and the
// resident memory left: what the list costs while its devices stay away.
//   bash scripts/with-services.sh build/<dir>/bench/device_list_scale_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <unistd.h>

#include "AppDelegate_Mac.h"
#include "ApplicationMain.h"
#include "ClientBenchSupport.h"
#include "DeviceListController.h"
#include "MainWindowController.h"
#include "PreviewViewController.h"
#include "ProcessStats.h"
#include "log/QxLog.h"

namespace {

constexpr double kGoalWindowMs = 2000;
constexpr const char* kChildFlag = "--device-list-child";

// Milliseconds since this process was started (its exec), from /proc.
double msSinceProcessStart() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Field 22, counted after the command name's closing parenthesis.
  size_t pos = stat.rfind(')');
  if (pos == std::string::npos) return -1;
  std::istringstream rest(stat.substr(pos + 2));
  std::string field;
  for (int i = 3; i < 22 && rest >> field; ++i) {
  }
  unsigned long long startTicks = 0;
  rest >> startTicks;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
  return nowMs - double(startTicks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The program, in this process; prints one "result" line.
int runProgram(int devices) {
  double windowMs = -1, reloadMs = -1;
  long rss = -1, peak = -1, threads = -1;
  int arenas = 0;
  return clientbench::runQuietProgram([&](AppDelegate_Mac& delegate) {
    // Settled: no more threads than the program has with no device, or the
    // next tick is near (it starts the queues again).
    constexpr long kThreadsWithoutDevices = 24;
    constexpr double kSettleLimitMs = 12000;
    auto* settle = new QTimer(&delegate);
    QObject::connect(settle, &QTimer::timeout, &delegate, [&, settle] {
      const long now = benchstats::statusKiB("Threads:");
      const double sinceWindow = msSinceProcessStart() - windowMs;
      if (now > kThreadsWithoutDevices && sinceWindow < kSettleLimitMs) return;
      settle->stop();
      std::printf("result devices=%d window_ms=%.0f rss_kib=%ld peak_kib=%ld reload_ms=%.2f threads=%ld arenas=%d"
                  " settled_ms=%.0f settled_threads=%ld settled_rss_kib=%ld\n",
                  devices, windowMs, rss, peak, reloadMs, threads, arenas, sinceWindow, now,
                  benchstats::rssKiB());
      std::fflush(stdout);
      MainWindowController* main = delegate.mainWindowController();
      QTimer::singleShot(0, main, [main] { main->close(); });
    });
    auto* check = new QTimer(&delegate);
    QObject::connect(check, &QTimer::timeout, &delegate, [&, check, settle] {
      MainWindowController* main = delegate.mainWindowController();
      DeviceListController* list = main->previewViewController()->deviceListController();
      const bool shown = main->isVisible() && main->windowHandle() && main->windowHandle()->isExposed();
      if (!shown || list->deviceListView()->model()->rowCount() != devices) {
        if (msSinceProcessStart() > 240000) QCoreApplication::exit(1);
        return;
      }
      check->stop();
      windowMs = msSinceProcessStart();
      rss = benchstats::rssKiB();
      peak = benchstats::peakRssKiB();
      threads = benchstats::statusKiB("Threads:");
      arenas = benchstats::allocatorStats().arenas;
      // What the once-a-second reload costs at this size (the best of five).
      for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        list->reloadData();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        reloadMs = reloadMs < 0 ? ms : std::min(reloadMs, ms);
      }
      settle->start(100);
    });
    check->start(5);
  });
}

double baselineKiB = -1, settledBaselineKiB = -1;

void BM_StartWithDevices(benchmark::State& state) {
  const int devices = int(state.range(0));
  for (auto _ : state) {
    QTemporaryDir home;
    clientbench::useHome(home.path());
    if (!clientbench::writeDeviceFile(home.path(), devices, clientbench::closedLoopbackPort(SOCK_STREAM))) {
      state.SkipWithError("device file not written");
      return;
    }
    const auto r = clientbench::runChild({kChildFlag, std::to_string(devices)}, 300);
    if (r.empty()) {
      state.SkipWithError("the program did not show its window with every device");
      return;
    }
    state.SetIterationTime(r.at("window_ms") / 1000.0);
    state.counters["devices"] = devices;
    state.counters["window_ms"] = r.at("window_ms");
    state.counters["goal_window_ms"] = kGoalWindowMs;
    state.counters["rss_mib"] = r.at("rss_kib") / 1024.0;
    state.counters["peak_mib"] = r.at("peak_kib") / 1024.0;
    state.counters["reload_ms"] = r.at("reload_ms");
    if (devices == 0) baselineKiB = r.at("rss_kib");
    if (devices > 0 && baselineKiB > 0) state.counters["kib_per_device"] = (r.at("rss_kib") - baselineKiB) / devices;
    state.counters["threads"] = r.at("threads");
    state.counters["arenas"] = r.at("arenas");
    state.counters["settled_after_ms"] = r.at("settled_ms");
    state.counters["settled_threads"] = r.at("settled_threads");
    state.counters["settled_rss_mib"] = r.at("settled_rss_kib") / 1024.0;
    if (devices == 0) settledBaselineKiB = r.at("settled_rss_kib");
    if (devices > 0 && settledBaselineKiB > 0)
      state.counters["settled_kib_per_device"] = (r.at("settled_rss_kib") - settledBaselineKiB) / devices;
  }
}
BENCHMARK(BM_StartWithDevices)
    ->Arg(0)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return clientbench::benchMain(argc, argv, kChildFlag, runProgram); }
