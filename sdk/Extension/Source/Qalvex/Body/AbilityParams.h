// Parameter records of the ability and user elements. Records sit unaligned
// in a parameter buffer: copy them out with memcpy before reading fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Body/ParamList.h"

enum : uint32_t {
  PARAM_TYPE_ABILITY_INFO = 1301,
  PARAM_TYPE_ABILITY_SUPPORT = 1302,
  PARAM_TYPE_USER_LIST = 1303,
  PARAM_TYPE_ONLINE_USER_LIST = 3701,
};

// Ability modules, in element order.
enum AbilityModule {
  ABILITY_SYSTEM,
  ABILITY_STREAMING,
  ABILITY_RECORD,
  ABILITY_NETWORK,
  ABILITY_PTZ,
  ABILITY_IO,
  ABILITY_ALARM,
  ABILITY_IMAGE,
  ABILITY_VIDEO,
  ABILITY_AUDIO,
  ABILITY_SECURITY,
  ABILITY_REPLAY,
  ABILITY_DISK,
  ABILITY_MODULE_COUNT
};

enum { ABILITY_CHANNELS = 64 };

// Which modules exist; also the head of the ability table.
struct ABILITY_SUPPORT_PARAM {
  char userName[32];
  uint32_t module[ABILITY_MODULE_COUNT];  // 0/1, in AbilityModule order
};
static_assert(sizeof(ABILITY_SUPPORT_PARAM) == 84);

// Item permissions (0 absent, 1 read-only, 2 read-write), in the item order of
// each module; per-channel modules hold one row per channel.
struct ABILITY_INFO_PARAM {
  ABILITY_SUPPORT_PARAM header;  // left zero by the reader
  uint32_t system[16];
  uint32_t streaming[ABILITY_CHANNELS][5];
  uint32_t record[ABILITY_CHANNELS][6];
  uint32_t network[14];
  uint32_t ptz[6];
  uint32_t io[3];
  uint32_t alarm[5];
  uint32_t alarmChannel[ABILITY_CHANNELS][4];
  uint32_t image[ABILITY_CHANNELS][3];
  uint32_t video[ABILITY_CHANNELS][4];
  uint32_t audio[1];
  uint32_t security[3];
  uint32_t replay[ABILITY_CHANNELS][2];
  uint32_t disk[3];
};
static_assert(sizeof(ABILITY_INFO_PARAM) == 6432);
static_assert(offsetof(ABILITY_INFO_PARAM, system) == 84);
static_assert(offsetof(ABILITY_INFO_PARAM, streaming) == 148);
static_assert(offsetof(ABILITY_INFO_PARAM, record) == 1428);
static_assert(offsetof(ABILITY_INFO_PARAM, network) == 2964);
static_assert(offsetof(ABILITY_INFO_PARAM, ptz) == 3020);
static_assert(offsetof(ABILITY_INFO_PARAM, io) == 3044);
static_assert(offsetof(ABILITY_INFO_PARAM, alarm) == 3056);
static_assert(offsetof(ABILITY_INFO_PARAM, alarmChannel) == 3076);
static_assert(offsetof(ABILITY_INFO_PARAM, image) == 4100);
static_assert(offsetof(ABILITY_INFO_PARAM, video) == 4868);
static_assert(offsetof(ABILITY_INFO_PARAM, audio) == 5892);
static_assert(offsetof(ABILITY_INFO_PARAM, security) == 5896);
static_assert(offsetof(ABILITY_INFO_PARAM, replay) == 5908);
static_assert(offsetof(ABILITY_INFO_PARAM, disk) == 6420);

// Indexes of the items that the ability query turns into flags.
enum {
  ABILITY_SYSTEM_AUTO_REBOOT = 4,
  ABILITY_SYSTEM_REBOOT = 6,
  ABILITY_RECORD_SUB_STREAM_RECORD = 5,
  ABILITY_ALARM_RF_ALARM = 4,
  ABILITY_IMAGE_LED_STATE = 2,
  ABILITY_VIDEO_CAMERA_MODE = 3,
};

enum { USER_LIST_MAX = 20, ONLINE_USER_LIST_MAX = 20, ONLINE_USER_WRITE_MAX = 96 };

// Holds a password: never log it.
struct USER_PARAM {
  char userName[32];
  char password[32];
  uint32_t userLevel;     // 0 or 1
  uint32_t loginState;    // 0/1
  uint32_t userSetState;  // 0 none, 1 add, 2 delete, 3 modify
  int32_t userId;
};
static_assert(sizeof(USER_PARAM) == 80);
static_assert(offsetof(USER_PARAM, userLevel) == 64 && offsetof(USER_PARAM, userId) == 76);

// Holds a password: never log it.
struct ONLINE_USER_PARAM {
  char userName[32];
  char password[32];
  char ipAddress[128];
  char macAddress[6];
  uint32_t userLevel;
  int32_t userId;
  uint32_t enableOutoffLine;
  int32_t isOnline;
  int32_t sessionId;
};
static_assert(sizeof(ONLINE_USER_PARAM) == 220);
static_assert(offsetof(ONLINE_USER_PARAM, macAddress) == 192);
static_assert(offsetof(ONLINE_USER_PARAM, userLevel) == 200);
static_assert(offsetof(ONLINE_USER_PARAM, userId) == 204);
static_assert(offsetof(ONLINE_USER_PARAM, enableOutoffLine) == 208);
static_assert(offsetof(ONLINE_USER_PARAM, isOnline) == 212);
static_assert(offsetof(ONLINE_USER_PARAM, sessionId) == 216);
