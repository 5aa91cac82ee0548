/*
 * Turns device XML into fixed-layout parameter records, and two of those records back into XML.
 * Each codec checks its arguments, walks the children of one element, hands nested elements to the
 * item readers, and appends the finished record or list to the caller's buffer. The first bad
 * value makes the readers return -1, and a codec passes that up before its append or commit, so a
 * half-read record is not delivered. Children with unknown names are mostly skipped, but some
 * lists accept only one element name. There is no shared mutable state: partial results live in
 * locals until the last step.
 */
#include "Body/StreamBodies.h"

#include <strings.h>

#include <cstring>

#include "Body/GbText.h"
#include "Body/KeywordTables.h"
#include "Body/SystemBodies.h"
#include "Body/SystemParams.h"
#include "Body/XmlChild.h"
#include "log/QxLog.h"

namespace {

constexpr const char* kModule = "QalvexDevice";

// Channel numbers are read unsigned, so -1 fails like 64 does.
int readChannel(uint32_t* out, const TiXmlElement* c) {
  // The value lands in *out before the range test, so after a -1 the field may already hold a
  // number such as 64. Callers must drop the record on failure.
  return get_uint_from_xmlnode(out, c, nullptr) == 0 && *out <= 63 ? 0 : -1;
}

// Overload for records with a signed channel field. It reads into a local, so *out is untouched on
// failure, and with 63 as the highest value the cast cannot change the number.
int readChannel(int32_t* out, const TiXmlElement* c) {
  uint32_t v = 0;
  if (readChannel(&v, c) != 0) return -1;
  *out = int32_t(v);
  return 0;
}

// The boolean reader writes an int while the records hold uint32_t, so the value passes through a
// local. On failure *out keeps what it had.
int readFlag(uint32_t* out, const TiXmlElement* c) {
  int v = 0;
  if (get_bool_from_xmlnode(&v, c, nullptr) != 0) return -1;
  *out = uint32_t(v);
  return 0;
}

// Pairs a word with its number. The stream table uses the number as a plain code, the record type
// table as a bit to be combined with others.
struct WordCode {
  const char* word;
  uint32_t type;
};
// The codes are not consecutive: 3 is unused and externStream is 4, so the position in the table
// must not be used as the code.
const WordCode kStreamWords[] = {
    {"mainStream", 0}, {"subStream", 1}, {"mobileStream", 2}, {"externStream", 4}};

// Stream type words; `other` for any text that is none of them.
int readStreamType(uint32_t* out, const TiXmlElement* c, uint32_t other) {
  // Unreadable text is an error, unknown text is not: the caller chooses through `other` what an
  // unknown word becomes. Preview passes 0, the same as mainStream, while URL entries pass 5 to
  // keep it distinct.
  char text[32];
  if (get_string_from_xmlnode(text, sizeof text, c, nullptr) != 0) return -1;
  *out = other;
  for (const WordCode& w : kStreamWords) {
    if (qx_name_is_prefix(text, w.word)) {
      *out = w.type;
      break;
    }
  }
  return 0;
}

}  // namespace

// ---- shared item readers ----------------------------------------------------

