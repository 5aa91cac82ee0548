/*
 * Turns serial port, PTZ control, preset and cruise elements into binary records, and maps PTZ
 * command words to codes and back. Each codec checks its arguments, walks the children in document
 * order into a local record or array, and appends that to the buffer only at the end, so a failed
 * read leaves the buffer untouched. Children with unknown names are skipped, while a known one
 * with a bad value fails the whole element. The list codecs need a channelId, which may stand
 * before or after the lists because it is stamped on the items last.
 */
#include "Body/PtzBodies.h"

#include <strings.h>

#include <cstring>
#include <iterator>

#include "Body/BodyValues.h"
#include "Body/KeywordTables.h"
#include "Body/XmlChild.h"
#include "log/QxLog.h"

namespace {

// One row of the command table. The code is stored rather than taken from the position, because
// the codes have a gap.
struct CommandWord {
  int code;
  const char* word;
};

// Codes 22 to 24 have no word, so a lookup must compare the code field and not index the table.
// Row order has no effect on the result.
constexpr CommandWord kCommands[] = {
    {0, "stop"},           {1, "left"},          {2, "right"},         {3, "up"},
    {4, "down"},           {5, "leftUp"},        {6, "leftDown"},      {7, "rightUp"},
    {8, "rightDown"},      {9, "irisDec"},       {10, "irisInc"},      {11, "zoomDec"},
    {12, "zoomInc"},       {13, "focusDec"},     {14, "focusInc"},     {15, "setPos"},
    {16, "toPos"},         {17, "delPos"},       {18, "auto"},         {19, "highSpeed"},
    {20, "startPatrol"},   {21, "stopPatrol"},   {25, "clearPatrol"},  {26, "enablePattern"},
    {27, "startPattern"},  {28, "stopPattern"},  {29, "startSavePattern"}, {30, "stopSavePattern"},
    {31, "cleanPattern"},
};

// Compares by prefix, unlike the exact qx_name_equals used for list entries. In a chain of these
// tests the first match wins, so check the order when adding a keyword.
bool named(const TiXmlElement* c, const char* keyword) { return qx_name_is_prefix(c->Value(), keyword); }

// A whole word of a short table (case-insensitive) read from a child of at most 15 characters.
int readWord(int* out, const TiXmlElement* c, const char* const* words, int count) {
  char text[16];
  if (body_read_short_text(text, 15, c) != 0) return -1;
  *out = body_keyword_index(text, words, count);
  return *out < 0 ? -1 : 0;
}

// An unknown word fails the element instead of being stored, so a record never carries a code of
// -1 from here.
int readCommand(int* out, const TiXmlElement* c) {
  char text[63];
  if (body_read_short_text(text, 62, c) != 0) return -1;
  *out = text_to_ptz_command(text);
  return *out < 0 ? -1 : 0;
}

// Writes straight into the caller's item, so a child that is absent leaves the value set
// beforehand. Only id is required. If a child is repeated, the last one counts.
int readPreset(PTZ_PRESET_ITEM* item, const TiXmlElement* preset) {
  bool haveId = false;
  for (const TiXmlElement* c = preset->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (named(c, "id")) {
      rc = body_read_int_range(&item->id, c, 0, 255);
      haveId = true;
    } else if (named(c, "command")) {
      rc = readCommand(&item->command, c);
    } else if (named(c, "name")) {
      rc = body_read_short_text(item->name, 31, c);
    }
    if (rc != 0) return -1;
  }
  return haveId ? 0 : -1;
}

// An item before anything is read: -1 stands for an id not known yet. The dwellTime of 7 lies
// within the range readKeyPos accepts, which starts at 1, so a plain zero would not do.
PTZ_CRUISE_ITEM defaultCruiseItem() {
  PTZ_CRUISE_ITEM i{};
  i.channelId = -1;
  i.patrolId = -1;
  i.presetId = -1;
  i.dwellTime = 7;
  return i;
}

int readKeyPos(PTZ_CRUISE_ITEM* item, const TiXmlElement* keyPos) {
  // Separate flags are needed because the values cannot show whether a child was present: keyPosId
  // 0 and presetId -1 are both valid input and starting values.
  bool haveKey = false, havePreset = false;
  for (const TiXmlElement* c = keyPos->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (named(c, "keyPosId")) {
      rc = body_read_int_range(&item->keyPosId, c, 0, QX_PTZ_KEY_POSITIONS - 1);
      haveKey = true;
    } else if (named(c, "presetId")) {
      rc = body_read_int_range(&item->presetId, c, -1, 255);
      havePreset = true;
    } else if (named(c, "speed")) {
      rc = body_read_int_range(&item->speed, c, 0, 100);
    } else if (named(c, "dwellTime")) {
      rc = body_read_int_range(&item->dwellTime, c, 1, 0x7FFFFFFF);
    }
    if (rc != 0) return -1;
  }
  return haveKey && havePreset ? 0 : -1;
}

// One cruise into items[*count...]; the count grows by its key positions.
int readCruise(PTZ_CRUISE_ITEM* items, int* count, const TiXmlElement* cruise) {
  // Remembers where this cruise starts in the array shared by all cruises. Key positions are
  // stored as they are met, and the fields they have in common are filled in after the loop, since
  // patrolId or name may come after keyPosList.
  const int begin = *count;
  int patrolId = -1, enable = 1;
  uint32_t starting = 0;
  bool haveEnable = false;
  char name[32] = {};
  for (const TiXmlElement* c = cruise->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (named(c, "patrolId")) {
      rc = body_read_int_range(&patrolId, c, 0, 5);
    } else if (named(c, "enable")) {
      rc = get_bool_from_xmlnode(&enable, c, nullptr);
      haveEnable = true;
    } else if (named(c, "starting")) {
      rc = body_read_flag(&starting, c);
    } else if (named(c, "name")) {
      rc = body_read_short_text(name, 31, c);
    } else if (named(c, "keyPosList")) {
      int k = 0;
      // Stops quietly at the limit for one list or when the shared array is full; further key
      // positions are not read and are no error.
      for (const TiXmlElement* kp = c->FirstChildElement();
           kp && k < QX_PTZ_KEY_POSITIONS && *count < QX_PTZ_LIST_ITEMS_MAX; kp = kp->NextSiblingElement(), ++k) {
        if (!qx_name_equals(kp->Value(), "keyPos")) return -1;
        if (readKeyPos(&items[*count], kp) != 0) return -1;
        ++*count;
      }
    }
    if (rc != 0) return -1;
  }
  // patrolId starts at -1, outside the accepted 0 to 5, so a negative value here means the child
  // was absent.
  if (patrolId < 0) return -1;
  if (haveEnable && enable == 0) {
    // A disabled cruise is one item, whatever key positions it listed.
    if (begin >= QX_PTZ_LIST_ITEMS_MAX) return -1;
    items[begin] = defaultCruiseItem();
    items[begin].patrolId = patrolId;
    items[begin].enable = 0;
    items[begin].starting = 0;
    *count = begin + 1;
    return 0;
  }
  // Stamps only this cruise's items: with begin 2 and three key positions stored, items 2 to 4. An
  // enabled cruise without key positions adds nothing and still succeeds.
  for (int i = begin; i < *count; ++i) {
    items[i].patrolId = patrolId;
    items[i].enable = 1;
    items[i].starting = starting;
    std::memcpy(items[i].name, name, sizeof name);
  }
  return 0;
}

}  // namespace

