// Alarm elements: each reader takes its children in document order, the first
// known name the child's name is a prefix of deciding, and skips the others.
#include "Body/AlarmBodies.h"

#include <strings.h>

#include <cstring>
#include <iterator>
#include <string>

#include "Body/Base64Bits.h"
#include "Body/BodyValues.h"
#include "Body/IntListText.h"
#include "Body/TimeBlock.h"
#include "Body/XmlChild.h"

namespace {

// Turns alarm XML elements into fixed-size records appended to a parameter buffer. Each cgi_
// reader checks its arguments, fills a zeroed local record from the children and appends it last,
// so a bad child returns -1 before a single record is appended; the two list readers add record by
// record and commit at the end. The defaults reach only the argument check, so a field whose child
// is absent keeps its starting value. Hour tables, handling and alarm events go through helpers
// that several readers share.
bool named(const TiXmlElement* c, const char* keyword) { return qx_name_is_prefix(c->Value(), keyword); }

void fillTable(int32_t (*table)[24], int32_t value) {
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) table[d][h] = value;
}

// The on value tells the alarm kinds apart in the hour table: motion passes 1, video loss 2, an
// input port 4, an output port 7 and the hide alarm 8.
int readBlocks(int32_t (*table)[24], const TiXmlElement* list, int onValue, int offValue) {
  return qx_read_time_block_list(table, list, nullptr, TimeBlockFill{onValue, true, offValue});
}

int readHandling(HANDLE_EXCEPTION_PARAM* h, const TiXmlElement* e) {
  return get_handle_exception_from_xmlnode(h, e, nullptr);
}

// A text of at most maxChars characters read into a list of count integers.
int readIntList(int* list, int count, const TiXmlElement* e) {
  char text[1023];
  if (get_string_from_xmlnode(text, sizeof text, e, nullptr) != 0) return -1;
  return text_to_int_list(text, list, count, 0) < 0 ? -1 : 0;
}

// Minutes since midnight of a period's begin or end.
int minutes(int hour, int minute) { return hour * 60 + minute; }

// Reads one period into p and fails unless all six children were seen; the have flags are needed
// because 0 is a valid hour, minute and id, so a missing child could not be told from the value.
int readPeriod(SENSITIVITY_PARAM* p, int index, const TiXmlElement* item) {
  bool have[6] = {};
  int id = -1;
  for (const TiXmlElement* c = item->FirstChildElement(); c; c = c->NextSiblingElement()) {
    if (named(c, "id")) {
      // The range is the single value index, so the third period in the list must carry id 2.
      if (body_read_int_range(&id, c, index, index) != 0) return -1;
      have[0] = true;
    } else if (named(c, "sensitivity")) {
      if (body_read_int_range(&p->sensitivity, c, 1, 50) != 0) return -1;
      have[1] = true;
    } else if (named(c, "beginHour")) {
      if (body_read_int_range(&p->beginHour, c, 0, 23) != 0) return -1;
      have[2] = true;
    } else if (named(c, "beginMinute")) {
      if (body_read_int_range(&p->beginMinute, c, 0, 59) != 0) return -1;
      have[3] = true;
    } else if (named(c, "endHour")) {
      if (body_read_int_range(&p->endHour, c, 0, 23) != 0) return -1;
      have[4] = true;
    } else if (named(c, "endMinute")) {
      if (body_read_int_range(&p->endMinute, c, 0, 59) != 0) return -1;
      have[5] = true;
    }
  }
  for (bool h : have)
    if (!h) return -1;
  // A period may be empty but cannot wrap past midnight: 22:00 to 6:00 compares 360 with 1320 and
  // is refused.
  return minutes(p->endHour, p->endMinute) < minutes(p->beginHour, p->beginMinute) ? -1 : 0;
}

