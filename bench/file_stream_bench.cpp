// The stream file of playback and downloads: appending a download in
// device-sized chunks, and reading a 1080p25 recording's frames back
// (the file is opened again for every read).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Stream/QalvexFileStreamDelegate.h"
#include "Stream/StreamFormat.h"
#include "SurveillanceSDK.h"
#include "media/MediaFrame.h"

namespace {

// Ten seconds of a 1080p25 stream: a 150 KB key frame a second, 25 KB
// pictures between, and an AAC frame of 300 bytes per picture.
std::vector<uint8_t> recording(size_t* frames) {
  std::vector<uint8_t> out;
  *frames = 0;
  for (int i = 0; i < 250; ++i) {
    const bool key = i % 25 == 0;
    const size_t n = key ? 150000 : 25000;
    uint8_t tag[qxstream::kVideoTagSize];
    qxstream::writeVideoTag(tag, key, uint32_t(n), key ? 8 : 0, uint64_t(i) * 40000);
    out.insert(out.end(), tag, tag + sizeof tag);
    if (key) out.insert(out.end(), 8, 0);
    out.insert(out.end(), n, uint8_t(i));
    uint8_t a[qxstream::kAudioTagSize];
    qxstream::writeAudioTag(a, true, 300);
    out.insert(out.end(), a, a + sizeof a);
    out.insert(out.end(), 300, 0x55);
    *frames += 2;
  }
  return out;
}

std::string scratch() { return "/tmp/qx_file_stream_bench_" + std::to_string(getpid()); }

void BM_AppendDownloadChunks(benchmark::State& state) {
  size_t frames = 0;
  const std::vector<uint8_t> bytes = recording(&frames);
  const size_t chunk = size_t(state.range(0));
  const std::string path = scratch();
  for (auto _ : state) {
    QalvexFileStreamDelegate d;
    d.open(path.c_str());
    for (size_t at = 0; at < bytes.size(); at += chunk)
      d.streamWriteFrame(bytes.data() + at, std::min(chunk, bytes.size() - at));
    d.close();
  }
  unlink(path.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_AppendDownloadChunks)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);

void BM_ReadRecordingFrames(benchmark::State& state) {
  size_t frames = 0;
  const std::vector<uint8_t> bytes = recording(&frames);
  const std::string path = scratch();
  QalvexFileStreamDelegate d;
  d.open(path.c_str());
  d.streamWriteFrame(bytes.data(), bytes.size());
  d.endOfData();
  uint8_t* buf = nullptr;
  uint64_t cap = 0;
  size_t read = 0;
  for (auto _ : state) {
    d.onStop();  // back to the start of the file
    d.start();
    for (;;) {
      MEDIA_FRAME f{};
      f.data = &buf;
      f.capacity = &cap;
      const int r = d.streamReadFrame(&f);
      if (r == E_QX_ERR_NO_FRAME) break;
      if (r == 0) ++read;
    }
  }
  std::free(buf);
  d.close();
  unlink(path.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["frames/s"] = benchmark::Counter(double(read), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadRecordingFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
