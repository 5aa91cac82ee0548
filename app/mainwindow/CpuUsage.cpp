#include "CpuUsage.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <limits>
#include <string>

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

namespace {

// A whole decimal number, or -1 (also for a negative one).
long long wholeNumber(const char* begin, const char* end) {
  if (begin == end) return -1;
  bool negative = false;
  if (*begin == '-' || *begin == '+') {
    negative = *begin == '-';
    if (++begin == end) return -1;
  }
  long long value = 0;
  for (const char* c = begin; c != end; ++c) {
    if (*c < '0' || *c > '9' || value > (std::numeric_limits<long long>::max() - 9) / 10) return -1;
    value = value * 10 + (*c - '0');
  }
  return negative ? -1 : value;
}

long long ticksOfStatText(const char* text, size_t size) {
  // utime and stime are fields 14 and 15: the 12th and 13th after the name.
  const char* end = text + size;
  const char* close = nullptr;
  for (const char* c = text; c != end; ++c)
    if (*c == ')') close = c;
  if (close == nullptr) return -1;
  const char* fields[2][2] = {};
  int field = 0;
  for (const char* c = close + 1; c != end && field < 13;) {
    while (c != end && std::isspace(static_cast<unsigned char>(*c))) ++c;
    if (c == end) break;
    const char* start = c;
    while (c != end && !std::isspace(static_cast<unsigned char>(*c))) ++c;
    if (field == 11 || field == 12) {
      fields[field - 11][0] = start;
      fields[field - 11][1] = c;
    }
    ++field;
  }
  if (field < 13) return -1;
  const long long user = wholeNumber(fields[0][0], fields[0][1]);
  const long long system = wholeNumber(fields[1][0], fields[1][1]);
  if (user < 0 || system < 0) return -1;
  return user + system;
}

}  // namespace

long long CpuUsageMeter::ticksOfStatLine(const QByteArray& line) {
  return ticksOfStatText(line.constData(), size_t(line.size()));
}

float CpuUsageMeter::sample() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Every 2 s over every thread of the process (some 170 with 32 devices):
  // plain system calls and a buffer on the stack, no objects per thread.
  const QByteArray folder = QFile::encodeName(taskFolder_);
  DIR* dir = ::opendir(folder.constData());
  if (dir == nullptr) return -1;
  const double now = clock_();
  std::map<long long, long long> ticks;
  long long used = 0;
  std::string path;
  char text[4096];
  while (const dirent* entry = ::readdir(dir)) {
    const long long tid = wholeNumber(entry->d_name, entry->d_name + std::strlen(entry->d_name));
    if (tid < 0) continue;
    path.assign(folder.constData()).append("/").append(entry->d_name).append("/stat");
    // A thread that ended since the listing has nothing more to count.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0) continue;
    const long long t = ticksOfStatText(text, size_t(n));
    if (t < 0) continue;
    ticks[tid] = t;
    const auto before = lastTicks_.find(tid);
    const long long delta = before == lastTicks_.end() ? t : t - before->second;
    if (delta > 0) used += delta;
  }
  ::closedir(dir);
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
