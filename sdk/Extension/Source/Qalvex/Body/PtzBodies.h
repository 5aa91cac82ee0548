// Codecs of the PTZ elements: a PTZ command, the serial line of a channel's
// PTZ decoder, a channel's presets and its cruises, and the table of PTZ
// command words. Readers have the shape of every codec (see ParamList.h).
#pragma once

#include <tinyxml.h>

#include "Body/AlarmPtzParams.h"
#include "Body/ParamList.h"

// The code of a PTZ command word (whole text, case-insensitive, at most 63
// characters), or -1.
int text_to_ptz_command(const char* text);
// The word of a code, or null for a code without one.
const char* ptz_command_to_text(int code);

int cgi_serial_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                   PARAM_BUF* buffer);
int cgi_ptz_control_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer);
// n x PTZ_PRESET_ITEM. Several presetLists are read one after the other; an
// element naming more than 256 presets in them together is refused.
int cgi_ptz_preset_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer);
// n x PTZ_CRUISE_ITEM, one per key position (a disabled cruise is one item);
// the first six cruises of a list and the first 16 key positions of a cruise
// are read, at most 256 items in all.
int cgi_ptz_cruise_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer);
