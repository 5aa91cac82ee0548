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

// Resident memory in KiB, -1 when /proc does not say.
inline long rssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace benchstats
