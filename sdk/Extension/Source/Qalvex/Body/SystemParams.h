// Parameter records of the device information, system and storage elements,
// and the child targets that the stream and display output elements share
// with them. Records sit unaligned in a parameter buffer: copy them out with
// memcpy before reading fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Body/ParamList.h"

// Every value is written out, so adding or reordering entries does not shift the others. The fixed
// uint32_t type keeps each constant 32 bits wide on every compiler. A value here selects which of
// the records below a parameter holds, so the number and the record layout have to stay paired.
enum : uint32_t {
  PARAM_TYPE_DST = 301,
  PARAM_TYPE_SYSTEM_GENERAL = 601,
  PARAM_TYPE_NORM = 602,
  PARAM_TYPE_VERSION_INFO = 701,
  PARAM_TYPE_DEVICE_INFO = 1801,
  PARAM_TYPE_RESTORE = 2401,
  PARAM_TYPE_FORMAT_DISK = 2601,
  PARAM_TYPE_STREAM_INFO_LIST = 2801,
  PARAM_TYPE_AUTO_REBOOT = 3201,
  PARAM_TYPE_HDD_INFO_LIST = 3301,
  PARAM_TYPE_HDD_INIT_LIST = 3401,
  PARAM_TYPE_PERFORMANCE_INFO = 3601,
  PARAM_TYPE_PASSWORD_ON_BOOT = 4001,
};

// A resolution as the device names it: the name is never read from XML.
struct RESOLUTION_PARAM {
  // The text area is part of the record, not a pointer, so a RESOLUTION_PARAM can be copied whole
  // with memcpy. Its 128 bytes are what put width at offset 128.
  char name[128];
  int32_t width;
  int32_t height;
};
static_assert(sizeof(RESOLUTION_PARAM) == 136);
static_assert(offsetof(RESOLUTION_PARAM, width) == 128 && offsetof(RESOLUTION_PARAM, height) == 132);

// PARAM_TEXT takes 264 bytes here, which is why the first integer starts at 264. The eight
// integers up to ipChannel end at 296, the 136-byte resolution at 432, three more words at 444 and
// the second text at 708. A field inserted anywhere moves everything behind it.
struct DEVICE_INFO_PARAM {
  PARAM_TEXT firmVersion;
  int32_t IOInputPortNum;
  int32_t IOOutputPortNum;
  int32_t diskNum;
  uint32_t type;  // 1-7, the device types of the configuration records
  int32_t channelNum;
  int32_t startChannel;  // not carried in XML
  int32_t audioNum;
  int32_t ipChannel;            // written, never read
  RESOLUTION_PARAM resolution;  // name written, never read
  uint32_t language;            // 0-14
  uint32_t sdCard;
  uint32_t ptzMode;  // 0 none, 1 af, 2 ptz, 3 pt
  PARAM_TEXT typeInfo;
  int32_t softVer;
  int32_t hardVer;
  int32_t panelVer;
  int32_t hdChannel[4];  // written, never read
  uint32_t norm;         // 0 PAL, 1 NTSC
  uint32_t osdFormat;    // date format 0-5
  uint32_t B485;
};
// Each offset is pinned separately because the total size alone would not notice two fields of
// equal width changing places.
static_assert(sizeof(DEVICE_INFO_PARAM) == 748);
static_assert(offsetof(DEVICE_INFO_PARAM, IOInputPortNum) == 264);
static_assert(offsetof(DEVICE_INFO_PARAM, IOOutputPortNum) == 268);
static_assert(offsetof(DEVICE_INFO_PARAM, diskNum) == 272);
static_assert(offsetof(DEVICE_INFO_PARAM, type) == 276);
static_assert(offsetof(DEVICE_INFO_PARAM, channelNum) == 280);
static_assert(offsetof(DEVICE_INFO_PARAM, startChannel) == 284);
static_assert(offsetof(DEVICE_INFO_PARAM, audioNum) == 288);
static_assert(offsetof(DEVICE_INFO_PARAM, ipChannel) == 292);
static_assert(offsetof(DEVICE_INFO_PARAM, resolution) == 296);
static_assert(offsetof(DEVICE_INFO_PARAM, resolution.width) == 424);
static_assert(offsetof(DEVICE_INFO_PARAM, resolution.height) == 428);
static_assert(offsetof(DEVICE_INFO_PARAM, language) == 432);
static_assert(offsetof(DEVICE_INFO_PARAM, sdCard) == 436);
static_assert(offsetof(DEVICE_INFO_PARAM, ptzMode) == 440);
static_assert(offsetof(DEVICE_INFO_PARAM, typeInfo) == 444);
static_assert(offsetof(DEVICE_INFO_PARAM, softVer) == 708);
static_assert(offsetof(DEVICE_INFO_PARAM, hardVer) == 712);
static_assert(offsetof(DEVICE_INFO_PARAM, panelVer) == 716);
static_assert(offsetof(DEVICE_INFO_PARAM, hdChannel) == 720);
static_assert(offsetof(DEVICE_INFO_PARAM, norm) == 736);
static_assert(offsetof(DEVICE_INFO_PARAM, osdFormat) == 740);
static_assert(offsetof(DEVICE_INFO_PARAM, B485) == 744);

