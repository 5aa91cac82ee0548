// Writing a 1080p clip's access units: our writer against
// `ffmpeg -c copy -f mp4 -movflags frag_keyframe+empty_moov` on the same
// stream. Each is timed on a long clip and on its first fifth, so fixed
// costs (ffmpeg's start-up above all) cancel in the difference: the
// marginal cost of the extra minutes. Both sides read and parse the input in
// their time: ours maps the clip and splits it into access units as it hands
// them to the writer. Ours runs with its storage flushes (as recordings are
// written) and without them (ffmpeg never flushes). Goal:
// our marginal time without flushes at most half of ffmpeg's. The clip is
// encoded once at start-up (QX_BENCH_SECONDS sets the long clip's length,
// 600 s unless told, QX_BENCH_CLIP reuses a file); files are written to
// QX_BENCH_DIR, else to /dev/shm (memory, so a disk's speed does not
// decide), else /tmp, each into a file made afresh.
//
// ffmpeg's start-up alone moves by tens of milliseconds from one run to the
// next (in CPU time as much as in wall time, more when the machine is busy),
// and the difference of its two runs carries both, so one round says
// little: the figures are medians of 31 interleaved rounds, the middle half
// of the rounds' ratios is printed beside the ratio, and each round prints
// its own figures to standard error.
#include <benchmark/benchmark.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LatencySummary.h"
#include "MappedFile.h"
#include "ProcessStats.h"
#include "Mp4Avc.h"
#include "Mp4Context.h"
#include "Mp4Log.h"
#include "qx_mp4.h"

extern char** environ;

