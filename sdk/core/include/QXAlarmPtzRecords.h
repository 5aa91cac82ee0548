/*
 * Alarm, alarm input and output, exception, RF alarm and PTZ records: the
 * data of their configuration reads and writes. Layouts are pinned like the
 * other configuration records (x86-64, natural alignment, no packing).
 * Included by QXConfigRecords.h; plain C.
 */
#ifndef QX_ALARM_PTZ_RECORDS_H
#define QX_ALARM_PTZ_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h>
#include <stdbool.h>
#endif

#ifndef QX_RECORD_LAYOUT
#define QX_RECORD_LAYOUT(cond) static_assert(cond, #cond)
#define QX_RECORD_SIZE(type, size) QX_RECORD_LAYOUT(sizeof(type) == (size))
#define QX_RECORD_OFFSET(type, field, off) QX_RECORD_LAYOUT(offsetof(type, field) == (off))
#endif

/* Alarm actions in the record coding of the video loss, hide alarm, motion
 * and alarm input records. */
enum {
  QX_ALARM_ACTION_BUZZ = 2,  /* sound the buzzer */
  QX_ALARM_ACTION_PUSH = 4,  /* push notification */
  QX_ALARM_ACTION_IO = 8,    /* switch the alarm outputs */
  QX_ALARM_ACTION_SNAP = 16, /* snapshot */
};
/* Actions that the record coding has no bit for (record, LED, PTZ, FTP,
 * screen, RF speaker) are kept from an XML read to the next write as the
 * protocol's bit shifted up by this much, so a save does not switch them off. */
#define QX_ALARM_ACTION_KEPT_SHIFT 16

/* Hour values of schedules read from XML devices. */
#define QX_ALARM_HOUR_OFF_BLOCK 32768 /* hour of a block with enable 0 */
#define QX_MOTION_UNSCHEDULED 65535

/* Outputs and actions of one alarm. */
typedef struct tagQX_ALARM_OUT {
  int32_t iType; /* record coding; protocol coding in tagQX_EXCEPTION_CFG */
  bool bAlarmout[96];
} tagQX_ALARM_OUT;
QX_RECORD_SIZE(tagQX_ALARM_OUT, 100);
QX_RECORD_OFFSET(tagQX_ALARM_OUT, bAlarmout, 4);

/* Video loss (2005 get, 2006 set) and, in the same layout, the hide alarm (2009, 2010). */
typedef struct tagQX_VILOST_CFG {
  bool bEnable;
  tagQX_ALARM_OUT alarmOut;
  int32_t iInvalid; /* an hour holding this value is unscheduled */
  int32_t iTimeTable[7][24];
} tagQX_VILOST_CFG;
QX_RECORD_SIZE(tagQX_VILOST_CFG, 780);
QX_RECORD_OFFSET(tagQX_VILOST_CFG, alarmOut, 4);
QX_RECORD_OFFSET(tagQX_VILOST_CFG, iInvalid, 104);
QX_RECORD_OFFSET(tagQX_VILOST_CFG, iTimeTable, 108);

/* One period of the day with its own motion sensitivity. */
typedef struct tagQX_SENSITIVITY_INFO {
  int8_t byBeginHour;
  int8_t byBeginMinute;
  int8_t byEndHour;
  int8_t byEndMinute;
  int32_t iSensitivity; /* 1-50 on XML devices */
} tagQX_SENSITIVITY_INFO;
QX_RECORD_SIZE(tagQX_SENSITIVITY_INFO, 8);
QX_RECORD_OFFSET(tagQX_SENSITIVITY_INFO, iSensitivity, 4);

/* Motion detection of one channel (2007 get, 2008 set). */
typedef struct tagQX_MOTION_CFG {
  bool isCopyTo; /* a copy to another channel: the target's record channels stay */
  bool bEnable;
  int32_t iWidth;  /* grid columns, 1-96 */
  int32_t iHeight; /* grid rows, 1-64 */
  bool bMotionScope[64][96];
  tagQX_SENSITIVITY_INFO sensitivityInfo[4];
  tagQX_ALARM_OUT alarmOut;
  int8_t byRelRecordChannel[32];
  int32_t iInvalid;
  int32_t iTimeTable[7][24];
} tagQX_MOTION_CFG;
QX_RECORD_SIZE(tagQX_MOTION_CFG, 6996);
QX_RECORD_OFFSET(tagQX_MOTION_CFG, bEnable, 1);
QX_RECORD_OFFSET(tagQX_MOTION_CFG, iWidth, 4);
QX_RECORD_OFFSET(tagQX_MOTION_CFG, iHeight, 8);
QX_RECORD_OFFSET(tagQX_MOTION_CFG, bMotionScope, 12);
QX_RECORD_OFFSET(tagQX_MOTION_CFG, sensitivityInfo, 6156);
QX_RECORD_OFFSET(tagQX_MOTION_CFG, alarmOut, 6188);
QX_RECORD_OFFSET(tagQX_MOTION_CFG, byRelRecordChannel, 6288);
QX_RECORD_OFFSET(tagQX_MOTION_CFG, iInvalid, 6320);
QX_RECORD_OFFSET(tagQX_MOTION_CFG, iTimeTable, 6324);

