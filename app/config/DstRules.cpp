/*
 * Maps device numbers to list items and times, refusing what does not fit; subtracting in 64 bits
 * avoids overflow at extreme values.
 */
#include "DstRules.h"

namespace dstrules {

int itemForValue(int32_t value, int32_t first, int count) {
  const int64_t item = int64_t(value) - first;
  return item >= 0 && item < count ? int(item) : -1;
}

std::optional<QTime> timeOfDay(int32_t hour, int32_t minute, int32_t second) {
  if (!QTime::isValid(hour, minute, second)) return std::nullopt;
  return QTime(hour, minute, second);
}

}  // namespace dstrules
