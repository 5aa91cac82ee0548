// 16 video cells in one window under the test display (Mesa llvmpipe), each
// fed 1920x1080 I420 at 25 fps by a media thread of its own for
// RENDER_BENCH_SECONDS (default 60): pictures drawn per second (per cell and
// in all), pictures coalesced away by the redraw contract, the process's CPU
// share (/proc/self/stat), resident memory at start and end, and the bytes
// handed to the driver per drawn picture (one copy of each plane).
//   bash scripts/with-services.sh build/<dir>/bench/render_cells_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChannelRenderObserver.h"
#include "OpenDisplay.h"
#include "QXChannel.h"
#include "QXOpenGLShader.h"
#include "RenderStats.h"
#include "log/QxLog.h"
#include "ProcessStats.h"

namespace {

using benchstats::cpuSeconds;
using benchstats::rssKiB;

constexpr int kCells = 16;
constexpr uint32_t kWidth = 1920, kHeight = 1080;

class BenchChannel : public QXChannel {
 public:
  void open() { previewStatus_.store(QXChannelStreamStatusOpened); }
};

// A few moving 1080p pictures made by ffmpeg, in the model's layout.
std::vector<std::vector<uint8_t>> makePictures(int count) {
  std::vector<std::vector<uint8_t>> out;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("clip.yuv"));
  QProcess p;
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(kWidth).arg(kHeight),
                                     "-frames:v", QString::number(count), "-pix_fmt", "yuv420p", "-f", "rawvideo",
                                     path});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  const qint64 frame = qint64(QXOpenGLShader::frameBytes(kWidth, kHeight));
  for (int i = 0; i < count; ++i) {
    const QByteArray bytes = f.read(frame);
    if (bytes.size() != frame) break;
    out.emplace_back(bytes.begin(), bytes.end());
  }
  return out;
}

void BM_SixteenCells1080p(benchmark::State& state) {
  const char* env = std::getenv("RENDER_BENCH_SECONDS");
  const int seconds = env ? std::max(1, std::atoi(env)) : 60;
  const auto pictures = makePictures(10);
  if (pictures.empty()) {
    state.SkipWithError("ffmpeg made no pictures");
    return;
  }

  for (auto _ : state) {
    QWidget window;
    window.resize(1920, 1080);
    std::vector<std::unique_ptr<BenchChannel>> channels;
    std::vector<OpenDisplay*> cells;
    std::vector<std::unique_ptr<ChannelRenderObserver>> observers;
    for (int i = 0; i < kCells; ++i) {
      channels.push_back(std::make_unique<BenchChannel>());
      channels.back()->open();
      cells.push_back(new OpenDisplay(QRect((i % 4) * 480, (i / 4) * 270, 480, 270), &window));
      observers.push_back(std::make_unique<ChannelRenderObserver>(cells.back()));
      observers.back()->bind(channels.back().get(), ChannelRenderObserver::Stream::Preview);
    }
    window.show();

    // Warm-up: every cell has drawn once (contexts and shaders made).
    for (int i = 0; i < kCells; ++i) {
      MEDIA_FRAME_DESC d{};
      d.type = MEDIA_FRAME_VIDEO;
      d.data = const_cast<uint8_t*>(pictures[0].data());
      d.length = uint32_t(pictures[0].size());
      d.width = kWidth;
      d.height = kHeight;
      channels[size_t(i)]->setRenderFrameDesc(&d);
    }
    const auto warmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < warmEnd) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    std::vector<uint64_t> drawnBefore(kCells);
    for (int i = 0; i < kCells; ++i) drawnBefore[size_t(i)] = cells[size_t(i)]->framesDrawn();
    const uint64_t bytesBefore = RenderStats::shared().bytesUploaded.load();
    const long rssStart = rssKiB();
    const double cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);

    std::atomic<uint64_t> fed{0};
    std::vector<std::thread> media;
    for (int i = 0; i < kCells; ++i) {
      media.emplace_back([&, i] {
        // Paced by deadlines, 40 ms apart, as a camera stream would be.
        auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(i * 2);
        for (uint64_t n = 0; next < end; ++n) {
          std::this_thread::sleep_until(next);
          const auto& pic = pictures[n % pictures.size()];
          MEDIA_FRAME_DESC d{};
          d.type = MEDIA_FRAME_VIDEO;
          d.data = const_cast<uint8_t*>(pic.data());
          d.length = uint32_t(pic.size());
          d.width = kWidth;
          d.height = kHeight;
          d.timestamp = int64_t(n) * 40;
          channels[size_t(i)]->setRenderFrameDesc(&d);
          fed.fetch_add(1, std::memory_order_relaxed);
          next += std::chrono::milliseconds(40);
        }
      });
    }
    // Resident memory at each quarter of the run: flat once every channel
    // holds its newest, spare and drawn picture.
    std::vector<long> rssQuarters;
    for (int q = 1; q <= 3; ++q) {
      QTimer::singleShot(std::chrono::milliseconds(seconds * 250 * q), qApp,
                         [&rssQuarters] { rssQuarters.push_back(rssKiB()); });
    }
    QTimer::singleShot(std::chrono::seconds(seconds), qApp, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    for (auto& t : media) t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    QCoreApplication::processEvents();

    uint64_t drawn = 0, minCell = UINT64_MAX, maxCell = 0, coalesced = 0, queued = 0;
    for (int i = 0; i < kCells; ++i) {
      const uint64_t d = cells[size_t(i)]->framesDrawn() - drawnBefore[size_t(i)];
      drawn += d;
      minCell = std::min(minCell, d);
      maxCell = std::max(maxCell, d);
      coalesced += observers[size_t(i)]->picturesCoalesced();
      queued += observers[size_t(i)]->redrawsQueued();
    }
    const uint64_t bytes = RenderStats::shared().bytesUploaded.load() - bytesBefore;
    state.counters["fed_per_s"] = double(fed.load()) / wall;
    state.counters["drawn_per_s"] = double(drawn) / wall;
    state.counters["drawn_per_s_cell_avg"] = double(drawn) / wall / kCells;
    state.counters["drawn_per_s_cell_min"] = double(minCell) / wall;
    state.counters["drawn_per_s_cell_max"] = double(maxCell) / wall;
    state.counters["coalesced_per_s"] = double(coalesced) / wall;
    state.counters["coalesced_share"] = fed.load() ? double(coalesced) / double(fed.load()) : 0;
    state.counters["redraws_queued"] = double(queued);
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    state.counters["bytes_per_drawn_frame"] = drawn ? double(bytes) / double(drawn) : 0;
    state.counters["frame_bytes"] = double(QXOpenGLShader::frameBytes(kWidth, kHeight));
    state.counters["rss_start_MiB"] = double(rssStart) / 1024.0;
    for (size_t q = 0; q < rssQuarters.size(); ++q) {
      state.counters["rss_q" + std::to_string(q + 1) + "_MiB"] = double(rssQuarters[q]) / 1024.0;
    }
    state.counters["rss_end_MiB"] = double(rssKiB()) / 1024.0;
    state.SetIterationTime(wall);
    observers.clear();
  }
}
BENCHMARK(BM_SixteenCells1080p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  qx::setLogSink([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  QSurfaceFormat::setDefaultFormat(OpenDisplay::surfaceFormat());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
