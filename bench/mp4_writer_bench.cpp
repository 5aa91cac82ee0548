// Writing a 10-minute 1080p clip's access units: our writer against
// `ffmpeg -c copy -f mp4 -movflags frag_keyframe+empty_moov` on the same
// stream, both timed in the same iteration. The clip is encoded once at
// start-up (QX_BENCH_SECONDS shortens it, QX_BENCH_CLIP reuses a file).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Mp4Avc.h"
#include "Mp4Log.h"
#include "qx_mp4.h"

namespace {

std::string gDir;
std::string gClip;
int gFrames = 0;

bool prepare() {
  if (!gClip.empty()) return true;
  char tmpl[] = "/tmp/qxmp4bench-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  gDir = tmpl;
  if (const char* reuse = std::getenv("QX_BENCH_CLIP")) {
    gClip = reuse;
    return true;
  }
  const char* secs = std::getenv("QX_BENCH_SECONDS");
  gClip = gDir + "/clip.h264";
  std::string cmd =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t " + std::string(secs ? secs : "600") +
      " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 50 -bsf:v h264_mp4toannexb -f h264 '" + gClip + "'";
  std::fprintf(stderr, "encoding the clip: %s\n", cmd.c_str());
  return std::system(cmd.c_str()) == 0;
}

struct Unit {
  size_t offset, size;
};

// Access units of an annex-B stream: a unit ends before a non-picture NAL
// that follows a picture, or before a slice that starts a new picture.
std::vector<Unit> splitUnits(const std::vector<uint8_t>& es) {
  std::vector<Unit> out;
  uint32_t sc = 0;
  size_t at = qx::mp4::findStartCode(es.data(), es.size(), 0, &sc);
  size_t unitStart = at;
  bool hasSlice = false;
  while (at < es.size() && at + sc < es.size()) {
    uint32_t nextSc = 0;
    size_t next = qx::mp4::findStartCode(es.data(), es.size(), at + sc, &nextSc);
    int type = es[at + sc] & 0x1F;
    bool slice = type == 1 || type == 5;
    bool firstMb0 = slice && at + sc + 1 < es.size() && (es[at + sc + 1] & 0x80);
    if (hasSlice && (!slice || firstMb0)) {
      out.push_back({unitStart, at - unitStart});
      unitStart = at;
      hasSlice = false;
    }
    hasSlice |= slice;
    at = next;
    sc = nextSc;
  }
  if (hasSlice) out.push_back({unitStart, es.size() - unitStart});
  return out;
}

double ourWriter(const std::string& out) {
  auto t0 = std::chrono::steady_clock::now();
  std::vector<uint8_t> es;
  {
    std::ifstream in(gClip, std::ios::binary | std::ios::ate);
    es.resize(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(es.data()), std::streamsize(es.size()));
  }
  std::vector<Unit> units = splitUnits(es);
  qx_mp4_handle h = qx_mp4_open(out.c_str(), 1920, 1080, 25, 1, 4, 2, QX_FLAG_WR_COPY, 0);
  if (!h) return -1;
  uint32_t ts = 40;
  for (const Unit& u : units) {
    if (qx_mp4_write(h, QX_MP4_FRAME_VIDEO, es.data() + u.offset, int(u.size), ts) != 0) {
      qx_mp4_close(h);
      return -1;
    }
    ts += 40;
  }
  if (qx_mp4_close(h) != 0) return -1;
  gFrames = int(units.size());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double ffmpegCopy(const std::string& out) {
  auto t0 = std::chrono::steady_clock::now();
  std::string cmd = "ffmpeg -nostdin -v error -y -f h264 -framerate 25 -i '" + gClip +
                    "' -c copy -f mp4 -movflags frag_keyframe+empty_moov '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_WriterVsFfmpegCopy(benchmark::State& state) {
  qx::mp4::setMessageSink([](const std::string&) {});
  if (!prepare()) {
    state.SkipWithError("could not encode the clip with ffmpeg");
    return;
  }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    double a = ourWriter(gDir + "/ours.mp4");
    double b = ffmpegCopy(gDir + "/ffmpeg.mp4");
    if (a < 0 || b < 0) {
      state.SkipWithError("a writer failed");
      return;
    }
    ours += a;
    theirs += b;
    state.SetIterationTime(a);
  }
  double n = double(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["ffmpeg_s"] = theirs / n;
  state.counters["ratio"] = ours / theirs;
  state.counters["frames"] = gFrames;
  // The file we timed must be one ffprobe reads without a word.
  std::string probe = "ffprobe -v error '" + gDir + "/ours.mp4' 2>&1";
  std::string said;
  if (FILE* p = popen(probe.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) said += buf;
    state.counters["probe_clean"] = (pclose(p) == 0 && said.empty()) ? 1 : 0;
  }
  std::error_code ec;
  state.counters["bytes"] = double(std::filesystem::file_size(gDir + "/ours.mp4", ec));
  qx::mp4::setMessageSink({});
}

BENCHMARK(BM_WriterVsFfmpegCopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
  }
  return 0;
}
