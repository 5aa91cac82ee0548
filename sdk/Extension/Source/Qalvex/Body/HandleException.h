// Alarm handling: which actions an alarm triggers, on which channels and
// alarm outputs. Shared by the alarm settings bodies.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tinyxml.h>

enum { QX_HANDLE_CHANNELS = 64, QX_HANDLE_ALARM_OUTS = 96 };

struct HANDLE_EXCEPTION_PARAM {
  uint32_t reserved;
  uint32_t handleType;  // alarm action bits
  int chnHandleType[QX_HANDLE_CHANNELS];
  int relAlarmOut[QX_HANDLE_ALARM_OUTS];
};
static_assert(sizeof(HANDLE_EXCEPTION_PARAM) == 648);
static_assert(offsetof(HANDLE_EXCEPTION_PARAM, chnHandleType) == 8);
static_assert(offsetof(HANDLE_EXCEPTION_PARAM, relAlarmOut) == 264);

// Reads "handleType", "chnHandleType" and "relAlarmOut" of element into rec
// (fields not present keep their values). 0 or -1.
int get_handle_exception_from_xmlnode(HANDLE_EXCEPTION_PARAM* rec, const TiXmlElement* element,
                                      const char* expectedName);

// Appends the same three children under element. 0 or -1.
int cgi_handle_exception_s2x(TiXmlElement* element, const HANDLE_EXCEPTION_PARAM& rec);
