// The system clock outlives the process's static objects: a device thread
// still reading it while the process ends (a quit with live channels) reads a
// whole clock, never one already destroyed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "Session/SessionClock.h"

TEST(SessionClock, TheSystemClockIsReadableWhileTheProcessEnds) {
  for (int round = 0; round < 5; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct timeval start = SessionClock::system().now();
      std::atomic<bool> running{false};
      // Left running on purpose, as a receive thread is at exit.
      std::thread([&running, start] {
        for (;;) {
          volatile int64_t ms = SessionClock::system().msSince(start);
          (void)ms;
          running.store(true, std::memory_order_relaxed);
        }
      }).detach();
      while (!running.load(std::memory_order_relaxed)) {
      }
      std::exit(0);  // runs the static destructors under the reading thread
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << " status " << status;
  }
}
