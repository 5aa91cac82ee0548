// Stream, recording and file parameters: preview and seek answers, recording
// file lists, record days, configuration file and snapshot descriptions, RTSP
// addresses and the I-frame capability lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Body/ParamList.h"
#include "QXConfigRecords.h"

enum : uint32_t {
  PARAM_TYPE_PREVIEW = 401,
  PARAM_TYPE_FILE_INFO_LIST = 1401,
  PARAM_TYPE_CONFIG_FILE_INFO = 2501,
  PARAM_TYPE_SNAP = 5101,
  PARAM_TYPE_REPLAY_SEEK = 5401,
  PARAM_TYPE_RTSP_URL = 5501,
  PARAM_TYPE_DAY_RECORDS = 5701,
  PARAM_TYPE_IFRAME_PREVIEW_LIST = 6001,
  PARAM_TYPE_IFRAME_REPLAY_LIST = 6002,
};

struct PREVIEW_INFO {
  uint32_t channelId;
  int32_t handle;
  uint32_t streamType;  // 0 main, 1 sub, 2 mobile, 4 extern
};
static_assert(sizeof(PREVIEW_INFO) == 12);

struct REPLAY_SEEK_INFO {
  uint32_t channelId;
  tagQX_TIME seekTime;
  int32_t seq;
};
static_assert(sizeof(REPLAY_SEEK_INFO) == 32);

enum : uint32_t { FILE_RECORD_MANUAL = 1, FILE_RECORD_SCHED = 2, FILE_RECORD_MD = 4, FILE_RECORD_IO = 8 };
enum { FILE_INFO_MAX = 40 };
struct FILE_INFO {
  int32_t channelId;
  int32_t handle;
  char name[32];
  tagQX_TIME startTime;
  tagQX_TIME endTime;
  uint32_t recordType;
  uint32_t sizeL;
  uint32_t sizeH;
  uint8_t reserved[4];
  uint32_t supportSub;
  uint32_t fileType;  // 0 h264, 1 mp4, 2 flv
  uint32_t containsAudio;
};
static_assert(sizeof(FILE_INFO) == 116);
static_assert(offsetof(FILE_INFO, name) == 8 && offsetof(FILE_INFO, startTime) == 40 &&
              offsetof(FILE_INFO, endTime) == 64 && offsetof(FILE_INFO, recordType) == 88 &&
              offsetof(FILE_INFO, sizeL) == 92 && offsetof(FILE_INFO, sizeH) == 96 &&
              offsetof(FILE_INFO, supportSub) == 104 && offsetof(FILE_INFO, fileType) == 108 &&
              offsetof(FILE_INFO, containsAudio) == 112);

enum { DAY_RECORD_ENTRIES = 16, DAY_RECORD_DAYS = 31 };
enum { DAY_TYPE_NONE = 0, DAY_TYPE_NORMAL = 1, DAY_TYPE_ALARM = 2 };
struct DAY_RECORD_ENTRY {
  int32_t channelId;    // -1: not filled
  int32_t dayType[32];  // dayType[i] for day i + 1; [31] stays 0
};
static_assert(sizeof(DAY_RECORD_ENTRY) == 132);
struct DAY_RECORDS {
  tagQX_TIME start;
  tagQX_TIME end;
  DAY_RECORD_ENTRY entries[DAY_RECORD_ENTRIES];
};
static_assert(sizeof(DAY_RECORDS) == 2160);
static_assert(offsetof(DAY_RECORDS, entries) == 48);

struct CONFIG_FILE_INFO {
  uint32_t nameCapacity;  // 256 once a name was read
  uint32_t nameLength;
  char fileName[256];
  uint32_t fileSize;
  uint32_t curSize;
  uint32_t updateParameter;
};
static_assert(sizeof(CONFIG_FILE_INFO) == 276);
static_assert(offsetof(CONFIG_FILE_INFO, fileSize) == 264);

struct SNAP_INFO {
  int32_t channelId;
  int32_t size;
  int32_t time;
  int32_t pictureSize;
  char fileName[128];
};
static_assert(sizeof(SNAP_INFO) == 144);

