/*
 * These helpers turn device counts, action bits and week tables into the forms the alarm pages and
 * the device use. They keep no state; the table and flag functions change the caller's array in
 * place.
 */
#include "AlarmPageRules.h"

#include <algorithm>

namespace alarmpage {

// The result bounds loops over the record arrays: a reported 40 gives 32 channels and -1 gives 0.
int cappedChannels(int reported) { return std::clamp(reported, 0, kMaxChannels); }
int cappedOutputs(int reported) { return std::clamp(reported, 0, kMaxOutputs); }
int cappedInputs(int reported) { return std::clamp(reported, 0, kMaxInputs); }

// For example, flag 16 turned on in 1 gives 17, and turned off again gives 1.
int32_t withFlag(int32_t bits, int32_t flag, bool on) { return on ? (bits | flag) : (bits & ~flag); }

int32_t buildRecordActions(int32_t old, const RecordActions& a, int outputCount, const uint8_t* outputs) {
  int32_t bits = withFlag(old, kRecordSnap, a.snap);
  bits = withFlag(bits, kRecordBuzz, a.buzz);
  if (a.hasPush) bits = withFlag(bits, kRecordPush, a.push);
  const int n = cappedOutputs(outputCount);
  // With no outputs the io bit keeps its old value and the outputs pointer is not read.
  if (n > 0) bits = withFlag(bits, kRecordIo, anyFlagSet(outputs, n));
  return bits;
}

bool allFlagsSet(const uint8_t* flags, int count) {
  for (int i = 0; i < count; ++i)
    if (flags[i] == 0) return false;
  return true;
}

bool anyFlagSet(const uint8_t* flags, int count) {
  for (int i = 0; i < count; ++i)
    if (flags[i] != 0) return true;
  return false;
}

// A negative count is treated as 0, so the end of the range never lies before its start.
void setAllFlags(uint8_t* flags, int count, bool on) { std::fill(flags, flags + std::max(count, 0), on ? 1 : 0); }

void cleanSchedule(int32_t (&table)[7][24], int32_t on, int32_t invalid) {
  for (auto& day : table)
    for (int32_t& hour : day)
      if (hour != on) hour = invalid;
}

// Running this twice changes nothing more: 7 becomes 4, and 4 stays 4.
void alarmOutScheduleForPage(int32_t (&table)[7][24]) {
  for (auto& day : table)
    for (int32_t& hour : day)
      if (hour != 0) hour = kAlarmOutPageActive;
}

void alarmOutScheduleForDevice(int32_t (&table)[7][24]) {
  for (auto& day : table)
    for (int32_t& hour : day)
      if (hour != 0) hour = kAlarmOutDeviceActive;
}

bool sameActiveCells(const int32_t (&a)[7][24], const int32_t (&b)[7][24]) {
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h)
      if ((a[d][h] != 0) != (b[d][h] != 0)) return false;
  return true;
}

// Index 0 gives "Channel01" and index 11 gives "Channel12". The cast to long matches the %ld in
// the format.
QString channelLabel(int index) { return QString::asprintf("Channel%02ld", long(index) + 1); }
QString outputLabel(int index) { return QString::asprintf("Output%ld", long(index) + 1); }
QString inputLabel(int index) { return QString::asprintf("Input%ld", long(index) + 1); }

QColor alarmColor() { return QColor(244, 104, 66); }
QColor motionColor() { return QColor(163, 201, 74); }

}  // namespace alarmpage
