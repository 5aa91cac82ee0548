// The live view page under the test display with simulated cameras on
// 127.0.0.1, in two runs: 16 cameras serving 640x360 sub streams in the
// 16-cell grid, and 4 serving 1080p main streams in the 4-cell grid, all at
// 25 fps. Over PREVIEW_BENCH_SECONDS (default 60) each cell's pictures sent
// by its camera, decoded into the channel and drawn (distinct pictures on
// screen), with drawn / decoded against the goal of 99.5 %, and the
// process's CPU against that of bare libavcodec decodes of the same pictures
// (goal: at most 1.5 times). The simulators run in this process: their
// sending is in the process's CPU. Then, in the 16-camera run, the layout
// goes 1, 4, 9, 16 in turn, once a second, for PREVIEW_BENCH_SWITCH_SECONDS
// (default 60): streams stopped at the devices (only the Auto rule's
// switches of the channel shown alone may stop one), and channel-seconds
// without a new picture.
//   bash scripts/with-services.sh build/<dir>/bench/preview_grid_bench
#include <benchmark/benchmark.h>
#include <time.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdio>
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

// The GUI thread runs an event loop as the program's does, asleep until an
// event comes. processEvents with a time limit drops WaitForMoreEvents and
// returns at once when nothing is pending, so a loop of it spins: a core of
// polling counted in the client's CPU, and taken from the drawing.
void pump(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until f() holds, checked every 10 ms, or ms pass.
bool pumpUntil(const std::function<bool()>& f, int ms) {
  if (f()) return true;
  QEventLoop loop;
  QElapsedTimer t;
  t.start();
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (f() || t.elapsed() > ms) loop.quit();
  });
  check.start(10);
  loop.exec();
  return f();
}

