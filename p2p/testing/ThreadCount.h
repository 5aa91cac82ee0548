// The process's thread count for the P2P libraries' tests, which check that
// every thread a library starts is joined.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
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

// Made with the first count and kept to the end of the process: a sanitizer
// starts a helper thread of its own with the first thread the process
// makes, and a thread kept alive is in every count alike, where a joined one
// would leave the kernel's list only some moment after its join.
class WarmUpThread {
 public:
  WarmUpThread() : thread_([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      ended_.wait(lock, [this] { return end_; });
    }) {}
  ~WarmUpThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      end_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool end_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

// Threads alive now, the warm-up thread among them.
inline int threadCount() {
  static WarmUpThread warmUp;
  return countTasks();
}

// A joined thread leaves the kernel's count a moment after the join returns,
// and the kernel tells no one when: the count is read again every
// millisecond until it reaches `expected`, or for two seconds at most.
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
