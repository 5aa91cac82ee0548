// A 1080p H.264 clip (about 5 Mbit/s, a camera's main stream) decoded by a bare libavcodec send/receive loop and
// through MediaSession and Player to the frame callback, side by side.
// Prints frames per second of both, their ratio, and the heap allocations per
// frame of each (the pipeline must add none in the steady state).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "SurveillanceSDK.h"
#include "device/MediaStream.h"
#include "device/SurveillanceComponentFactory.h"
#include "media/FfmpegH264Decoder.h"
#include "media/MediaFrame.h"
#include "media/MediaSession.h"
#include "sdk/core/media/tests/MediaTestClip.h"

using namespace mediatest;

// ---- Heap allocation count (not under the sanitizers, which own malloc) ----
#if defined(__SANITIZE_ADDRESS__)
#define BENCH_COUNT_ALLOCS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BENCH_COUNT_ALLOCS 0
#endif
#endif
#ifndef BENCH_COUNT_ALLOCS
#define BENCH_COUNT_ALLOCS 1
#endif

static std::atomic<uint64_t> gAllocs{0};

#if BENCH_COUNT_ALLOCS
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  void* p = __libc_memalign(align, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void* aligned_alloc(size_t align, size_t n) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(align, n);
}
}
#endif

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 100;

std::vector<AccessUnit>& clip() {
  static std::vector<AccessUnit> units = [] {
    std::vector<AccessUnit> u;
    TempDir dir;
    if (haveFfmpeg() && makeH264(dir.file("clip.h264"), kWidth, kHeight, kFrames, "-bf 0", "veryfast", 50, "testsrc2")) {
      u = splitAccessUnits(readFile(dir.file("clip.h264")));
    }
    return u;
  }();
  return units;
}

// ---- The bare loop: one codec context, packets straight from memory ----
class BareDecoder {
 public:
  BareDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx_ = avcodec_alloc_context3(codec);
    avcodec_open2(ctx_, codec, nullptr);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }
  ~BareDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&ctx_);
  }
  int decodeClip(const std::vector<AccessUnit>& units) {
    int pictures = 0;
    for (const auto& u : units) {
      packet_->data = const_cast<uint8_t*>(u.data.data());
      packet_->size = int(u.data.size());
      if (avcodec_send_packet(ctx_, packet_) < 0) continue;
      while (avcodec_receive_frame(ctx_, frame_) == 0) {
        benchmark::DoNotOptimize(frame_->data[0][0]);
        av_frame_unref(frame_);
        ++pictures;
      }
    }
    return pictures;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

// ---- Our decoder alone: the bare loop plus the I420 copy-out ----
class CopyingDecoder {
 public:
  CopyingDecoder() : decoder_(FfmpegH264Decoder::create()), buffer_(static_cast<uint8_t*>(std::malloc(size_))) {}
  ~CopyingDecoder() { std::free(buffer_); }
  int decodeClip(const std::vector<AccessUnit>& units) {
    int pictures = 0;
    for (const auto& u : units) {
      VIDEO_DECODE_REQUEST r{u.data.data(), uint32_t(u.data.size()), &buffer_, &size_, 0, 0, 0, 0};
      if (decoder_->decode(&r) == 0) ++pictures;
    }
    benchmark::DoNotOptimize(buffer_[0]);
    return pictures;
  }

 private:
  std::unique_ptr<FfmpegH264Decoder> decoder_;
  uint32_t size_ = 614400;
  uint8_t* buffer_;
};

// ---- The pipeline: a live stream that serves the clip's frames on demand ----
class ClipStream final : public MediaStreamAdapter {
 public:
  explicit ClipStream(const std::vector<AccessUnit>& units) : units_(units) {}
  int32_t open(void*) override { return 0; }
  int32_t close() override { return 0; }
  int32_t start() override { return 0; }
  int32_t flush() override { return 0; }
  int32_t stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    cv_.notify_all();
    return 0;
  }
  int32_t readFrame(MEDIA_FRAME* frame) override {
    size_t index;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stopped_ || pending_ > 0; });
      if (stopped_) return -1;
      --pending_;
      index = next_++ % units_.size();
    }
    const AccessUnit& u = units_[index];
    if (u.data.size() > *frame->capacity) {
      std::free(*frame->data);
      *frame->data = static_cast<uint8_t*>(std::malloc(u.data.size() * 2));
      *frame->capacity = u.data.size() * 2;
    }
    std::memcpy(*frame->data, u.data.data(), u.data.size());
    frame->type = u.key ? (MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY | MEDIA_FRAME_LIVE) : (MEDIA_FRAME_VIDEO | MEDIA_FRAME_LIVE);
    frame->length = u.data.size();
    frame->timestamp = uint64_t(index) * 40000;
    frame->width = kWidth;
    frame->height = kHeight;
    return 0;
  }
  // Serves the whole clip once more, from its first (key) frame.
  void arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ += units_.size();
    cv_.notify_all();
  }

 private:
  const std::vector<AccessUnit>& units_;
  std::mutex mutex_;
  std::condition_variable cv_;
  size_t pending_ = 0, next_ = 0;
  bool stopped_ = false;
};

