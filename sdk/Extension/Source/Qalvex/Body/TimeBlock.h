// Weekly schedules: a table int[7][24] by weekday (0 Sunday) and hour, sent as
// a list of "timeBlock" runs, and the "Schedule" list that gives each run an
// alarm type.
#pragma once

#include <tinyxml.h>

enum { QX_TIME_BLOCKS_MAX = 168, QX_SCHEDULES_MAX = 8, QX_SCHEDULE_NONE = 0x8000 };

// Appends under parent, for days 0..days-1, "timeBlock" runs covering hours
// 0..23 that alternate between hours equal to offValue (enable 0) and the
// others (enable 1). 0 at once for days below 1; -1 for a null parent or table
// or a day above 6.
int cgi_time_block_list_s2x(TiXmlNode* parent, const int* table, int days, int offValue);

// What a block writes into the hours it covers.
struct TimeBlockFill {
  int onValue;      // hours of a block with enable 1
  bool writeOff;    // whether a block with enable 0 writes offValue or leaves its hours
  int offValue;
};

// Reads a "timeBlock" list into table. Every child element must be a
// "timeBlock" with "enable", "weekDay", "beginHour" and "endHour" (hours
// 0..23, begin not after end); at most 168 blocks are read. 0 or -1.
int qx_read_time_block_list(int (*table)[24], const TiXmlElement* list, const char* expectedName,
                            const TimeBlockFill& fill);

// The hour value an alarm-type text stands for: 0x8000 for "none", else 0 for
// "Normal", else IO 4 + MD 1 + videoloss 2. Matched by word, so "motion" is
// not "IO".
int qx_schedule_alarm_value(const char* alarmType);

// Reads a list of up to 8 "Schedule" elements, each an "alarmType" followed by
// its "timeBlockList"; enabled hours get the alarm type's value, later
// schedules overwrite earlier ones. 0 or -1.
int qx_read_schedule_list(int (*table)[24], const TiXmlElement* list, const char* expectedName);