// Four periods that tile the day from 0:00 to 23:59.
int readPeriods(SENSITIVITY_PARAM* periods, const TiXmlElement* list) {
  const TiXmlElement* c = list->FirstChildElement();
  // The element is tested for null before the step to its sibling, so a list of fewer than four
  // fails here; elements after the fourth are not looked at.
  for (int i = 0; i < 4; ++i, c = c->NextSiblingElement()) {
    if (c == nullptr || !qx_name_equals(c->Value(), "sensitivityInfo")) return -1;
    if (readPeriod(&periods[i], i, c) != 0) return -1;
    const int begin = minutes(periods[i].beginHour, periods[i].beginMinute);
    if (i == 0 && begin != 0) return -1;
    // Neighbours share their boundary minute: after a period ending at 8:00 the next must begin at
    // 8:00 (480), not at 8:01.
    if (i > 0 && begin != minutes(periods[i - 1].endHour, periods[i - 1].endMinute)) return -1;
  }
  // The last period must end at minute 1439. With the checks above, this leaves no gap or overlap
  // in the day.
  return minutes(periods[3].endHour, periods[3].endMinute) == minutes(23, 59) ? 0 : -1;
}

// The children are collected first and decoded after the loop, because the table can be cut into
// rows only once both sizes are known, and they may come in any order.
int readScope(MD_PARAM* r, const TiXmlElement* scope) {
  int columns = 0, rows = 0;
  bool haveColumns = false, haveRows = false;
  std::string table;
  for (const TiXmlElement* c = scope->FirstChildElement(); c; c = c->NextSiblingElement()) {
    if (named(c, "columns")) {
      if (body_read_int_range(&columns, c, 1, QX_MD_COLUMNS) != 0) return -1;
      haveColumns = true;
    } else if (named(c, "rows")) {
      if (body_read_int_range(&rows, c, 1, QX_MD_ROWS) != 0) return -1;
      haveRows = true;
    } else if (named(c, "valueTable")) {
      char text[1499];
      if (get_string_from_xmlnode(text, sizeof text, c, nullptr) != 0) return -1;
      table = text;
    }
  }
  if (!haveColumns || !haveRows || table.empty()) return -1;
  // Only rows x columns cells are written by the decoder, so the whole grid is cleared first;
  // otherwise a second, smaller scope would keep cells of an earlier one.
  std::memset(r->scope, 0, sizeof r->scope);
  return qx_md_area_from_base64(r->scope, rows, columns, table.c_str());
}

template <typename Record>
int append(PARAM_BUF* buffer, uint32_t typeId, const Record& r, PARAM_DESC* out) {
  return param_buf_append(buffer, typeId, &r, sizeof r, out);
}

// Video loss and the hide alarm share their record; only the scheduled hour value differs.
int readChannelAlarm(const TiXmlElement* element, PARAM_DESC* out, PARAM_BUF* buffer, uint32_t typeId,
                     int onValue) {
  // Without a timeBlockList the hour table stays all zero here, whereas the motion and input port
  // readers fill theirs with a mark beforehand.
  CHANNEL_ALARM_PARAM r{};
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    if (named(c, "channelId")) {
      if (body_read_int_range(&r.channelId, c, 0, 63) != 0) return -1;
    } else if (named(c, "enable")) {
      if (body_read_flag(&r.enable, c) != 0) return -1;
    } else if (named(c, "timeBlockList")) {
      if (readBlocks(r.timeTable, c, onValue, QX_ALARM_HOUR_OFF_BLOCK) != 0) return -1;
    } else if (named(c, "handleException")) {
      if (readHandling(&r.handling, c) != 0) return -1;
    }
  }
  return append(buffer, typeId, r, out);
}

}  // namespace

