// The process's CPU use in percent of one core, summed over its threads, as
// the main window's meter shows it: more than 100 when threads run at once
// on several cores, -1 when it cannot be measured. Linux has no instant
// per-thread figure, so each reading is the threads' user and system time
// (from /proc/self/task/*/stat) used since the previous reading, over the
// wall time between the two; the first reading covers the process's life.
//
// Thread use: any thread; readings are serialised by the meter's lock.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <mutex>

class CpuUsageMeter {
 public:
  // Seconds on the clock that the kernel's start times count on (since boot).
  using Clock = std::function<double()>;

  // The meter of this process.
  CpuUsageMeter();
  // For tests: a folder laid out as /proc/<pid>/task, a clock, the time the
  // process started on that clock and the kernel's clock ticks per second.
  CpuUsageMeter(QString taskFolder, Clock clock, double processStart, long ticksPerSecond);

  float sample();

  // utime + stime in clock ticks from the text of a task's stat file; -1
  // when the text is not such a line.
  static long long ticksOfStatLine(const QByteArray& line);

 private:
  std::mutex mutex_;
  QString taskFolder_;
  Clock clock_;
  long ticksPerSecond_ = 100;
  double lastTime_ = 0;
  std::map<long long, long long> lastTicks_;  // by thread id
};

float cpu_usage();
