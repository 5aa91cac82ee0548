// Seek cost of the MP4 reader against file length: a seek is a lookup in the
// tables decoded at open, so its cost must stay flat from a minute of video to
// many hours (fragmented files and files with classic sample tables).
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Mp4Log.h"
#include "Mp4Reader.h"
#include "tests/Mp4ReaderTestFile.h"

namespace {

struct Opened {
  int fd = -1;
  qx::mp4::Mp4Reader reader;
  uint32_t durationMs = 0;
};

void load(Opened& o, const mp4test::Bytes& file) {
  qx::mp4::setMessageSink([](const std::string&) {});
  o.fd = ::memfd_create("mp4-reader-bench", 0);
  if (o.fd < 0 || ::write(o.fd, file.data(), file.size()) != ssize_t(file.size())) return;
  o.reader.init(o.fd, false);
  o.durationMs = o.reader.info().durationMs;
}

// Files are built once per size and kept for the repetitions.
template <typename Build>
Opened& opened(int64_t key, Build build) {
  static std::map<int64_t, std::unique_ptr<Opened>> files;
  auto& slot = files[key];
  if (!slot) {
    slot = std::make_unique<Opened>();
    load(*slot, build());
  }
  return *slot;
}

// Seeks to spread targets and, with withRead, reads the frame it landed on.
void seekLoop(benchmark::State& state, Opened& o, bool withRead) {
  std::vector<uint8_t> buf(1 << 16);
  uint64_t x = 88172645463325252ull;
  for (auto _ : state) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    uint32_t target = uint32_t(x % (o.durationMs ? o.durationMs : 1));
    benchmark::DoNotOptimize(o.reader.seekMs(target));
    if (withRead) {
      int type;
      uint32_t ts;
      benchmark::DoNotOptimize(o.reader.read(&type, buf.data(), int(buf.size()), &ts));
    }
  }
  state.counters["file_minutes"] = double(o.durationMs) / 60000.0;
}

void BM_SeekFragmented(benchmark::State& state) {
  // One fragment per second: 25 video frames and 43 audio frames of a few bytes.
  mp4test::FragShape shape;
  shape.fragments = int(state.range(0));
  shape.videoPerFrag = 25;
  shape.audioPerFrag = 43;
  shape.videoBytes = 8;
  shape.audioBytes = 2;
  seekLoop(state, opened(state.range(0), [&] { return mp4test::buildFragmented(shape); }), state.range(1) != 0);
}

void BM_SeekSampleTables(benchmark::State& state) {
  mp4test::TableShape shape;
  shape.samples = uint32_t(state.range(0));
  shape.perChunk = 10;
  shape.keyEvery = 25;
  shape.bytes = 6;
  seekLoop(state, opened(-state.range(0), [&] { return mp4test::buildTables(shape); }), state.range(1) != 0);
}

// For contrast: finding the fragment by walking the list from the start, as a
// reader without decoded tables would (one start time per fragment, in memory).
void BM_WalkBaseline(benchmark::State& state) {
  std::vector<uint64_t> starts(size_t(state.range(0)));
  for (size_t i = 0; i < starts.size(); ++i) starts[i] = i * 150000;
  uint64_t x = 88172645463325252ull;
  for (auto _ : state) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    uint64_t target = x % (starts.size() * 150000);
    size_t f = 0;
    while (f < starts.size() && starts[f] < target) ++f;
    benchmark::DoNotOptimize(f);
  }
}

}  // namespace

BENCHMARK(BM_WalkBaseline)->Arg(60)->Arg(600)->Arg(6000)->Arg(100000);
// Second argument: 0 seek only, 1 seek and read the frame landed on.
// 1 minute, 10 minutes, 100 minutes and about 28 hours of fragments.
BENCHMARK(BM_SeekFragmented)->ArgsProduct({{60, 600, 6000, 100000}, {0, 1}});
// 40 s to about 11 hours of 25 fps video in sample tables.
BENCHMARK(BM_SeekSampleTables)->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1}});

BENCHMARK_MAIN();
