// The stream tests wait for a condition another thread brings about, up to a
// limit.
#pragma once

#include <chrono>
#include <thread>

namespace livetest {

template <class F>
bool waitFor(F f, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace livetest
