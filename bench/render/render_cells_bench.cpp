// 16 video cells in one 1920x1080 window under the test display (Mesa
// llvmpipe), each fed 1920x1080 I420 at 25 fps by a media thread of its own
// for RENDER_BENCH_SECONDS (default 60): pictures drawn per second (per cell
// and in all), pictures coalesced away by the redraw contract, the process's
// CPU share (/proc/self/stat), resident memory at start and end, and the
// bytes handed to the driver per drawn picture (one copy of each plane).
// RENDER_BENCH_CELLS=1, 4 or 9 makes that grid instead (1: one view over the
// whole window), and RENDER_BENCH_WINDOW=<w>x<h> another window size.
//
// RENDER_BENCH_ONE_SURFACE=1 measures an alternative to the program's views
// (a native GL window and context per cell): one native GL window over the
// whole grid with one context, rendered once per event-loop turn in which a
// cell has a new picture, or with RENDER_BENCH_TICK_MS=<n> once per tick
// with one. RENDER_BENCH_CHANGED_ONLY=1 then draws only the cells with a new
// picture and leaves the rest in the back buffer, which this driver keeps
// across swaps but GL does not promise. A picture counts as drawn once, when
// it is uploaded. RENDER_BENCH_THREADED=1 measures another: a native GL
// window and context per cell, as the program has, but each cell drawn on a
// thread of its own instead of the GUI thread.
//   bash scripts/with-services.sh build/<dir>/bench/render_cells_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QOpenGLContext>
#include <QThread>
#include <QWindow>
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
#include "ChannelVideoDrawer.h"
#include "GLCompat.h"
#include "OpenDisplay.h"
#include "QXChannel.h"
#include "QXOpenGLShader.h"
#include "RenderStats.h"
#include "log/QxLog.h"
#include "ProcessStats.h"

namespace {

using benchstats::cpuSeconds;
using benchstats::rssKiB;

constexpr uint32_t kWidth = 1920, kHeight = 1080;

class BenchChannel : public QXChannel {
 public:
  void open() { previewStatus_.store(QXChannelStreamStatusOpened); }
};

// One GL window over the grid, one context: a render draws every cell, or
// only those with a new picture.
class OneSurfaceGrid {
 public:
  // tickMs 0: a render per event-loop turn with a new picture; otherwise
  // one per tick with one. changedOnly: a render draws only the cells with
  // a new picture (the rest are left from before in the back buffer).
  OneSurfaceGrid(QWidget* parent, int side, int cellW, int cellH, int tickMs, bool changedOnly)
      : side_(side), cellW_(cellW), cellH_(cellH), changedOnly_(changedOnly), drawers_(size_t(side * side)),
        changed_(size_t(side * side), true) {
    if (tickMs > 0) {
      tick_.setTimerType(Qt::PreciseTimer);
      tick_.setInterval(tickMs);
      QObject::connect(&tick_, &QTimer::timeout, [this] {
        if (queued_) render();
      });
      tick_.start();
    }
    for (auto& d : drawers_) d = std::make_unique<ChannelVideoDrawer>();
    auto surface = std::make_unique<QWindow>();
    surface->setSurfaceType(QSurface::OpenGLSurface);
    surface->setFormat(OpenDisplay::surfaceFormat());
    surface_ = surface.get();
    container_.reset(QWidget::createWindowContainer(surface.release(), parent));
    container_->setGeometry(0, 0, side * cellW, side * cellH);
    context_.setFormat(OpenDisplay::surfaceFormat());
    context_.create();
  }
  ~OneSurfaceGrid() {
    if (surface_->handle() != nullptr && context_.makeCurrent(surface_)) {
      for (auto& d : drawers_) d->releaseGL();
      context_.doneCurrent();
    }
  }
  QWidget* container() const { return container_.get(); }
  void show(int cell, QXChannel* channel) {
    drawers_[size_t(cell)]->display(channel);
    changed_[size_t(cell)] = true;
    if (queued_) return;
    queued_ = true;
    if (tick_.isActive()) return;
    QMetaObject::invokeMethod(container_.get(), [this] { render(); }, Qt::QueuedConnection);
  }
  uint64_t picturesDrawn(int cell) const { return drawers_[size_t(cell)]->framesUploaded(); }