enum { STREAM_INFO_MAX = 16 };

enum { RTSP_URL_MAX = 8, RTSP_URL_WRITE_MAX = 16 };
struct RTSP_URL_ENTRY {
  uint32_t channelId;
  uint32_t streamType;  // 0 main, 1 sub, 2 mobile, 4 extern, 5 other
  char urlToken[512];
};
static_assert(sizeof(RTSP_URL_ENTRY) == 520);

enum { IFRAME_ENTRIES = 64 };
struct IFRAME_PREVIEW_ENTRY {
  uint32_t channelId;  // 0xFFFFFFFF: not filled
  uint32_t supportMainStream;
  uint32_t supportSubStream;
  uint32_t supportExtenStream;
  uint32_t supportMobileStream;
};
static_assert(sizeof(IFRAME_PREVIEW_ENTRY) == 20);
struct IFRAME_REPLAY_ENTRY {
  uint32_t channelId;
  uint32_t enable;
};
static_assert(sizeof(IFRAME_REPLAY_ENTRY) == 8);

#define QX_DECLARE_X2S(name)                                                                                 \
  int name(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,       \
           PARAM_BUF* buffer)
QX_DECLARE_X2S(cgi_preview_x2s);
QX_DECLARE_X2S(cgi_replay_seek_x2s);
QX_DECLARE_X2S(cgi_file_info_list_x2s);
QX_DECLARE_X2S(cgi_day_records_x2s);
QX_DECLARE_X2S(cgi_config_file_info_x2s);
QX_DECLARE_X2S(cgi_snap_x2s);
QX_DECLARE_X2S(cgi_rtsp_url_x2s);
// Up to 16 StreamInfo items of 628 bytes, read by get_stream_info_from_xmlnode.
QX_DECLARE_X2S(cgi_stream_info_list_x2s);
QX_DECLARE_X2S(cgi_iframe_preview_list_x2s);
QX_DECLARE_X2S(cgi_iframe_replay_list_x2s);
#undef QX_DECLARE_X2S

// Item readers: with an expectedName the element's name must match it.
// Time: year >= 0, month 1-12, day 1-31, hour 0-23, minute and second 0-59;
// children not present leave their fields.
int get_time_from_xmlnode(tagQX_TIME* time, const TiXmlElement* element, const char* expectedName);
int get_file_info_from_xmlnode(FILE_INFO* info, const TiXmlElement* element, const char* expectedName);
int get_day_record_list_from_xmlnode(DAY_RECORDS* rec, const TiXmlElement* element, const char* expectedName);
int get_day_type_list_from_xmlnode(DAY_RECORD_ENTRY* entry, const TiXmlElement* element, const char* expectedName);
int get_iframe_preview_from_xmlnode(IFRAME_PREVIEW_ENTRY* entry, const TiXmlElement* element,
                                    const char* expectedName);
int get_iframe_replay_from_xmlnode(IFRAME_REPLAY_ENTRY* entry, const TiXmlElement* element,
                                   const char* expectedName);
// Reads "Url" children of a URL list into entries[*count..max); 0 or -1.
int get_url_list_from_xmlnode(RTSP_URL_ENTRY* entries, int max, int* count, const TiXmlElement* element,
                              const char* expectedName);
int get_url_from_xmlnode(RTSP_URL_ENTRY* entry, const TiXmlElement* element, const char* expectedName);

// Appends <name> with year..second children.
int add_time_to_xmlnode(TiXmlNode* parent, const char* name, const tagQX_TIME& time);

// Writers. DayRecords: data must be one DAY_RECORDS (2160 bytes); entries end
// at the first negative channelId, days of 0 are left out, a negative day
// ends a list, any value but 0, 1 and 2 fails. 0 or -1.
int cgi_day_records_s2x(TiXmlNode* parent, const void* data, size_t length);
// RtspUrl: 1-16 whole RTSP_URL_ENTRY records; entries of stream types other
// than main and sub are left out. The token is read within its field. 0 or -1.
int cgi_rtsp_url_s2x(TiXmlNode* parent, const void* data, size_t length);
