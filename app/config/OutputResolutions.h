// The output page's choices from the recorder's output record: the listed
// resolutions (at most 32), the slider ranges a record makes valid, and the
// edited record built from the controls.
#pragma once

#include <QStringList>
#include <cstdint>

#include "QXConfigRecords.h"

namespace OutputResolutions {

inline constexpr int kMaxEntries = 32;

// Entries listed: lValidNum capped at 0..32.
int listedCount(const tagQX_OUTPUT_CFG& record);
// The listed names (UTF-8, read within their 32 bytes).
QStringList names(const tagQX_OUTPUT_CFG& record);
// The listed entry whose code is cur's, or -1.
int currentItem(const tagQX_OUTPUT_CFG& record);

// A slider range is usable when lMax > lMin >= 0.
bool validRange(int64_t max, int64_t min);
bool validRanges(const tagQX_OUTPUT_CFG& record);

// The record with the controls applied: cur takes the selected entry's code
// (the current one with no selection), the two slider values and the audio
// switch.
tagQX_OUTPUT_CFG editedRecord(const tagQX_OUTPUT_CFG& record, int item, int64_t transparency, int64_t mouseSense,
                              bool audio);
// Before it is written the chosen entry is copied whole into cur.
void takeWholeEntry(tagQX_OUTPUT_CFG& record, int item);

}  // namespace OutputResolutions
