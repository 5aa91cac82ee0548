// A 1080p H.264 clip (about 5 Mbit/s, a camera's main stream) decoded by a bare libavcodec send/receive loop and
// through MediaSession and Player, side by side: to the frame callback (each
// picture copied out) and to a picture callback (handed on by reference, as
// the video cells take it). Prints frames per second of each, the ratios to
// the bare loop, and the heap allocations per frame (the pipeline must add
// none in the steady state).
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
    self->count();
  }
  // A cell keeps the newest picture and lets the one before go.
  static void pictureCallback(const QX_PICTURE_DESC* picture, void* context) {
    auto* self = static_cast<PictureCounter*>(context);
    benchmark::DoNotOptimize(picture->planes[0][size_t(picture->strides[0]) * (picture->height / 2)]);
    sdkPictureRelease(self->held);
    self->held = sdkPictureRetain(picture->picture);
    self->count();
  }
  void count() {
    if (pictures.fetch_add(1) + 1 >= target.load()) {
      std::lock_guard<std::mutex> lock(mutex);
      cv.notify_all();
    }
  }
  ~PictureCounter() { sdkPictureRelease(held); }
  QX_PICTURE* held = nullptr;  // media thread only
  void waitFor(uint64_t n) {
    target = n;
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return pictures.load() >= n; });
  }
};

class Pipeline {
 public:
  Pipeline(const std::vector<AccessUnit>& units, bool byReference)
      : clipFrames_(units.size()), stream_(new ClipStream(units)), factory_(stream_), session_(&factory_, nullptr) {
    int spec = 0;
    ok_ = session_.mediaOpen(&spec, 0) == 0 && session_.addRenderListener(PictureCounter::callback, &counter_) == 0 &&
          (!byReference || session_.setPictureCallback(PictureCounter::pictureCallback, &counter_) == 0) &&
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
  Pipeline pipeline(units, state.range(0) != 0);
  if (!pipeline.ok()) {
    state.SkipWithError("session did not open");
    return;
  }
  pipeline.playClip();  // warm-up: the picture and frame buffers grow once
  int64_t pictures = 0;
  for (auto _ : state) pictures += int64_t(pipeline.playClip());
  state.counters["fps"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
}
// 0: pictures copied out to the frame callback; 1: handed on by reference.
BENCHMARK(BM_MediaSessionPlayer)->ArgName("byReference")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Rounds of both back to back, so load from elsewhere on the machine hits
// them alike; the ratio is the median of the rounds' ratios.
struct Leg {
  std::vector<double> fps;
  uint64_t allocs = 0, pictures = 0;
  template <class Run>
  double run(Run&& decodeOnce) {
    uint64_t a0 = gAllocs.load();
    auto t0 = std::chrono::steady_clock::now();
    uint64_t n = decodeOnce();
    double rate = double(n) / secondsSince(t0);
    allocs += gAllocs.load() - a0;
    pictures += n;
    fps.push_back(rate);
    return rate;
  }
  double allocsPerFrame() const { return pictures ? double(allocs) / double(pictures) : 0.0; }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Rounds of the three back to back, so load from elsewhere on the machine
// hits them alike; each ratio is the median of the rounds' ratios.
void sideBySide(int rounds) {
  const auto& units = clip();
  if (units.empty()) return;
  BareDecoder bare;
  CopyingDecoder copying;
  Pipeline copies(units, false), references(units, true);
  if (!copies.ok() || !references.ok()) return;
  bare.decodeClip(units);
  copying.decodeClip(units);
  copies.playClip();
  references.playClip();
  Leg bareLeg, copyLeg, refLeg;
  std::vector<double> copyRatios, refRatios, decoderFps;
  for (int r = 0; r < rounds; ++r) {
    // The order turns each round, so a load change hits all three alike.
    double rates[3] = {0, 0, 0};
    for (int leg = 0; leg < 3; ++leg) {
      switch ((leg + r) % 3) {
        case 0: rates[0] = bareLeg.run([&] { return uint64_t(bare.decodeClip(units)); }); break;
        case 1: rates[1] = copyLeg.run([&] { return copies.playClip(); }); break;
        default: rates[2] = refLeg.run([&] { return references.playClip(); }); break;
      }
    }
    copyRatios.push_back(rates[1] / rates[0]);
    refRatios.push_back(rates[2] / rates[0]);
    auto t0 = std::chrono::steady_clock::now();
    int n = copying.decodeClip(units);
    decoderFps.push_back(n / secondsSince(t0));
  }
  std::printf("\nside by side, %d rounds of %zu frames of %dx%d:\n", rounds, units.size(), kWidth, kHeight);
  std::printf("  bare libavcodec loop              %8.1f fps\n", median(bareLeg.fps));
  std::printf("  decoder with I420 copy            %8.1f fps\n", median(decoderFps));
  std::printf("  MediaSession + Player, copies     %8.1f fps  ratio %.3f\n", median(copyLeg.fps), median(copyRatios));
  std::printf("  MediaSession + Player, by ref.    %8.1f fps  ratio %.3f (target >= 0.97)\n", median(refLeg.fps),
              median(refRatios));
  if (BENCH_COUNT_ALLOCS) {
    const double ba = bareLeg.allocsPerFrame();
    std::printf("  heap allocations / frame  bare %.2f; added by the pipeline: copies %.2f, by reference %.2f\n", ba,
                copyLeg.allocsPerFrame() - ba, refLeg.allocsPerFrame() - ba);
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
