// The lists and times of the daylight-saving page: which list item shows a
// device value, which value a list item writes, and the time of day of the
// two pickers, taken without any time-zone rule.
//
// Thread use: any thread; no state.
#pragma once

#include <QTime>
#include <cstdint>
#include <optional>

namespace dstrules {

// The item of a list whose items stand for first, first+1, ...: -1 (no
// selection) for a value outside them.
int itemForValue(int32_t value, int32_t first, int count);
// The time of day of hour, minute and second, or nothing when it is not one.
std::optional<QTime> timeOfDay(int32_t hour, int32_t minute, int32_t second);

}  // namespace dstrules