class OneStreamFactory final : public SurveillanceComponentFactory {
 public:
  explicit OneStreamFactory(ClipStream* s) : stream_(s) {}
  DeviceSearch* createDeviceSearch(void*, int32_t*) override { return nullptr; }
  Device* createDevice(void*, int32_t*) override { return nullptr; }
  PTZ* createPTZ(void*, int32_t*) override { return nullptr; }
  MediaStream* createLiveStream(void*, int32_t* e) override {
    *e = 0;
    ClipStream* s = stream_;
    stream_ = nullptr;
    return s;
  }
  MediaStream* createRecordStream(void*, int32_t*) override { return nullptr; }
  MediaStream* createDownloadStream(void*, int32_t*) override { return nullptr; }
  MediaStream* createRemotePlaybackStream(void*, int32_t*) override { return nullptr; }
  Config* createConfig(void*, int32_t*) override { return nullptr; }
  Download* createDownload(void*, int32_t*) override { return nullptr; }
  RFS* createRFS(void*, int32_t*) override { return nullptr; }

 private:
  ClipStream* stream_;
};

// What the application's callback would do at the least: look at the picture.
// The waiting side is woken once per pass, not once per picture.
struct PictureCounter {
  std::mutex mutex;
  std::condition_variable cv;
  std::atomic<uint64_t> pictures{0};
  std::atomic<uint64_t> target{0};
  static void callback(MEDIA_FRAME_DESC* frame, void* context) {
    auto* self = static_cast<PictureCounter*>(context);
    if (frame->type != MEDIA_FRAME_VIDEO) return;
    benchmark::DoNotOptimize(frame->data[frame->length / 2]);
    if (self->pictures.fetch_add(1) + 1 >= self->target.load()) {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->cv.notify_all();
    }
  }
  void waitFor(uint64_t n) {
    target = n;
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return pictures.load() >= n; });
  }
};

class Pipeline {
 public:
  explicit Pipeline(const std::vector<AccessUnit>& units)
      : clipFrames_(units.size()), stream_(new ClipStream(units)), factory_(stream_), session_(&factory_, nullptr) {
    int spec = 0;
    ok_ = session_.mediaOpen(&spec, 0) == 0 && session_.addRenderListener(PictureCounter::callback, &counter_) == 0 &&
          session_.mediaStart() == 0;
  }
  ~Pipeline() { session_.mediaClose(); }
  bool ok() const { return ok_; }
  // One pass of the clip to the callback; the pictures delivered.
  uint64_t playClip() {
    delivered_ += clipFrames_;
    counter_.target = delivered_;
    stream_->arm();
    counter_.waitFor(delivered_);
    return clipFrames_;
  }

