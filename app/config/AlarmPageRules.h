// Rules shared by the alarm pages (motion, video loss, alarm input, alarm
// output, exception): the device counts held to the sizes of the record
// arrays, the action bits in their two codings, the schedule cleaning, the
// flag arrays behind the trigger tables and the row and item labels.
//
// The pages' "e-mail" box drives the action bit the protocol calls snap: 16
// in the record coding of the motion, video loss and alarm input records, 2
// in the protocol coding of the exception records. The constants keep the
// protocol's names; the boxes keep the pages' labels.
//
// Thread use: any (pure functions).
#pragma once

#include <QColor>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "QXConfigRecords.h"

namespace alarmpage {

// Array sizes of the records: record channels, PTZ presets, cruises, outputs
// and inputs.
inline constexpr int kMaxChannels = 32;
inline constexpr int kMaxPresetChannels = 64;
inline constexpr int kMaxCruiseChannels = 16;
inline constexpr int kMaxOutputs = 96;
inline constexpr int kMaxInputs = 64;

int cappedChannels(int reported);
int cappedOutputs(int reported);
int cappedInputs(int reported);

// Record coding (motion, video loss, alarm input).
inline constexpr int32_t kRecordBuzz = QX_ALARM_ACTION_BUZZ;  // "Audio"
inline constexpr int32_t kRecordPush = QX_ALARM_ACTION_PUSH;
inline constexpr int32_t kRecordIo = QX_ALARM_ACTION_IO;      // alarm outputs
inline constexpr int32_t kRecordSnap = QX_ALARM_ACTION_SNAP;  // the pages' "Send Email"
// Protocol coding (exception records).
inline constexpr int32_t kProtocolSnap = 2;     // the page's "Send Email"
inline constexpr int32_t kProtocolBuzz = 16;    // "Audio"
inline constexpr int32_t kProtocolScreen = 128;  // show on the device's screen

int32_t withFlag(int32_t bits, int32_t flag, bool on);

// The action word of a record-coded alarm: snap, buzz and (when given) push
// follow the boxes; on a device with outputs io says whether any of its
// outputs is chosen; every other bit stays as it was.
struct RecordActions {
  bool snap = false;
  bool buzz = false;
  bool push = false;
  bool hasPush = false;  // the page has a push box (motion)
};
int32_t buildRecordActions(int32_t old, const RecordActions& actions, int outputCount, const uint8_t* outputs);

// Flags kept as bytes of a record (any non-zero is on). count is the number
// of rows the device has, already capped; an empty list counts as all on.
bool allFlagsSet(const uint8_t* flags, int count);
bool anyFlagSet(const uint8_t* flags, int count);
void setAllFlags(uint8_t* flags, int count, bool on);

// Every hour not holding `on` becomes `invalid`.
void cleanSchedule(int32_t (&table)[7][24], int32_t on, int32_t invalid);

// Alarm outputs: the page holds 4 (active) or 0, the device 7 or 0; any
// non-zero cell read is active.
inline constexpr int32_t kAlarmOutPageActive = 4;
inline constexpr int32_t kAlarmOutDeviceActive = 7;
void alarmOutScheduleForPage(int32_t (&table)[7][24]);
void alarmOutScheduleForDevice(int32_t (&table)[7][24]);
// The same cells active, whatever non-zero value marks them.
bool sameActiveCells(const int32_t (&a)[7][24], const int32_t (&b)[7][24]);

// "Channel%02ld", "Output%ld", "Input%ld" with index + 1.
QString channelLabel(int index);
QString outputLabel(int index);
QString inputLabel(int index);

// Week grid colours: alarm hours (244, 104, 66), motion hours (163, 201, 74).
QColor alarmColor();
QColor motionColor();

}  // namespace alarmpage
