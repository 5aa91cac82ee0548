// The process's thread count for the P2P libraries' tests, which check that
// every thread a library starts is joined.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace p2ptest {

inline int countTasks() {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// Threads alive now. A sanitizer starts a helper thread of its own with the
// first thread the process makes: one thread is made and joined first, and
// counting waits until it has left the kernel's list, which it does a moment
// after the join returns.
inline int threadCount() {
  static const bool warmed = [] {
    std::atomic<long> tid{0};
    std::thread([&tid] { tid.store(::syscall(SYS_gettid)); }).join();
    const std::string task = "/proc/self/task/" + std::to_string(tid.load());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::filesystem::exists(task) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }();
  (void)warmed;
  return countTasks();
}

// A joined thread leaves the kernel's count a moment after the join returns;
// read the count once it reaches `expected`, or after two seconds.
inline int settledThreadCount(int expected) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int n = threadCount();
  while (n != expected && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = threadCount();
  }
  return n;
}

}  // namespace p2ptest