int get_time_from_xmlnode(tagQX_TIME* time, const TiXmlElement* element, const char* expectedName) {
  // A null expectedName is what callers here pass when they have already matched the element's
  // name themselves.
  if (time == nullptr || element == nullptr || !qx_element_named(element, expectedName)) return -1;
  struct Field {
    const char* name;
    int32_t tagQX_TIME::*field;
    int lo, hi;
  };
  // One row per child: its name, the member it fills and its inclusive limits. The member pointer
  // lets a single loop serve all six fields, so a new limit is a change to this table only.
  static const Field kFields[] = {
      {"year", &tagQX_TIME::year, 0, INT32_MAX},  {"month", &tagQX_TIME::month, 1, 12},
      {"day", &tagQX_TIME::day, 1, 31},           {"hour", &tagQX_TIME::hour, 0, 23},
      {"minute", &tagQX_TIME::minute, 0, 59},     {"second", &tagQX_TIME::second, 0, 59},
  };
  // Each date part is checked alone, not against the others, so day 31 is accepted with month 2. A
  // repeated child overwrites the earlier one.
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    for (const Field& f : kFields) {
      if (!qx_name_is_prefix(c->Value(), f.name)) continue;
      int v = 0;
      if (get_int_from_xmlnode(&v, c, nullptr) != 0) return -1;
      // Stored before the range test: month 13 ends up in the struct and then the call returns -1.
      // The time is only meaningful when the result is 0.
      time->*f.field = v;
      if (v < f.lo || v > f.hi) return -1;
      break;
    }
  }
  return 0;
}

// Counterpart of get_time_from_xmlnode, with the same six child names, so what it writes can be
// read back. Values are written as they are, with no range check.
int add_time_to_xmlnode(TiXmlNode* parent, const char* name, const tagQX_TIME& time) {
  if (parent == nullptr || name == nullptr) return -1;
  TiXmlElement e(name);
  add_int_to_xmlnode(&e, "year", time.year, 0, 0);
  add_int_to_xmlnode(&e, "month", time.month, 0, 0);
  add_int_to_xmlnode(&e, "day", time.day, 0, 0);
  add_int_to_xmlnode(&e, "hour", time.hour, 0, 0);
  add_int_to_xmlnode(&e, "minute", time.minute, 0, 0);
  add_int_to_xmlnode(&e, "second", time.second, 0, 0);
  // TinyXML's InsertEndChild stores a copy of the node, so the local element may go out of scope,
  // but children have to be added before this call to be part of the copy.
  return parent->InsertEndChild(e) ? 0 : -1;
}

namespace {

// Record types are words of the text ("manual,md"): a word that merely
// contains another ("motion" holds "io") does not count.
int readRecordType(uint32_t* bits, const TiXmlElement* c) {
  char text[129];
  if (get_string_from_xmlnode(text, sizeof text, c, nullptr) != 0) return -1;
  static const WordCode kWords[] = {
      {"manual", FILE_RECORD_MANUAL}, {"sched", FILE_RECORD_SCHED}, {"md", FILE_RECORD_MD}, {"io", FILE_RECORD_IO}};
  uint32_t v = 0;
  // Each word found adds its bit: "manual,md" gives 1 | 4 = 5. Words outside the table add
  // nothing, so text with no known word yields 0 rather than an error.
  for (const WordCode& w : kWords)
    if (qx_text_has_word(text, w.word)) v |= w.type;
  // "none" alone is valid and gives 0. Together with a real type, as in "none,md", the text
  // contradicts itself and is refused.
  if (v != 0 && qx_text_has_word(text, "none")) return -1;
  *bits = v;
  return 0;
}

// A name too long for its field is kept cut at a whole character, so the rest
// of the page still arrives (a short page would end the search early).
int readFileName(char (&name)[32], const TiXmlElement* c) {
  const char* text = qx_xml_text(c);
  // Clearing the whole field first supplies the terminator, because the copy below takes at most
  // 31 bytes, and leaves no stale bytes behind a shorter name.
  std::memset(name, 0, sizeof name);
  // The limit is 31 bytes. A two-byte character that would start at byte 31 does not fit whole, so
  // the cut falls before it and n is 30.
  const size_t n = qx_gb18030_fit(text, std::strlen(text), sizeof name - 1);
  // A character other than the terminator at the cut means that part of the name was left behind;
  // a name that fits whole is not logged.
  if (text[n] != '\0') qx::log(kModule, __func__, "Func(%s) Line(%d) name cut to %zu bytes", __func__, __LINE__, n);
  std::memcpy(name, text, n);
  return 0;
}

}  // namespace

