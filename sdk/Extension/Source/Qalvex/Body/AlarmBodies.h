// Codecs of the alarm elements: motion detection, video loss, the hide alarm,
// alarm handling of exceptions, alarm inputs with their PTZ reactions, alarm
// outputs and their states, alarm events and the RF alarm. Readers have the
// shape of every codec (see ParamList.h).
#pragma once

#include <tinyxml.h>

#include "Body/AlarmPtzParams.h"
#include "Body/ParamList.h"

int cgi_md_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
               PARAM_BUF* buffer);
int cgi_video_lost_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer);
int cgi_hide_alarm_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer);
int cgi_handle_exception_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_io_input_port_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                          PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_ptz_alarm_out_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                          PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_io_output_port_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                           PARAM_DESC* out, PARAM_BUF* buffer);
// At most 64 states are taken, later ones skipped.
int cgi_io_output_port_status_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                                       PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_alarm_event_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer);
int cgi_alarm_event_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_rf_alarm_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                     PARAM_BUF* buffer);

// The motion area of a "scope" valueTable: rows x columns cells, row by row,
// packed eight to a byte. ceil(rows x columns / 8) bytes must be given; the
// pad bits of the last byte are ignored. Cell [r][c] lands at
// scope[r][c]. 0 or -1.
int qx_md_area_from_base64(uint8_t (*scope)[QX_MD_COLUMNS], int rows, int columns, const char* text);
