// Codecs of the device information, system and storage elements, and the
// child parsers that stream and display output elements share with them.
//
// Readers have the shape of every codec (see ParamList.h). Writers append the
// element with version="1.1" as the parent's last child; the descriptor must
// point at a record of exactly the element's size. 0 or -1.
#pragma once

#include <tinyxml.h>

#include "Body/ParamList.h"
#include "Body/SystemParams.h"

int cgi_device_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer);
// flag 1 leaves out ipChannel, resolutionName and hdChannel1-4.
int cgi_device_info_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_version_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                         PARAM_BUF* buffer);
int cgi_version_info_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_system_general_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                           PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_system_general_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_norm_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                 PARAM_BUF* buffer);
int cgi_norm_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_dst_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                PARAM_BUF* buffer);
int cgi_dst_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_auto_reboot_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer);
int cgi_auto_reboot_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_restore_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                    PARAM_BUF* buffer);
int cgi_restore_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_performance_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_performance_info_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_password_on_boot_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_password_on_boot_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_format_disk_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer);

// Lists: at most 64 HddInfo and 10 HddInit items are read, the rest ignored.
int cgi_hdd_info_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                          PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_hdd_init_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                          PARAM_DESC* out, PARAM_BUF* buffer);

// Child parsers: (target, element, expected name or null) -> 0 / -1. An element
// without children leaves its target unchanged (list counts become 0).
int get_resolution_from_xmlnode(RESOLUTION_PARAM* target, const TiXmlElement* element, const char* expectedName);
int get_stream_info_from_xmlnode(STREAM_INFO* target, const TiXmlElement* element, const char* expectedName);
int get_encode_table_from_xmlnode(STREAM_INFO* target, const TiXmlElement* element, const char* expectedName);
int get_output_resolution_from_xmlnode(RESOLUTION_TABLE_PARAM* target, const TiXmlElement* element,
                                       const char* expectedName);
int get_resolution_list_from_xmlnode(RESOLUTION_TABLE_PARAM* target, const TiXmlElement* element,
                                     const char* expectedName);
int get_range_from_xmlnode(RANGE_PARAM* target, const TiXmlElement* element, const char* expectedName);
int get_dwell_from_xmlnode(DWELL_TABLE_PARAM* target, const TiXmlElement* element, const char* expectedName);
int get_dwell_list_from_xmlnode(DWELL_TABLE_PARAM* target, const TiXmlElement* element, const char* expectedName);