// Fills only the fields whose children are present, so the caller must pass an initialised struct.
// Any child that fails to read fails the whole item, and the fields read before it stay changed.
int get_file_info_from_xmlnode(FILE_INFO* info, const TiXmlElement* element, const char* expectedName) {
  if (info == nullptr || element == nullptr || !qx_element_named(element, expectedName)) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "channelId")) rc = readChannel(&info->channelId, c);
    else if (qx_name_is_prefix(n, "handle")) rc = get_int_from_xmlnode(&info->handle, c, nullptr);
    else if (qx_name_is_prefix(n, "name")) rc = readFileName(info->name, c);
    else if (qx_name_is_prefix(n, "supportSub")) rc = readFlag(&info->supportSub, c);
    else if (qx_name_is_prefix(n, "recordType")) rc = readRecordType(&info->recordType, c);
    else if (qx_name_is_prefix(n, "sizeL")) rc = get_uint_from_xmlnode(&info->sizeL, c, nullptr);
    else if (qx_name_is_prefix(n, "sizeH")) rc = get_uint_from_xmlnode(&info->sizeH, c, nullptr);
    else if (qx_name_is_prefix(n, "startTime")) rc = get_time_from_xmlnode(&info->startTime, c, nullptr);
    else if (qx_name_is_prefix(n, "endTime")) rc = get_time_from_xmlnode(&info->endTime, c, nullptr);
    else if (qx_name_is_prefix(n, "containsAudio")) rc = readFlag(&info->containsAudio, c);
    else if (qx_name_is_prefix(n, "fileType")) {
      char text[33];
      rc = get_string_from_xmlnode(text, sizeof text, c, nullptr);
      if (rc == 0) {
        // The comparison covers the whole word, ignoring case. An unknown type is not an error and
        // keeps the caller's value; the list codec starts from 0, so there it reads the same as
        // h264.
        if (strcasecmp(text, "h264") == 0) info->fileType = 0;
        else if (strcasecmp(text, "mp4") == 0) info->fileType = 1;
        else if (strcasecmp(text, "flv") == 0) info->fileType = 2;
      }
    }
    if (rc != 0) return -1;
  }
  return 0;
}

// Reads the days of one record straight into entry->dayType. Days not listed keep the caller's
// value, and a failure can leave earlier days written, so the caller passes a local entry and
// discards it on -1.
int get_day_type_list_from_xmlnode(DAY_RECORD_ENTRY* entry, const TiXmlElement* element, const char* expectedName) {
  if (entry == nullptr || element == nullptr || !qx_element_named(element, expectedName)) return -1;
  int read = 0;
  // At most 31 children are looked at; later ones are ignored, not refused.
  for (const TiXmlElement* d = element->FirstChildElement(); d && read < DAY_RECORD_DAYS;
       d = d->NextSiblingElement(), ++read) {
    // This list is strict: a child with another name fails it instead of being skipped.
    if (!qx_name_equals(d->Value(), "dayType")) return -1;
    bool haveIndex = false, haveType = false;
    int index = 0, type = 0;
    for (const TiXmlElement* c = d->FirstChildElement(); c; c = c->NextSiblingElement()) {
      if (qx_name_is_prefix(c->Value(), "index")) {
        // The index counts from 0, so 0 is the first day of the month and 30 the 31st; 31 is
        // refused although the array has 32 slots. The check must come before the index is used to
        // store below.
        if (get_int_from_xmlnode(&index, c, nullptr) != 0 || index < 0 || index >= DAY_RECORD_DAYS) return -1;
        haveIndex = true;
      } else if (qx_name_is_prefix(c->Value(), "type")) {
        char text[17];
        if (get_string_from_xmlnode(text, sizeof text, c, nullptr) != 0) return -1;
        if (qx_name_is_prefix(text, "none")) type = DAY_TYPE_NONE;
        else if (qx_name_is_prefix(text, "normal")) type = DAY_TYPE_NORMAL;
        else if (qx_name_is_prefix(text, "alarm")) type = DAY_TYPE_ALARM;
        else return -1;
        haveType = true;
      }
    }
    // Without this check a dayType lacking its index would silently overwrite day 1, and one
    // lacking its type would be stored as DAY_TYPE_NONE.
    if (!haveIndex || !haveType) return -1;
    // Days may come in any order. When an index is repeated, the last one wins.
    entry->dayType[index] = type;
  }
  return 0;
}