namespace {

// Our marginal time without flushes, as a share of ffmpeg's.
constexpr double kGoalRatio = 0.5;

std::string gDir;
std::string gClip;       // the long clip
std::string gShortClip;  // its first fifth, cut at a key frame
int gFrames = 0, gShortFrames = 0;

std::string benchFolder() {
  if (const char* d = std::getenv("QX_BENCH_DIR")) return d;
  std::error_code ec;
  return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
}

bool encodeClip() {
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

// Access units of an annex-B stream as they come, so they are written while
// their bytes are still in the cache: a unit ends before a non-picture NAL that
// follows a picture, or before a slice that starts a new picture.
class UnitSplitter {
 public:
  UnitSplitter(const uint8_t* es, size_t size) : es_(es), size_(size) {
    at_ = qx::mp4::findStartCode(es_, size_, 0, &sc_);
    unitStart_ = at_;
  }

  // False after the last unit.
  bool next(Unit* unit) {
    while (at_ < size_ && at_ + sc_ < size_) {
      uint32_t nextSc = 0;
      const size_t next = qx::mp4::findStartCode(es_, size_, at_ + sc_, &nextSc);
      const int type = es_[at_ + sc_] & 0x1F;
      const bool slice = type == 1 || type == 5;
      const bool firstMb0 = slice && at_ + sc_ + 1 < size_ && (es_[at_ + sc_ + 1] & 0x80);
      const bool ends = hasSlice_ && (!slice || firstMb0);
      const size_t here = at_;
      if (ends) hasSlice_ = false;
      hasSlice_ |= slice;
      at_ = next;
      sc_ = nextSc;
      if (ends) {
        *unit = {unitStart_, here - unitStart_};
        unitStart_ = here;
        return true;
      }
    }
    if (!hasSlice_) return false;
    hasSlice_ = false;
    *unit = {unitStart_, size_ - unitStart_};
    return true;
  }

 private:
  const uint8_t* es_;
  size_t size_;
  size_t at_ = 0, unitStart_ = 0;
  uint32_t sc_ = 0;
  bool hasSlice_ = false;
};

bool prepare() {
  if (!gClip.empty()) return true;
  std::string tmpl = benchFolder() + "/qxmp4bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) return false;
  gDir = tmpl;
  if (!encodeClip()) return false;
  // The short clip is the long one's first fifth, cut before a key frame's
  // unit (the one carrying the parameter sets).
  const benchsupport::MappedFile clip(gClip);
  if (!clip.ok()) return false;
  const uint8_t* es = clip.data();
  std::vector<Unit> units;
  UnitSplitter split(es, clip.size());
  for (Unit u{}; split.next(&u);) units.push_back(u);
  size_t cut = units.size() / 5;
  auto startsWithSps = [&](size_t i) {
    uint32_t sc = 0;
    const size_t at = qx::mp4::findStartCode(es, clip.size(), units[i].offset, &sc);
    return at + sc < clip.size() && (es[at + sc] & 0x1F) == QX_AVC_NAL_SPS;
  };
  while (cut < units.size() && !startsWithSps(cut)) ++cut;
  if (cut == 0 || cut >= units.size()) return false;
  gShortClip = gDir + "/short.h264";
  std::ofstream o(gShortClip, std::ios::binary);
  o.write(reinterpret_cast<const char*>(es), std::streamsize(units[cut].offset));
  return bool(o);
}

// Reads, splits and writes the clip as the download path does; seconds, or
// -1. inWriter: the part spent in the writer's calls, open and close
// included. The clip is let go inside the time, as ffmpeg's exit is inside
// its own.
double ourWriter(const std::string& clip, const std::string& out, bool storageSync, int* frames,
                 double* inWriter) {
  const auto t0 = std::chrono::steady_clock::now();
  {
    const benchsupport::MappedFile es(clip);
    if (!es.ok()) return -1;
    // The writer's own share is timed around its calls, the splitting between
    // them left out.
    const auto opening = std::chrono::steady_clock::now();
    qx_mp4_handle h = qx_mp4_open(out.c_str(), 1920, 1080, 25, 1, 4, 2, QX_FLAG_WR_COPY, 0);
    if (!h) return -1;
    h->writer->setStorageSync(storageSync);
    std::chrono::steady_clock::duration inCalls = std::chrono::steady_clock::now() - opening;
    UnitSplitter split(es.data(), es.size());
    uint32_t ts = 40;
    int written = 0;
    // A few units at a time, so reading the clock costs next to nothing and
    // their bytes are still in the cache when the writer gets them.
    std::array<Unit, 16> batch;
    for (;;) {
      size_t n = 0;
      while (n < batch.size() && split.next(&batch[n])) ++n;
      if (n == 0) break;
      const auto before = std::chrono::steady_clock::now();
      for (size_t i = 0; i < n; ++i) {
        if (qx_mp4_write(h, QX_MP4_FRAME_VIDEO, es.data() + batch[i].offset, int(batch[i].size), ts) != 0) {
          qx_mp4_close(h);
          return -1;
        }
        ts += 40;
      }
      inCalls += std::chrono::steady_clock::now() - before;
      written += int(n);
    }
    const auto closing = std::chrono::steady_clock::now();
    if (qx_mp4_close(h) != 0) return -1;
    inCalls += std::chrono::steady_clock::now() - closing;
    *inWriter = std::chrono::duration<double>(inCalls).count();
    *frames = written;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds, or -1; cpu: the user and system seconds of ffmpeg's threads.
// Started straight, not through a shell, whose start-up would only add to
// the noise of ffmpeg's own.
double ffmpegCopy(const std::string& clip, const std::string& out, double* cpu) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "h264", "-framerate", "25",
                                   "-i", clip, "-c", "copy", "-f", "mp4", "-movflags", "frag_keyframe+empty_moov",
                                   out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage use{};
  while (wait4(pid, &status, 0, &use) < 0)
    if (errno != EINTR) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  *cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string probeSays(const std::string& file) {
  std::string probe = "ffprobe -v error '" + file + "' 2>&1";
  std::string said;
  if (FILE* p = popen(probe.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) said += buf;
    if (pclose(p) != 0 && said.empty()) said = "ffprobe failed";
  } else {
    said = "ffprobe did not start";
  }
  return said;
}

// The three writers the bench compares, each timed on both clips.
enum Side { kOursSynced, kOursUnsynced, kFfmpeg, kSides };

struct Timing {
  double seconds = -1;
  // CPU seconds: what the run cost, without the time it waited for a core
  // while the machine was busy with others.
  double cpu = 0;
  double inWriter = 0;  // ours only
  int frames = 0;
};

// One writer on one clip into a file made afresh: the last round's file is
// removed outside the time, as truncating its pages is no part of writing
// (and only the first round would have been spared it).
Timing timeOne(Side side, bool longClip) {
  static const char* const names[kSides] = {"ours", "ours-unsynced", "ffmpeg"};
  const std::string& clip = longClip ? gClip : gShortClip;
  const std::string out = gDir + "/" + names[side] + (longClip ? "" : "-short") + ".mp4";
  std::error_code ec;
  std::filesystem::remove(out, ec);
  Timing t;
  if (side == kFfmpeg) {
    t.seconds = ffmpegCopy(clip, out, &t.cpu);
  } else {
    const double cpu0 = benchstats::cpuSeconds();
    t.seconds = ourWriter(clip, out, side == kOursSynced, &t.frames, &t.inWriter);
    t.cpu = benchstats::cpuSeconds() - cpu0;
  }
  return t;
}

// Whether folder lies in memory: on a disk, writeback and the page cache's
// state weigh on every figure, the flushed ones most.
bool inMemory(const std::string& folder) {
  struct statfs fs {};
  return statfs(folder.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return benchsupport::percentile(v, 0.5);
}

// Each round times every writer on the long and the short clip, long and
// short back to back; the writers' order turns each round and which clip
// goes first alternates, so a change of load elsewhere on the machine and
// whatever one run leaves warm for the next hit all sides alike. A round
// before the timed ones brings the clips, ffmpeg's program and the writers'
// buffers into memory. Each figure is the median of the rounds, each ratio
// that of the medians; the rounds' own ratios give the spread, leaving out
// a round whose ffmpeg marginal came out at nothing or less (its start-up
// noise larger than the extra minutes).
void BM_WriterVsFfmpegCopy(benchmark::State& state) {
  qx::mp4::setMessageSink([](const std::string&) {});
  if (!prepare()) {
    state.SkipWithError("could not encode the clip with ffmpeg");
    return;
  }
  for (int side = 0; side < kSides; ++side)
    for (bool longClip : {true, false})
      if (timeOne(Side(side), longClip).seconds < 0) {
        state.SkipWithError("a writer failed");
        return;
      }
  // Marginal seconds per round: long clip minus short clip.
  std::vector<double> marginal[kSides], cpuMarginal[kSides], writerOnly, roundRatios;
  double syncedLong = 0;
  int round = 0;
  for (auto _ : state) {
    Timing longRun[kSides], shortRun[kSides];
    for (int k = 0; k < kSides; ++k) {
      const Side side = Side((k + round) % kSides);
      const bool longFirst = round % 2 == 0;
      Timing& first = longFirst ? longRun[side] : shortRun[side];
      Timing& second = longFirst ? shortRun[side] : longRun[side];
      first = timeOne(side, longFirst);
      second = timeOne(side, !longFirst);
      if (first.seconds < 0 || second.seconds < 0) {
        state.SkipWithError("a writer failed");
        return;
      }
    }
    double m[kSides], c[kSides];
    for (int side = 0; side < kSides; ++side) {
      m[side] = longRun[side].seconds - shortRun[side].seconds;
      c[side] = longRun[side].cpu - shortRun[side].cpu;
      marginal[side].push_back(m[side]);
      cpuMarginal[side].push_back(c[side]);
    }
    writerOnly.push_back(longRun[kOursUnsynced].inWriter - shortRun[kOursUnsynced].inWriter);
    if (m[kFfmpeg] > 0) roundRatios.push_back(m[kOursUnsynced] / m[kFfmpeg]);
    std::fprintf(stderr,
                 "round %2d: marginal ours %.1f ms (%.1f with flushes), ffmpeg %.1f ms; ratio %.2f; CPU ours %.1f ms,"
                 " ffmpeg %.1f ms; long/short ours %.1f/%.1f ms, ffmpeg %.1f/%.1f ms\n",
                 round + 1, m[kOursUnsynced] * 1e3, m[kOursSynced] * 1e3, m[kFfmpeg] * 1e3,
                 m[kFfmpeg] > 0 ? m[kOursUnsynced] / m[kFfmpeg] : 0, c[kOursUnsynced] * 1e3, c[kFfmpeg] * 1e3,
                 longRun[kOursUnsynced].seconds * 1e3, shortRun[kOursUnsynced].seconds * 1e3,
                 longRun[kFfmpeg].seconds * 1e3, shortRun[kFfmpeg].seconds * 1e3);
    gFrames = longRun[kOursSynced].frames;
    gShortFrames = shortRun[kOursSynced].frames;
    syncedLong += longRun[kOursSynced].seconds;
    state.SetIterationTime(std::max(m[kOursUnsynced], 0.0));
    ++round;
  }
  const double ours = median(marginal[kOursUnsynced]), oursSynced = median(marginal[kOursSynced]),
               theirs = median(marginal[kFfmpeg]);
  const double ratio = theirs > 0 ? ours / theirs : 0, ratioFlushed = theirs > 0 ? oursSynced / theirs : 0;
  const double oursCpu = median(cpuMarginal[kOursUnsynced]), theirsCpu = median(cpuMarginal[kFfmpeg]);
  const double ratioCpu = theirsCpu > 0 ? oursCpu / theirsCpu : 0;
  std::sort(roundRatios.begin(), roundRatios.end());
  const double lowQuartile = benchsupport::percentile(roundRatios, 0.25),
               highQuartile = benchsupport::percentile(roundRatios, 0.75);
  const bool memory = inMemory(gDir);
  state.counters["marginal_unsynced_s"] = ours;
  state.counters["marginal_synced_s"] = oursSynced;
  state.counters["marginal_ffmpeg_s"] = theirs;
  // Ours without reading and splitting the clip (ffmpeg's figure includes its own).
  state.counters["marginal_unsynced_writer_calls_s"] = median(writerOnly);
  state.counters["ratio_unsynced"] = ratio;
  state.counters["ratio_unsynced_q1"] = lowQuartile;
  state.counters["ratio_unsynced_q3"] = highQuartile;
  state.counters["ratio_synced"] = ratioFlushed;
  state.counters["marginal_unsynced_cpu_s"] = oursCpu;
  state.counters["marginal_ffmpeg_cpu_s"] = theirsCpu;
  state.counters["ratio_unsynced_cpu"] = ratioCpu;
  state.counters["goal_ratio"] = kGoalRatio;
  state.counters["frames"] = gFrames - gShortFrames;
  state.counters["long_synced_s"] = syncedLong / double(state.iterations());
  state.counters["files_in_memory"] = memory ? 1 : 0;
  // The files we timed must be ones ffprobe reads without a word.
  const std::string said = probeSays(gDir + "/ours.mp4") + probeSays(gDir + "/ours-unsynced.mp4");
  state.counters["probe_clean"] = said.empty() ? 1 : 0;
  if (!said.empty()) std::fprintf(stderr, "ffprobe: %s\n", said.c_str());
  std::error_code ec;
  state.counters["bytes"] = double(std::filesystem::file_size(gDir + "/ours.mp4", ec));
  std::fprintf(stderr,
               "marginal %d frames, median of %d rounds, files in %s (%s): ours %.1f ms without flushes (%.1f ms of"
               " it in the writer's calls, %.1f ms with flushes), ffmpeg %.1f ms; ratio %.2f (middle half of the"
               " rounds %.2f-%.2f; %.2f with flushes), goal <= %.2f; in CPU time ours %.1f ms, ffmpeg %.1f ms, ratio"
               " %.2f\n",
               gFrames - gShortFrames, round, gDir.c_str(), memory ? "memory" : "not memory: a disk's state weighs in",
               ours * 1e3, median(writerOnly) * 1e3, oursSynced * 1e3, theirs * 1e3, ratio, lowQuartile, highQuartile,
               ratioFlushed, kGoalRatio, oursCpu * 1e3, theirsCpu * 1e3, ratioCpu);
  qx::mp4::setMessageSink({});
}

BENCHMARK(BM_WriterVsFfmpegCopy)->UseManualTime()->Iterations(31)->Unit(benchmark::kMillisecond);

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
