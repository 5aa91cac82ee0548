/*
 * Supplies the fixed lists of post-recording times and packet lengths, turns a number of seconds
 * into display text, and finds a value's position in a list.
 */
#include "RecordTimes.h"

#include <algorithm>

namespace RecordTimes {

// Whole minutes drop the seconds part: 120 gives "2 Minutes", while 90 gives "1 Min 30 Secs" and
// 61 gives "1 Min 1 Sec".
QString postRecordTimeText(int t) {
  if (t < 60) return QString::asprintf(t < 2 ? "%d Second" : "%d Seconds", t);
  if (t % 60 == 0) return QString::asprintf(t < 120 ? "%d Minute" : "%d Minutes", t / 60);
  const int m = t / 60, s = t % 60;
  if (t < 120) return QString::asprintf(s < 2 ? "%d Min %d Sec" : "%d Min %d Secs", m, s);
  return QString::asprintf(s < 2 ? "%d Mins %d Sec" : "%d Mins %d Secs", m, s);
}

std::vector<int> postRecordTimes(bool camera) {
  // A camera's fourth value (0) is held but never listed.
  if (camera) return {15, 30, 60};
  return {60, 120, 300, 600};
}

const std::vector<int>& packageTimes() {
  static const std::vector<int> kTimes = {30, 45, 60};
  return kTimes;
}

int itemOf(const std::vector<int>& values, int value) {
  auto it = std::find(values.begin(), values.end(), value);
  return it == values.end() ? -1 : int(it - values.begin());
}

}  // namespace RecordTimes