 private:
  size_t clipFrames_;
  ClipStream* stream_;  // owned by the session
  OneStreamFactory factory_;
  PictureCounter counter_;
  MediaSession session_;
  uint64_t delivered_ = 0;
  bool ok_ = false;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BareLibavcodec(benchmark::State& state) {
  const auto& units = clip();
  if (units.empty()) {
    state.SkipWithError("no clip (ffmpeg missing?)");
    return;
  }
  BareDecoder decoder;
  decoder.decodeClip(units);  // warm-up: pools and buffers reach their size
  int64_t pictures = 0;
  for (auto _ : state) pictures += decoder.decodeClip(units);
  state.counters["fps"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareLibavcodec)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_MediaSessionPlayer(benchmark::State& state) {
  const auto& units = clip();
  if (units.empty()) {
    state.SkipWithError("no clip (ffmpeg missing?)");
    return;
  }
  Pipeline pipeline(units);
  if (!pipeline.ok()) {
    state.SkipWithError("session did not open");
    return;
  }
  pipeline.playClip();  // warm-up: the picture and frame buffers grow once
  int64_t pictures = 0;
  for (auto _ : state) pictures += int64_t(pipeline.playClip());
  state.counters["fps"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MediaSessionPlayer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Rounds of both back to back, so load from elsewhere on the machine hits
// them alike; the ratio is the median of the rounds' ratios.
void sideBySide(int rounds) {
  const auto& units = clip();
  if (units.empty()) return;
  BareDecoder bare;
  CopyingDecoder copying;
  Pipeline pipeline(units);
  if (!pipeline.ok()) return;
  bare.decodeClip(units);
  copying.decodeClip(units);
  pipeline.playClip();
  std::vector<double> bareFps, copyFps, pipeFps, ratios;
  uint64_t bareAllocs = 0, pipeAllocs = 0, barePictures = 0, pipePictures = 0;
  for (int r = 0; r < rounds; ++r) {
    // Which one goes first alternates, so a load change hits both alike.
    double bareRound = 0, pipeRound = 0;
    for (int leg = 0; leg < 2; ++leg) {
      if ((leg == 0) == (r % 2 == 0)) {
        uint64_t a0 = gAllocs.load();
        auto t0 = std::chrono::steady_clock::now();
        int n = bare.decodeClip(units);
        bareRound = n / secondsSince(t0);
        bareAllocs += gAllocs.load() - a0;
        barePictures += uint64_t(n);
      } else {
        uint64_t a0 = gAllocs.load();
        auto t0 = std::chrono::steady_clock::now();
        uint64_t m = pipeline.playClip();
        pipeRound = double(m) / secondsSince(t0);
        pipeAllocs += gAllocs.load() - a0;
        pipePictures += m;
      }
    }
    bareFps.push_back(bareRound);
    pipeFps.push_back(pipeRound);
    ratios.push_back(pipeRound / bareRound);
    auto t0 = std::chrono::steady_clock::now();
    int n = copying.decodeClip(units);
    copyFps.push_back(n / secondsSince(t0));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double b = median(bareFps), p = median(pipeFps), ratio = median(ratios);
  std::printf("\nside by side, %d rounds of %zu frames of %dx%d:\n", rounds, units.size(), kWidth, kHeight);
  std::printf("  bare libavcodec loop      %8.1f fps\n", b);
  std::printf("  decoder with I420 copy    %8.1f fps\n", median(copyFps));
  std::printf("  MediaSession + Player     %8.1f fps\n", p);
  std::printf("  ratio (median of rounds)  %8.3f (target >= 0.9)\n", ratio);
  if (BENCH_COUNT_ALLOCS) {
    const double ba = double(bareAllocs) / double(barePictures), pa = double(pipeAllocs) / double(pipePictures);
    std::printf("  heap allocations / frame  bare %.2f, pipeline %.2f, added by the pipeline %.2f\n", ba, pa, pa - ba);
  } else {
    std::printf("  heap allocations / frame  not counted under the sanitizers\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sideBySide(15);
  return 0;
}
