#pragma once
// The rendering classes report failures only through the log, with texts
// that begin ">> ERROR: ", ">> WARNING: " or ">> INFO: " and the class's
// subject. They go through the project's one log helper (module "OpenGL"),
// so tests capture them with qx::setLogSink.

#define QX_RENDER_LOG(...) ::qx::log("OpenGL", __func__, __VA_ARGS__)

#include "log/QxLog.h"
