// Parameter records of the encoding and recording elements. Records sit
// unaligned in a parameter buffer: copy them out with memcpy before reading
// fields.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
  PARAM_TYPE_RECORD = 1101,
  PARAM_TYPE_RECORD_CFG = 1201,
  PARAM_TYPE_MANUAL_REC = 2301,
  PARAM_TYPE_COMPRESSION = 4701,
};

// One stream of a channel's encoding.
struct STREAM_COMPRESSION_PARAM {
  uint32_t audio;             // 0/1
  char resolutionName[128];   // written, never read
  int32_t width;              // >= 0
  int32_t height;             // >= 0
  uint32_t encoderType;       // 1 constant bit rate ("cbr"), other variable
  uint32_t reserved1;
  uint32_t frame;             // 0-30
  uint32_t reserved2;
  int32_t bitRate;            // >= 0
  uint32_t encoderProfile;    // 0 default, 1 baseline, 2 high, 3 main
};
static_assert(sizeof(STREAM_COMPRESSION_PARAM) == 164);
static_assert(offsetof(STREAM_COMPRESSION_PARAM, width) == 132);
static_assert(offsetof(STREAM_COMPRESSION_PARAM, encoderType) == 140);
static_assert(offsetof(STREAM_COMPRESSION_PARAM, frame) == 148);
static_assert(offsetof(STREAM_COMPRESSION_PARAM, bitRate) == 156);
static_assert(offsetof(STREAM_COMPRESSION_PARAM, encoderProfile) == 160);

struct COMPRESSION_PARAM {
  uint32_t channelId;  // 0-63
  uint32_t isNoTranslateFrame;
  uint32_t restartWhenResolutionChanged;
  STREAM_COMPRESSION_PARAM mainStream;
  STREAM_COMPRESSION_PARAM subStream;
  STREAM_COMPRESSION_PARAM thirdStream;
};
static_assert(sizeof(COMPRESSION_PARAM) == 504);
static_assert(offsetof(COMPRESSION_PARAM, mainStream) == 12);
static_assert(offsetof(COMPRESSION_PARAM, subStream) == 176);
static_assert(offsetof(COMPRESSION_PARAM, thirdStream) == 340);

struct RECORD_CFG_PARAM {
  int32_t channelId;
  int32_t cycle;
  int32_t recordDelayTime;
  int32_t preRecordTime;
  int32_t packageTime;
};
static_assert(sizeof(RECORD_CFG_PARAM) == 20);

// A channel's weekly recording schedule; an hour holds a sum of alarm bits
// (1 motion, 2 video loss, 4 alarm input), 0 continuous, or `invalid`.
struct RECORD_PARAM {
  uint32_t channelId;  // 0-63
  uint32_t enable;
  uint32_t invalid;    // always 32768 after reading
  uint32_t timeTable[7][24];
};
static_assert(sizeof(RECORD_PARAM) == 684);
static_assert(offsetof(RECORD_PARAM, timeTable) == 12);

struct MANUAL_REC_PARAM {
  uint32_t channelId;
};
static_assert(sizeof(MANUAL_REC_PARAM) == 4);