// Places each DayRecord in the slot its own index names, not in document order. Slots that no
// record names keep what the caller put there, which is how cgi_day_records_x2s tells filled slots
// from free ones.
int get_day_record_list_from_xmlnode(DAY_RECORDS* rec, const TiXmlElement* element, const char* expectedName) {
  if (rec == nullptr || element == nullptr || !qx_element_named(element, expectedName)) return -1;
  int read = 0;
  for (const TiXmlElement* r = element->FirstChildElement(); r && read < DAY_RECORD_ENTRIES;
       r = r->NextSiblingElement(), ++read) {
    // An empty DayRecord is refused here as well as one with a foreign name.
    if (!qx_name_equals(r->Value(), "DayRecord") || r->FirstChildElement() == nullptr) return -1;
    // Built in a local so that a slot is replaced in one piece, after the record has proved
    // complete. Days the record does not list become DAY_TYPE_NONE.
    DAY_RECORD_ENTRY entry{};
    bool haveIndex = false, haveChannel = false;
    int index = 0;
    for (const TiXmlElement* c = r->FirstChildElement(); c; c = c->NextSiblingElement()) {
      if (qx_name_is_prefix(c->Value(), "index")) {
        // The index is the slot, separate from the channel number: index 3 with channelId 7 sets
        // entries[3].channelId to 7.
        if (get_int_from_xmlnode(&index, c, nullptr) != 0 || index < 0 || index >= DAY_RECORD_ENTRIES) return -1;
        haveIndex = true;
      } else if (qx_name_is_prefix(c->Value(), "channelId")) {
        if (readChannel(&entry.channelId, c) != 0) return -1;
        haveChannel = true;
      } else if (qx_name_is_prefix(c->Value(), "dayTypeList")) {
        if (get_day_type_list_from_xmlnode(&entry, c, nullptr) != 0) return -1;
      }
    }
    // The entry starts with channel 0, which is a valid channel, so a missing channelId has to be
    // caught by the flag and not by the value.
    if (!haveIndex || !haveChannel) return -1;
    rec->entries[index] = entry;
  }
  return 0;
}

// Flags without a child keep the caller's value; iframeList passes a zeroed entry, so there a
// missing flag means 0.
int get_iframe_preview_from_xmlnode(IFRAME_PREVIEW_ENTRY* entry, const TiXmlElement* element,
                                    const char* expectedName) {
  if (entry == nullptr || element == nullptr || !qx_element_named(element, expectedName)) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "channelId")) rc = readChannel(&entry->channelId, c);
    else if (qx_name_is_prefix(n, "supportMainStream")) rc = readFlag(&entry->supportMainStream, c);
    else if (qx_name_is_prefix(n, "supportSubStream")) rc = readFlag(&entry->supportSubStream, c);
    else if (qx_name_is_prefix(n, "supportExtenStream")) rc = readFlag(&entry->supportExtenStream, c);
    else if (qx_name_is_prefix(n, "supportMobileStream")) rc = readFlag(&entry->supportMobileStream, c);
    if (rc != 0) return -1;
  }
  return 0;
}

int get_iframe_replay_from_xmlnode(IFRAME_REPLAY_ENTRY* entry, const TiXmlElement* element,
                                   const char* expectedName) {
  if (entry == nullptr || element == nullptr || !qx_element_named(element, expectedName)) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (qx_name_is_prefix(c->Value(), "channelId")) rc = readChannel(&entry->channelId, c);
    else if (qx_name_is_prefix(c->Value(), "enable")) rc = readFlag(&entry->enable, c);
    if (rc != 0) return -1;
  }
  return 0;
}

