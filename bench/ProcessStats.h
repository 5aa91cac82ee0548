#pragma once
// What the benchmarks report of their own process: CPU time used and
// resident memory.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace benchstats {

// User plus system CPU seconds of this process so far.
inline double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A KiB figure of /proc/self/status ("VmRSS:", "RssAnon:"), -1 when it
// does not say.
inline long statusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  }
  return -1;
}

// Resident memory in KiB, -1 when /proc does not say.
inline long rssKiB() { return statusKiB("VmRSS:"); }

// The highest resident memory of the process so far, in KiB.
inline long peakRssKiB() { return statusKiB("VmHWM:"); }

// Anonymous resident memory in KiB (heap, arenas, stacks, mapped blocks).
inline long rssAnonKiB() { return statusKiB("RssAnon:"); }

// What the C allocator holds, from malloc_info: the number of arenas, the
// address space their heaps span and the free bytes inside them.
struct AllocatorStats {
  int arenas = 0;
  double heapsMiB = 0;  // system "current" of every arena
  double freeMiB = 0;   // free chunks (fast and rest) of every arena
};

inline AllocatorStats allocatorStats() {
  AllocatorStats a;
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  if (!f) return a;
  malloc_info(0, f);
  std::fclose(f);
  std::string xml(text, size);
  std::free(text);
  // The totals follow the last </heap>.
  size_t at = 0;
  while ((at = xml.find("<heap nr=", at)) != std::string::npos) {
    ++a.arenas;
    ++at;
  }
  const size_t tail = xml.rfind("</heap>");
  const std::string totals = tail == std::string::npos ? xml : xml.substr(tail);
  auto sizeOf = [&](const char* tag) {
    const size_t p = totals.find(tag);
    if (p == std::string::npos) return 0.0;
    const size_t q = totals.find("size=\"", p);
    return q == std::string::npos ? 0.0 : std::strtod(totals.c_str() + q + 6, nullptr);
  };
  a.heapsMiB = sizeOf("<system type=\"current\"") / 1048576.0;
  a.freeMiB = (sizeOf("<total type=\"fast\"") + sizeOf("<total type=\"rest\"")) / 1048576.0;
  return a;
}

// Writes /proc/self/smaps to <prefix><n> and one line per live thread to
// <prefix>threads<n>: its id, name and stack pointer (the last but one field
// of its syscall file), so each stack mapping can be told to a thread, and a
// mapping no live thread is in told apart (bench/model/soak_smaps.py reads
// both).
inline void dumpMappings(const std::string& prefix, int n) {
  std::ifstream in("/proc/self/smaps");
  std::ofstream out(prefix + std::to_string(n));
  out << in.rdbuf();
  std::ofstream threads(prefix + "threads" + std::to_string(n));
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(t.path() / "comm"), call(t.path() / "syscall");
    std::string name, c;
    std::getline(comm, name);
    std::getline(call, c);
    std::vector<std::string> fields;
    for (size_t at = 0; at < c.size();) {
      const size_t end = std::min(c.find(' ', at), c.size());
      fields.push_back(c.substr(at, end - at));
      at = end + 1;
    }
    threads << t.path().filename().string() << ' ' << name << ' '
            << (fields.size() >= 2 ? fields[fields.size() - 2] : "-") << '\n';
  }
}

}  // namespace benchstats
