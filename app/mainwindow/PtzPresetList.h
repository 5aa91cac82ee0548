#pragma once
// The PTZ panel's own list of presets, indexed by preset id, handed by value
// to the cruise and key position editors to label the presets to choose
// from; and the cleared key position of a cruise.
#include <cstdint>

#include "QXAlarmPtzRecords.h"

struct PtzPresetListEntry {
  int32_t iValid;
  char name[32];
};
static_assert(sizeof(PtzPresetListEntry) == 36);

struct PtzPresetList {
  PtzPresetListEntry preset[128];
};
static_assert(sizeof(PtzPresetList) == 4608);

namespace PtzKeyPos {

inline constexpr int kCount = 16;
inline constexpr int kPresets = 128;

// {-1, 1, 1}: no preset, dwell time 1, speed 1.
inline void clear(tagQX_PTZ_CRUISE& cruise, int k) {
  cruise.iPresetId[k] = -1;
  cruise.iTime[k] = 1;
  cruise.iSpeed[k] = 1;
}

}  // namespace PtzKeyPos