// Leaves channelId alone: the channel stands outside the URL list and is filled in by
// cgi_rtsp_url_x2s.
int get_url_from_xmlnode(RTSP_URL_ENTRY* entry, const TiXmlElement* element, const char* expectedName) {
  if (entry == nullptr || element == nullptr || !qx_element_named(element, expectedName)) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (qx_name_is_prefix(c->Value(), "streamType")) rc = readStreamType(&entry->streamType, c, 5);
    else if (qx_name_is_prefix(c->Value(), "urlToken"))
      rc = get_string_from_xmlnode(entry->urlToken, sizeof entry->urlToken, c, nullptr);
    if (rc != 0) return -1;
  }
  return 0;
}

int get_url_list_from_xmlnode(RTSP_URL_ENTRY* entries, int max, int* count, const TiXmlElement* element,
                              const char* expectedName) {
  if (entries == nullptr || count == nullptr || element == nullptr || !qx_element_named(element, expectedName)) return -1;
  // *count is carried in from the caller and not reset, so a second list continues after the
  // first. Once the array is full, further children are not even checked.
  for (const TiXmlElement* c = element->FirstChildElement(); c && *count < max; c = c->NextSiblingElement()) {
    // Other elements are skipped here, unlike in the day lists, and do not use up room.
    if (!qx_name_equals(c->Value(), "Url")) continue;
    RTSP_URL_ENTRY entry{};
    if (get_url_from_xmlnode(&entry, c, nullptr) != 0) return -1;
    // The entry is copied and counted only after it was read whole, so entries[0..*count) holds
    // complete entries even when a later Url fails.
    entries[(*count)++] = entry;
  }
  return 0;
}

// ---- codecs -----------------------------------------------------------------

int cgi_preview_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                    PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  PREVIEW_INFO rec;
  // The record has no initialiser of its own, so this call must come before the children are read:
  // a field that no child names goes out with the value it has after this step.
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_PREVIEW, &rec, sizeof rec);
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (qx_name_is_prefix(c->Value(), "channelId")) rc = readChannel(&rec.channelId, c);
    else if (qx_name_is_prefix(c->Value(), "handle")) rc = get_int_from_xmlnode(&rec.handle, c, nullptr);
    else if (qx_name_is_prefix(c->Value(), "streamType")) rc = readStreamType(&rec.streamType, c, 0);
    if (rc != 0) return -1;
  }
  return param_buf_append(buffer, PARAM_TYPE_PREVIEW, &rec, sizeof rec, out);
}

// Same steps as cgi_preview_x2s; a bad part of seekTime fails the whole answer.
int cgi_replay_seek_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  REPLAY_SEEK_INFO rec;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_REPLAY_SEEK, &rec, sizeof rec);
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (qx_name_is_prefix(c->Value(), "channelId")) rc = readChannel(&rec.channelId, c);
    else if (qx_name_is_prefix(c->Value(), "seekTime")) rc = get_time_from_xmlnode(&rec.seekTime, c, nullptr);
    else if (qx_name_is_prefix(c->Value(), "seq")) rc = get_int_from_xmlnode(&rec.seq, c, nullptr);
    if (rc != 0) return -1;
  }
  return param_buf_append(buffer, PARAM_TYPE_REPLAY_SEEK, &rec, sizeof rec, out);
}

// Items go to the list one by one, and commit, reached only when all were read, hands the result
// to out. An element without children commits an empty list.
int cgi_file_info_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                           PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  ParamListAppender list(buffer, PARAM_TYPE_FILE_INFO_LIST);
  if (!list.ok()) return -1;
  int n = 0;
  // Every child counts towards the limit of 40 and must be a FileInfo, otherwise the whole list
  // fails. Children from the 41st on are not looked at.
  for (const TiXmlElement* c = element->FirstChildElement(); c && n < FILE_INFO_MAX;
       c = c->NextSiblingElement(), ++n) {
    FILE_INFO item{};
    if (get_file_info_from_xmlnode(&item, c, "FileInfo") != 0 || list.add(&item, sizeof item) != 0) return -1;
  }
  return list.commit(out);
}

