// Latency figures of a bench: median, 90th and 99th percentile and worst
// case in milliseconds, with the sample count, as Google Benchmark counters
// under a prefix ("" for the measured path, "tcp_" for its loopback peer).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace benchsupport {

inline double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size())));
  return sorted[i];
}

inline void reportLatency(benchmark::State& state, std::vector<double> ms, const std::string& prefix = {}) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters[prefix + "samples"] = double(ms.size());
  state.counters[prefix + "median_ms"] = percentile(ms, 0.5);
  state.counters[prefix + "p90_ms"] = percentile(ms, 0.9);
  state.counters[prefix + "p99_ms"] = percentile(ms, 0.99);
  state.counters[prefix + "max_ms"] = ms.back();
}

}  // namespace benchsupport
