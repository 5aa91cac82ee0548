// The model's share of live video: what a decoded picture costs between the
// decoder and the cells. A frame handed to a channel (the live frame
// callback, at status "open") is copied once into the channel's newest-frame
// store; the store recycles the frame no reader holds, so the steady state
// allocates nothing. Measured against a bare memcpy of the same picture, at
// the sub-stream size and at 1080p, then with 16 channels fed at 25 fps each
// by media threads of their own for LIVE_BENCH_SECONDS (default 60, after 2 s
// of warm-up), while a reader takes every channel's newest frame as the cells
// do: allocations per picture and resident memory at start and end.
//   build/<dir>/bench/live_channels_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "QXChannel.h"
#include "ProcessStats.h"

namespace {

using benchstats::rssKiB;

std::atomic<uint64_t> gAllocations{0};

}  // namespace

// Every C++ allocation of the process is counted; the model allocates with new.
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

class BenchChannel : public QXChannel {
 public:
  void open() { previewStatus_.store(QXChannelStreamStatusOpened); }
};

// Two I420 pictures with changing content, so no copy is ever skipped.
struct Pictures {
  Pictures(uint32_t w, uint32_t h) : width(w), height(h), bytes(size_t(w) * h * 3 / 2) {
    for (auto& p : planes) {
      p.resize(bytes);
      for (size_t i = 0; i < bytes; ++i) p[i] = uint8_t(i * 7 + (&p - planes) * 31);
    }
  }
  MEDIA_FRAME_DESC frame(int i) {
    MEDIA_FRAME_DESC d{};
    d.type = MEDIA_FRAME_VIDEO;
    d.data = planes[i & 1].data();
    d.length = uint32_t(bytes);
    d.width = width;
    d.height = height;
    d.timestamp = i * 40;
    return d;
  }
  uint32_t width, height;
  size_t bytes;
  std::vector<uint8_t> planes[2];
};

void BM_Memcpy(benchmark::State& state) {
  Pictures pictures(uint32_t(state.range(0)), uint32_t(state.range(1)));
  // Two targets in turn, as the store's current and spare frames are.
  std::vector<uint8_t> targets[2] = {std::vector<uint8_t>(pictures.bytes), std::vector<uint8_t>(pictures.bytes)};
  int i = 0;
  for (auto _ : state) {
    std::vector<uint8_t>& target = targets[(i >> 1) & 1];
    std::memcpy(target.data(), pictures.planes[i++ & 1].data(), pictures.bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pictures.bytes));
}

void BM_LiveFrameHandover(benchmark::State& state) {
  Pictures pictures(uint32_t(state.range(0)), uint32_t(state.range(1)));
  BenchChannel channel;
  channel.open();
  int i = 0;
  for (int warm = 0; warm < 4; ++warm) {
    MEDIA_FRAME_DESC d = pictures.frame(i++);
    QXChannel::liveFrameCallback(&d, &channel);
  }
  const uint64_t allocsBefore = gAllocations.load();
  for (auto _ : state) {
    MEDIA_FRAME_DESC d = pictures.frame(i++);
    QXChannel::liveFrameCallback(&d, &channel);
  }
  state.counters["allocs_per_frame"] = double(gAllocations.load() - allocsBefore) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pictures.bytes));
}

// 16 channels at 25 fps each, a reader taking every channel's newest frame
// 25 times a second as the cells do.
void BM_SixteenLiveChannels(benchmark::State& state) {
  const char* env = std::getenv("LIVE_BENCH_SECONDS");
  const int seconds = env ? std::max(1, std::atoi(env)) : 60;
  constexpr int kChannels = 16;
  Pictures pictures(uint32_t(state.range(0)), uint32_t(state.range(1)));
  for (auto _ : state) {
    std::vector<std::unique_ptr<BenchChannel>> channels;
    for (int c = 0; c < kChannels; ++c) {
      channels.push_back(std::make_unique<BenchChannel>());
      channels.back()->open();
      MEDIA_FRAME_DESC d = pictures.frame(c);
      QXChannel::liveFrameCallback(&d, channels.back().get());
    }
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> fed{0}, read{0};
    std::vector<std::thread> media;
    for (int c = 0; c < kChannels; ++c) {
      media.emplace_back([&, c] {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; !stop.load(); ++i) {
          MEDIA_FRAME_DESC d = pictures.frame(i + c);
          QXChannel::liveFrameCallback(&d, channels[size_t(c)].get());
          fed.fetch_add(1);
          next += std::chrono::milliseconds(40);
          std::this_thread::sleep_until(next);
        }
      });
    }
    std::thread reader([&] {
      auto next = std::chrono::steady_clock::now();
      while (!stop.load()) {
        for (auto& ch : channels) {
          QXRenderFramePtr f = ch->getRenderFrameDesc();
          if (f) {
            benchmark::DoNotOptimize(f->plane(0)[size_t(f->stride(0)) * (f->height / 2)]);
            read.fetch_add(1);
          }
        }
        next += std::chrono::milliseconds(40);
        std::this_thread::sleep_until(next);
      }
    });
    // Measured once every channel has its current and spare frame.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long rssStart = rssKiB();
    const uint64_t allocsBefore = gAllocations.load();
    const uint64_t fedBefore = fed.load();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop.store(true);
    for (auto& t : media) t.join();
    reader.join();
    const uint64_t frames = fed.load() - fedBefore;
    state.counters["frames"] = double(frames);
    state.counters["allocs_per_frame"] = double(gAllocations.load() - allocsBefore) / double(frames);
    state.counters["reads"] = double(read.load());
    state.counters["rss_start_KiB"] = double(rssStart);
    state.counters["rss_end_KiB"] = double(rssKiB());
  }
}

}  // namespace

BENCHMARK(BM_Memcpy)->Args({640, 360})->Args({1920, 1080});
BENCHMARK(BM_LiveFrameHandover)->Args({640, 360})->Args({1920, 1080});
BENCHMARK(BM_SixteenLiveChannels)->Args({640, 360})->Args({1920, 1080})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
