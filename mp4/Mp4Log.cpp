/*
 * Formats each message into a fixed buffer, then hands it under one lock either to the installed
 * sink or to standard output, so messages from different threads do not mix.
 */
#include "Mp4Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace qx::mp4 {
namespace {

std::mutex gSinkLock;
MessageSink gSink;

void emit(bool red, const char* fmt, va_list ap) {
  char text[1024];
  vsnprintf(text, sizeof text, fmt, ap);
  std::lock_guard<std::mutex> lock(gSinkLock);
  if (gSink) {
    // Runs with gSinkLock held, so a sink must not print or replace itself.
    gSink(text);
    return;
  }
  if (red)
    std::printf("\x1b[0;31m%s\x1b[0;0m", text);
  else
    std::printf("%s", text);
  std::fflush(stdout);
}

}  // namespace

void printError(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit(true, fmt, ap);
  va_end(ap);
}

void printPlain(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit(false, fmt, ap);
  va_end(ap);
}

void setMessageSink(MessageSink sink) {
  std::lock_guard<std::mutex> lock(gSinkLock);
  gSink = std::move(sink);
}

}  // namespace qx::mp4