/* Actions of one device exception (2049-2056), iType in protocol coding. */
typedef struct tagQX_EXCEPTION_CFG {
  tagQX_ALARM_OUT alarmOut;
} tagQX_EXCEPTION_CFG;
QX_RECORD_SIZE(tagQX_EXCEPTION_CFG, 100);

/* Alarm handling inside an alarm input. */
typedef struct tagQX_HANDLEEXCEPTION {
  int32_t iHandleType; /* record coding */
  int8_t byRelAlarmOut[96];
} tagQX_HANDLEEXCEPTION;
QX_RECORD_SIZE(tagQX_HANDLEEXCEPTION, 100);
QX_RECORD_OFFSET(tagQX_HANDLEEXCEPTION, byRelAlarmOut, 4);

/* One alarm input (2075 get, 2076 set). */
typedef struct tagQX_ALARM_IN {
  int32_t iInputId; /* 0-63 */
  bool bCopyTo;     /* a copy to another input: the target keeps its name */
  char sAlarmInName[32];
  int8_t byAlarmType; /* 1 high, 0 low */
  int8_t byAlarmInHandle;
  tagQX_HANDLEEXCEPTION struAlarmHandleType;
  int32_t iInvalid;
  int32_t iTimeTable[7][24];
  int8_t byRelRecordChannel[32];
  int8_t byEnablePreset[64];
  int8_t byPresetNo[64];
  int8_t byEnableCruise[16];
  int8_t byCruiseNo[16];
  int8_t byEnablePtzTrack[16];
  int8_t byPTZTrack[16];
} tagQX_ALARM_IN;
QX_RECORD_SIZE(tagQX_ALARM_IN, 1040);
QX_RECORD_OFFSET(tagQX_ALARM_IN, bCopyTo, 4);
QX_RECORD_OFFSET(tagQX_ALARM_IN, sAlarmInName, 5);
QX_RECORD_OFFSET(tagQX_ALARM_IN, byAlarmType, 37);
QX_RECORD_OFFSET(tagQX_ALARM_IN, byAlarmInHandle, 38);
QX_RECORD_OFFSET(tagQX_ALARM_IN, struAlarmHandleType, 40);
QX_RECORD_OFFSET(tagQX_ALARM_IN, struAlarmHandleType.iHandleType, 40);
QX_RECORD_OFFSET(tagQX_ALARM_IN, struAlarmHandleType.byRelAlarmOut, 44);
QX_RECORD_OFFSET(tagQX_ALARM_IN, iInvalid, 140);
QX_RECORD_OFFSET(tagQX_ALARM_IN, iTimeTable, 144);
QX_RECORD_OFFSET(tagQX_ALARM_IN, byRelRecordChannel, 816);
QX_RECORD_OFFSET(tagQX_ALARM_IN, byEnablePreset, 848);
QX_RECORD_OFFSET(tagQX_ALARM_IN, byPresetNo, 912);
QX_RECORD_OFFSET(tagQX_ALARM_IN, byEnableCruise, 976);
QX_RECORD_OFFSET(tagQX_ALARM_IN, byCruiseNo, 992);
QX_RECORD_OFFSET(tagQX_ALARM_IN, byEnablePtzTrack, 1008);
QX_RECORD_OFFSET(tagQX_ALARM_IN, byPTZTrack, 1024);

/* One alarm output (2077 get, 2078 set). */
typedef struct tagQX_ALARM_OUT_CFG {
  int32_t iOutputId; /* 0-63 */
  char cAlarmOutName[32];
  int32_t iAlarmOutDelay; /* "pulseDuration" */
  int32_t iInvalid;
  int32_t iTimeTable[7][24];
} tagQX_ALARM_OUT_CFG;
QX_RECORD_SIZE(tagQX_ALARM_OUT_CFG, 716);
QX_RECORD_OFFSET(tagQX_ALARM_OUT_CFG, cAlarmOutName, 4);
QX_RECORD_OFFSET(tagQX_ALARM_OUT_CFG, iAlarmOutDelay, 36);
QX_RECORD_OFFSET(tagQX_ALARM_OUT_CFG, iInvalid, 40);
QX_RECORD_OFFSET(tagQX_ALARM_OUT_CFG, iTimeTable, 44);

