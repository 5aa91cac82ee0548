/*
 * Converts weekly hour tables to lists of "timeBlock" elements and back. Writing splits each day
 * into runs of hours that are on or off; reading checks one block at a time and fills the hours it
 * covers. The schedule reader first turns an alarm type into an hour value, then hands the block
 * list beside it to the block reader with that value. Tables are filled in place, so a list that
 * fails partway leaves the hours of its earlier blocks changed.
 */
#include "Body/TimeBlock.h"

#include "Body/KeywordTables.h"
#include "Body/XmlChild.h"

int cgi_time_block_list_s2x(TiXmlNode* parent, const int* table, int days, int offValue) {
  if (parent == nullptr) return -1;
  if (days < 1) return 0;
  // Tested after days, so a null table is accepted when there is nothing to write. A failure in a
  // later day leaves the blocks of earlier days under parent.
  if (table == nullptr) return -1;
  for (int d = 0; d < days; ++d) {
    char weekDay[16];
    if (weekday_to_text(d, weekDay, sizeof weekDay) != 0) return -1;
    const int* hours = table + d * 24;
    int begin = 0;
    while (begin < 24) {
      // Only equality with offValue matters, so neighbouring hours holding 1 and 4 join one
      // enabled run and their values are not sent. A day that is on only for hours 8 to 17 gives
      // three blocks: 0-7, 8-17 and 18-23.
      const bool enabled = hours[begin] != offValue;
      int end = begin;
      while (end + 1 < 24 && (hours[end + 1] != offValue) == enabled) ++end;
      TiXmlElement block("timeBlock");
      add_int_to_xmlnode(&block, "enable", enabled ? 1 : 0, 0, 0);
      add_text_to_xmlnode(&block, "weekDay", weekDay, 0, 0);
      add_int_to_xmlnode(&block, "beginHour", begin, 0, 0);
      add_int_to_xmlnode(&block, "endHour", end, 0, 0);
      if (parent->InsertEndChild(block) == nullptr) return -1;
      begin = end + 1;
    }
  }
  return 0;
}

namespace {

bool readHour(int* hour, const TiXmlElement* e) {
  // Hours index the table: a negative one would write before the day's row.
  return get_int_from_xmlnode(hour, e, nullptr) == 0 && *hour >= 0 && *hour <= 23;
}

int readBlock(int (*table)[24], const TiXmlElement* block, const TimeBlockFill& fill) {
  // Children may come in any order and unknown ones are skipped, so these flags are what prove
  // that all four were present. A repeated child replaces the earlier value.
  bool haveEnable = false, haveDay = false, haveBegin = false, haveEnd = false;
  int enable = 0, begin = 0, end = 0;
  uint32_t day = 0;
  for (const TiXmlElement* c = block->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* name = c->Value();
    if (qx_name_is_prefix(name, "enable")) {
      if (get_bool_from_xmlnode(&enable, c, nullptr) != 0) return -1;
      haveEnable = true;
    } else if (qx_name_is_prefix(name, "weekDay")) {
      char text[16];
      if (get_string_from_xmlnode(text, sizeof text, c, nullptr) != 0) return -1;
      if (text_to_weekday(&day, text) != 0) return -1;
      haveDay = true;
    } else if (qx_name_is_prefix(name, "beginHour")) {
      if (!readHour(&begin, c)) return -1;
      haveBegin = true;
    } else if (qx_name_is_prefix(name, "endHour")) {
      if (!readHour(&end, c)) return -1;
      haveEnd = true;
    }
  }
  // A block cannot cross midnight: begin 22 with end 2 is refused and has to be sent as two blocks
  // on two days.
  if (!haveEnable || !haveDay || !haveBegin || !haveEnd || begin > end) return -1;
  // The block has been fully checked by now, so a malformed disabled block still fails the list
  // even when it would write nothing.
  if (enable == 0 && !fill.writeOff) return 0;
  const int value = enable ? fill.onValue : fill.offValue;
  for (int h = begin; h <= end; ++h) table[day][h] = value;
  return 0;
}

}  // namespace

int qx_read_time_block_list(int (*table)[24], const TiXmlElement* list, const char* expectedName,
                            const TimeBlockFill& fill) {
  if (table == nullptr || list == nullptr) return -1;
  if (!qx_element_named(list, expectedName)) return -1;
  int n = 0;
  for (const TiXmlElement* b = list->FirstChildElement(); b && n < QX_TIME_BLOCKS_MAX;
       b = b->NextSiblingElement(), ++n) {
    if (!qx_name_equals(b->Value(), "timeBlock")) return -1;
    if (readBlock(table, b, fill) != 0) return -1;
  }
  return 0;
}

// The order of tests sets the priority: "none" beats everything and "Normal" beats the summed
// types. "IO" and "MD" together give 4 + 1 = 5, while a text with no known word gives 0, the same
// as "Normal".
int qx_schedule_alarm_value(const char* alarmType) {
  if (alarmType == nullptr || qx_text_has_word(alarmType, "none")) return QX_SCHEDULE_NONE;
  if (qx_text_has_word(alarmType, "Normal")) return 0;
  int value = 0;
  if (qx_text_has_word(alarmType, "IO")) value += 4;
  if (qx_text_has_word(alarmType, "MD")) value += 1;
  if (qx_text_has_word(alarmType, "videoloss")) value += 2;
  return value;
}

int qx_read_schedule_list(int (*table)[24], const TiXmlElement* list, const char* expectedName) {
  if (table == nullptr || list == nullptr) return -1;
  if (!qx_element_named(list, expectedName)) return -1;
  int n = 0;
  for (const TiXmlElement* s = list->FirstChildElement(); s && n < QX_SCHEDULES_MAX;
       s = s->NextSiblingElement(), ++n) {
    if (!qx_name_equals(s->Value(), "Schedule")) return -1;
    // These two children are taken by position, not searched for: alarmType must be first and
    // timeBlockList right after it. Anything later is ignored.
    const TiXmlElement* type = s->FirstChildElement();
    char text[63];
    if (type == nullptr || get_string_from_xmlnode(text, sizeof text, type, "alarmType") != 0) return -1;
    const TiXmlElement* blocks = type->NextSiblingElement();
    if (blocks == nullptr) return -1;
    // With writeOff false, disabled blocks leave hours set by earlier schedules alone, and the
    // offValue given here is not used.
    const TimeBlockFill fill{qx_schedule_alarm_value(text), false, 0};
    if (qx_read_time_block_list(table, blocks, "timeBlockList", fill) != 0) return -1;
  }
  return 0;
}
