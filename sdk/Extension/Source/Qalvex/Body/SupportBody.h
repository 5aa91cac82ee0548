// The Support element of the ability answer: counts of the device's ports,
// disks and channels and the services it offers.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tinyxml.h>

#include "Body/ParamList.h"

enum : uint32_t { PARAM_TYPE_SUPPORT = 6201 };

struct SUPPORT_INFO {
  int32_t IOInputPortNum;
  int32_t IOOutputPortNum;
  int32_t diskNum;
  int32_t channelNum;
  int32_t audioNum;
  int32_t ptzMode;  // 0 none, 1 af, 2 ptz, 3 pt
  int32_t ptzCfg;
  int32_t B485;
  int32_t autoUpdate;
  int32_t pushAlarm;
  int32_t ftp;
  int32_t ftpTest;
  int32_t email;
  int32_t wifi;
  int32_t record;
  int32_t wifiTest;
  int32_t rtsp;
  int32_t onvif;
};
static_assert(sizeof(SUPPORT_INFO) == 72);
static_assert(offsetof(SUPPORT_INFO, autoUpdate) == 32 && offsetof(SUPPORT_INFO, onvif) == 68);

// Counts must not be negative (else -1); a ptzMode word it does not know leaves 0.
int cgi_support_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                    PARAM_BUF* buffer);
