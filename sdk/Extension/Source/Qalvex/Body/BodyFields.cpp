/*
 * Moves values between the child elements of an XML node and a plain record, steered by a table of
 * BodyField entries. Reading goes from the XML side: a child is matched to a table entry by name,
 * and the entry's kind picks the converter that stores the value at the entry's offset. Writing
 * goes from the table side, one child per entry. Each kind therefore needs a case in both
 * switches, and the two cases must agree on the member's type and on the words used.
 */
#include "Body/BodyFields.h"

#include <strings.h>

#include <cstring>

#include "Body/BodyValues.h"
#include "Body/KeywordTables.h"
#include "Body/ParamList.h"
#include "Body/XmlChild.h"

namespace {

// Records sit in local, aligned copies; fields are reached by offset.
template <typename T>
T* at(void* record, size_t offset) {
  // The step through uint8_t makes offset count bytes instead of T-sized elements. T must be the
  // member's real type, since only the table's kind says what lies at that offset.
  return reinterpret_cast<T*>(static_cast<uint8_t*>(record) + offset);
}
template <typename T>
const T* at(const void* record, size_t offset) {
  return reinterpret_cast<const T*>(static_cast<const uint8_t*>(record) + offset);
}

using TextToCode = int (*)(uint32_t*, const char*);

// Converts into a local code first, so the record's member changes only once both the text and the
// word have been accepted. The limit of 15 leaves room for the terminator in text[16].
int readWord(int32_t* out, const TiXmlElement* child, TextToCode convert) {
  char text[16];
  uint32_t code = 0;
  if (body_read_short_text(text, 15, child) != 0 || convert(&code, text) != 0) return -1;
  *out = int32_t(code);
  return 0;
}

// The stored day is one above the weekday code, because 0 is taken by "Everyday": Sunday has code
// 0 and is stored as 1, Saturday has code 6 and is stored as 7.
int readRebootDay(int32_t* out, const TiXmlElement* child) {
  char text[16];
  if (body_read_short_text(text, 15, child) != 0) return -1;
  if (strcasecmp(text, "Everyday") == 0) {
    *out = 0;
    return 0;
  }
  uint32_t weekday = 0;
  if (text_to_weekday(&weekday, text) != 0) return -1;
  *out = int32_t(weekday) + 1;
  return 0;
}

}  // namespace

// The table's bounds matter for two kinds only: INT uses lo and hi, and TEXT uses hi as its
// longest length. For the others the converter sets the limits. A kind without a case falls
// through to -1.
int body_read_field(void* record, const BodyField& f, const TiXmlElement* child) {
  if (record == nullptr || child == nullptr) return -1;
  switch (f.kind) {
    case BODY_FIELD_INT:
      return body_read_int_range(at<int32_t>(record, f.offset), child, f.lo, f.hi);
    case BODY_FIELD_FLAG:
      return body_read_flag(at<uint32_t>(record, f.offset), child);
    case BODY_FIELD_TEXT:
      return body_read_short_text(at<char>(record, f.offset), f.hi, child);
    case BODY_FIELD_PARAM_TEXT:
      return body_read_param_text(at<PARAM_TEXT>(record, f.offset), child);
    case BODY_FIELD_WEEKDAY:
      return readWord(at<int32_t>(record, f.offset), child, text_to_weekday);
    case BODY_FIELD_DATE_FORMAT:
      return readWord(at<int32_t>(record, f.offset), child, text_to_date_format);
    case BODY_FIELD_LANGUAGE:
      return readWord(at<int32_t>(record, f.offset), child, text_to_language);
    case BODY_FIELD_REBOOT_DAY:
      return readRebootDay(at<int32_t>(record, f.offset), child);
  }
  return -1;
}

namespace {

using CodeToText = int (*)(int, char*, uint32_t);

int writeWord(TiXmlNode* parent, const char* name, int code, CodeToText convert) {
  char text[16];
  if (convert(code, text, sizeof text) != 0) return -1;
  return add_text_to_xmlnode(parent, name, text, 0, 0);
}

// Undoes the shift made by readRebootDay: 3 becomes weekday code 2, Tuesday. The range test keeps
// a day such as 8 or -1 from reaching the word lookup. The reader ignores case, so "everyday"
// reads back as 0.
int writeRebootDay(TiXmlNode* parent, const char* name, int day) {
  if (day == 0) return add_text_to_xmlnode(parent, name, "everyday", 0, 0);
  if (day < 1 || day > 7) return -1;
  return writeWord(parent, name, day - 1, weekday_to_text);
}

int writeField(TiXmlNode* parent, const void* record, const BodyField& f) {
  switch (f.kind) {
    case BODY_FIELD_INT:
      return add_int_to_xmlnode(parent, f.name, *at<int32_t>(record, f.offset), 0, 0);
    case BODY_FIELD_FLAG:
      return add_uint_to_xmlnode(parent, f.name, *at<uint32_t>(record, f.offset), 0, 0);
    case BODY_FIELD_TEXT:
      // hi counts characters without the terminator, so the array is one larger: a hi of 31 stands
      // for char[32].
      return body_write_fixed_text(parent, f.name, at<char>(record, f.offset), size_t(f.hi) + 1);
    case BODY_FIELD_PARAM_TEXT:
      return body_write_param_text(parent, f.name, *at<PARAM_TEXT>(record, f.offset));
    case BODY_FIELD_WEEKDAY:
      return writeWord(parent, f.name, *at<int32_t>(record, f.offset), weekday_to_text);
    case BODY_FIELD_DATE_FORMAT:
      return writeWord(parent, f.name, *at<int32_t>(record, f.offset), date_format_to_text);
    case BODY_FIELD_LANGUAGE:
      return writeWord(parent, f.name, *at<int32_t>(record, f.offset), language_to_text);
    case BODY_FIELD_REBOOT_DAY:
      return writeRebootDay(parent, f.name, *at<int32_t>(record, f.offset));
  }
  return -1;
}

}  // namespace

// Members without a child keep the value the caller put in the record, so it must be initialised
// first. If a child is repeated, the last one wins. After a failure the record may be partly
// filled.
int body_read_fields(void* record, const BodyField* fields, int count, const TiXmlElement* element) {
  if (record == nullptr || fields == nullptr || element == nullptr) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    for (int i = 0; i < count; ++i) {
      if (!qx_name_is_prefix(c->Value(), fields[i].name)) continue;
      if (body_read_field(record, fields[i], c) != 0) return -1;
      // Stops at the first matching entry; without it a shortened name would be stored in every
      // member it fits.
      break;
    }
  }
  return 0;
}

// Children appended before a failing field stay on parent, so callers should build on a node they
// can throw away, as writeFlat does.
int body_write_fields(TiXmlNode* parent, const void* record, const BodyField* fields, int count) {
  if (parent == nullptr || record == nullptr || fields == nullptr) return -1;
  for (int i = 0; i < count; ++i)
    if (writeField(parent, record, fields[i]) != 0) return -1;
  return 0;
}
