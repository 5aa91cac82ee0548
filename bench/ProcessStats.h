#pragma once
// What the benchmarks report of their own process: CPU time used and
// resident memory.
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace benchstats {

// User plus system CPU seconds of this process so far.
inline double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A "Vm...:" figure of /proc/self/status in KiB, -1 when /proc does not say.
inline long statusKiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

// Resident memory in KiB, -1 when /proc does not say.
inline long rssKiB() { return statusKiB("VmRSS:"); }

// The highest resident memory of the process so far, in KiB.
inline long peakRssKiB() { return statusKiB("VmHWM:"); }

}  // namespace benchstats
