// Parameter records of the image, overlay, privacy-mask, camera-mode, LED and
// display-output elements. Records sit unaligned in a parameter buffer: copy
// them out with memcpy before reading fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Body/SystemParams.h"

enum : uint32_t {
  PARAM_TYPE_VIDEO_INPUT = 201,
  PARAM_TYPE_INPUT_ADVANCE_CFG = 202,
  PARAM_TYPE_LED_STATE = 203,
  PARAM_TYPE_OSD_CHANNEL_NAME = 1901,
  PARAM_TYPE_OSD_DATETIME = 1902,
  PARAM_TYPE_SHELTER = 1906,
  PARAM_TYPE_CAMERA_CFG = 1907,
  PARAM_TYPE_DISPLAY_OUTPUT = 3101,
};

struct VIDEO_INPUT_PARAM {
  uint32_t channelId;  // 0-63
  uint32_t bright, contrast, saturation, hue, sharpen;  // each 0-255
};
static_assert(sizeof(VIDEO_INPUT_PARAM) == 24);

struct AREA_RANGE_PARAM {
  uint32_t defMin, defMax, curMin, curMax;
};
struct LEVEL_PARAM {
  uint32_t min, max, cur;
};

struct INPUT_ADVANCE_CFG_PARAM {
  uint32_t channelId;
  uint32_t digitalChannel;      // 0: the device has no advanced settings
  uint32_t powerLineFrequency;  // 0 outdoor, 1 50 Hz, 2 60 Hz, 3 off
  uint32_t exposureMode;        // 0 auto, 1 shutter first, 2 gain first, 3 manual
  AREA_RANGE_PARAM gain;
  AREA_RANGE_PARAM shutter;
  uint32_t shutterLevel;  // 0-18
  uint32_t sceneMode;     // 0 auto, 1 indoor, 2 outdoor, 3 manual
  uint32_t sceneModeCount;
  uint32_t sceneModeList[8];
  LEVEL_PARAM redGain;
  LEVEL_PARAM blueGain;
  uint32_t dayNightMode;  // 0 auto, 1 colour, 2 black and white
  uint32_t ircutMode;     // 0 auto, 1 IR
  uint32_t exposureRes;   // never read from XML
  uint32_t threshold;     // 0 low, 1 medium, 2 high
  uint32_t exposureCur;   // never read from XML
  uint32_t blcMode;       // 0 off, 1 backlight, 2 dynamic range
  LEVEL_PARAM dynamicRange;
  LEVEL_PARAM backlight;
  uint32_t mirror;
  uint32_t flip;
  uint32_t reserved;
  uint32_t gainLevel;     // 0-100
  uint32_t irisState;     // 0 success, 1 failed, 2 calibrating
  LEVEL_PARAM autoIris;   // never read from XML
  int32_t focusAutoiris;
  uint32_t irisEnable;
  uint32_t nr3dLevel;     // 0 high, 1 medium, 2 low, 3 off, 255 unknown
  uint32_t nr3dEnable;
  uint32_t sceneListFlag; // 1 once a modeList was read
};
static_assert(sizeof(INPUT_ADVANCE_CFG_PARAM) == 216);
static_assert(offsetof(INPUT_ADVANCE_CFG_PARAM, shutterLevel) == 48);
static_assert(offsetof(INPUT_ADVANCE_CFG_PARAM, redGain) == 92);
static_assert(offsetof(INPUT_ADVANCE_CFG_PARAM, dayNightMode) == 116);
static_assert(offsetof(INPUT_ADVANCE_CFG_PARAM, blcMode) == 136);
static_assert(offsetof(INPUT_ADVANCE_CFG_PARAM, backlight) == 152);
static_assert(offsetof(INPUT_ADVANCE_CFG_PARAM, gainLevel) == 176);
static_assert(offsetof(INPUT_ADVANCE_CFG_PARAM, focusAutoiris) == 196);
static_assert(offsetof(INPUT_ADVANCE_CFG_PARAM, sceneListFlag) == 212);

struct OSD_CHANNEL_NAME_PARAM {
  uint32_t channelId;
  char name[32];
  uint32_t enable;
  int32_t topLeftX;
  int32_t topLeftY;
};
static_assert(sizeof(OSD_CHANNEL_NAME_PARAM) == 48);

struct OSD_DATETIME_PARAM {
  uint32_t channelId;
  uint32_t enable;
  int32_t topLeftX, topLeftY;
  int32_t width, height;
  uint32_t language;  // 0 Chinese, 1 any other
};
static_assert(sizeof(OSD_DATETIME_PARAM) == 28);

struct SHELTER_AREA_PARAM {
  uint32_t id;  // 0-7
  uint32_t layer;
  uint32_t color;
  int32_t topLeftX, topLeftY;
  int32_t width, height;
};
static_assert(sizeof(SHELTER_AREA_PARAM) == 28);

enum { SHELTER_AREAS_FILLED = 4 };
struct SHELTER_PARAM {
  uint32_t channelId;
  uint32_t enable;
  uint32_t count;  // areas filled, at most 4
  SHELTER_AREA_PARAM area[8];
};
static_assert(sizeof(SHELTER_PARAM) == 236);
static_assert(offsetof(SHELTER_PARAM, area) == 12);

struct CAMERA_CFG_PARAM {
  uint32_t channelId;
  uint32_t cameraMode;  // 0 auto, 1 TVI, 2 AHD
};
static_assert(sizeof(CAMERA_CFG_PARAM) == 8);

struct LED_STATE_PARAM {
  uint32_t channelId;
  uint32_t state;  // 0 auto, 1 close, 2 open
};
static_assert(sizeof(LED_STATE_PARAM) == 8);

struct DISPLAY_OUTPUT_PARAM {
  RESOLUTION_TABLE_PARAM resolutions;
  RANGE_PARAM transparency;
  RANGE_PARAM mouseSense;
  DWELL_TABLE_PARAM dwell;
  uint32_t mute;
};
static_assert(sizeof(DISPLAY_OUTPUT_PARAM) == 4592);
static_assert(offsetof(DISPLAY_OUTPUT_PARAM, transparency) == 4492);
static_assert(offsetof(DISPLAY_OUTPUT_PARAM, mouseSense) == 4504);
static_assert(offsetof(DISPLAY_OUTPUT_PARAM, dwell) == 4516);
static_assert(offsetof(DISPLAY_OUTPUT_PARAM, mute) == 4588);
