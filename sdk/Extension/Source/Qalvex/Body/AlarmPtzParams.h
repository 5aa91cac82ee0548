// Parameter records of the alarm, alarm input and output, RF alarm and PTZ
// elements. Records sit unaligned in a parameter buffer: copy them out with
// memcpy before reading fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Body/HandleException.h"
#include "QXAlarmPtzRecords.h"

// The number tells a buffer's user which struct the record bytes hold. The codecs hand it to
// param_buf_append together with sizeof the record, so a number and its struct have to stay paired
// on both the reading and the writing side.
enum : uint32_t {
  PARAM_TYPE_HANDLE_EXCEPTION = 101,
  PARAM_TYPE_IO_OUTPUT_PORT_STATUS_LIST = 501,
  PARAM_TYPE_ALARM_EVENT = 1501,
  PARAM_TYPE_MD = 1903,
  PARAM_TYPE_HIDE_ALARM = 1904,
  PARAM_TYPE_VIDEO_LOST = 1905,
  PARAM_TYPE_SERIAL = 4501,
  PARAM_TYPE_PTZ_CONTROL = 4601,
  PARAM_TYPE_PTZ_PRESET = 4603,
  PARAM_TYPE_PTZ_CRUISE = 4604,
  PARAM_TYPE_IO_INPUT_PORT = 4801,
  PARAM_TYPE_PTZ_ALARM_OUT = 4802,
  PARAM_TYPE_IO_OUTPUT_PORT = 4901,
  PARAM_TYPE_RF_ALARM = 5604,
};

// The grid has 64 x 96 = 6144 cells. MD_PARAM::scope spends a byte on each cell, while the packed
// form takes 6144 / 8 = 768 bytes.
enum { QX_MD_ROWS = 64, QX_MD_COLUMNS = 96, QX_MD_CELLS = QX_MD_ROWS * QX_MD_COLUMNS };

struct SENSITIVITY_PARAM {
  int32_t beginHour;
  int32_t beginMinute;
  int32_t endHour;
  int32_t endMinute;
  int32_t sensitivity;
};
static_assert(sizeof(SENSITIVITY_PARAM) == 20);

// handling.reserved holds the value of an unscheduled hour.
struct MD_PARAM {
  int32_t channelId;
  uint32_t enable;
  int32_t width;
  int32_t height;
  // One byte per cell, so the array fills 6144 bytes and periods starts at 16 + 6144 = 6160.
  // Changing the grid constants moves the later fields and trips the asserts below.
  uint8_t scope[QX_MD_ROWS][QX_MD_COLUMNS];
  SENSITIVITY_PARAM periods[4];
  HANDLE_EXCEPTION_PARAM handling;
  int32_t timeTable[7][24];
};
// The sum is 16 + 6144 + 4 x 20 + 648 + 7 x 24 x 4 = 7560. Records are copied as raw bytes, so a
// changed field order or size would misread existing buffers; the asserts turn that into a build
// error.
static_assert(sizeof(MD_PARAM) == 7560);
static_assert(offsetof(MD_PARAM, scope) == 16 && offsetof(MD_PARAM, periods) == 6160);
static_assert(offsetof(MD_PARAM, handling) == 6240 && offsetof(MD_PARAM, timeTable) == 6888);

// Video loss and the hide alarm.
struct CHANNEL_ALARM_PARAM {
  int32_t channelId;
  uint32_t enable;
  HANDLE_EXCEPTION_PARAM handling;
  int32_t timeTable[7][24];
};
// 8 bytes of leading fields, 648 of handling and 672 of timeTable make 1328.
static_assert(sizeof(CHANNEL_ALARM_PARAM) == 1328);
static_assert(offsetof(CHANNEL_ALARM_PARAM, handling) == 8 && offsetof(CHANNEL_ALARM_PARAM, timeTable) == 656);

struct IO_INPUT_PORT_PARAM {
  int32_t id;
  char name[32];
  int32_t triggering;  // 1 "high", 0 "low"
  uint32_t enable;
  HANDLE_EXCEPTION_PARAM handling;
  int32_t timeTable[7][24];
};
static_assert(sizeof(IO_INPUT_PORT_PARAM) == 1364);
// The fields before handling take 4 + 32 + 4 + 4 = 44 bytes, and 44 + 648 puts timeTable at 692.
static_assert(offsetof(IO_INPUT_PORT_PARAM, triggering) == 36 && offsetof(IO_INPUT_PORT_PARAM, handling) == 44);
static_assert(offsetof(IO_INPUT_PORT_PARAM, timeTable) == 692);

