// The SDK's one log line format: "<module>\t[function]\tmessage".
// Callers never pass a password, key or token to it.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

namespace qx {

// Writes one line "<%20s>\t[%30s]\t" + the formatted message to the current sink
// (standard output unless a test installed another one).
void log(const char* module, const char* func, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void vlog(const char* module, const char* func, const char* fmt, va_list args);

// Tests capture log lines with this; pass an empty function to restore standard output.
using LogSink = std::function<void(const std::string& line)>;
void setLogSink(LogSink sink);

}  // namespace qx

// Failure line in the SDK's usual form: "Func(%s) Line(%d) failed".
#define QX_LOG_FAIL(module) ::qx::log((module), __func__, "Func(%s) Line(%d) failed", __func__, __LINE__)