// Decodes a bitmap of rows x columns cells into one byte per cell. The rows follow each other
// without padding; only the end is padded to a whole byte. The scope is written only after every
// check has passed, and cells outside the given size are left as they were, so the caller clears
// them.
int qx_md_area_from_base64(uint8_t (*scope)[QX_MD_COLUMNS], int rows, int columns, const char* text) {
  if (scope == nullptr || text == nullptr || rows < 1 || rows > QX_MD_ROWS || columns < 1 ||
      columns > QX_MD_COLUMNS)
    return -1;
  // Line breaks and blanks between groups are not part of the data.
  std::string clean;
  for (const char* p = text; *p; ++p)
    if (*p != '\r' && *p != '\n' && *p != ' ' && *p != '\t') clean.push_back(*p);
  const int cells = rows * columns;
  // 3 rows of 5 columns are 15 cells, rounded up to 16 bits, and the text must decode to exactly
  // 16.
  const int padded = (cells + 7) / 8 * 8;
  uint8_t bits[QX_MD_CELLS];
  const int n = base64_to_bits(bits, QX_MD_CELLS, clean.data(), int(clean.size()));
  if (n != padded) return -1;
  // With 5 columns, row 1 starts at bit 5 and row 2 at bit 10; bit 15 is padding and is dropped.
  for (int r = 0; r < rows; ++r) std::memcpy(scope[r], bits + r * columns, size_t(columns));
  return 0;
}

int cgi_md_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
               PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  MD_PARAM r{};
  // Zero is not the mark for "no schedule" here, so the table is filled before the children are
  // read. If a timeBlockList comes, readBlocks gets another value for the hours outside its
  // blocks, which keeps the two cases apart.
  fillTable(r.timeTable, QX_MOTION_UNSCHEDULED);
  r.handling.reserved = QX_MOTION_UNSCHEDULED;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (named(c, "channelId")) {
      rc = body_read_int_range(&r.channelId, c, 0, 63);
    } else if (named(c, "enable")) {
      rc = body_read_flag(&r.enable, c);
    } else if (named(c, "width")) {
      rc = body_read_int_range(&r.width, c, 0, QX_MD_COLUMNS);
    } else if (named(c, "height")) {
      rc = body_read_int_range(&r.height, c, 0, QX_MD_ROWS);
    } else if (named(c, "scope")) {
      rc = readScope(&r, c);
    } else if (named(c, "sensitivityInfoList")) {
      // The periods must tile the day only when this list is present; without it they stay zero.
      rc = readPeriods(r.periods, c);
    } else if (named(c, "timeBlockList")) {
      rc = readBlocks(r.timeTable, c, 1, QX_ALARM_HOUR_OFF_BLOCK);
    } else if (named(c, "handleException")) {
      rc = readHandling(&r.handling, c);
    }
    // An unknown child leaves rc at 0 and is skipped, while a known child with a bad value ends
    // the whole read.
    if (rc != 0) return -1;
  }
  return append(buffer, PARAM_TYPE_MD, r, out);
}

int cgi_video_lost_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  return readChannelAlarm(element, out, buffer, PARAM_TYPE_VIDEO_LOST, 2);
}

int cgi_hide_alarm_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  return readChannelAlarm(element, out, buffer, PARAM_TYPE_HIDE_ALARM, 8);
}

int cgi_handle_exception_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  HANDLE_EXCEPTION_PARAM r{};
  // The element itself holds the handling here, not a child of it as in the other readers.
  if (readHandling(&r, element) != 0) return -1;
  return append(buffer, PARAM_TYPE_HANDLE_EXCEPTION, r, out);
}

int cgi_io_input_port_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                          PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  IO_INPUT_PORT_PARAM r{};
  // An input port without a schedule gets the same mark that hours outside a schedule's blocks are
  // given, unlike motion, which has a mark of its own.
  fillTable(r.timeTable, QX_ALARM_HOUR_OFF_BLOCK);
  r.handling.reserved = QX_ALARM_HOUR_OFF_BLOCK;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (named(c, "id")) {
      rc = body_read_int_range(&r.id, c, 0, 63);
    } else if (named(c, "enable")) {
      rc = body_read_flag(&r.enable, c);
    } else if (named(c, "triggering")) {
      char text[63];
      static const char* const kLevels[] = {"low", "high"};
      rc = body_read_short_text(text, 62, c);
      // The text is looked up only if it was read, since the array is otherwise not filled. The -1
      // covers both an unreadable text and a word missing from kLevels, so the one test below
      // fails both.
      r.triggering = rc == 0 ? body_keyword_index(text, kLevels, 2) : -1;
      if (r.triggering < 0) rc = -1;
    } else if (named(c, "name")) {
      rc = body_read_short_text(r.name, 31, c);
    } else if (named(c, "ScheduleTimeBlockList")) {
      rc = readBlocks(r.timeTable, c, 4, QX_ALARM_HOUR_OFF_BLOCK);
    } else if (named(c, "handleException")) {
      rc = readHandling(&r.handling, c);
    }
    if (rc != 0) return -1;
  }
  return append(buffer, PARAM_TYPE_IO_INPUT_PORT, r, out);
}

