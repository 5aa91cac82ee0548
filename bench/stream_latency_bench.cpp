// From the last byte of a 1080p25 frame leaving the simulator's socket to the
// frame being readable from the channel's frame ring through the device
// object: median, 90th and 99th percentile and worst case in milliseconds
// over at least 750 frames (eight runs of a 4 s clip), beside frames of the
// same sizes over bare loopback TCP.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "LatencySummary.h"
#include "LoopbackReference.h"
#include "StreamBenchSupport.h"
#include "log/QxLog.h"
#include "media/MediaFrame.h"

namespace {

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void BM_FrameCompleteToReadable1080p25(benchmark::State& state) {
  qx::setLogSink([](const std::string&) {});
  static const auto clip = streambench::make1080pClip(4.0, false);
  if (!clip) {
    state.SkipWithError("ffmpeg not available");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    streambench::Camera cam;
    qxsim::SimLiveOptions o;
    o.speed = 1.0;  // real time: 25 frames a second
    o.firstFrameDelayMs = 200;
    if (!cam.startServer(*clip, o) || !cam.connect()) {
      state.SkipWithError("no login");
      return;
    }
    cam.live->recordSendTimes(true);
    if (!cam.openMain()) {
      state.SkipWithError("no stream");
      return;
    }
    std::vector<int64_t> readAt;
    uint8_t* buf = nullptr;
    uint64_t cap = 0;
    while (readAt.size() < clip->frames.size()) {
      MEDIA_FRAME f{};
      f.data = &buf;
      f.capacity = &cap;
      if (cam.device->liveStreamRead(&f, 0) != 0) break;
      readAt.push_back(nowNs());
    }
    std::free(buf);
    const std::vector<int64_t> sentAt = cam.live->sendTimes(0);
    cam.close();
    const size_t n = std::min(sentAt.size(), readAt.size());
    if (n < clip->frames.size()) {
      state.SkipWithError("frames lost");
      return;
    }
    for (size_t i = 0; i < n; ++i) ms.push_back(double(readAt[i] - sentAt[i]) / 1e6);
  }
  size_t bytes = 0;
  for (const auto& f : clip->frames) bytes += f.bytes.size();
  benchsupport::reportLatency(state, ms);
  benchsupport::reportLatency(state, benchsupport::loopbackTcpLatencies(ms.size(), bytes / clip->frames.size()),
                              "tcp_");
  state.counters["clip_kbit_s"] = double(bytes) * 8 / 1000 / 4.0;
  qx::setLogSink({});
}
BENCHMARK(BM_FrameCompleteToReadable1080p25)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
