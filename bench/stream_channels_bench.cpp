// 16 live 1080p main streams at once, served by simulators in a child process:
// the client's CPU share of one core (receive threads, assembly, and readers
// draining each channel like media threads), frame-ring sizes and resident
// memory over the run (STREAM_BENCH_SECONDS, default 60).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "StreamBenchSupport.h"
#include "Stream/QalvexLiveStreamDelegate.h"
#include "log/QxLog.h"
#include "media/MediaFrame.h"
#include "ProcessStats.h"
#include "SimulatorProcess.h"

namespace {

using benchstats::cpuSeconds;
using benchstats::rssKiB;

constexpr int kChannels = 16;

// The child's cameras, serving clip until the bench lets them go.
void serveCameras(const qxsim::LiveClip& clip, benchsim::SimulatorProcess::Child& child) {
  qx::setLogSink([](const std::string&) {});
  std::vector<std::unique_ptr<streambench::Camera>> cams;
  qxsim::SimLiveOptions o;
  // The clip is 4 s long and a run lasts at least 13 s (8 s of warm-up and 5 s of sampling), so it
  // has to repeat.
  o.loop = true;
  o.firstFrameDelayMs = 300;
  std::vector<uint16_t> ports;
  for (int i = 0; i < kChannels; ++i) {
    cams.push_back(std::make_unique<streambench::Camera>());
    // A camera that fails to start still adds an entry, port 0, so that entry i keeps belonging to
    // device i in the parent.
    ports.push_back(cams.back()->startServer(clip, o) ? cams.back()->sim.port() : uint16_t(0));
  }
  child.reportPorts(ports);
  // cams is local to this function, so the cameras live only until serveRequests returns.
  child.serveRequests();
}

void BM_SixteenChannels1080p(benchmark::State& state) {
  qx::setLogSink([](const std::string&) {});
  // Static storage lets the captureless lambda below use the clip without capturing it, and it is
  // built before the child that serves it is started.
  static const auto clip = streambench::make1080pClip(4.0, true);
  if (!clip) {
    state.SkipWithError("ffmpeg not available");
    return;
  }
  const char* env = std::getenv("STREAM_BENCH_SECONDS");
  // Unset gives 60 s; "120" gives 120; "2", or text that atoi turns into 0, is raised to 5.
  const int seconds = env ? std::max(5, std::atoi(env)) : 60;
  for (auto _ : state) {
    benchsim::SimulatorProcess cameras([](benchsim::SimulatorProcess::Child& child) { serveCameras(*clip, child); });
    if (!cameras.started()) {
      state.SkipWithError("cameras did not start");
      return;
    }
    const std::vector<uint16_t> ports = cameras.ports();

    std::vector<std::unique_ptr<QalvexDevice>> devices;
    std::atomic<int> logins{0};
    // Without captures the lambda converts to a plain callback pointer, so the counter travels
    // through statusContext.
    auto onEvent = [](void* ctx, DEVICE_STATUS_DESC ev) {
      if (ev.cmd == E_QX_CMD_LOGIN && ev.result == 0) static_cast<std::atomic<int>*>(ctx)->fetch_add(1);
    };
    for (int i = 0; i < kChannels; ++i) {
      devices.push_back(std::make_unique<QalvexDevice>());
      DEVICE_OPEN_PARAM p{};
      std::strcpy(p.host, "127.0.0.1");
      std::snprintf(p.port, sizeof p.port, "%u", unsigned(ports[size_t(i)]));
      std::strcpy(p.user, "admin");
      std::strcpy(p.password, "secret");
      p.statusCallback = onEvent;
      p.statusContext = &logins;
      devices.back()->deviceOpen(&p);
    }
    const auto loginEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for all 16 logins but gives up after 10 s; ok then carries the failure down to the
    // cleanup instead of returning here.
    while (logins.load() < kChannels && std::chrono::steady_clock::now() < loginEnd)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool ok = logins.load() == kChannels;
    // STREAM_BENCH_IDLE=1: logged in, no streams, for the idle share of the same devices.
    const bool idle = std::getenv("STREAM_BENCH_IDLE") != nullptr;
    for (auto& d : devices) {
      // After the first failure the short circuit opens no further streams. Idle mode skips both
      // calls and leaves ok as the logins set it.
      STREAM_REQUEST r{0, 0, 0, 0};
      ok = ok && (idle || (d->liveStreamOpen(&r) == 0 && d->liveStreamStart(0) == 0));
    }
    std::atomic<bool> stop{false};
    // Sized once, because atomics cannot be moved; reader i adds only to entry i.
    std::vector<std::atomic<uint64_t>> frames(kChannels);
    std::vector<std::thread> readers;
    for (int i = 0; i < kChannels && ok && !idle; ++i) {
      // i is copied because the loop changes it while the thread runs. The rest is captured by
      // reference, so the threads must be joined before those locals go.
      readers.emplace_back([&, i] {
        uint8_t* buf = nullptr;
        uint64_t cap = 0;
        while (!stop.load()) {
          MEDIA_FRAME f{};
          f.data = &buf;
          f.capacity = &cap;
          if (devices[size_t(i)]->liveStreamRead(&f, 0) != 0) break;
          frames[size_t(i)].fetch_add(1);
        }
        // buf and cap outlive the single read, so one buffer serves all frames of this reader and
        // is freed once at the end.
        std::free(buf);
      });
    }
    // Warm-up: every ring has wrapped once (3 MiB at about 0.5 MB/s), so its pages are resident.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const long rss0 = rssKiB();
    const double cpu0 = cpuSeconds();
    uint64_t frames0 = 0;
    // Baseline for the rate: 3200 frames here and 27200 after 60 s give 24000 / 60 = 400 frames/s.
    for (auto& f : frames) frames0 += f.load();
    const auto t0 = std::chrono::steady_clock::now();
    long rssMax = rss0;
    uint32_t ringBytes = 0, maxHeld = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      rssMax = std::max(rssMax, rssKiB());
      // Reset for each sample, so the last sample's total is reported, while maxHeld and rssMax
      // keep their peaks over the samples.
      ringBytes = 0;
      for (auto& d : devices) {
        auto sink = d->liveSink(0);
        auto* del = dynamic_cast<QalvexLiveStreamDelegate*>(sink.get());
        if (del && del->mediaBuffer()) {
          ringBytes += del->mediaBuffer()->size() + del->assembleBuffer()->size();
          maxHeld = std::max(maxHeld, del->mediaBuffer()->frameCount());
        }
      }
    }
    // Taken before the teardown, so that stopping and joining are not measured. The 500 ms sleeps
    // can overrun the requested seconds, hence the division by measured time.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    uint64_t framesTotal = 0;
    for (auto& f : frames) framesTotal += f.load();
    const long rss1 = rssKiB();
    stop.store(true);
    // Readers look at stop only between reads, so the streams are stopped as well before the
    // joins.
    for (auto& d : devices) d->liveStreamStop(0);
    for (auto& t : readers) t.join();
    for (auto& d : devices) {
      d->liveStreamClose(0);
      d->deviceClose();
    }
    // logins was declared after devices and would be destroyed first; clearing here ends the
    // devices while their callback's counter still exists.
    devices.clear();
    cameras.stop();
    if (!ok) {
      state.SkipWithError("cameras did not all log in and stream");
      return;
    }
    state.counters["seconds"] = wall;
    // 30 CPU seconds over 60 s of wall time give 50; several busy threads can push it above 100.
    state.counters["cpu_pct_of_one_core"] = 100.0 * cpu / wall;
    state.counters["frames_per_s"] = double(framesTotal - frames0) / wall;
    state.counters["ring_MiB_total"] = double(ringBytes) / 1048576.0;
    state.counters["max_frames_held"] = maxHeld;
    state.counters["rss_start_MiB"] = double(rss0) / 1024.0;
    state.counters["rss_end_MiB"] = double(rss1) / 1024.0;
    state.counters["rss_max_MiB"] = double(rssMax) / 1024.0;
  }
  qx::setLogSink({});
}
// One iteration holds the whole run. Its reported time includes login, warm-up and teardown, so
// the results are in the counters.
BENCHMARK(BM_SixteenChannels1080p)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
