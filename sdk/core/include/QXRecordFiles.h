/* Records of the recordings stored on a device: the record-days request and
 * answer (command 2102), the record-file search (command 2113) with the pages
 * of its events, and the seek request of remote playback (command 2072).
 * Plain C, fixed layouts pinned by static_assert. */
#ifndef QX_RECORD_FILES_H
#define QX_RECORD_FILES_H

#include <stddef.h>
#include <stdint.h>

#include "QXTime.h"

#ifdef __cplusplus
#include <cstddef>
#define QX_RF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#include <assert.h>
#define QX_RF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Record type bits of the application. */
enum { QX_RECORD_SCHEDULE = 1, QX_RECORD_MANUAL = 2, QX_RECORD_ALARM = 4, QX_RECORD_ALL = 7 };

/* Kinds of recording on one day of tagQX_RECORD_DAYS. */
enum { QX_DAY_NONE = 0, QX_DAY_NORMAL = 1, QX_DAY_ALARM = 2 };

enum { QX_RECORD_DAYS_CHANNELS = 32, QX_REC_FILE_PAGE = 40 };

typedef struct tagQX_RECORD_DAY_CHANNEL {
  int32_t flag;    /* request: non-zero asks for the channel; answer: 1 when the device reported it */
  int32_t day[32]; /* answer: day[i] is the kind of recording on day i + 1 */
} tagQX_RECORD_DAY_CHANNEL;

/* Request and answer of command 2102. */
typedef struct tagQX_RECORD_DAYS {
  tagQX_TIME start;
  tagQX_TIME end;
  tagQX_RECORD_DAY_CHANNEL channels[QX_RECORD_DAYS_CHANNELS];
} tagQX_RECORD_DAYS;
QX_RF_STATIC_ASSERT(sizeof(tagQX_RECORD_DAY_CHANNEL) == 132, "tagQX_RECORD_DAY_CHANNEL");
QX_RF_STATIC_ASSERT(sizeof(tagQX_RECORD_DAYS) == 4272, "tagQX_RECORD_DAYS");
QX_RF_STATIC_ASSERT(offsetof(tagQX_RECORD_DAYS, channels) == 48, "tagQX_RECORD_DAYS.channels");

/* Request of command 2113. */
typedef struct REC_FILE_SEARCH_PARAM {
  uint32_t channel; /* 0-31 */
  uint32_t reserved;
  uint32_t recordTypes; /* QX_RECORD_* bits */
  uint8_t reserved2[40];
  tagQX_TIME start;
  tagQX_TIME end;
  uint8_t reserved3[4];
} REC_FILE_SEARCH_PARAM;
QX_RF_STATIC_ASSERT(sizeof(REC_FILE_SEARCH_PARAM) == 104, "REC_FILE_SEARCH_PARAM");
QX_RF_STATIC_ASSERT(offsetof(REC_FILE_SEARCH_PARAM, start) == 52, "REC_FILE_SEARCH_PARAM.start");
QX_RF_STATIC_ASSERT(offsetof(REC_FILE_SEARCH_PARAM, end) == 76, "REC_FILE_SEARCH_PARAM.end");

/* One recording of a search page. The size is 64-bit: sizeHigh holds the
 * high word where the device tells it. */
typedef struct REC_FILE_INFO {
  uint32_t channel;
  char name[256]; /* the device's name of the recording; never a local path */
  tagQX_TIME start;
  tagQX_TIME end;
  uint32_t sizeLow;
  uint32_t sizeHigh;
  uint8_t reserved[33];
  uint8_t legacyByte; /* copied from the generation-1 description */
  uint8_t reserved2[2];
  uint32_t recordType;    /* QX_RECORD_* value */
  uint32_t fileType;      /* 1 mp4, 2 flv, 0 otherwise */
  uint32_t containsAudio; /* as the device said; 0 in generation 1 */
} REC_FILE_INFO;
QX_RF_STATIC_ASSERT(sizeof(REC_FILE_INFO) == 364, "REC_FILE_INFO");
QX_RF_STATIC_ASSERT(offsetof(REC_FILE_INFO, start) == 260, "REC_FILE_INFO.start");
QX_RF_STATIC_ASSERT(offsetof(REC_FILE_INFO, sizeLow) == 308, "REC_FILE_INFO.sizeLow");
QX_RF_STATIC_ASSERT(offsetof(REC_FILE_INFO, legacyByte) == 349, "REC_FILE_INFO.legacyByte");
QX_RF_STATIC_ASSERT(offsetof(REC_FILE_INFO, recordType) == 352, "REC_FILE_INFO.recordType");

/* The data of one 2113 event: one page of at most 40 recordings. */
typedef struct REC_FILE_LIST {
  uint32_t count;
  REC_FILE_INFO files[QX_REC_FILE_PAGE];
} REC_FILE_LIST;
QX_RF_STATIC_ASSERT(sizeof(REC_FILE_LIST) == 14564, "REC_FILE_LIST");

/* Request of command 2072 as the device object queues it. */
typedef struct PLAYBACK_SEEK_PARAM {
  uint32_t channelId; /* 0: every playback of the device */
  uint32_t reserved;
  tagQX_TIME seekTime;
  uint32_t seq; /* the new playback id */
  uint32_t seqHigh;
} PLAYBACK_SEEK_PARAM;
QX_RF_STATIC_ASSERT(sizeof(PLAYBACK_SEEK_PARAM) == 40, "PLAYBACK_SEEK_PARAM");
QX_RF_STATIC_ASSERT(offsetof(PLAYBACK_SEEK_PARAM, seq) == 32, "PLAYBACK_SEEK_PARAM.seq");

/* A recording's size from its search entry. */
static inline uint64_t qx_rec_file_size(const REC_FILE_INFO* f) {
  return ((uint64_t)f->sizeHigh << 32) | f->sizeLow;
}

#ifdef __cplusplus
}
#endif

#endif
