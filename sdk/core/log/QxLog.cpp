#include "log/QxLog.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace qx {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

LogSink& sink() {
  static LogSink s;
  return s;
}

// Set while a sink is installed: without one, lines go out with no lock.
std::atomic<bool> gHasSink{false};

// One write for the whole line: lines of several threads never mix, and
// each is out as soon as it is written, with no lock to queue behind (a
// device's threads log at every login, and a login storm queued on one
// lock held across the flush).
void writeLine(std::string line) {
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to write: the line is dropped
    p += n;
    left -= size_t(n);
  }
}

}  // namespace

void vlog(const char* module, const char* func, const char* fmt, va_list args) {
  char head[96];
  std::snprintf(head, sizeof head, "<%20s>\t[%30s]\t", module ? module : "", func ? func : "");
  char body[1024];
  std::vsnprintf(body, sizeof body, fmt, args);
  std::string line = std::string(head) + body;

  if (!gHasSink.load(std::memory_order_acquire)) {
    writeLine(std::move(line));
    return;
  }
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (sink())
    sink()(line);
  else
    writeLine(std::move(line));
}

void log(const char* module, const char* func, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vlog(module, func, fmt, args);
  va_end(args);
}

void setLogSink(LogSink s) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sink() = std::move(s);
  gHasSink.store(static_cast<bool>(sink()), std::memory_order_release);
}

}  // namespace qx