// Nine texts of 264 bytes each, so 9 * 264 = 2376, and the last one starts at 8 * 264 = 2112.
// There is no padding between them.
struct VERSION_INFO_PARAM {
  PARAM_TEXT name;
  PARAM_TEXT type;
  PARAM_TEXT serialNumber;
  PARAM_TEXT buildDay;
  PARAM_TEXT hardwareVersion;
  PARAM_TEXT cfgVersion;
  PARAM_TEXT firmwareVersion;
  PARAM_TEXT detail;
  PARAM_TEXT IEClient;
};
static_assert(sizeof(VERSION_INFO_PARAM) == 2376);
static_assert(offsetof(VERSION_INFO_PARAM, IEClient) == 2112);

// Ten 32-bit integers fill the first 40 bytes and the name follows directly. Unlike the texts of
// VERSION_INFO_PARAM, deviceName is a plain 32-byte array, so its terminator has to fit inside
// those 32 bytes.
struct SYSTEM_GENERAL_PARAM {
  int32_t timeZone;
  int32_t dateFormat;
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t deviceId;
  int32_t language;
  char deviceName[32];
};
static_assert(sizeof(SYSTEM_GENERAL_PARAM) == 72);
static_assert(offsetof(SYSTEM_GENERAL_PARAM, language) == 36 && offsetof(SYSTEM_GENERAL_PARAM, deviceName) == 40);

// Uses the same codes as the norm field of DEVICE_INFO_PARAM, so a value can pass between the two
// records without conversion.
struct NORM_PARAM {
  uint32_t norm;  // 0 PAL, 1 NTSC
};
static_assert(sizeof(NORM_PARAM) == 4);

// The start and end moments are two groups of six integers in the same order, 24 bytes apart:
// startMonth is at 12, endMonth at 36, and the record ends at 60. Keep both groups in step when
// changing one.
struct DST_PARAM {
  uint32_t enable;
  int32_t offset;
  uint32_t reserved;
  int32_t startMonth;
  int32_t startWeekIndex;
  int32_t startWeekday;  // 0 Sunday - 6 Saturday
  int32_t startHour;
  int32_t startMinute;
  int32_t startSecond;
  int32_t endMonth;
  int32_t endWeekIndex;
  int32_t endWeekday;
  int32_t endHour;
  int32_t endMinute;
  int32_t endSecond;
};
static_assert(sizeof(DST_PARAM) == 60);
static_assert(offsetof(DST_PARAM, startMonth) == 12 && offsetof(DST_PARAM, endMonth) == 36);

struct AUTO_REBOOT_PARAM {
  uint32_t enable;
  // These numbers are one higher than the weekdays of DST_PARAM because 0 is taken by "every day":
  // Wednesday is 4 here and 3 there. Convert when moving a day between the records.
  int32_t day;  // 0 every day, 1 Sunday ... 7 Saturday
  int32_t hour;
  int32_t minute;
  int32_t second;
};
static_assert(sizeof(AUTO_REBOOT_PARAM) == 20);

// Each choice is a full 32-bit word, not a bit in a mask, so nine of them make 36 bytes.
struct RESTORE_PARAM {
  uint32_t all;
  uint32_t display;
  uint32_t recording;
  uint32_t network;
  uint32_t alarm;
  uint32_t device;
  uint32_t system;
  uint32_t wifi;
  uint32_t IPC;
};
static_assert(sizeof(RESTORE_PARAM) == 36);

struct PERFORMANCE_INFO_PARAM {
  int32_t cpuUseRate;
  int32_t codeRate;
  int32_t netDataRate;
};
static_assert(sizeof(PERFORMANCE_INFO_PARAM) == 12);