// Case is ignored, so "STOP" gives 0. As 0 is a real command, callers must test for a negative
// result.
int text_to_ptz_command(const char* text) {
  if (text == nullptr || std::strlen(text) > 63) return -1;
  for (const CommandWord& c : kCommands)
    if (strcasecmp(text, c.word) == 0) return c.code;
  return -1;
}

// Gives null for a code without a word, such as 22. The text is a constant from the table and must
// not be freed.
const char* ptz_command_to_text(int code) {
  for (const CommandWord& c : kCommands)
    if (c.code == code) return c.word;
  return nullptr;
}

// Fields whose children are absent stay zero; the defaults only take part in the argument check.
// Several fields hold a table index instead of the number in the XML.
int cgi_serial_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                   PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  SERIAL_PARAM r{};
  static const char* const kParity[] = {"none", "odd", "even"};
  static const char* const kFlow[] = {"none", "hard", "xon:xoff"};
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (named(c, "channelId")) {
      rc = body_read_int_range(&r.channelId, c, 0, 63);
    } else if (named(c, "baudRate")) {
      int baud = 0;
      rc = get_int_from_xmlnode(&baud, c, nullptr);
      static const int kBauds[] = {1200, 2400, 4800, 9600};
      // Set to -1 first so that a rate outside the table is noticed after the search. 9600 is
      // stored as 3.
      r.baudRate = -1;
      for (int i = 0; i < 4; ++i)
        if (kBauds[i] == baud) r.baudRate = i;
      if (r.baudRate < 0) rc = -1;
    } else if (named(c, "dataBit")) {
      char text[16];
      uint32_t index = 0;
      rc = body_read_short_text(text, 15, c);
      if (rc == 0) rc = text_to_data_bits(&index, text);
      r.dataBit = int32_t(index);
    } else if (named(c, "stopBit")) {
      int bits = 0;
      rc = body_read_int_range(&bits, c, 1, 2);
      // Stored from zero: 1 stop bit becomes 0 and 2 become 1.
      r.stopBit = bits - 1;
    } else if (named(c, "parity")) {
      rc = readWord(&r.parity, c, kParity, 3);
    } else if (named(c, "flowControl")) {
      rc = readWord(&r.flowControl, c, kFlow, 3);
    } else if (named(c, "controlProtocol")) {
      char text[16];
      rc = body_read_short_text(text, 15, c);
      if (rc == 0 && strcasecmp(text, "PELCO_D") == 0) r.protocol = 0;
      if (rc == 0 && strcasecmp(text, "PELCO_P") == 0) r.protocol = 1;
    } else if (named(c, "decoderType")) {
      // Shares the protocol field with controlProtocol, so the later child decides its value.
      rc = body_read_int_range(&r.protocol, c, 0, 0x7FFFFFFF);
      r.decoderType = 1;
    } else if (named(c, "controlAddress")) {
      rc = body_read_int_range(&r.address, c, 0, 255);
    }
    if (rc != 0) return -1;
  }
  return param_buf_append(buffer, PARAM_TYPE_SERIAL, &r, sizeof r, out);
}