struct IO_OUTPUT_PORT_PARAM {
  int32_t id;
  char name[32];
  int32_t pulseDuration;
  int32_t invalid;
  int32_t timeTable[7][24];
};
static_assert(sizeof(IO_OUTPUT_PORT_PARAM) == 716);
static_assert(offsetof(IO_OUTPUT_PORT_PARAM, pulseDuration) == 36 && offsetof(IO_OUTPUT_PORT_PARAM, timeTable) == 44);

struct IO_OUTPUT_PORT_STATUS {
  int32_t id;
  int32_t status;  // 0 "inactive", 1 "active"
};
static_assert(sizeof(IO_OUTPUT_PORT_STATUS) == 8);
// A full list holds 64 x 8 = 512 bytes of states.
enum { QX_IO_OUTPUT_STATUS_MAX = 64 };

// Six parallel arrays of 64 entries: the same index in each array belongs together. A single byte
// per entry limits a number to 255 and leaves no padding, hence 6 x 64 = 384.
struct PTZ_ALARM_OUT_PARAM {
  uint8_t enablePreset[64];
  uint8_t presetNo[64];
  uint8_t enableCruise[64];
  uint8_t cruiseNo[64];
  uint8_t enablePtzTrack[64];
  uint8_t PTZTrack[64];
};
static_assert(sizeof(PTZ_ALARM_OUT_PARAM) == 384);

// Each value is a separate bit, so several can be combined in one word: motion together with an
// input gives 1 | 4 = 5. Test them with &, not ==.
enum : uint32_t { QX_ALARM_EVENT_MD = 1, QX_ALARM_EVENT_VIDEO_LOSS = 2, QX_ALARM_EVENT_IO = 4, QX_ALARM_EVENT_BLIND = 8 };
struct ALARM_EVENT_PARAM {
  int32_t channelId;
  uint32_t status;
  uint32_t recording;
  int32_t timeStamp;
};
static_assert(sizeof(ALARM_EVENT_PARAM) == 16);

struct RF_ALARM_PARAM {
  uint32_t enable;
  int32_t type;  // 0 "outHome", 1 "inHome", 2 "sos", 3 "customer", 4 "none"
};
static_assert(sizeof(RF_ALARM_PARAM) == 8);

struct SERIAL_PARAM {
  int32_t channelId;
  int32_t baudRate;  // index 0-3
  int32_t dataBit;   // index 0-3
  int32_t stopBit;   // index 0-1
  int32_t parity;
  int32_t flowControl;
  // Look at decoderType before interpreting this field: a 1 here is "PELCO_P" when the protocol
  // came as a word, but just the number 1 when decoderType is 1.
  int32_t protocol;     // 0 "PELCO_D", 1 "PELCO_P", or the number given as decoderType
  int32_t decoderType;  // 1: the protocol came as a number
  int32_t address;
  // Nine 4-byte fields take 36 bytes, and these 768 bring the record to 804.
  uint8_t reserved[768];
};
static_assert(sizeof(SERIAL_PARAM) == 804);
static_assert(offsetof(SERIAL_PARAM, address) == 32);

struct PTZ_COMMAND_PARAM {
  int32_t channelId;
  int32_t speed;
  int32_t command;
  int32_t presetId;
  int32_t patrolId;
  int32_t keyPos;
  int32_t dwellTime;
  int32_t patternId;
};
static_assert(sizeof(PTZ_COMMAND_PARAM) == 32);

struct PTZ_PRESET_ITEM {
  int32_t channelId;
  int32_t command;  // -1: none
  int32_t id;
  char name[32];
};
static_assert(sizeof(PTZ_PRESET_ITEM) == 44);

// One key position of one cruise.
struct PTZ_CRUISE_ITEM {
  int32_t channelId;
  int32_t patrolId;
  uint32_t enable;
  uint32_t starting;
  char name[32];
  int32_t zero;
  int32_t keyPosId;
  int32_t presetId;
  int32_t speed;
  int32_t dwellTime;
};
static_assert(sizeof(PTZ_CRUISE_ITEM) == 68);
// Four integers and the 32-byte name reach offset 48, and zero fills 48 to 51, which is why
// keyPosId is at 52. Removing zero would shift the four fields after it.
static_assert(offsetof(PTZ_CRUISE_ITEM, keyPosId) == 52 && offsetof(PTZ_CRUISE_ITEM, dwellTime) == 64);

// Six cruises of 16 key positions come to 96 items, well under the 256 item limit.
enum { QX_PTZ_LIST_ITEMS_MAX = 256, QX_PTZ_CRUISES_READ = 6, QX_PTZ_KEY_POSITIONS = 16 };