struct PASSWORD_ON_BOOT_PARAM {
  uint32_t enable;
};
static_assert(sizeof(PASSWORD_ON_BOOT_PARAM) == 4);

struct FORMAT_DISK_PARAM {
  int32_t diskId;
};
static_assert(sizeof(FORMAT_DISK_PARAM) == 4);

// These limits bound how much buffer a list can need: 64 disks of 24 bytes are 1536 bytes of
// items, and 10 init entries of 4 bytes are 40.
enum { HDD_INFO_LIST_MAX = 64, HDD_INIT_LIST_MAX = 10 };

struct HDD_INFO_PARAM {
  int32_t number;
  int32_t capacity;
  int32_t format;
  int32_t mount;
  int32_t remainSize;
  int32_t remainSizeM;
};
static_assert(sizeof(HDD_INFO_PARAM) == 24);

struct HDD_INIT_PARAM {
  int32_t initId;
};
static_assert(sizeof(HDD_INIT_PARAM) == 4);

// One stream's encode table inside a stream information entry.
struct ENCODE_TABLE_PARAM {
  // Although unused, this word must stay: it holds resolution at offset 4 and so fixes all later
  // offsets.
  uint32_t reserved;  // never written
  RESOLUTION_PARAM resolution;
  int32_t defaultFramerate;
  int32_t defaultBitrate;
  // Neither table has a count beside it, unlike RESOLUTION_TABLE_PARAM and DWELL_TABLE_PARAM. The
  // 25 rates take 100 bytes from 148 to 248, and the 16 bitrates take 64 more up to 312.
  int32_t framerateTable[25];
  int32_t bitrateTable[16];
};
static_assert(sizeof(ENCODE_TABLE_PARAM) == 312);
static_assert(offsetof(ENCODE_TABLE_PARAM, resolution) == 4);
static_assert(offsetof(ENCODE_TABLE_PARAM, resolution.width) == 132);
static_assert(offsetof(ENCODE_TABLE_PARAM, defaultFramerate) == 140);
static_assert(offsetof(ENCODE_TABLE_PARAM, defaultBitrate) == 144);
static_assert(offsetof(ENCODE_TABLE_PARAM, framerateTable) == 148);
static_assert(offsetof(ENCODE_TABLE_PARAM, bitrateTable) == 248);

// One StreamInfo of a StreamInfoList.
struct STREAM_INFO {
  // The two encode tables share one layout, so a main stream offset plus 312 gives the matching
  // sub stream offset: 4 + 312 = 316.
  int32_t channelBits;
  ENCODE_TABLE_PARAM mainStream;
  ENCODE_TABLE_PARAM subStream;
};
static_assert(sizeof(STREAM_INFO) == 628);
static_assert(offsetof(STREAM_INFO, mainStream) == 4 && offsetof(STREAM_INFO, subStream) == 316);

// Display output children: the output element's record is built from these.
enum { RESOLUTION_TABLE_MAX = 32, DWELL_TABLE_MAX = 16 };

// The size is fixed whatever count says: 4 + 136 + 32 * 136 = 4492 bytes. Only the first count
// entries of list are meaningful, and current is stored apart from them.
struct RESOLUTION_TABLE_PARAM {
  uint32_t count;  // 0-32
  RESOLUTION_PARAM current;
  RESOLUTION_PARAM list[RESOLUTION_TABLE_MAX];
};
static_assert(sizeof(RESOLUTION_TABLE_PARAM) == 4492);
static_assert(offsetof(RESOLUTION_TABLE_PARAM, current) == 4 && offsetof(RESOLUTION_TABLE_PARAM, list) == 140);

// The maximum comes before the minimum, so a positional initialiser must give the larger bound
// first.
struct RANGE_PARAM {
  int32_t max;
  int32_t min;
  int32_t current;
};
static_assert(sizeof(RANGE_PARAM) == 12);

// As in the resolution table, all 16 slots are present even for a short list: 4 + 4 + 16 * 4 = 72
// bytes.
struct DWELL_TABLE_PARAM {
  uint32_t count;  // 0-16
  int32_t current;
  int32_t dwell[DWELL_TABLE_MAX];
};
static_assert(sizeof(DWELL_TABLE_PARAM) == 72);
static_assert(offsetof(DWELL_TABLE_PARAM, dwell) == 8);
