// Codecs of the image and display elements: basic picture values
// (VideoInput), image processing (InputAdvanceCfg), overlays, privacy masks
// (Shelter), camera mode, LED state and the monitor output. Readers have the
// shape of every codec (see ParamList.h); writers take (parent, flag,
// descriptor), ignore the flag and need a record of exactly the element's
// size. 0 or -1.
#pragma once

#include <tinyxml.h>

#include "Body/ImageParams.h"
#include "Body/ParamList.h"

int cgi_video_input_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer);
int cgi_video_input_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_input_advance_cfg_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                              PARAM_DESC* out, PARAM_BUF* buffer);
// A shutter level above 18 or an unknown backlight mode fails with nothing
// linked. An iris calibrating (2) is written as "calibrating", as it reads.
int cgi_input_advance_cfg_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_osd_channel_name_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_osd_datetime_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                         PARAM_BUF* buffer);
// Up to four areas merged by id; a fifth distinct id fails.
int cgi_shelter_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                    PARAM_BUF* buffer);
int cgi_camera_cfg_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer);
int cgi_camera_cfg_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);
// Not in the element registry: no reply carries it.
int cgi_led_state_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                      PARAM_BUF* buffer);
int cgi_led_state_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);
int cgi_display_output_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                           PARAM_DESC* out, PARAM_BUF* buffer);

// Shutter level texts "1/3" ... "1/10000" for 0-18; null outside.
const char* qx_shutter_level_text(uint32_t level);
