/*
 * The counters are built on first call, which C++ makes thread-safe.
 */
#include "RenderStats.h"

RenderStats& RenderStats::shared() {
  static RenderStats stats;
  return stats;
}
