/*
 * Formats printf-style messages for stdout and an optional file, filtered by a bit mask, and
 * separately appends dated lines to hourly files. The levelled path formats into a local buffer
 * first and takes gLogMutex only for the stamp and the output, which keeps its lines whole and in
 * time order across threads. The dated path ignores both the mask and that mutex.
 */
#include "PPLA_Log.h"

#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

std::atomic<uint32_t> gMask{0};
std::mutex gLogMutex;  // path, start time, file appends
std::string gPath;
int64_t gStartMs = -1;
std::atomic<bool> gDatedDisabled{false};

int64_t wallMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// Counts shifts until the value is empty: 0x8000 gives 15, and 0 gives -1.
int highestBit(uint32_t v) {
  int i = -1;
  while (v) {
    v >>= 1;
    ++i;
  }
  return i;
}

}  // namespace

void PPLA_Log_SetMask(uint32_t mask) { gMask = mask; }
uint32_t PPLA_Log_GetMask() { return gMask; }

void PPLA_Log_SetPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gPath = path;
}

void PPLA_Log(uint32_t levelBits, const char* format, ...) {
  if ((levelBits & gMask.load()) == 0) return;
  char message[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(message, sizeof message, format, ap);
  va_end(ap);

  std::lock_guard<std::mutex> lock(gLogMutex);
  const int64_t now = wallMs();
  // The first message to pass the mask sets time zero, so stamps show elapsed time with hours
  // wrapping at 24: 90061001 ms prints as 01:01:01.001.
  if (gStartMs < 0) gStartMs = now;
  const int64_t t = now - gStartMs;
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", int(t / 3600000 % 24), int(t / 60000 % 60),
           int(t / 1000 % 60), int(t % 1000));
  printf("%s <%d> %s", stamp, highestBit(levelBits), message);
  fflush(stdout);
  if (!gPath.empty()) {
    if (FILE* f = fopen(gPath.c_str(), "a")) {
      fprintf(f, "%s %s", stamp, message);
      fclose(f);
    }
  }
}

void PPLA_DatedLog_Disable(bool disabled) { gDatedDisabled = disabled; }

void PPLA_DatedLog(const char* dir, const char* format, ...) {
  if (gDatedDisabled || !dir) return;
  const time_t now = time(nullptr);
  tm lt{};
  localtime_r(&now, &lt);
  char path[1024];
  // Day 5 at 14 h gives 0514.log; the name has no month, so the full date goes into each line.
  snprintf(path, sizeof path, "%s/%02d%02d.log", dir, lt.tm_mday, lt.tm_hour);
  char message[202];
  va_list ap;
  va_start(ap, format);
  vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  if (FILE* f = fopen(path, "a")) {
    fprintf(f, "[%04d-%02d-%02d %02d:%02d:%02d]Loging - %s\n", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
            lt.tm_hour, lt.tm_min, lt.tm_sec, message);
    fclose(f);
  }
}
