// The whole program, idle: 32 devices in its device file, all logged in to a
// simulated device (in a process of its own), no stream open, the main
// window shown with its once-a-second list reload and its CPU meter. Over
// QX_IDLE_SECONDS (default 30) after a settling time: the program's CPU as a
// percentage of one core (goal <= 0.5), its threads' wake-ups per second
// (context switches), and the main thread's share of both, with the GL
// widgets the main window holds and whether it is a GL window (one that
// composes every repaint through GL). The busiest thread kinds go to
// standard error, to find what still wakes.
//   bash scripts/with-services.sh build/<dir>/bench/idle_client_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLWidget>
#include <QWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "AppDelegate_Mac.h"
#include "ApplicationMain.h"
#include "ClientBenchSupport.h"
#include "MainWindowController.h"
#include "ProcessStats.h"
#include "QXDeviceManager.h"
#include "log/QxLog.h"

namespace {

constexpr int kDevices = 32;
constexpr double kGoalPercent = 0.5;
constexpr const char* kChildFlag = "--idle-client-child";

struct ThreadUse {
  long long ticks = 0;     // user + system
  long long switches = 0;  // voluntary + involuntary
};

// Every thread of this process, by thread id, with its name.
std::map<long, std::pair<std::string, ThreadUse>> threads() {
  std::map<long, std::pair<std::string, ThreadUse>> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const long tid = std::atol(entry.path().filename().c_str());
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::atoll(field.c_str());
      if (i == 15) stime = std::atoll(field.c_str());
    }
    ThreadUse use;
    use.ticks = utime + stime;
    std::ifstream status(entry.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        use.switches += std::atoll(line.c_str() + line.find(':') + 1);
    }
    out[tid] = {text.substr(open + 1, close - open - 1), use};
  }
  return out;
}

// Counts what the main thread is woken for: paints and timer events, by the
// class and name of their receiver.
class EventCount : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (counting) {
      const std::string kind = event->type() == QEvent::Paint   ? "paint"
                               : event->type() == QEvent::Timer ? "timer"
                                                                : "event" + std::to_string(int(event->type()));
      ++counts[kind + " " + watched->metaObject()->className() + " " + watched->objectName().toStdString()];
    }
    return false;
  }
  bool counting = false;
  std::map<std::string, long> counts;
};

