// The four sensitivity periods of a motion record, edited as three
// boundaries: boundary n (1-3) is the end of period n - 1 and the beginning
// of period n. Moving one boundary past another drags the other along, so
// the periods always follow one another; the beginning of period 0 and the
// end of period 3 never change here.
//
// Thread use: any (pure functions).
#pragma once

#include <QString>
#include <optional>

#include "QXConfigRecords.h"

namespace motionperiods {

struct BoundaryTime {
  int hour = 0;
  int minute = 0;
  int minutes() const { return hour * 60 + minute; }
  bool operator==(const BoundaryTime&) const = default;
};

// n is 1, 2 or 3.
BoundaryTime boundary(const tagQX_MOTION_CFG& cfg, int n);

// Sets the hour (or the minute) of boundary n in both fields that hold it,
// then couples the others.
void setBoundaryHour(tagQX_MOTION_CFG* cfg, int n, int hour);
void setBoundaryMinute(tagQX_MOTION_CFG* cfg, int n, int minute);

// A typed hour below 1 is 0, one of 23 or more is 23; minutes likewise with
// 59. None for text that begins with a space (the field is emptied).
// Digits are taken up to the first other character; no digits give 0.
std::optional<int> typedHour(const QString& text);
std::optional<int> typedMinute(const QString& text);

}  // namespace motionperiods
