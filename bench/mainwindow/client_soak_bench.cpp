// The whole program through drops of its recorder, as a user meets them: a
// fresh home whose device list holds one 16-channel recorder with every
// channel in the live view, local recording on around the clock, the main
// window shown and Start pressed once. The recorder (a simulator in a child
// process of its own, streaming a clip ffmpeg made) then goes away and comes
// back once a cycle; each cycle waits until the program has logged in again
// and all 16 cells draw pictures of the new streams, lets them draw for a
// few seconds, and takes the program's resident memory there, so every
// cycle is measured at the same point. Goal: flat within 2 MB from the
// second cycle to the last.
//
// Printed per cycle (standard error): VmRSS, RssAnon, the heap in use, the
// C allocator's arenas and free bytes, the threads, and the bytes in the
// record folder and in TEMPFILES; at the end, how long one release of the
// allocator's free pages (malloc_trim) takes at that size.
// QX_BENCH_SMAPS=<prefix> writes the program's mappings and threads at each
// sample (bench/model/soak_smaps.py sums them by kind); QX_BENCH_HEAP=<prefix>
// with the heap profiler preloaded (bench/mainwindow/heap_sites_preload.cpp)
// writes the bytes in use by call site; QX_SOAK_TRIM_AT_SAMPLE=1 trims the
// allocator after each sample and prints what that released.
//   bash scripts/with-services.sh build/<dir>/bench/client_soak_bench [--cycles=15 --cycle-seconds=75]
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppDelegate_Mac.h"
#include "ClientBenchSupport.h"
#include "MainWindowController.h"
#include "PreviewPlayerCell.h"
#include "ProcessStats.h"
#include "QXChannel.h"
#include "QXDeviceManager.h"
#include "QXModelServices.h"
#include "SimulatorProcess.h"
#include "simulator/LiveStreamDeviceSide.h"
#include "simulator/StreamClip.h"

