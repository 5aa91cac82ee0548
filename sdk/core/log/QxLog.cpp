#include "log/QxLog.h"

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

}  // namespace

void vlog(const char* module, const char* func, const char* fmt, va_list args) {
  char head[96];
  std::snprintf(head, sizeof head, "<%20s>\t[%30s]\t", module ? module : "", func ? func : "");
  char body[1024];
  std::vsnprintf(body, sizeof body, fmt, args);
  std::string line = std::string(head) + body;

  std::lock_guard<std::mutex> lock(sinkMutex());
  if (sink()) {
    sink()(line);
  } else {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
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
}

}  // namespace qx