int cgi_stream_info_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  ParamListAppender list(buffer, PARAM_TYPE_STREAM_INFO_LIST);
  if (!list.ok()) return -1;
  int n = 0;
  // Only StreamInfo children count towards the limit of 16; others are passed over, in contrast to
  // the file list above.
  for (const TiXmlElement* c = element->FirstChildElement(); c && n < STREAM_INFO_MAX; c = c->NextSiblingElement()) {
    if (!qx_name_equals(c->Value(), "StreamInfo")) continue;
    STREAM_INFO item{};
    if (get_stream_info_from_xmlnode(&item, c, nullptr) != 0 || list.add(&item, sizeof item) != 0) return -1;
    ++n;
  }
  return list.commit(out);
}

int cgi_day_records_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  DAY_RECORDS rec{};
  // Channel 0 is a valid channel, so a zeroed slot would look like a real one. The marker -1 must
  // be set before the list is read, and cgi_day_records_s2x stops at it.
  for (DAY_RECORD_ENTRY& e : rec.entries) e.channelId = -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (qx_name_is_prefix(c->Value(), "startTime")) rc = get_time_from_xmlnode(&rec.start, c, nullptr);
    else if (qx_name_is_prefix(c->Value(), "endTime")) rc = get_time_from_xmlnode(&rec.end, c, nullptr);
    else if (qx_name_is_prefix(c->Value(), "DayRecordList")) rc = get_day_record_list_from_xmlnode(&rec, c, nullptr);
    if (rc != 0) return -1;
  }
  // The record goes out at its full 2160 bytes however many slots were filled.
  return param_buf_append(buffer, PARAM_TYPE_DAY_RECORDS, &rec, sizeof rec, out);
}

int cgi_config_file_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  CONFIG_FILE_INFO rec;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_CONFIG_FILE_INFO, &rec, sizeof rec);
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (qx_name_is_prefix(c->Value(), "fileName")) {
      rc = get_string_from_xmlnode(rec.fileName, sizeof rec.fileName, c, nullptr);
      // Capacity and length change only together with the name. Without a fileName child all three
      // keep the values from the start of the record.
      if (rc == 0) {
        rec.nameCapacity = sizeof rec.fileName;
        rec.nameLength = uint32_t(std::strlen(rec.fileName));
      }
    } else if (qx_name_is_prefix(c->Value(), "fileSize")) {
      rc = get_uint_from_xmlnode(&rec.fileSize, c, nullptr);
    } else if (qx_name_is_prefix(c->Value(), "curSize")) {
      rc = get_uint_from_xmlnode(&rec.curSize, c, nullptr);
    } else if (qx_name_is_prefix(c->Value(), "updateParameter")) {
      rc = readFlag(&rec.updateParameter, c);
    }
    if (rc != 0) return -1;
  }
  return param_buf_append(buffer, PARAM_TYPE_CONFIG_FILE_INFO, &rec, sizeof rec, out);
}

int cgi_snap_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                 PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  SNAP_INFO rec;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_SNAP, &rec, sizeof rec);
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "channelId")) rc = readChannel(&rec.channelId, c);
    else if (qx_name_is_prefix(n, "fileName")) rc = get_string_from_xmlnode(rec.fileName, sizeof rec.fileName, c, nullptr);
    else if (qx_name_is_prefix(n, "size")) rc = get_int_from_xmlnode(&rec.size, c, nullptr);
    else if (qx_name_is_prefix(n, "time")) rc = get_int_from_xmlnode(&rec.time, c, nullptr);
    else if (qx_name_is_prefix(n, "pictureSize")) rc = get_int_from_xmlnode(&rec.pictureSize, c, nullptr);
    if (rc != 0) return -1;
  }
  return param_buf_append(buffer, PARAM_TYPE_SNAP, &rec, sizeof rec, out);
}