 private:
  void render() {
    queued_ = false;
    if (!surface_->isExposed() || !context_.makeCurrent(surface_)) return;
    const int height = side_ * cellH_;
    if (!changedOnly_ || first_) {
      glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    for (int i = 0; i < side_ * side_; ++i) {
      if (changedOnly_ && !first_ && !changed_[size_t(i)]) continue;
      changed_[size_t(i)] = false;
      glViewport((i % side_) * cellW_, height - (i / side_ + 1) * cellH_, cellW_, cellH_);
      drawers_[size_t(i)]->draw();
    }
    context_.swapBuffers(surface_);
    first_ = false;
  }

  const int side_, cellW_, cellH_;
  const bool changedOnly_;
  bool first_ = true;
  std::vector<std::unique_ptr<ChannelVideoDrawer>> drawers_;
  std::vector<bool> changed_;
  QTimer tick_;
  QWindow* surface_ = nullptr;  // owned by container_
  QOpenGLContext context_;
  bool queued_ = false;
  std::unique_ptr<QWidget> container_;
};

// A cell drawn on a thread of its own: a native GL window over the cell and
// a context that lives on the cell's thread. A new picture queues one draw
// there. The cell owns its thread and joins it when it goes.
class ThreadedCell {
 public:
  ThreadedCell(QWidget* parent, const QRect& frame, QXChannel* channel) : channel_(channel), size_(frame.size()) {
    auto surface = std::make_unique<QWindow>();
    surface->setSurfaceType(QSurface::OpenGLSurface);
    surface->setFormat(OpenDisplay::surfaceFormat());
    surface_ = surface.get();
    container_.reset(QWidget::createWindowContainer(surface.release(), parent));
    container_->setGeometry(frame);
    context_.setFormat(OpenDisplay::surfaceFormat());
    context_.create();
    thread_.start();
    worker_.moveToThread(&thread_);
    context_.moveToThread(&thread_);
  }
  ~ThreadedCell() {
    QMetaObject::invokeMethod(
        &worker_,
        [this] {
          if (context_.makeCurrent(surface_)) {
            drawer_.releaseGL();
            context_.doneCurrent();
          }
          context_.moveToThread(qApp->thread());
          worker_.moveToThread(qApp->thread());
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  QWidget* container() const { return container_.get(); }
  // GUI thread: a new picture in the channel.
  void show() {
    if (queued_.exchange(true)) return;
    QMetaObject::invokeMethod(&worker_, [this] { render(); }, Qt::QueuedConnection);
  }
  uint64_t picturesDrawn() const { return drawn_.load(); }

 private:
  // The cell's thread.
  void render() {
    queued_ = false;
    if (!surface_->isExposed() || !context_.makeCurrent(surface_)) return;
    drawer_.display(channel_);
    glViewport(0, 0, size_.width(), size_.height());
    drawer_.paint();
    context_.swapBuffers(surface_);
    drawn_ = drawer_.framesUploaded();
  }

  QXChannel* const channel_;
  const QSize size_;
  ChannelVideoDrawer drawer_;  // the cell's thread only
  std::atomic<bool> queued_{false};
  std::atomic<uint64_t> drawn_{0};
  QWindow* surface_ = nullptr;  // owned by container_
  QOpenGLContext context_;
  QObject worker_;
  QThread thread_;
  std::unique_ptr<QWidget> container_;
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
  const char* cellsEnv = std::getenv("RENDER_BENCH_CELLS");
  int side = 4;
  for (int s : {1, 2, 3}) {
    if (cellsEnv != nullptr && std::atoi(cellsEnv) == s * s) side = s;
  }
  const int cellCount = side * side;
  int windowW = 1920, windowH = 1080;
  if (const char* size = std::getenv("RENDER_BENCH_WINDOW")) {
    int w = 0, h = 0;
    if (std::sscanf(size, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192) {
      windowW = w;
      windowH = h;
    }
  }
  const int cellW = windowW / side, cellH = windowH / side;
  const bool oneSurface = qEnvironmentVariableIntValue("RENDER_BENCH_ONE_SURFACE") == 1;
  const bool threaded = !oneSurface && qEnvironmentVariableIntValue("RENDER_BENCH_THREADED") == 1;
  const auto pictures = makePictures(10);
  if (pictures.empty()) {
    state.SkipWithError("ffmpeg made no pictures");
    return;
  }

  for (auto _ : state) {
    QWidget window;
    window.resize(windowW, windowH);
    std::vector<std::unique_ptr<BenchChannel>> channels;
    std::vector<OpenDisplay*> cells;
    std::vector<std::unique_ptr<ChannelRenderObserver>> observers;
    std::unique_ptr<OneSurfaceGrid> grid;
    std::vector<std::unique_ptr<ThreadedCell>> threadedCells;
    if (oneSurface) {
      grid = std::make_unique<OneSurfaceGrid>(&window, side, cellW, cellH,
                                              qEnvironmentVariableIntValue("RENDER_BENCH_TICK_MS"),
                                              qEnvironmentVariableIntValue("RENDER_BENCH_CHANGED_ONLY") == 1);
    }
    for (int i = 0; i < cellCount; ++i) {
      channels.push_back(std::make_unique<BenchChannel>());
      channels.back()->open();
      const QRect frame((i % side) * cellW, (i / side) * cellH, cellW, cellH);
      if (grid) {
        observers.push_back(std::make_unique<ChannelRenderObserver>(
            grid->container(), [g = grid.get(), i](QXChannel* channel) { g->show(i, channel); }));
      } else if (threaded) {
        threadedCells.push_back(std::make_unique<ThreadedCell>(&window, frame, channels.back().get()));
        observers.push_back(std::make_unique<ChannelRenderObserver>(
            threadedCells.back()->container(), [c = threadedCells.back().get()](QXChannel*) { c->show(); }));
      } else {
        cells.push_back(new OpenDisplay(frame, &window));
        observers.push_back(std::make_unique<ChannelRenderObserver>(cells.back()));
      }
      observers.back()->bind(channels.back().get(), ChannelRenderObserver::Stream::Preview);
    }
    const auto picturesDrawn = [&](int i) {
      if (grid) return grid->picturesDrawn(i);
      if (threaded) return threadedCells[size_t(i)]->picturesDrawn();
      return cells[size_t(i)]->framesDrawn();
    };
    window.show();

    // Warm-up: every cell has drawn once (contexts and shaders made).
    for (int i = 0; i < cellCount; ++i) {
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

    std::vector<uint64_t> drawnBefore(cellCount);
    for (int i = 0; i < cellCount; ++i) drawnBefore[size_t(i)] = picturesDrawn(i);
    const uint64_t bytesBefore = RenderStats::shared().bytesUploaded.load();
    const long rssStart = rssKiB();
    const double cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);

    std::atomic<uint64_t> fed{0};
    std::vector<std::thread> media;
    for (int i = 0; i < cellCount; ++i) {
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
    for (int i = 0; i < cellCount; ++i) {
      const uint64_t d = picturesDrawn(i) - drawnBefore[size_t(i)];
      drawn += d;
      minCell = std::min(minCell, d);
      maxCell = std::max(maxCell, d);
      coalesced += observers[size_t(i)]->picturesCoalesced();
      queued += observers[size_t(i)]->redrawsQueued();
    }
    const uint64_t bytes = RenderStats::shared().bytesUploaded.load() - bytesBefore;
    state.counters["fed_per_s"] = double(fed.load()) / wall;
    state.counters["drawn_per_s"] = double(drawn) / wall;
    state.counters["drawn_per_s_cell_avg"] = double(drawn) / wall / cellCount;
    state.counters["drawn_per_s_cell_min"] = double(minCell) / wall;
    state.counters["drawn_per_s_cell_max"] = double(maxCell) / wall;
    state.counters["coalesced_per_s"] = double(coalesced) / wall;
    state.counters["coalesced_share"] = fed.load() ? double(coalesced) / double(fed.load()) : 0;
    state.counters["redraws_queued"] = double(queued);
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    state.counters["bytes_per_drawn_frame"] = drawn ? double(bytes) / double(drawn) : 0;
    state.counters["cells"] = cellCount;
    state.counters["one_surface"] = oneSurface;
    state.counters["threaded"] = threaded;
    state.counters["cell_width"] = cellW;
    state.counters["cell_height"] = cellH;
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
  // What the driver holds stays reachable for a sanitizer build's leak check.
  OpenDisplay::keepDriverLoaded();
  return 0;
}
