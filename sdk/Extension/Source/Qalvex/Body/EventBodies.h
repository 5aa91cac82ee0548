// Readers of the device's own reports and small answers: the heartbeat, the
// channel report, the push registration answer and the (unused) push record.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tinyxml.h>

#include "Body/ParamList.h"

enum : uint32_t {
  PARAM_TYPE_HEART_BEAT = 4401,
  PARAM_TYPE_CHANNEL_INFO_LIST = 5801,
  PARAM_TYPE_PUSH_INFO = 6101,
  PARAM_TYPE_PUSH_RSP_INFO = 6102,
};

struct HEART_BEAT_INFO {
  int32_t size;
  uint32_t reserved;
  int64_t sec;
  int64_t usec;  // the 32-bit value read, not sign-extended
};
static_assert(sizeof(HEART_BEAT_INFO) == 24);

enum { CHANNEL_INFO_ENTRIES = 64 };

struct CHANNEL_INFO_ENTRY {
  int32_t channelId;  // -1: no report for this index
  uint32_t state;     // 1 connected, 0 disconnected
  int32_t changed;
  uint32_t mainStream;
  uint32_t subStream;
  uint32_t externStream;
};
static_assert(sizeof(CHANNEL_INFO_ENTRY) == 24);

struct CHANNEL_INFO_LIST {
  CHANNEL_INFO_ENTRY entries[CHANNEL_INFO_ENTRIES];  // indexed by channelId
};
static_assert(sizeof(CHANNEL_INFO_LIST) == 1536);

struct PUSH_RSP_INFO {
  int32_t registerHandle;
  char uid[128];
  char uidKey[128];
};
static_assert(sizeof(PUSH_RSP_INFO) == 260);

struct PUSH_INFO_RECORD {
  char token[512];
  char phoneType[128];
};
static_assert(sizeof(PUSH_INFO_RECORD) == 640);

int cgi_heart_beat_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer);
int cgi_channel_info_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                              PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_push_rsp_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                          PARAM_DESC* out, PARAM_BUF* buffer);
// Not registered: no device answer carries it.
int cgi_push_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                      PARAM_BUF* buffer);

// One ChannelInfo item into a zeroed entry; expectedName null skips the name check. 0 or -1.
int get_channel_info_from_xmlnode(CHANNEL_INFO_ENTRY* entry, const TiXmlElement* element, const char* expectedName);