/* Serial line of a channel's PTZ decoder (2057 get, 2058 set). */
typedef struct tagQX_PTZ_DECODER {
  int32_t iDataBit;        /* 0 "CS8", 1 "CS7", 2 "CS6", 3 "CS5" */
  int32_t iStopBit;        /* 0 one, 1 two */
  int32_t iDecoderAddress; /* 0-255 */
  int32_t iBaudRate;       /* 0 1200, 1 2400, 2 4800, 3 9600 */
  int32_t eParity;         /* 0 none, 1 odd, 2 even */
  int32_t eFlowcontrol;    /* 0 none, 1 "hard", 2 "xon:xoff" */
  int32_t eDecoderType;    /* 0 "PELCO_D", 1 "PELCO_P", 2 the protocol a device names by the number 2 */
  int32_t iSupportPELCO_C; /* 1: the device names its protocol by number */
  char cPreset[256];       /* legacy blocks, carried unchanged */
  char cCruise[256];
  char cTrack[256];
} tagQX_PTZ_DECODER;
QX_RECORD_SIZE(tagQX_PTZ_DECODER, 800);
QX_RECORD_OFFSET(tagQX_PTZ_DECODER, eDecoderType, 24);
QX_RECORD_OFFSET(tagQX_PTZ_DECODER, iSupportPELCO_C, 28);
QX_RECORD_OFFSET(tagQX_PTZ_DECODER, cPreset, 32);
QX_RECORD_OFFSET(tagQX_PTZ_DECODER, cCruise, 288);
QX_RECORD_OFFSET(tagQX_PTZ_DECODER, cTrack, 544);

/* RF alarm arming (2111 get, 2112 set). */
typedef struct tagQX_RF_ALARM_CFG {
  int32_t eType; /* 0 "outHome", 1 "inHome", 2 "sos", 3 "customer", 4 "none" */
  int32_t iEnable;
  uint8_t reserved[32];
} tagQX_RF_ALARM_CFG;
QX_RECORD_SIZE(tagQX_RF_ALARM_CFG, 40);
QX_RECORD_OFFSET(tagQX_RF_ALARM_CFG, reserved, 8);

/* Operations on a preset in a preset write. */
enum { QX_PTZ_PRESET_SET = 15, QX_PTZ_PRESET_CALL = 16, QX_PTZ_PRESET_CLEAR = 17 };

/* One PTZ preset. */
typedef struct tagQX_PTZ_PRESET {
  int32_t iPtzCmd;   /* write: QX_PTZ_PRESET_*, any other value none; reads give 0 */
  int32_t iPresetId; /* 0-127 on write */
  char name[32];     /* beginning with "invalid": no name */
} tagQX_PTZ_PRESET;
QX_RECORD_SIZE(tagQX_PTZ_PRESET, 40);
QX_RECORD_OFFSET(tagQX_PTZ_PRESET, name, 8);

/* Presets of one channel (2126 get, 2127 set). */
typedef struct tagQX_PTZ_PRESET_CFG {
  int32_t iChannel;
  int32_t iTotal; /* entries in use, 0-128 */
  tagQX_PTZ_PRESET preset[128];
} tagQX_PTZ_PRESET_CFG;
QX_RECORD_SIZE(tagQX_PTZ_PRESET_CFG, 5128);
QX_RECORD_OFFSET(tagQX_PTZ_PRESET_CFG, preset, 8);

/* One cruise over preset positions. */
typedef struct tagQX_PTZ_CRUISE {
  int32_t iValid;
  int32_t iStarting;
  int32_t iPatrolId;     /* 0-5 */
  int32_t iPresetId[16]; /* -1: empty key position */
  int32_t iTime[16];     /* dwell time, at least 1 */
  int32_t iSpeed[16];    /* 0-100 */
  char name[32];         /* beginning with "invalid": no name */
} tagQX_PTZ_CRUISE;
QX_RECORD_SIZE(tagQX_PTZ_CRUISE, 236);
QX_RECORD_OFFSET(tagQX_PTZ_CRUISE, iPresetId, 12);
QX_RECORD_OFFSET(tagQX_PTZ_CRUISE, iTime, 76);
QX_RECORD_OFFSET(tagQX_PTZ_CRUISE, iSpeed, 140);
QX_RECORD_OFFSET(tagQX_PTZ_CRUISE, name, 204);

/* Cruises of one channel (2128 get, 2129 set: the first entry is written). */
typedef struct tagQX_PTZ_CRUISE_CFG {
  int32_t iChannel;
  int32_t iTotal; /* 0-6 */
  tagQX_PTZ_CRUISE cruise[6];
} tagQX_PTZ_CRUISE_CFG;
QX_RECORD_SIZE(tagQX_PTZ_CRUISE_CFG, 1424);
QX_RECORD_OFFSET(tagQX_PTZ_CRUISE_CFG, cruise, 8);

#endif /* QX_ALARM_PTZ_RECORDS_H */