int cgi_rtsp_url_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                     PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  // Filled from the front and counted in count, which all UrlLists of the element share: two lists
  // of five give eight entries, not ten.
  RTSP_URL_ENTRY entries[RTSP_URL_MAX] = {};
  int count = 0;
  uint32_t channel = 0;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    int rc = 0;
    if (qx_name_is_prefix(c->Value(), "channelId")) rc = readChannel(&channel, c);
    else if (qx_name_is_prefix(c->Value(), "UrlList"))
      rc = get_url_list_from_xmlnode(entries, RTSP_URL_MAX, &count, c, nullptr);
    if (rc != 0) return -1;
  }
  // Done after the loop because channelId may follow the UrlList in the document. Without a
  // channelId child the entries get channel 0.
  for (int i = 0; i < count; ++i) entries[i].channelId = channel;
  // Only the filled entries are sent, so the length tells their number: three URLs make 3 x 520 =
  // 1560 bytes.
  return param_buf_append(buffer, PARAM_TYPE_RTSP_URL, entries, sizeof entries[0] * size_t(count), out);
}

namespace {

// Shared body of the two I-frame codecs. Entry needs a channelId member, and readItem must be the
// reader for that same type. Items are packed from slot 0 in document order, so a slot number is
// not a channel number.
template <typename Entry>
int iframeList(const TiXmlElement* element, PARAM_DESC* out, PARAM_BUF* buffer, uint32_t typeId,
               const char* itemName, int (*readItem)(Entry*, const TiXmlElement*, const char*)) {
  Entry entries[IFRAME_ENTRIES] = {};
  // Marks the free slots, since 0 is a valid channel. The value cannot clash with a read one, as
  // readChannel accepts nothing above 63.
  for (Entry& e : entries) e.channelId = 0xFFFFFFFFu;
  int n = 0;
  for (const TiXmlElement* c = element->FirstChildElement(); c && n < IFRAME_ENTRIES; c = c->NextSiblingElement()) {
    if (!qx_name_equals(c->Value(), itemName)) continue;
    Entry item{};
    if (readItem(&item, c, nullptr) != 0) return -1;
    entries[n++] = item;
  }
  // The whole table is sent, free slots included: 64 x 20 = 1280 bytes for preview and 64 x 8 =
  // 512 for replay. Readers find the end by the marker, not by the length.
  return param_buf_append(buffer, typeId, entries, sizeof entries, out);
}

}  // namespace

int cgi_iframe_preview_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                                PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  return iframeList<IFRAME_PREVIEW_ENTRY>(element, out, buffer, PARAM_TYPE_IFRAME_PREVIEW_LIST, "IframePreview",
                                          get_iframe_preview_from_xmlnode);
}

int cgi_iframe_replay_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                               PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  return iframeList<IFRAME_REPLAY_ENTRY>(element, out, buffer, PARAM_TYPE_IFRAME_REPLAY_LIST, "IframeReplay",
                                         get_iframe_replay_from_xmlnode);
}

// ---- writers ----------------------------------------------------------------