// No child is required. Without a command child the code stays 0, which is "stop", and an absent
// dwellTime stays 0 although a given one must be at least 1.
int cgi_ptz_control_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  PTZ_COMMAND_PARAM r{};
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (named(c, "channelId")) {
      rc = body_read_int_range(&r.channelId, c, 0, 63);
    } else if (named(c, "command")) {
      rc = readCommand(&r.command, c);
    } else if (named(c, "patrolId")) {
      rc = body_read_int_range(&r.patrolId, c, 0, 5);
    } else if (named(c, "keyPos")) {
      rc = body_read_int_range(&r.keyPos, c, 0, 15);
    } else if (named(c, "presetId")) {
      rc = body_read_int_range(&r.presetId, c, 0, 63);
    } else if (named(c, "patternId")) {
      rc = body_read_int_range(&r.patternId, c, 0, 5);
    } else if (named(c, "speed")) {
      rc = body_read_int_range(&r.speed, c, 0, 100);
    } else if (named(c, "dwellTime")) {
      rc = body_read_int_range(&r.dwellTime, c, 1, 0x7FFFFFFF);
    }
    if (rc != 0) return -1;
  }
  return param_buf_append(buffer, PARAM_TYPE_PTZ_CONTROL, &r, sizeof r, out);
}

int cgi_ptz_preset_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  PTZ_PRESET_ITEM list[QX_PTZ_LIST_ITEMS_MAX];
  // Every slot gets its fallback before reading, so a preset without a name is sent as "invalid".
  for (PTZ_PRESET_ITEM& i : list) {
    i = PTZ_PRESET_ITEM{-1, -1, 0, {}};
    std::strcpy(i.name, "invalid");
  }
  int count = 0, lists = 0;
  int channelId = 0;
  bool haveChannel = false;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    if (named(c, "channelId")) {
      if (body_read_int_range(&channelId, c, 0, 63) != 0) return -1;
      haveChannel = true;
    } else if (named(c, "presetList")) {
      ++lists;
      int inList = 0;
      for (const TiXmlElement* p = c->FirstChildElement(); p; p = p->NextSiblingElement()) {
        // This test must stay ahead of the next one. A single overlong list fills the array and is
        // cut short here, whereas a second list that finds the array full has inList 0 and fails
        // below.
        if (inList == QX_PTZ_LIST_ITEMS_MAX) break;  // a single list: the rest is not read
        if (count == QX_PTZ_LIST_ITEMS_MAX) {
          qx::log("Net", __func__, "Func(%s) Line(%d) more than %d presets in %d lists", __func__, __LINE__,
                  QX_PTZ_LIST_ITEMS_MAX, lists);
          return -1;
        }
        if (!qx_name_equals(p->Value(), "preset")) return -1;
        if (readPreset(&list[count], p) != 0) return -1;
        ++count;
        ++inList;
      }
    }
  }
  if (!haveChannel) return -1;
  for (int i = 0; i < count; ++i) list[i].channelId = channelId;
  // Only the filled slots are copied. With no presets the record has length 0 and the call can
  // still succeed.
  return param_buf_append(buffer, PARAM_TYPE_PTZ_PRESET, list, sizeof(PTZ_PRESET_ITEM) * size_t(count), out);
}

// Flattens the cruises into one array in which each item carries its own patrolId and channelId,
// so a cruise is a run of items and not a nested list.
int cgi_ptz_cruise_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  PTZ_CRUISE_ITEM items[QX_PTZ_LIST_ITEMS_MAX];
  for (PTZ_CRUISE_ITEM& i : items) i = defaultCruiseItem();
  int count = 0;
  int channelId = 0;
  bool haveChannel = false;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    if (named(c, "channelId")) {
      if (body_read_int_range(&channelId, c, 0, 63) != 0) return -1;
      haveChannel = true;
    } else if (named(c, "cruiseList")) {
      int n = 0;
      // The limit on cruises counts per cruiseList, as n starts again for each one, while count
      // runs on across them all.
      for (const TiXmlElement* cr = c->FirstChildElement(); cr && n < QX_PTZ_CRUISES_READ;
           cr = cr->NextSiblingElement(), ++n) {
        if (!qx_name_equals(cr->Value(), "cruise")) return -1;
        if (readCruise(items, &count, cr) != 0) return -1;
      }
    }
  }
  if (!haveChannel) return -1;
  for (int i = 0; i < count; ++i) items[i].channelId = channelId;
  return param_buf_append(buffer, PARAM_TYPE_PTZ_CRUISE, items, sizeof(PTZ_CRUISE_ITEM) * size_t(count), out);
}
