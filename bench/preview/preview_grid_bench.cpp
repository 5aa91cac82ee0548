// The live view page under the test display with simulated cameras on
// 127.0.0.1, each streaming a 1080p 25 fps clip (PREVIEW_BENCH_STREAMS,
// default 16), all in the 16-cell grid: pictures drawn per second per cell
// and the process's CPU over PREVIEW_BENCH_SECONDS (default 20). Then the
// layout goes 1, 4, 9, 16 in turn, once a second, for
// PREVIEW_BENCH_SWITCH_SECONDS (default 60): streams stopped at the devices
// (only the Auto rule's switches of the channel shown alone may stop one),
// and channel-seconds without a new picture.
//   bash scripts/with-services.sh build/<dir>/bench/preview_grid_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../StreamBenchSupport.h"
#include "OpenDisplay.h"
#include "PreviewViewController.h"
#include "QXDeviceManager.h"
#include "log/QxLog.h"
#include "simulator/SessionDeviceSide.h"
#include "ProcessStats.h"

namespace {

using benchstats::cpuSeconds;

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::max(1, std::atoi(v)) : fallback;
}

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

bool pumpUntil(const std::function<bool()>& f, int ms) {
  QElapsedTimer t;
  t.start();
  while (!f()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

struct Sim {
  qxsim::DeviceSimulator sim;
  std::unique_ptr<qxsim::LiveStreamDeviceSide> live;
};

void BM_PreviewGrid(benchmark::State& state) {
  const int streams = std::min(16, envInt("PREVIEW_BENCH_STREAMS", 16));
  const int seconds = envInt("PREVIEW_BENCH_SECONDS", 20);
  const int switchSeconds = envInt("PREVIEW_BENCH_SWITCH_SECONDS", 60);
  const auto clip = streambench::make1080pClip(4.0, false);
  if (!clip) {
    state.SkipWithError("ffmpeg made no clip");
    return;
  }
  QTemporaryDir dir;
  QXDeviceManager& m = QXDeviceManager::shared();
  m.setUserDevicesMessageFolderPath(dir.path());

  for (auto _ : state) {
    std::vector<std::unique_ptr<Sim>> sims;
    std::vector<QXDevicePtr> devices;
    PreviewViewController page;
    page.resize(1920, 1080);
    page.show();
    page.viewWillAppear_10_9();
    page.viewDidAppear_10_9();
    for (int i = 0; i < streams; ++i) {
      auto s = std::make_unique<Sim>();
      qxsim::SimLoginDevice login;
      login.channels = 1;
      login.anyCredentials = true;
      qxsim::serveLogin(s->sim, login);
      qxsim::answerHeartbeats(s->sim);
      qxsim::SimLiveOptions o;
      o.loop = true;
      s->live = std::make_unique<qxsim::LiveStreamDeviceSide>(s->sim, *clip, o);
      s->sim.onUnhandled([](qxsim::SimConnection&, const qxsim::SimMessage&) {});
      if (s->sim.start() != 0) {
        state.SkipWithError("simulator did not start");
        return;
      }
      auto d = QXDevice::create();
      d->setName(QStringLiteral("Cam%1").arg(i + 1));
      d->setConnectType(0);
      d->setHost("127.0.0.1");
      d->setPort(QString::fromStdString(s->sim.portText()));
      d->setUser("admin");
      d->setPass("secret");
      m.addDevice(d);
      d->openAsync();
      devices.push_back(d);
      sims.push_back(std::move(s));
    }
    if (!pumpUntil([&] {
          int bound = 0;
          for (auto* c : page.previewPlayer()->allPreviewCells()) bound += c->channel() != nullptr;
          return bound == streams;
        }, 60000)) {
      state.SkipWithError("devices did not log in");
      return;
    }
    page.btnSixteenScreensClick();
    QToolButton* start = page.playerBarView()->findChild<QToolButton*>("btnStartAll");
    page.btnStartAllClick(start);
    std::vector<QXChannelPtr> channels;
    for (const auto& d : devices) channels.push_back(d->channelAt(0));
    const bool open = pumpUntil([&] {
      for (const auto& c : channels)
        if (c->previewStatus() != QXChannelStreamStatusOpened) return false;
      return true;
    }, 60000);
    if (!open) {
      state.SkipWithError("streams did not open");
      return;
    }
    // Pictures per channel as the model stores them.
    std::vector<std::unique_ptr<std::atomic<uint64_t>>> pictures;
    std::vector<QMetaObject::Connection> conns;
    for (const auto& c : channels) {
      pictures.push_back(std::make_unique<std::atomic<uint64_t>>(0));
      auto* counter = pictures.back().get();
      conns.push_back(QObject::connect(c.get(), &QXChannel::renderTimeChanged, c.get(),
                                       [counter](float) { counter->fetch_add(1); }, Qt::DirectConnection));
    }
    pump(3000);  // warm-up: decoders, contexts and shaders

    auto cells = page.previewPlayer()->allPreviewCells();
    std::vector<uint64_t> before;
    for (auto* c : cells) before.push_back(c->contentView()->framesDrawn());
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    pump(seconds * 1000);
    const double w = double(wall.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    uint64_t minCell = UINT64_MAX, maxCell = 0, total = 0;
    for (size_t i = 0; i < size_t(streams); ++i) {
      const uint64_t d = cells[i]->contentView()->framesDrawn() - before[i];
      total += d;
      minCell = std::min(minCell, d);
      maxCell = std::max(maxCell, d);
    }
    state.counters["streams"] = streams;
    state.counters["drawn_per_s_cell_avg"] = double(total) / w / streams;
    state.counters["drawn_per_s_cell_min"] = double(minCell) / w;
    state.counters["drawn_per_s_cell_max"] = double(maxCell) / w;
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / w;

    // Layout switching.
    uint64_t stopsBefore = 0;
    for (const auto& s : sims) stopsBefore += s->live->stops();
    const int64_t layouts[] = {1, 4, 9, 16};
    uint64_t stalledChannelSeconds = 0, autoSwitches = 0;
    std::vector<uint64_t> last(static_cast<size_t>(streams));
    for (size_t i = 0; i < size_t(streams); ++i) last[i] = pictures[i]->load();
    for (int sec = 0; sec < switchSeconds; ++sec) {
      const QXChannelPtr shown = page.selectChannel();
      const int typeBefore = shown ? shown->streamType() : -1;
      page.changeLayout(layouts[sec % 4]);
      if (shown && shown->streamType() != typeBefore) ++autoSwitches;
      pump(1000);
      for (size_t i = 0; i < size_t(streams); ++i) {
        const uint64_t now = pictures[i]->load();
        // The channel shown alone reopens on a switch: allow it that second.
        if (now == last[i] && channels[i] != shown) ++stalledChannelSeconds;
        last[i] = now;
      }
    }
    uint64_t stopsAfter = 0;
    for (const auto& s : sims) stopsAfter += s->live->stops();
    state.counters["switch_seconds"] = switchSeconds;
    state.counters["device_stream_stops"] = double(stopsAfter - stopsBefore);
    state.counters["auto_rule_switches"] = double(autoSwitches);
    state.counters["stalled_channel_seconds"] = double(stalledChannelSeconds);
    for (auto& c : conns) QObject::disconnect(c);
    page.viewDidDisappear_10_9();
    for (const auto& d : devices) {
      d->closeAsync();
      d->deviceRequestQueue().sync([] {});
      m.deleteDevice(d);
    }
    for (auto& s : sims) {
      s->live->stopAll();
      s->sim.stop();
    }
    state.SetIterationTime(w);
  }
}
BENCHMARK(BM_PreviewGrid)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  qx::setLogSink([](const std::string&) {});
  QSurfaceFormat::setDefaultFormat(OpenDisplay::surfaceFormat());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
