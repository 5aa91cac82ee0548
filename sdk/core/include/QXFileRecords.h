/*
 * Records of the file transfers (firmware upgrade, configuration export and
 * import, device log) and of the push and I-frame commands, carried whole
 * between the SDK and the application as configuration-write data and event
 * data. Plain C: the application includes this too.
 */
#ifndef QX_FILE_RECORDS_H
#define QX_FILE_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h>
#endif

#define QX_FILE_RECORD_SIZE(type, size) static_assert(sizeof(type) == (size), #type)
#define QX_FILE_RECORD_OFFSET(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field)

#ifdef __cplusplus
extern "C" {
#endif

/* Request of the firmware upgrade (2091) and data of its progress event (2131). */
typedef struct UPGRADE_PARAM {
  char filePath[256];       /* local firmware file, at most 255 characters */
  uint32_t updateParameter; /* non-zero: the device updates its parameters too */
  uint32_t fileSize;        /* measured by the caller */
  uint32_t sentSize;        /* bytes sent so far */
} UPGRADE_PARAM;
QX_FILE_RECORD_SIZE(UPGRADE_PARAM, 268);
QX_FILE_RECORD_OFFSET(UPGRADE_PARAM, fileSize, 260);

/* Request of the log fetch (2098), export (2099) and import (2100); result of
 * 2098 and 2099; data of the progress events 2136 and 2137. */
typedef struct FILE_TRANSFER_PARAM {
  char srcPath[256];  /* import: the local source file */
  char fileName[256]; /* request: the local destination; result: the device's own name */
  uint32_t fileSize;  /* import: measured by the caller */
  uint32_t curSize;   /* bytes sent or received so far */
} FILE_TRANSFER_PARAM;
QX_FILE_RECORD_SIZE(FILE_TRANSFER_PARAM, 520);
QX_FILE_RECORD_OFFSET(FILE_TRANSFER_PARAM, fileName, 256);
QX_FILE_RECORD_OFFSET(FILE_TRANSFER_PARAM, curSize, 516);

/* The legacy file header of messages 74, 75, 76 and 121. */
typedef struct LEGACY_CONFIG_FILE_INFO {
  char fileName[256];
  uint32_t fileSize;
  uint32_t curSize;
  uint32_t updateParameter;
  uint32_t reserved;
} LEGACY_CONFIG_FILE_INFO;
QX_FILE_RECORD_SIZE(LEGACY_CONFIG_FILE_INFO, 272);

/* Request of push registration (2109) and removal (2110). */
typedef struct PUSH_PARAM {
  char token[512];
  char phoneType[128];
  char extra[128]; /* sent in the legacy generation only */
} PUSH_PARAM;
QX_FILE_RECORD_SIZE(PUSH_PARAM, 768);

/* Result of 2109. */
typedef struct PUSH_REGISTER_RESULT {
  int32_t registerHandle;
  char uid[128];
  char uidKey[128]; /* a credential: never logged */
  uint8_t reserved[128];
} PUSH_REGISTER_RESULT;
QX_FILE_RECORD_SIZE(PUSH_REGISTER_RESULT, 388);

enum { QX_IFRAME_ENTRIES = 32 };

typedef struct IFRAME_PREVIEW_ITEM {
  uint32_t channelId;
  uint32_t supportMainStream;
  uint32_t supportSubStream;
  uint32_t supportExtenStream;
  uint32_t supportMobileStream;
  uint8_t unused[8];
} IFRAME_PREVIEW_ITEM;
QX_FILE_RECORD_SIZE(IFRAME_PREVIEW_ITEM, 28);

/* Request of 2117: the list ends at the first channelId out of range. */
typedef struct IFRAME_PREVIEW_PARAM {
  IFRAME_PREVIEW_ITEM items[QX_IFRAME_ENTRIES];
} IFRAME_PREVIEW_PARAM;
QX_FILE_RECORD_SIZE(IFRAME_PREVIEW_PARAM, 896);

typedef struct IFRAME_REPLAY_ITEM {
  uint32_t channelId;
  uint32_t enable;
} IFRAME_REPLAY_ITEM;

/* Request of 2118. */
typedef struct IFRAME_REPLAY_PARAM {
  IFRAME_REPLAY_ITEM items[QX_IFRAME_ENTRIES];
} IFRAME_REPLAY_PARAM;
QX_FILE_RECORD_SIZE(IFRAME_REPLAY_PARAM, 256);

/* The application's names for the two transfer records: the same layouts. */
typedef struct UPGRADE_FILE_INFO {
  char cSourceFileName[256]; /* path of the firmware file, UTF-8, at most 255 bytes */
  int32_t iUpgradeConfig;    /* 1: the device takes over the package's configuration too */
  uint32_t uFileSize;
  uint32_t uCurSize;
} UPGRADE_FILE_INFO;
QX_FILE_RECORD_SIZE(UPGRADE_FILE_INFO, 268);
QX_FILE_RECORD_OFFSET(UPGRADE_FILE_INFO, uCurSize, 264);

typedef struct FILE_TRANSFER_INFO {
  char cSourceFileName[256]; /* import: the file to send */
  char cSaveFileName[256];   /* export and log: the file to make */
  uint32_t uFileSize;
  uint32_t uCurSize;
} FILE_TRANSFER_INFO;
QX_FILE_RECORD_SIZE(FILE_TRANSFER_INFO, 520);
QX_FILE_RECORD_OFFSET(FILE_TRANSFER_INFO, uCurSize, 516);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* QX_FILE_RECORDS_H */
