/*
 * Keeps the three boundaries between the four periods in order while one of them is edited. A
 * setter changes one part of a boundary, stores it in both neighbouring periods, then pushes any
 * boundary it has passed to the same time.
 */
#include "MotionPeriods.h"

#include <algorithm>

namespace motionperiods {

namespace {

void put(tagQX_MOTION_CFG* cfg, int n, BoundaryTime t) {
  tagQX_SENSITIVITY_INFO& end = cfg->sensitivityInfo[n - 1];
  tagQX_SENSITIVITY_INFO& begin = cfg->sensitivityInfo[n];
  end.byEndHour = int8_t(t.hour);
  end.byEndMinute = int8_t(t.minute);
  begin.byBeginHour = int8_t(t.hour);
  begin.byBeginMinute = int8_t(t.minute);
}

// The boundary just moved wins. With 6:00, 12:00 and 18:00, moving the first to 19:00 puts all
// three at 19:00. The middle one can pass only one neighbour, provided they were in order before.
void couple(tagQX_MOTION_CFG* cfg, int n) {
  const BoundaryTime b1 = boundary(*cfg, 1), b2 = boundary(*cfg, 2), b3 = boundary(*cfg, 3);
  if (n == 1) {
    if (b1.minutes() > b2.minutes()) {
      put(cfg, 2, b1);
      if (b1.minutes() > b3.minutes()) put(cfg, 3, b1);
    }
  } else if (n == 2) {
    if (b2.minutes() > b3.minutes())
      put(cfg, 3, b2);
    else if (b1.minutes() > b2.minutes())
      put(cfg, 1, b2);
  } else if (b2.minutes() > b3.minutes()) {
    put(cfg, 2, b3);
    if (b1.minutes() > b3.minutes()) put(cfg, 1, b3);
  }
}

std::optional<int> typed(const QString& text, int top) {
  if (text.startsWith(QLatin1Char(' '))) return std::nullopt;
  long long v = 0;
  int i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) negative = text[i++] == QLatin1Char('-');
  // The cap keeps a long row of digits from overflowing; anything that large ends as top anyway.
  // "12a" gives 12.
  for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) v = std::min(v * 10 + (text[i].unicode() - '0'), 1000000LL);
  if (negative) v = -v;
  if (v < 1) return 0;
  if (v >= top) return top;
  return int(v);
}

}  // namespace

BoundaryTime boundary(const tagQX_MOTION_CFG& cfg, int n) {
  // An n outside 1 to 3 reads the nearest boundary, whereas the setters ignore it.
  const tagQX_SENSITIVITY_INFO& end = cfg.sensitivityInfo[std::clamp(n, 1, 3) - 1];
  return {end.byEndHour, end.byEndMinute};
}

void setBoundaryHour(tagQX_MOTION_CFG* cfg, int n, int hour) {
  if (n < 1 || n > 3) return;
  BoundaryTime t = boundary(*cfg, n);
  t.hour = hour;
  put(cfg, n, t);
  couple(cfg, n);
}

void setBoundaryMinute(tagQX_MOTION_CFG* cfg, int n, int minute) {
  if (n < 1 || n > 3) return;
  BoundaryTime t = boundary(*cfg, n);
  t.minute = minute;
  put(cfg, n, t);
  couple(cfg, n);
}

std::optional<int> typedHour(const QString& text) { return typed(text, 23); }
std::optional<int> typedMinute(const QString& text) { return typed(text, 59); }

}  // namespace motionperiods