namespace {

constexpr const char* kChildFlag = "--client-soak-child";
constexpr int kChannels = 16;
constexpr double kGoalMiB = 2.0 * 1000 * 1000 / (1024 * 1024);  // 2 MB
// Pictures of the new stream each cell must have drawn: one second's.
constexpr uint64_t kNewPictures = 25;
// How long the cells draw after their return before the sample.
constexpr int kSettleMs = 3000;
// Longest wait for the drop to be noticed, and for the return (the
// program's connection tick is 15 s).
constexpr int kLossTimeoutMs = 30000, kReturnTimeoutMs = 60000;

int gCycles = 10, gCycleSeconds = 20;

// The recorder in a child process: each 'd' takes the device off the
// network (every connection ends, the port refuses) and puts it back on the
// same port, answered once it listens again; a child that cannot listen
// again ends, which the driver reads as a failed return.
benchsim::SimulatorProcess::Serve recorderOf(const qxsim::LiveClip& clip) {
  return [&clip](benchsim::SimulatorProcess::Child& child) {
    qxsim::DeviceSimulator sim;
    qxsim::SimLoginDevice login;
    login.anyCredentials = true;
    login.channels = kChannels;
    qxsim::serveLogin(sim, login);
    qxsim::answerHeartbeats(sim);
    qxsim::SimLiveOptions options;
    options.loop = true;
    qxsim::LiveStreamDeviceSide live(sim, clip, options);
    sim.onUnhandled([](qxsim::SimConnection&, const qxsim::SimMessage&) {});
    const uint16_t p = sim.start() == 0 ? sim.port() : 0;
    child.reportPorts({p});
    child.serveRequests([&](char) {
      live.stopAll();
      sim.stop();
      if (sim.start(p) != 0) _exit(1);
    });
    live.stopAll();
    sim.stop();
  };
}

// The device list of an earlier run: the recorder, every channel live.
bool writeRecorderList(const QString& home, uint16_t port) {
  const QString folder = home + "/XDG_DATA_HOME/Tessarin";
  if (!QDir().mkpath(folder)) return false;
  QXDevicePtr d = QXDevice::create();
  d->setName("Warehouse");
  d->setConnectType(0);
  d->setHost("127.0.0.1");
  d->setPort(QString::number(port));
  d->setUser("admin");
  d->resetChannelsNumber(kChannels);
  for (const auto& c : d->channels()) c->setUsedInLive(true);
  QSaveFile file(folder + "/devicesMessage");
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = QXDeviceFile::write({d}, {}, {d->identify()});
  return file.write(bytes) == bytes.size() && file.commit();
}

// Local recording on at every hour, into <home>/Record.
bool writeRecordSettings(const QString& home) {
  QSettings settings(home + "/XDG_CONFIG_HOME/Tessarin/Tessarin.ini", QSettings::IniFormat);
  QVariantList always;
  for (int i = 0; i < 7 * 24; ++i) always << 0;
  settings.setValue("LocalRecordSettingsDictionaryKey",
                    QVariantMap{{"enableLocalRecord", true}, {"timeTable", always}, {"fileDuration", 10}});
  settings.setValue(AppDelegateSettings::kRecordFileFolderKey, home + "/Record");
  settings.sync();
  return settings.status() == QSettings::NoError && QDir().mkpath(home + "/Record");
}

double folderMiB(const QString& path) {
  std::error_code ec;
  uintmax_t bytes = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(path.toStdString(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code e;
    if (it->is_regular_file(e)) bytes += it->file_size(e);
  }
  return double(bytes) / 1048576.0;
}

// Recordings filed so far, by channel (the "-CHnn-" of their names).
std::map<int, int> filedByChannel(const QString& path) {
  std::map<int, int> n;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(path.toStdString(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t at = name.find("-CH");
    if (at == std::string::npos || name.size() < at + 5 || name.compare(name.size() - 4, 4, ".mp4") != 0) continue;
    ++n[std::atoi(name.c_str() + at + 3)];
  }
  return n;
}

// The rise from the first value to the last along the least-squares line
// through all of them (values one cycle apart).
double fittedRise(const std::vector<double>& v) {
  const size_t n = v.size();
  if (n < 2) return 0;
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; ++i) {
    mx += double(i);
    my += v[i];
  }
  mx /= double(n);
  my /= double(n);
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < n; ++i) {
    sxy += (double(i) - mx) * (v[i] - my);
    sxx += (double(i) - mx) * (double(i) - mx);
  }
  return sxy / sxx * double(n - 1);
}

size_t threadCount() {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// In the program: drives the drops and takes the samples, on the GUI thread
// by a polling timer (the program's own state is what it waits on).
class SoakDriver : public QObject {
 public:
  SoakDriver(AppDelegate_Mac& delegate, int recorder) : QObject(&delegate), delegate_(delegate), recorder_(recorder) {
    connect(&timer_, &QTimer::timeout, this, [this] { step(); });
    timer_.start(50);
    phaseTime_.start();
  }

 private:
  enum class Phase { Bound, Drawing, Settling, Waiting, Lost };

  std::vector<PreviewPlayerCell*> cells() const {
    MainWindowController* main = delegate_.mainWindowController();
    if (!main) return {};
    const auto all = main->findChildren<PreviewPlayerCell*>();
    return {all.begin(), all.end()};
  }
  QXDevicePtr device() const {
    const auto all = QXDeviceManager::shared().allDevices();
    return all.size() == 1 ? all.front() : nullptr;
  }
  // Every channel of the recorder in a cell, open, and drawn kNewPictures
  // since the cell's count at the drop.
  bool allDrawing() const {
    int drawing = 0;
    for (PreviewPlayerCell* cell : cells()) {
      const QXChannelPtr c = cell->channel();
      if (!c) continue;
      const auto was = before_.find(cell);
      const uint64_t base = was == before_.end() ? 0 : was->second;
      if (c->previewStatus() != QXChannelStreamStatusOpened || cell->framesDrawn() < base + kNewPictures) return false;
      ++drawing;
    }
    return drawing == kChannels;
  }
  void enter(Phase p) {
    phase_ = p;
    phaseTime_.restart();
  }
  void fail(const char* what) {
    std::fprintf(stderr, "client soak: %s (cycle %d)\n", what, cycle_);
    timer_.stop();
    QCoreApplication::exit(1);
  }

  void step() {
    const QXDevicePtr d = device();
    switch (phase_) {
      case Phase::Bound: {
        // The user presses Start once the cells hold the recorder's channels.
        const auto all = cells();
        const auto bound = std::count_if(all.begin(), all.end(), [](PreviewPlayerCell* c) { return bool(c->channel()); });
        MainWindowController* main = delegate_.mainWindowController();
        auto* start = main ? main->findChild<QToolButton*>("btnStartAll") : nullptr;
        if (d && d->deviceStatus() == QXDeviceStatusOpenSuccess && bound == kChannels && start &&
            main->windowHandle() && main->windowHandle()->isExposed()) {
          start->click();
          enter(Phase::Drawing);
        } else if (phaseTime_.elapsed() > kReturnTimeoutMs) {
          std::fprintf(stderr, "client soak: %zu devices from %s, status %d, %d of %zu cells bound, Start %s, window %s\n",
                       QXDeviceManager::shared().allDevices().size(),
                       qPrintable(QXDeviceManager::shared().userDevicesMessageFilePath() + " [" +
                                  QDir(QXDeviceManager::shared().userDevicesMessageFolderPath()).entryList().join(",") + "] " +
                                  QXDeviceManager::shared().lastLoadError()), d ? d->deviceStatus() : -1, int(bound), all.size(), start ? "found" : "missing",
                       main && main->windowHandle() && main->windowHandle()->isExposed() ? "exposed" : "not exposed");
          fail("the recorder's channels were never in the live view");
        }
        return;
      }
      case Phase::Drawing:
        if (allDrawing()) {
          if (cycle_ > 0)
            returnMs_.push_back(double(sinceDrop_.elapsed()));
          enter(Phase::Settling);
        } else if (phaseTime_.elapsed() > kReturnTimeoutMs) {
          fail("the sixteen cells did not draw again");
        }
        return;
      case Phase::Settling:
        if (phaseTime_.elapsed() >= kSettleMs) {
          sample();
          enter(Phase::Waiting);
        }
        return;
      case Phase::Waiting: {
        // The first cycle starts from the first sample.
        if (cycle_ == 0 && !sinceDrop_.isValid()) sinceDrop_.start();
        if (sinceDrop_.elapsed() < qint64(gCycleSeconds) * 1000) return;
        if (cycle_ == gCycles) {
          finish();
          return;
        }
        before_.clear();
        for (PreviewPlayerCell* cell : cells()) before_[cell] = cell->framesDrawn();
        char c = 'd';
        if (::write(recorder_, &c, 1) != 1 || ::read(recorder_, &c, 1) != 1 || c != 'd') {
          fail("the recorder did not go and come back");
          return;
        }
        sinceDrop_.restart();
        ++cycle_;
        enter(Phase::Lost);
        return;
      }
      case Phase::Lost:
        if (d && d->deviceStatus() != QXDeviceStatusOpenSuccess) {
          enter(Phase::Drawing);
        } else if (phaseTime_.elapsed() > kLossTimeoutMs) {
          fail("the drop was not noticed");
        }
        return;
    }
  }

  void sample() {
    const double rss = double(benchstats::rssKiB()) / 1024.0, anon = double(benchstats::rssAnonKiB()) / 1024.0;
    const struct mallinfo2 mi = mallinfo2();
    const benchstats::AllocatorStats as = benchstats::allocatorStats();
    const auto services = QXModelServices::currentShared();
    const double record = services ? folderMiB(services->recordPath()) : 0;
    const double temp = services ? folderMiB(services->tempFilesFolderPath()) : 0;
    // Each channel files the recording the drop ended: how many channels
    // filed one this cycle, and how many record again now.
    const std::map<int, int> filed = services ? filedByChannel(services->recordPath()) : std::map<int, int>{};
    int files = 0, channelsFiled = 0, recording = 0;
    for (const auto& [channel, count] : filed) {
      files += count;
      const auto was = filed_.find(channel);
      if (count > (was == filed_.end() ? 0 : was->second)) ++channelsFiled;
    }
    filed_ = filed;
    if (const QXDevicePtr d = device())
      for (const auto& c : d->channels()) recording += c->isRecording() ? 1 : 0;
    rssMiB_.push_back(rss);
    anonMiB_.push_back(anon);
    recordMiB_ = record + temp;
    if (const char* dump = std::getenv("QX_BENCH_SMAPS")) benchstats::dumpMappings(dump, cycle_);
    // The heap profiler's call sites, when it is preloaded.
    using HeapDump = void (*)(const char*);
    if (const char* heap = std::getenv("QX_BENCH_HEAP"))
      if (auto dumpHeap = reinterpret_cast<HeapDump>(dlsym(RTLD_DEFAULT, "qx_heap_sites_dump")))
        dumpHeap((std::string(heap) + std::to_string(cycle_)).c_str());
    std::fprintf(stderr,
                 "cycle %2d: back in %5.1f s; resident %.1f MiB (anonymous %.1f), heap in use %.1f MiB (%.1f in"
                 " mapped blocks); allocator: %d arenas spanning %.1f MiB, %.1f MiB free; %zu threads;"
                 " recordings %.1f MiB filed, %.1f MiB in TEMPFILES; %d files, %d channels filed this cycle, %d recording\n",
                 cycle_, returnMs_.empty() || cycle_ == 0 ? 0.0 : returnMs_.back() / 1000.0, rss, anon,
                 double(mi.uordblks + mi.hblkhd) / 1048576.0, double(mi.hblkhd) / 1048576.0, as.arenas,
                 as.heapsMiB, as.freeMiB, threadCount(), record, temp, files, channelsFiled, recording);
    // QX_SOAK_TRIM_AT_SAMPLE=1: how much of that was free pages inside the
    // arenas (released at once by a trim after the sample, which the next
    // cycles then carry as if the program trimmed once its streams were back).
    if (std::getenv("QX_SOAK_TRIM_AT_SAMPLE")) {
      malloc_trim(0);
      const double after = double(benchstats::rssKiB()) / 1024.0;
      std::fprintf(stderr, "cycle %2d: after a trim resident %.1f MiB (%.1f MiB released)\n", cycle_, after, rss - after);
    }
  }

  void finish() {
    timer_.stop();
    std::string line = "result cycles=" + std::to_string(cycle_);
    char buf[96];
    for (size_t i = 0; i < rssMiB_.size(); ++i) {
      std::snprintf(buf, sizeof buf, " rss_%zu=%.2f anon_%zu=%.2f", i, rssMiB_[i], i, anonMiB_[i]);
      line += buf;
    }
    double worstReturn = 0;
    for (double ms : returnMs_) worstReturn = std::max(worstReturn, ms);
    // What one release of the arenas' free pages costs at this size (after
    // the last sample, so it changes none).
    QElapsedTimer trim;
    trim.start();
    malloc_trim(0);
    const double trimMs = double(trim.nsecsElapsed()) / 1e6;
    std::snprintf(buf, sizeof buf, " record_mib=%.2f worst_return_s=%.2f trim_ms=%.2f", recordMiB_,
                  worstReturn / 1000.0, trimMs);
    line += buf;
    // On a line of its own, whatever the program left on its output.
    std::printf("\n%s\n", line.c_str());
    std::fflush(stdout);
    MainWindowController* main = delegate_.mainWindowController();
    QTimer::singleShot(0, main, [main] { main->close(); });
  }

  AppDelegate_Mac& delegate_;
  int recorder_;  // the bench's end of the recorder's socket
  QTimer timer_;
  Phase phase_ = Phase::Bound;
  QElapsedTimer phaseTime_, sinceDrop_;
  int cycle_ = 0;  // 0: before the first drop
  std::map<PreviewPlayerCell*, uint64_t> before_;
  std::map<int, int> filed_;  // recordings by channel at the last sample
  std::vector<double> rssMiB_, anonMiB_, returnMs_;
  double recordMiB_ = 0;
};

int runProgram(int cycles) {
  gCycles = cycles;
  if (const char* s = std::getenv("QX_SOAK_CYCLE_SECONDS")) gCycleSeconds = std::max(1, std::atoi(s));
  const char* fd = std::getenv("QX_SOAK_RECORDER_FD");
  int recorder = -1;
  if (!fd || std::sscanf(fd, "%d", &recorder) != 1) return 2;
  const int rc = clientbench::runQuietProgram([=](AppDelegate_Mac& delegate) {
    new SoakDriver(delegate, recorder);  // owned by the delegate
  });
  if (rc != 0) std::fprintf(stderr, "client soak: the program ended with status %d\n", rc);
  return rc;
}

void BM_ClientSoak(benchmark::State& state) {
  QTemporaryDir media;
  const std::string h264 = media.filePath("clip.h264").toStdString(), aac = media.filePath("clip.aac").toStdString();
  if (!qxsim::makeH264Clip(h264, 640, 360, 25, 2.0, 25) || !qxsim::makeAacClip(aac, 16000, 1, 2.0)) {
    state.SkipWithError("ffmpeg made no clip");
    return;
  }
  const qxsim::LiveClip clip =
      qxsim::makeLiveClip(qxsim::readFileBytes(h264), qxsim::readFileBytes(aac), 640, 360, 25, 16000);
  benchsim::SimulatorProcess recorder(recorderOf(clip));
  const uint16_t port = recorder.port();
  // The program's process drives the drops itself over the bench's end.
  const int recorderFd = recorder.socket();
  if (!recorder.started() || ::fcntl(recorderFd, F_SETFD, 0) != 0) {
    state.SkipWithError("simulator did not start");
    return;
  }
  // Making the recorder's channels has this process's device manager write
  // its own (empty) list later: not into the program's home.
  QXDeviceManager::shared().setUserDevicesMessageFolderPath(media.filePath("bench-devices"));
  const QByteArray oldHome = qgetenv("HOME");
  for (auto _ : state) {
    QTemporaryDir home;
    clientbench::useHome(home.path());
    // The default folders (documents, downloads) inside the home as well.
    setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
    if (!writeRecorderList(home.path(), port) || !writeRecordSettings(home.path())) {
      state.SkipWithError("device list or settings not written");
      break;
    }
    setenv("QX_SOAK_RECORDER_FD", std::to_string(recorderFd).c_str(), 1);
    setenv("QX_SOAK_CYCLE_SECONDS", std::to_string(gCycleSeconds).c_str(), 1);
    const auto r = clientbench::runChild({kChildFlag, std::to_string(gCycles)},
                                         gCycles * (gCycleSeconds + 90) + 180);
    if (r.empty() || r.count("rss_" + std::to_string(gCycles)) == 0) {
      state.SkipWithError("the program did not go through every cycle");
      break;
    }
    state.SetIterationTime(double(gCycles) * gCycleSeconds);
    for (int i = 0; i <= gCycles; ++i) {
      state.counters["rss_mib_" + std::to_string(i)] = r.at("rss_" + std::to_string(i));
      state.counters["anon_mib_" + std::to_string(i)] = r.at("anon_" + std::to_string(i));
    }
    const int second = std::min(2, gCycles);
    const double rise = r.at("rss_" + std::to_string(gCycles)) - r.at("rss_" + std::to_string(second));
    state.counters["rss_rise_from_cycle_2_mib"] = rise;
    // One cycle's sample moves by a few MiB with what its decoders happened
    // to hold (their frame pools keep the most frames they ever had in
    // flight): the straight line through every sample from the second on
    // tells a steady rise from that.
    std::vector<double> later;
    for (int i = second; i <= gCycles; ++i) later.push_back(r.at("rss_" + std::to_string(i)));
    const double trend = fittedRise(later);
    state.counters["rss_trend_from_cycle_2_mib"] = trend;
    state.counters["anon_rise_from_cycle_2_mib"] =
        r.at("anon_" + std::to_string(gCycles)) - r.at("anon_" + std::to_string(second));
    state.counters["goal_rise_mib"] = kGoalMiB;
    state.counters["recordings_mib"] = r.at("record_mib");
    state.counters["worst_return_s"] = r.at("worst_return_s");
    state.counters["malloc_trim_ms"] = r.at("trim_ms");
    std::fprintf(stderr,
                 "resident from cycle %d to %d: %+.1f MiB, along the fitted line %+.1f MiB (goal within %.1f MiB);"
                 " recordings %.1f MiB\n",
                 second, gCycles, rise, trend, kGoalMiB, r.at("record_mib"));
  }
  if (oldHome.isNull())
    unsetenv("HOME");
  else
    setenv("HOME", oldHome.constData(), 1);
}
BENCHMARK(BM_ClientSoak)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // --cycles=N and --cycle-seconds=S are this bench's own; the rest goes to
  // the benchmark library.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--cycles=", 9) == 0)
      gCycles = std::max(1, std::atoi(argv[i] + 9));
    else if (std::strncmp(argv[i], "--cycle-seconds=", 16) == 0)
      gCycleSeconds = std::max(1, std::atoi(argv[i] + 16));
    else
      rest.push_back(argv[i]);
  }
  int n = int(rest.size());
  rest.push_back(nullptr);
  return clientbench::benchMain(n, rest.data(), kChildFlag, runProgram);
}
