// Field tables for the flat elements (one child per record field): the same
// table drives the reader and the writer, so the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tinyxml.h>

enum BodyFieldKind {
  BODY_FIELD_INT,          // int32 within [lo, hi]
  BODY_FIELD_FLAG,         // uint32 0/1
  BODY_FIELD_TEXT,         // char[hi + 1], at most hi characters
  BODY_FIELD_PARAM_TEXT,   // PARAM_TEXT, at most 255 characters
  BODY_FIELD_WEEKDAY,      // int32 0-6 as a weekday word
  BODY_FIELD_DATE_FORMAT,  // int32 0-5 as a date-format word
  BODY_FIELD_LANGUAGE,     // int32 0-14 as a language word
  BODY_FIELD_REBOOT_DAY,   // int32: 0 "Everyday", 1-7 Sunday-Saturday
};

struct BodyField {
  const char* name;
  BodyFieldKind kind;
  size_t offset;
  int lo;
  int hi;
};

// Reads the element's children into the record: each child takes the first
// field whose name it is a prefix of (so table order decides), unknown
// children are skipped, and a value that fails its check fails the element.
// 0 or -1.
int body_read_fields(void* record, const BodyField* fields, int count, const TiXmlElement* element);

// Reads one child as the given field. 0 or -1.
int body_read_field(void* record, const BodyField& field, const TiXmlElement* child);

// Appends one child per field, in table order. 0 or -1 (a value without a
// word, such as weekday 7).
int body_write_fields(TiXmlNode* parent, const void* record, const BodyField* fields, int count);
