// Codecs of the encoding and recording elements: a channel's stream encoding
// (Compression), the general recording settings (RecordCfg), the weekly
// recording schedule (Record) and the manual-recording element (ManualRec).
// Readers have the shape of every codec (see ParamList.h).
#pragma once

#include <tinyxml.h>

#include "Body/EncodingParams.h"
#include "Body/ParamList.h"

// Without defaults the record starts with isNoTranslateFrame and
// restartWhenResolutionChanged at 1. A stream's encoderType "cbr" reads as 1,
// any other text as 0, so that a constant-bit-rate stream stays one when the
// record is written back.
int cgi_compression_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer);
// flag 1 leaves out every resolutionName. Needs a 504-byte record. 0 / -1.
int cgi_compression_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_record_cfg_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer);
// Without defaults every hour starts at 32768; invalid is always 32768.
int cgi_record_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                   PARAM_BUF* buffer);
int cgi_manual_rec_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer);

// The encoderProfile word of a code: 1 "baseLine", 2 "high", 3 "main", other "default".
const char* qx_encoder_profile_text(uint32_t code);
// The code of a profile text, compared whole without case; 0 for any other text.
uint32_t qx_encoder_profile_code(const char* text);