int cgi_day_records_s2x(TiXmlNode* parent, const void* data, size_t length) {
  if (parent == nullptr || data == nullptr || length != sizeof(DAY_RECORDS)) return -1;
  DAY_RECORDS rec;
  // Copying avoids reading a DAY_RECORDS through a pointer that may not be aligned for it.
  std::memcpy(&rec, data, sizeof rec);
  TiXmlElement body("DayRecords");
  body.SetAttribute("version", "1.1");
  if (add_time_to_xmlnode(&body, "startTime", rec.start) != 0 || add_time_to_xmlnode(&body, "endTime", rec.end) != 0)
    return -1;
  TiXmlElement list("DayRecordList");
  // The filled slots must be contiguous from 0, and the slot number becomes the index that the
  // reader uses to put the entry back.
  for (int i = 0; i < DAY_RECORD_ENTRIES && rec.entries[i].channelId >= 0; ++i) {
    const DAY_RECORD_ENTRY& e = rec.entries[i];
    TiXmlElement r("DayRecord");
    add_int_to_xmlnode(&r, "index", i, 0, 0);
    add_int_to_xmlnode(&r, "channelId", e.channelId, 0, 0);
    TiXmlElement days("dayTypeList");
    for (int d = 0; d < DAY_RECORD_DAYS && e.dayType[d] >= 0; ++d) {
      // Leaving these days out loses nothing on the way back, because
      // get_day_record_list_from_xmlnode starts each entry with zeros.
      if (e.dayType[d] == DAY_TYPE_NONE) continue;
      if (e.dayType[d] != DAY_TYPE_NORMAL && e.dayType[d] != DAY_TYPE_ALARM) return -1;
      TiXmlElement t("dayType");
      add_int_to_xmlnode(&t, "index", d, 0, 0);
      // Only normal and alarm get this far, so the two-way choice is complete.
      add_text_to_xmlnode(&t, "type", e.dayType[d] == DAY_TYPE_NORMAL ? "normal" : "alarm", 0, 0);
      days.InsertEndChild(t);
    }
    // The insert copies, so the inner element must be finished first: days into r, r into list,
    // list into body.
    r.InsertEndChild(days);
    list.InsertEndChild(r);
  }
  body.InsertEndChild(list);
  return parent->InsertEndChild(body) ? 0 : -1;
}

int cgi_rtsp_url_s2x(TiXmlNode* parent, const void* data, size_t length) {
  // The data must be whole records: 1040 bytes are two entries, 1041 are refused. Writing allows
  // 16 entries, twice what the reader keeps.
  if (parent == nullptr || data == nullptr || length == 0 || length % sizeof(RTSP_URL_ENTRY) != 0 ||
      length / sizeof(RTSP_URL_ENTRY) > RTSP_URL_WRITE_MAX)
    return -1;
  const size_t count = length / sizeof(RTSP_URL_ENTRY);
  const auto* bytes = static_cast<const uint8_t*>(data);
  RTSP_URL_ENTRY first;
  std::memcpy(&first, bytes, sizeof first);
  TiXmlElement body("RtspUrl");
  body.SetAttribute("version", "1.1");
  // The element has a single channel, taken from the first record; the channelId of the others is
  // not looked at. It is used even if the first record's own URL is left out below.
  add_uint_to_xmlnode(&body, "channelId", first.channelId, 0, 0);
  TiXmlElement list("UrlList");
  for (size_t i = 0; i < count; ++i) {
    RTSP_URL_ENTRY e;
    // Each record is copied out by its byte offset, since data need not be aligned for
    // RTSP_URL_ENTRY.
    std::memcpy(&e, bytes + i * sizeof e, sizeof e);
    if (e.streamType != 0 && e.streamType != 1) continue;
    // The caller's token may fill its field; copy it out within the field.
    char token[sizeof e.urlToken];
    // The limit of 511 leaves room in token for the terminator written at token[n].
    const size_t n = qx_fixed_text_length(e.urlToken, sizeof e.urlToken - 1);
    std::memcpy(token, e.urlToken, n);
    token[n] = '\0';
    TiXmlElement url("Url");
    add_text_to_xmlnode(&url, "streamType", e.streamType == 0 ? "mainStream" : "subStream", 0, 0);
    add_text_to_xmlnode(&url, "urlToken", token, 0, 0);
    list.InsertEndChild(url);
  }
  body.InsertEndChild(list);
  return parent->InsertEndChild(body) ? 0 : -1;
}