// The program, in this process, with its devices at the simulator.
int runProgram(int seconds) {
  static EventCount events;
  return clientbench::runQuietProgram([seconds](AppDelegate_Mac& delegate) {
    qApp->installEventFilter(&events);
    auto* check = new QTimer(&delegate);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(check, &QTimer::timeout, &delegate, [&delegate, check, waited, seconds] {
      const auto devices = QXDeviceManager::shared().allDevices();
      const bool open = int(devices.size()) == kDevices && std::all_of(devices.begin(), devices.end(), [](const auto& d) {
                          return d->deviceStatus() == QXDeviceStatusOpenSuccess;
                        });
      if (!open) {
        if (waited.elapsed() > 60000) QCoreApplication::exit(1);
        return;
      }
      check->stop();
      // Settling: the logins' follow-up requests end (or time out) first.
      QTimer::singleShot(10000, &delegate, [&delegate, seconds] {
        events.counting = true;
        auto before = std::make_shared<std::map<long, std::pair<std::string, ThreadUse>>>(threads());
        const double cpu0 = benchstats::cpuSeconds();
        auto wall = std::make_shared<QElapsedTimer>();
        wall->start();
        QTimer::singleShot(seconds * 1000, &delegate, [&delegate, before, cpu0, wall] {
          const double w = double(wall->elapsed()) / 1000.0;
          const double cpu = benchstats::cpuSeconds() - cpu0;
          const auto after = threads();
          const long tick = sysconf(_SC_CLK_TCK);
          long long switches = 0, mainSwitches = 0, mainTicks = 0;
          std::map<std::string, ThreadUse> byName;
          for (const auto& [tid, entry] : after) {
            const auto was = before->find(tid);
            ThreadUse d = entry.second;
            if (was != before->end()) {
              d.ticks -= was->second.second.ticks;
              d.switches -= was->second.second.switches;
            }
            switches += d.switches;
            byName[entry.first].ticks += d.ticks;
            byName[entry.first].switches += d.switches;
            if (tid == long(getpid())) {
              mainSwitches = d.switches;
              mainTicks = d.ticks;
            }
          }
          // Numbered threads of one kind count together.
          std::map<std::string, ThreadUse> byKind;
          for (const auto& [n, use] : byName) {
            std::string kind = n;
            while (!kind.empty() && (std::isdigit(static_cast<unsigned char>(kind.back())) || kind.back() == '-'))
              kind.pop_back();
            byKind[kind].ticks += use.ticks;
            byKind[kind].switches += use.switches;
          }
          std::vector<std::pair<std::string, ThreadUse>> busiest(byKind.begin(), byKind.end());
          std::sort(busiest.begin(), busiest.end(),
                    [](const auto& a, const auto& b) { return a.second.ticks > b.second.ticks; });
          for (size_t i = 0; i < busiest.size() && i < 8; ++i)
            std::fprintf(stderr, "threads %-16s wakeups/s %8.1f cpu %% %6.2f\n", busiest[i].first.c_str(),
                         double(busiest[i].second.switches) / w,
                         100.0 * double(busiest[i].second.ticks) / double(tick) / w);
          events.counting = false;
          std::vector<std::pair<std::string, long>> woken(events.counts.begin(), events.counts.end());
          std::sort(woken.begin(), woken.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
          for (size_t i = 0; i < woken.size() && i < 14; ++i)
            std::fprintf(stderr, "events %-60s per s %6.2f\n", woken[i].first.c_str(), double(woken[i].second) / w);
          // A window that ever held a GL widget composes every repaint
          // through GL, for good.
          MainWindowController* main = delegate.mainWindowController();
          const auto glWidgets = main->findChildren<QOpenGLWidget*>().size();
          const bool glWindow =
              main->windowHandle() != nullptr && main->windowHandle()->surfaceType() == QSurface::OpenGLSurface;
          std::printf("result cpu_percent=%.3f wakeups_per_s=%.1f main_wakeups_per_s=%.1f main_cpu_percent=%.3f "
                      "threads=%zu gl_widgets=%lld gl_window=%d\n",
                      100.0 * cpu / w, double(switches) / w, double(mainSwitches) / w,
                      100.0 * double(mainTicks) / double(tick) / w, after.size(), static_cast<long long>(glWidgets),
                      glWindow ? 1 : 0);
          std::fflush(stdout);
          QTimer::singleShot(0, main, [main] { main->close(); });
        });
      });
    });
    check->start(50);
  });
}

void BM_IdleClient(benchmark::State& state) {
  const char* env = std::getenv("QX_IDLE_SECONDS");
  const int seconds = env ? std::max(1, std::atoi(env)) : 30;
  benchsim::SimulatorProcess simulator(clientbench::anyUserDevice());
  if (!simulator.started()) {
    state.SkipWithError("simulator did not start");
    return;
  }
  for (auto _ : state) {
    QTemporaryDir home;
    clientbench::useHome(home.path());
    if (!clientbench::writeDeviceFile(home.path(), kDevices, simulator.port())) {
      state.SkipWithError("device file not written");
      break;
    }
    const auto r = clientbench::runChild({kChildFlag, std::to_string(seconds)}, seconds + 180);
    if (r.empty()) {
      state.SkipWithError("the program's devices did not all log in");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["devices"] = kDevices;
    state.counters["cpu_percent_of_one_core"] = r.at("cpu_percent");
    state.counters["goal_cpu_percent"] = kGoalPercent;
    state.counters["wakeups_per_s"] = r.at("wakeups_per_s");
    state.counters["main_thread_wakeups_per_s"] = r.at("main_wakeups_per_s");
    state.counters["main_thread_cpu_percent"] = r.at("main_cpu_percent");
    state.counters["threads"] = r.at("threads");
    state.counters["gl_widgets"] = r.at("gl_widgets");
    state.counters["gl_window"] = r.at("gl_window");
  }
}
BENCHMARK(BM_IdleClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return clientbench::benchMain(argc, argv, kChildFlag, runProgram); }