int cgi_ptz_alarm_out_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                          PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  PTZ_ALARM_OUT_PARAM r{};
  static const char* const kLists[] = {"enablePreset", "presetNo", "enableCruise", "cruiseNo", "enablePtzTrack",
                                       "PTZTrack"};
  // Runs parallel to kLists: entry i receives the list named by kLists[i], so the two must be
  // changed together.
  uint8_t* targets[] = {r.enablePreset, r.presetNo, r.enableCruise, r.cruiseNo, r.enablePtzTrack, r.PTZTrack};
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    for (size_t i = 0; i < std::size(kLists); ++i) {
      // The order of kLists decides for shortened names: "enableP" begins both enablePreset and
      // enablePtzTrack and goes to enablePreset.
      if (!named(c, kLists[i])) continue;
      int list[64];
      if (readIntList(list, 64, c) != 0) return -1;
      // Only the low byte is kept: 255 stays 255, 256 becomes 0 and -1 becomes 255.
      for (int k = 0; k < 64; ++k) targets[i][k] = uint8_t(list[k] & 0xFF);
      // Stops at the first match, so that a shortened name does not fill a second list as well.
      break;
    }
  }
  return append(buffer, PARAM_TYPE_PTZ_ALARM_OUT, r, out);
}

int cgi_io_output_port_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                           PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  IO_OUTPUT_PORT_PARAM r{};
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (named(c, "id")) {
      rc = body_read_int_range(&r.id, c, 0, 63);
    } else if (named(c, "pulseDuration")) {
      // The only number of this record without a range: any integer that can be read is taken,
      // negative ones too.
      rc = get_int_from_xmlnode(&r.pulseDuration, c, nullptr);
    } else if (named(c, "name")) {
      rc = body_read_short_text(r.name, 31, c);
    } else if (named(c, "ScheduleTimeBlockList")) {
      // The off value is 0, so hours outside the blocks look the same as in a record that came
      // without a schedule.
      rc = readBlocks(r.timeTable, c, 7, 0);
    }
    if (rc != 0) return -1;
  }
  return append(buffer, PARAM_TYPE_IO_OUTPUT_PORT, r, out);
}

int cgi_io_output_port_status_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                                       PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  ParamListAppender list(buffer, PARAM_TYPE_IO_OUTPUT_PORT_STATUS_LIST);
  if (!list.ok()) return -1;
  int n = 0;
  for (const TiXmlElement* item = element->FirstChildElement(); item; item = item->NextSiblingElement()) {
    if (!qx_name_equals(item->Value(), "IOOutputPortStatus")) continue;
    // Once the maximum is reached, further entries are passed over without being read, so a bad
    // one among them does not fail the list.
    if (n == QX_IO_OUTPUT_STATUS_MAX) continue;
    IO_OUTPUT_PORT_STATUS s{};
    bool haveId = false, haveStatus = false;
    for (const TiXmlElement* c = item->FirstChildElement(); c; c = c->NextSiblingElement()) {
      if (named(c, "id")) {
        if (body_read_int_range(&s.id, c, 0, 63) != 0) return -1;
        haveId = true;
      } else if (named(c, "status")) {
        char text[16];
        if (body_read_short_text(text, 15, c) != 0) return -1;
        // The limit of 15 is longer than either word, so the terminators are compared too and the
        // whole text must match: "Active" is taken, "activex" is not.
        if (strncasecmp(text, "inactive", 15) == 0) {
          s.status = 0;
        } else if (strncasecmp(text, "active", 15) == 0) {
          s.status = 1;
        } else {
          return -1;
        }
        haveStatus = true;
      }
    }
    // Both children are required, and one incomplete entry fails the whole list instead of being
    // left out.
    if (!haveId || !haveStatus || list.add(&s, sizeof s) != 0) return -1;
    ++n;
  }
  return list.commit(out);
}