struct Sim {
  qxsim::DeviceSimulator sim;
  std::unique_ptr<qxsim::LiveStreamDeviceSide> live;
};

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds a bare libavcodec loop (the codec's default threads, as the
// client's decoder) spends on one picture of the clip, over `passes` passes.
double bareDecodeSecondsPerPicture(const qxsim::LiveClip& clip, int passes) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (ctx == nullptr || avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return 0;
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  uint64_t pictures = 0;
  double cpu = 0;
  for (int pass = 0; pass <= passes; ++pass) {
    const double t0 = threadCpuSeconds();
    uint64_t n = 0;
    for (const auto& f : clip.frames) {
      if (f.audio) continue;
      packet->data = const_cast<uint8_t*>(f.bytes.data());
      packet->size = int(f.bytes.size());
      if (avcodec_send_packet(ctx, packet) < 0) continue;
      while (avcodec_receive_frame(ctx, frame) == 0) {
        benchmark::DoNotOptimize(frame->data[0][0]);
        av_frame_unref(frame);
        ++n;
      }
    }
    if (pass == 0) continue;  // warm-up
    cpu += threadCpuSeconds() - t0;
    pictures += n;
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return pictures ? cpu / double(pictures) : 0;
}

struct Scenario {
  const char* name;
  int streams;
  int layout;  // cells per page
  uint32_t width, height;
  const char* bitrate;
  bool switchLayouts;
};
const Scenario kScenarios[] = {
    {"16 sub streams 640x360", 16, 16, 640, 360, "512k", true},
    {"4 main streams 1920x1080", 4, 4, 1920, 1080, "4M", false},
};

void BM_PreviewGrid(benchmark::State& state) {
  const Scenario& sc = kScenarios[state.range(0)];
  const int streams = sc.streams;
  const int seconds = envInt("PREVIEW_BENCH_SECONDS", 60);
  const int switchSeconds = sc.switchLayouts ? envInt("PREVIEW_BENCH_SWITCH_SECONDS", 60) : 0;
  const auto clip = streambench::makeCameraClip(sc.width, sc.height, sc.bitrate, 4.0, false);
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
    page.changeLayout(sc.layout);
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
    // The video view of the cell showing each channel (a cell makes it with
    // its first picture, and drops it when the stream closes).
    std::vector<QPointer<OpenDisplay>> views(static_cast<size_t>(streams));
    for (auto* cell : cells) {
      for (size_t i = 0; i < size_t(streams); ++i)
        if (cell->channel() == channels[i]) views[i] = cell->contentView();
    }
    auto viewGone = [&] { return std::any_of(views.begin(), views.end(), [](const auto& v) { return v.isNull(); }); };
    if (viewGone()) {
      state.SkipWithError("a channel is in no cell, or its cell drew nothing in the warm-up");
      return;
    }
    struct Counts {
      uint64_t sent, decoded, drawn;
    };
    auto take = [&] {
      std::vector<Counts> c;
      for (size_t i = 0; i < size_t(streams); ++i)
        c.push_back({sims[i]->live->videoFramesSent(), pictures[i]->load(), views[i]->framesUploaded()});
      return c;
    };
    const std::vector<Counts> before = take();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    pump(seconds * 1000);
    const double w = double(wall.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    if (viewGone()) {
      state.SkipWithError("a cell went during the run");
      return;
    }
    const std::vector<Counts> after = take();
    uint64_t sent = 0, decoded = 0, drawn = 0;
    double worstShare = 1.0;
    // A GL top-level would compose the whole window through GL on every
    // cell's update.
    const QWindow* top = page.window()->windowHandle();
    std::printf("\n%s, %d s (top-level window: %s):\n  cell   sent/s  decoded/s  drawn/s  drawn/decoded\n", sc.name,
                seconds, top && top->surfaceType() == QSurface::OpenGLSurface ? "GL" : "raster");
    for (size_t i = 0; i < size_t(streams); ++i) {
      const uint64_t s1 = after[i].sent - before[i].sent, d1 = after[i].decoded - before[i].decoded,
                     r1 = after[i].drawn - before[i].drawn;
      sent += s1;
      decoded += d1;
      drawn += r1;
      const double share = d1 ? double(r1) / double(d1) : 0.0;
      worstShare = std::min(worstShare, share);
      std::printf("  %4zu  %7.2f  %9.2f  %7.2f  %12.2f %%\n", i + 1, s1 / w, d1 / w, r1 / w, 100.0 * share);
    }
    const double bare = bareDecodeSecondsPerPicture(*clip, 3) * double(decoded);
    std::printf("  all   %7.2f  %9.2f  %7.2f  %12.2f %% (goal >= 99.5 %% in every cell; worst %.2f %%)\n",
                sent / w / streams, decoded / w / streams, drawn / w / streams,
                decoded ? 100.0 * double(drawn) / double(decoded) : 0.0, 100.0 * worstShare);
    std::printf("  CPU: client %.1f %% of a core, bare decodes of the same pictures %.1f %%, ratio %.2f (goal <= 1.5)\n",
                100.0 * cpu / w, 100.0 * bare / w, bare > 0 ? cpu / bare : 0.0);
    state.counters["streams"] = streams;
    state.counters["sent_per_s_cell"] = double(sent) / w / streams;
    state.counters["decoded_per_s_cell"] = double(decoded) / w / streams;
    state.counters["drawn_per_s_cell"] = double(drawn) / w / streams;
    state.counters["drawn_of_decoded_percent"] = decoded ? 100.0 * double(drawn) / double(decoded) : 0.0;
    state.counters["worst_cell_drawn_of_decoded_percent"] = 100.0 * worstShare;
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / w;
    state.counters["bare_decode_cpu_percent"] = 100.0 * bare / w;
    state.counters["cpu_ratio_to_bare_decodes"] = bare > 0 ? cpu / bare : 0.0;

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
// 0: 16 sub streams in the 16-cell grid; 1: 4 main streams in the 4-cell grid.
BENCHMARK(BM_PreviewGrid)->ArgName("scenario")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  qx::setLogSink([](const std::string&) {});
  QSurfaceFormat::setDefaultFormat(OpenDisplay::surfaceFormat());
  QApplication app(argc, argv);
  {
    // Which GL draws the cells: under Xvfb it is software (llvmpipe).
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (context.create() && context.makeCurrent(&surface)) {
      std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
      context.doneCurrent();
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // What the driver holds stays reachable for a sanitizer build's leak check.
  OpenDisplay::keepDriverLoaded();
  return 0;
}
