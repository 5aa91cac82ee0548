#include "CpuUsage.h"

#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QList>

namespace {

double bootClock() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The fields after the command name, which is in parentheses and may itself
// hold spaces and parentheses: the last ")" ends it.
QList<QByteArray> fieldsAfterName(const QByteArray& line) {
  const int close = line.lastIndexOf(')');
  if (close < 0) return {};
  return line.mid(close + 1).simplified().split(' ');
}

double processStartSeconds(long ticksPerSecond) {
  QFile f("/proc/self/stat");
  if (!f.open(QIODevice::ReadOnly)) return bootClock();
  // Field 22 (starttime) is the 20th after the name.
  const QList<QByteArray> fields = fieldsAfterName(f.readAll());
  bool ok = false;
  const long long start = fields.size() > 19 ? fields[19].toLongLong(&ok) : 0;
  return ok ? double(start) / double(ticksPerSecond) : bootClock();
}

long clockTicks() {
  const long t = sysconf(_SC_CLK_TCK);
  return t > 0 ? t : 100;
}

}  // namespace

CpuUsageMeter::CpuUsageMeter()
    : CpuUsageMeter("/proc/self/task", bootClock, processStartSeconds(clockTicks()), clockTicks()) {}

CpuUsageMeter::CpuUsageMeter(QString taskFolder, Clock clock, double processStart, long ticksPerSecond)
    : taskFolder_(std::move(taskFolder)),
      clock_(std::move(clock)),
      ticksPerSecond_(ticksPerSecond > 0 ? ticksPerSecond : 100),
      lastTime_(processStart) {}

long long CpuUsageMeter::ticksOfStatLine(const QByteArray& line) {
  // utime and stime are fields 14 and 15: the 12th and 13th after the name.
  const QList<QByteArray> fields = fieldsAfterName(line);
  if (fields.size() < 13) return -1;
  bool okUser = false, okSystem = false;
  const long long user = fields[11].toLongLong(&okUser);
  const long long system = fields[12].toLongLong(&okSystem);
  if (!okUser || !okSystem || user < 0 || system < 0) return -1;
  return user + system;
}

float CpuUsageMeter::sample() {
  std::lock_guard<std::mutex> lock(mutex_);
  QDir dir(taskFolder_);
  if (!dir.exists()) return -1;
  const double now = clock_();
  std::map<long long, long long> ticks;
  long long used = 0;
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const long long tid = name.toLongLong(&ok);
    if (!ok) continue;
    QFile f(dir.filePath(name + "/stat"));
    // A thread that ended since the listing has nothing more to count.
    if (!f.open(QIODevice::ReadOnly)) continue;
    const long long t = ticksOfStatLine(f.readAll());
    if (t < 0) continue;
    ticks[tid] = t;
    const auto before = lastTicks_.find(tid);
    const long long delta = before == lastTicks_.end() ? t : t - before->second;
    if (delta > 0) used += delta;
  }
  const double elapsed = now - lastTime_;
  lastTicks_ = std::move(ticks);
  lastTime_ = now;
  if (elapsed <= 0) return 0;
  return float(double(used) / double(ticksPerSecond_) / elapsed * 100.0);
}

float cpu_usage() {
  static CpuUsageMeter meter;
  return meter.sample();
}