namespace {

// Shared by the single event and the event list. Absent children leave their fields untouched, so
// callers pass a zeroed record.
int readAlarmEvent(ALARM_EVENT_PARAM* r, const TiXmlElement* element) {
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (named(c, "channelId")) {
      rc = body_read_int_range(&r->channelId, c, 0, 63);
    } else if (named(c, "status")) {
      char text[128];
      rc = body_read_short_text(text, 127, c);
      // Returns at once, not at the end of the loop, because the searches below need a text that
      // was read.
      if (rc != 0) return -1;
      static const struct {
        const char* word;
        uint32_t bit;
      } kWords[] = {{"MD", QX_ALARM_EVENT_MD},
                    {"videoLoss", QX_ALARM_EVENT_VIDEO_LOSS},
                    {"blind", QX_ALARM_EVENT_BLIND},
                    {"IOAlarm", QX_ALARM_EVENT_IO}};
      // Cleared first, so that a repeated status child replaces the earlier one instead of adding
      // its bits.
      r->status = 0;
      // Each word is searched anywhere in the text, ignoring case, so "md,IOAlarm" sets two bits.
      // A text with none of the words gives 0, as "none" does.
      for (const auto& w : kWords)
        if (strcasestr(text, w.word) != nullptr) r->status |= w.bit;
      // "none" beside an alarm word contradicts itself: "none,MD" is refused.
      if (strcasestr(text, "none") != nullptr && r->status != 0) return -1;
    } else if (named(c, "recording")) {
      rc = body_read_flag(&r->recording, c);
    } else if (named(c, "timeStamp")) {
      rc = get_int_from_xmlnode(&r->timeStamp, c, nullptr);
      if (rc == 0 && r->timeStamp < 0) rc = -1;
    }
    if (rc != 0) return -1;
  }
  return 0;
}

}  // namespace

int cgi_alarm_event_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  ALARM_EVENT_PARAM r{};
  if (readAlarmEvent(&r, element) != 0) return -1;
  return append(buffer, PARAM_TYPE_ALARM_EVENT, r, out);
}

int cgi_alarm_event_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  // The list uses the same type id as a single event. There is no limit on the count here, unlike
  // in the output status list.
  ParamListAppender list(buffer, PARAM_TYPE_ALARM_EVENT);
  if (!list.ok()) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    // Other children are skipped, but one bad AlarmEvent fails the whole list before the commit.
    if (!qx_name_equals(c->Value(), "AlarmEvent")) continue;
    ALARM_EVENT_PARAM r{};
    if (readAlarmEvent(&r, c) != 0 || list.add(&r, sizeof r) != 0) return -1;
  }
  return list.commit(out);
}

int cgi_rf_alarm_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                     PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  RF_ALARM_PARAM r{};
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    if (named(c, "enable")) {
      if (body_read_flag(&r.enable, c) != 0) return -1;
    } else if (named(c, "type")) {
      char text[32];
      static const char* const kTypes[] = {"outHome", "inHome", "sos", "customer", "none"};
      if (body_read_short_text(text, 31, c) != 0) return -1;
      // The position in kTypes is the stored type, so the order of the words must not change. An
      // element without a type child keeps 0, the position of outHome, not that of "none".
      r.type = body_keyword_index(text, kTypes, int(std::size(kTypes)));
      if (r.type < 0) return -1;
    }
  }
  return append(buffer, PARAM_TYPE_RF_ALARM, r, out);
}
