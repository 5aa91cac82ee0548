/*
 * Configuration records carried whole between the SDK and the application:
 * the data of configuration reads and writes, of the login result and of the
 * ability query. Both sides check a record's exact size before they use it,
 * so every layout below is pinned by static assertions (x86-64, natural
 * alignment, no packing). Plain C: the application includes this too.
 *
 * Text fields hold NUL-terminated GB18030 bytes; writers copy at most the
 * field size minus one byte.
 */
#ifndef QX_CONFIG_RECORDS_H
#define QX_CONFIG_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h>
#include <stdbool.h>
#endif

#define QX_RECORD_LAYOUT(cond) static_assert(cond, #cond)
#define QX_RECORD_SIZE(type, size) QX_RECORD_LAYOUT(sizeof(type) == (size))
#define QX_RECORD_OFFSET(type, field, off) QX_RECORD_LAYOUT(offsetof(type, field) == (off))

/* ------------------------------------------------------------------------ */
/* Shared values                                                            */
/* ------------------------------------------------------------------------ */

/* Video standard (iNorm, eTS). */
enum { QX_NORM_PAL = 0, QX_NORM_NTSC = 1 };

/* Device type (eType); 1, 3 and 5 are the recorders. */
enum {
  QX_DEVICE_DVR = 1,
  QX_DEVICE_IPC = 2,
  QX_DEVICE_NVR = 3,
  QX_DEVICE_WIFI_IPC = 4,
  QX_DEVICE_WIFI_NVR = 5,
  QX_DEVICE_NXP_IPC = 6,
  QX_DEVICE_WIFI_SOLO_IPC = 7
};

/* Pan-tilt-zoom mode (iPtzMode). */
enum { QX_PTZ_MODE_NONE = 0, QX_PTZ_MODE_AF = 1, QX_PTZ_MODE_PTZ = 2, QX_PTZ_MODE_PT = 3 };

/* Permission values of the device's ability lists. */
enum { QX_PERMISSION_ABSENT = 0, QX_PERMISSION_READ = 1, QX_PERMISSION_READ_WRITE = 2 };

/* Highest resolution code with a name; any other code is named "E_QX_RESO_BUTT". */
#define QX_RESO_CODE_MAX 42

/* An hour of a record schedule without recording (XML replies). */
#define QX_SCHEDULE_NO_RECORD 32768

/* ------------------------------------------------------------------------ */
/* Image, encoding and recording                                            */
/* ------------------------------------------------------------------------ */

/* One text overlay. */
typedef struct tagQX_OSD {
  bool bShow;
  int32_t iX;
  int32_t iY;
} tagQX_OSD;
QX_RECORD_SIZE(tagQX_OSD, 12);
QX_RECORD_OFFSET(tagQX_OSD, iX, 4);
QX_RECORD_OFFSET(tagQX_OSD, iY, 8);

/* Overlays of one channel (2001 get, 2002 set). */
typedef struct tagQX_OSD_CFG {
  bool isCopyTo; /* set by the application for copy-to: channel names stay unchanged */
  char byChannelName[32];
  tagQX_OSD channelName;
  tagQX_OSD time;
  int32_t eSize;     /* 0 small, 1 large */
  int32_t elanguage; /* 0 Chinese, any other value English */
} tagQX_OSD_CFG;
QX_RECORD_SIZE(tagQX_OSD_CFG, 68);
QX_RECORD_OFFSET(tagQX_OSD_CFG, byChannelName, 1);
QX_RECORD_OFFSET(tagQX_OSD_CFG, channelName, 36);
QX_RECORD_OFFSET(tagQX_OSD_CFG, time, 48);
QX_RECORD_OFFSET(tagQX_OSD_CFG, eSize, 60);
QX_RECORD_OFFSET(tagQX_OSD_CFG, elanguage, 64);

/* Basic picture adjustments of one channel (2003 get, 2004 set), each 0-255. */
typedef struct tagQX_VIDEO_COLOR {
  uint8_t bright;
  uint8_t contrast;
  uint8_t saturation;
  uint8_t hue;
} tagQX_VIDEO_COLOR;
QX_RECORD_SIZE(tagQX_VIDEO_COLOR, 4);
QX_RECORD_OFFSET(tagQX_VIDEO_COLOR, hue, 3);

/* One privacy-mask rectangle; a zero width or height means not in use. */
typedef struct tagQX_COVER_AREA {
  int32_t iX;
  int32_t iY;
  int32_t iWidth;
  int32_t iHeight;
} tagQX_COVER_AREA;
QX_RECORD_SIZE(tagQX_COVER_AREA, 16);
QX_RECORD_OFFSET(tagQX_COVER_AREA, iHeight, 12);

/* Privacy masks of one channel (2011 get, 2012 set). */
typedef struct tagQX_COVER_CFG {
  bool bEnable;
  tagQX_COVER_AREA area[4];
  char byRes[64]; /* reserved, never filled or sent */
} tagQX_COVER_CFG;
QX_RECORD_SIZE(tagQX_COVER_CFG, 132);
QX_RECORD_OFFSET(tagQX_COVER_CFG, area, 4);
QX_RECORD_OFFSET(tagQX_COVER_CFG, byRes, 68);

typedef struct tagQX_AREA_CTRL_VALUE {
  int64_t lDefMin;
  int64_t lDefMax;
  int64_t lCurMin;
  int64_t lCurMax;
} tagQX_AREA_CTRL_VALUE;
QX_RECORD_SIZE(tagQX_AREA_CTRL_VALUE, 32);
QX_RECORD_OFFSET(tagQX_AREA_CTRL_VALUE, lCurMax, 24);

typedef struct tagQX_LINE_CTRL_VALUE {
  int64_t lMin;
  int64_t lMax;
  int64_t lCur;
} tagQX_LINE_CTRL_VALUE;
QX_RECORD_SIZE(tagQX_LINE_CTRL_VALUE, 24);
QX_RECORD_OFFSET(tagQX_LINE_CTRL_VALUE, lCur, 16);

/* Image-processing settings of one channel (2013 get, 2014 set, 2130 factory values). */
typedef struct tagQX_ISP_CFG {
  int64_t lChannel;
  int64_t lBright;
  int64_t lContrast;
  int64_t lSaturation;
  int64_t lHue;
  int64_t lSharpen;
  bool bSupportAdvanced; /* false: every field after this one is meaningless */
  int32_t eAntiflick;    /* 0 outdoor, 1 50 Hz, 2 60 Hz, 3 off */
  int32_t eExpType;      /* 0 auto, 1 shutter first, 2 gain first, 3 manual */
  tagQX_AREA_CTRL_VALUE gainCtl;
  tagQX_AREA_CTRL_VALUE shutterCtl;
  int32_t eShutterAjust; /* 0-18: 1/3 s ... 1/10000 s */
  int32_t eScencMode;    /* 0 auto, 1 indoor, 2 outdoor, 3 manual */
  int64_t lSizeOfScencModes;
  int32_t scencModeList[8];
  tagQX_LINE_CTRL_VALUE redGain;
  tagQX_LINE_CTRL_VALUE blueGain;
  int32_t eDayNightMode; /* 0 auto, 1 colour, 2 black and white */
  int32_t eIRCut;        /* 0 auto, 1 IR */
  int64_t lExposureRes;
  int64_t lExposureLevel; /* 0 low, 1 medium, 2 high */
  int64_t lExposureCur;
  int32_t eBLCType; /* 0 off, 1 backlight, 2 dynamic range */
  tagQX_LINE_CTRL_VALUE DRCTarget;
  tagQX_LINE_CTRL_VALUE BLCTarget;
  bool bMirror;
  bool bFlip;
  int64_t lDefault;
  int64_t lGainAjust;     /* 0-100 */
  int64_t lAutoIrisState; /* 0 success, 1 failed, 2 calibrating */
  tagQX_LINE_CTRL_VALUE AutoirisValue;
  int64_t lFocusAutoiris;
  int64_t lSupportAutoiris;
  int32_t eNR3D; /* 0 high, 1 medium, 2 low, 3 off, 255 unknown */
  int64_t lSupportNR3D;
  int64_t lIspVersion;
} tagQX_ISP_CFG;
QX_RECORD_SIZE(tagQX_ISP_CFG, 408);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lBright, 8);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lContrast, 16);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lSaturation, 24);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lHue, 32);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lSharpen, 40);
QX_RECORD_OFFSET(tagQX_ISP_CFG, bSupportAdvanced, 48);
QX_RECORD_OFFSET(tagQX_ISP_CFG, eAntiflick, 52);
QX_RECORD_OFFSET(tagQX_ISP_CFG, eExpType, 56);
QX_RECORD_OFFSET(tagQX_ISP_CFG, gainCtl, 64);
QX_RECORD_OFFSET(tagQX_ISP_CFG, shutterCtl, 96);
QX_RECORD_OFFSET(tagQX_ISP_CFG, eShutterAjust, 128);
QX_RECORD_OFFSET(tagQX_ISP_CFG, eScencMode, 132);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lSizeOfScencModes, 136);
QX_RECORD_OFFSET(tagQX_ISP_CFG, scencModeList, 144);
QX_RECORD_OFFSET(tagQX_ISP_CFG, redGain, 176);
QX_RECORD_OFFSET(tagQX_ISP_CFG, blueGain, 200);
QX_RECORD_OFFSET(tagQX_ISP_CFG, eDayNightMode, 224);
QX_RECORD_OFFSET(tagQX_ISP_CFG, eIRCut, 228);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lExposureRes, 232);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lExposureLevel, 240);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lExposureCur, 248);
QX_RECORD_OFFSET(tagQX_ISP_CFG, eBLCType, 256);
QX_RECORD_OFFSET(tagQX_ISP_CFG, DRCTarget, 264);
QX_RECORD_OFFSET(tagQX_ISP_CFG, BLCTarget, 288);
QX_RECORD_OFFSET(tagQX_ISP_CFG, bMirror, 312);
QX_RECORD_OFFSET(tagQX_ISP_CFG, bFlip, 313);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lDefault, 320);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lGainAjust, 328);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lAutoIrisState, 336);
QX_RECORD_OFFSET(tagQX_ISP_CFG, AutoirisValue, 344);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lFocusAutoiris, 368);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lSupportAutoiris, 376);
QX_RECORD_OFFSET(tagQX_ISP_CFG, eNR3D, 384);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lSupportNR3D, 392);
QX_RECORD_OFFSET(tagQX_ISP_CFG, lIspVersion, 400);

/* Encoding of one stream. */
typedef struct tagQX_ENC_CFG {
  bool bAudio;
  int32_t eResolution;
  int32_t iWidth;   /* filled from eResolution by the configuration write */
  int32_t iHeight;
  int32_t eEncType; /* 1 constant bit rate, any other value variable */
  int64_t lFrameRate;
  int64_t lBitRate;
  int32_t eEncProfile; /* 0 device default, 1 baseline, 2 high, 3 main */
} tagQX_ENC_CFG;
QX_RECORD_SIZE(tagQX_ENC_CFG, 48);
QX_RECORD_OFFSET(tagQX_ENC_CFG, eResolution, 4);
QX_RECORD_OFFSET(tagQX_ENC_CFG, iWidth, 8);
QX_RECORD_OFFSET(tagQX_ENC_CFG, iHeight, 12);
QX_RECORD_OFFSET(tagQX_ENC_CFG, eEncType, 16);
QX_RECORD_OFFSET(tagQX_ENC_CFG, lFrameRate, 24);
QX_RECORD_OFFSET(tagQX_ENC_CFG, lBitRate, 32);
QX_RECORD_OFFSET(tagQX_ENC_CFG, eEncProfile, 40);

/* Encoding of one channel (2019 get, 2020 set). */
typedef struct tagQX_CHN_ENC_INFO {
  bool bNoTrans;
  bool bRestartWhenResChanged;
  int64_t lStreamTypes;
  tagQX_ENC_CFG mainstream;
  tagQX_ENC_CFG substream;
} tagQX_CHN_ENC_INFO;
QX_RECORD_SIZE(tagQX_CHN_ENC_INFO, 112);
QX_RECORD_OFFSET(tagQX_CHN_ENC_INFO, bRestartWhenResChanged, 1);
QX_RECORD_OFFSET(tagQX_CHN_ENC_INFO, lStreamTypes, 8);
QX_RECORD_OFFSET(tagQX_CHN_ENC_INFO, mainstream, 16);
QX_RECORD_OFFSET(tagQX_CHN_ENC_INFO, substream, 64);

/* What one stream of a channel can be set to. */
typedef struct tagQX_RESO_PROFILE {
  int32_t eResolution;
  int32_t iWidth;
  int32_t iHigh;
  char cResolutionName[32];
  int64_t lDefFrameRate;
  int64_t lDefBitRate;
  int64_t lFrameRate[25]; /* entries not offered are 0 */
  int64_t lBitRate[16];
} tagQX_RESO_PROFILE;
QX_RECORD_SIZE(tagQX_RESO_PROFILE, 392);
QX_RECORD_OFFSET(tagQX_RESO_PROFILE, iWidth, 4);
QX_RECORD_OFFSET(tagQX_RESO_PROFILE, iHigh, 8);
QX_RECORD_OFFSET(tagQX_RESO_PROFILE, cResolutionName, 12);
QX_RECORD_OFFSET(tagQX_RESO_PROFILE, lDefFrameRate, 48);
QX_RECORD_OFFSET(tagQX_RESO_PROFILE, lDefBitRate, 56);
QX_RECORD_OFFSET(tagQX_RESO_PROFILE, lFrameRate, 64);
QX_RECORD_OFFSET(tagQX_RESO_PROFILE, lBitRate, 264);

typedef struct tagQX_ENC_PROFILE {
  int32_t iChnBits; /* bit n: the profile applies to channel n */
  tagQX_RESO_PROFILE mainstream;
  tagQX_RESO_PROFILE substream;
} tagQX_ENC_PROFILE;
QX_RECORD_SIZE(tagQX_ENC_PROFILE, 792);
QX_RECORD_OFFSET(tagQX_ENC_PROFILE, mainstream, 8);
QX_RECORD_OFFSET(tagQX_ENC_PROFILE, substream, 400);

#define QX_ENC_PROFILE_MAX 32

/* The device's encoding table (2024 get; also part of the login result).
 * Entries sorted by main-stream area, then sub-stream area, descending. */
typedef struct tagQX_ENC_PROFILE_TABLE {
  int32_t profileNum; /* entries in use, 0-32 */
  tagQX_ENC_PROFILE profile[QX_ENC_PROFILE_MAX];
} tagQX_ENC_PROFILE_TABLE;
QX_RECORD_SIZE(tagQX_ENC_PROFILE_TABLE, 25352);
QX_RECORD_OFFSET(tagQX_ENC_PROFILE_TABLE, profile, 8);

/* One display resolution (the name is the system's own). */
typedef struct taQX_RESOLUTION {
  int32_t reso;
  char cName[32];
  int32_t width;
  int32_t height;
} taQX_RESOLUTION;
QX_RECORD_SIZE(taQX_RESOLUTION, 44);
QX_RECORD_OFFSET(taQX_RESOLUTION, cName, 4);
QX_RECORD_OFFSET(taQX_RESOLUTION, width, 36);
QX_RECORD_OFFSET(taQX_RESOLUTION, height, 40);

typedef struct tagQX_RESOLUTION_LIST {
  int64_t lValidNum; /* entries of list in use, at most 32 */
  taQX_RESOLUTION cur;
  taQX_RESOLUTION list[32];
} tagQX_RESOLUTION_LIST;
QX_RECORD_SIZE(tagQX_RESOLUTION_LIST, 1464);
QX_RECORD_OFFSET(tagQX_RESOLUTION_LIST, cur, 8);
QX_RECORD_OFFSET(tagQX_RESOLUTION_LIST, list, 52);

/* Menu transparency of the device's own monitor output. */
typedef struct tagQX_UI_TRANS {
  int64_t lMax;
  int64_t lMin;
  int64_t lCur;
} tagQX_UI_TRANS;
QX_RECORD_SIZE(tagQX_UI_TRANS, 24);
QX_RECORD_OFFSET(tagQX_UI_TRANS, lMin, 8);
QX_RECORD_OFFSET(tagQX_UI_TRANS, lCur, 16);

/* Mouse sensitivity of the device's own monitor output. */
typedef struct tagQX_MOUSE_SENSE {
  int64_t lMax;
  int64_t lMin;
  int64_t lCur;
} tagQX_MOUSE_SENSE;
QX_RECORD_SIZE(tagQX_MOUSE_SENSE, 24);
QX_RECORD_OFFSET(tagQX_MOUSE_SENSE, lCur, 16);

typedef struct tagQX_DWELL_TABLE {
  int64_t lValidNum; /* entries of lList in use, at most 16 */
  int64_t lCurrentIndex;
  int64_t lList[16];
} tagQX_DWELL_TABLE;
QX_RECORD_SIZE(tagQX_DWELL_TABLE, 144);
QX_RECORD_OFFSET(tagQX_DWELL_TABLE, lCurrentIndex, 8);
QX_RECORD_OFFSET(tagQX_DWELL_TABLE, lList, 16);

/* The device's monitor output (2025 get, 2026 set). */
typedef struct tagQX_OUTPUT_CFG {
  tagQX_RESOLUTION_LIST reso;
  tagQX_UI_TRANS trans;
  tagQX_MOUSE_SENSE mouseSense;
  tagQX_DWELL_TABLE dwell;
  bool bAudio; /* the wire carries the inverse, a mute flag */
} tagQX_OUTPUT_CFG;
QX_RECORD_SIZE(tagQX_OUTPUT_CFG, 1664);
QX_RECORD_OFFSET(tagQX_OUTPUT_CFG, trans, 1464);
QX_RECORD_OFFSET(tagQX_OUTPUT_CFG, mouseSense, 1488);
QX_RECORD_OFFSET(tagQX_OUTPUT_CFG, dwell, 1512);
QX_RECORD_OFFSET(tagQX_OUTPUT_CFG, bAudio, 1656);

/* General recording settings (2027 get, 2028 set). */
typedef struct tagQX_RECORD_GENERAL_CFG {
  bool bOverWrite;
  int32_t iPackageTime;
  int32_t iPostRecordTime;
  bool bPreRecord;
} tagQX_RECORD_GENERAL_CFG;
QX_RECORD_SIZE(tagQX_RECORD_GENERAL_CFG, 16);
QX_RECORD_OFFSET(tagQX_RECORD_GENERAL_CFG, iPackageTime, 4);
QX_RECORD_OFFSET(tagQX_RECORD_GENERAL_CFG, iPostRecordTime, 8);
QX_RECORD_OFFSET(tagQX_RECORD_GENERAL_CFG, bPreRecord, 12);

/* Record schedule of one channel (2029 get, 2030 set). An hour holds alarm
 * bits (1 motion, 2 video loss, 4 alarm input), 0 continuous, or iInvalid. */
typedef struct tagQX_RECORD_SCHEDULE_CFG {
  bool bEnable;
  int32_t iInvalid;
  int32_t iTimeTable[7][24]; /* [weekday, 0 Sunday][hour] */
} tagQX_RECORD_SCHEDULE_CFG;
QX_RECORD_SIZE(tagQX_RECORD_SCHEDULE_CFG, 680);
QX_RECORD_OFFSET(tagQX_RECORD_SCHEDULE_CFG, iInvalid, 4);
QX_RECORD_OFFSET(tagQX_RECORD_SCHEDULE_CFG, iTimeTable, 8);

/* Analogue signal type of a recorder's camera input (2149 get, 2150 set). */
typedef struct tagQX_CAMERA_CFG {
  int32_t eCameraMode; /* 0 auto, 1 TVI, 2 AHD */
} tagQX_CAMERA_CFG;
QX_RECORD_SIZE(tagQX_CAMERA_CFG, 4);

/* ------------------------------------------------------------------------ */
/* System, storage and users                                                */
/* ------------------------------------------------------------------------ */

/* The system's date-time record. */
#include "QXTime.h"
QX_RECORD_SIZE(tagQX_TIME, 24);
QX_RECORD_OFFSET(tagQX_TIME, second, 20);

/* Device information of the logged-in device. */
typedef struct tagQX_DEVICE_INFO {
  char cSerialNumber[32];
  int32_t iAlarmInPortNum;
  int32_t iAlarmOutPortNum;
  int32_t iDiskNum;
  int32_t iChannelNum;
  int32_t iStartChannel;
  int32_t iAudioChannelNum;
  int32_t iIPChannelNum;
  int32_t eType;
  bool bSDCard;
  int32_t iPtzMode;
  uint32_t channelTypes[4];
  int32_t iNorm;
  int32_t i485;
  int32_t iIframePreview;
  int32_t iIframeReplay;
  int32_t iFDAbaility;
  int32_t iVTAbaility;
  int32_t iIDAbaility;
  int32_t iEmailTestAbality;
  int32_t iRecFileScheduleAbility;
  int32_t iDownloadCutAbility;
  int32_t iNotransFrame;
  int32_t iRfAlarmAbility;
} tagQX_DEVICE_INFO;
QX_RECORD_SIZE(tagQX_DEVICE_INFO, 136);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iAlarmInPortNum, 32);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iAlarmOutPortNum, 36);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iDiskNum, 40);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iChannelNum, 44);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iStartChannel, 48);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iAudioChannelNum, 52);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iIPChannelNum, 56);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, eType, 60);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, bSDCard, 64);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iPtzMode, 68);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, channelTypes, 72);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iNorm, 88);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, i485, 92);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iIframePreview, 96);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iIframeReplay, 100);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iFDAbaility, 104);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iNotransFrame, 128);
QX_RECORD_OFFSET(tagQX_DEVICE_INFO, iRfAlarmAbility, 132);

/* The login result: device information, then the encoding table at 136. */
#define QX_LOGIN_RESULT_ENC_TABLE_OFFSET 136
#ifndef QX_LOGIN_RESULT_SIZE
#define QX_LOGIN_RESULT_SIZE 25488u
#endif
QX_RECORD_LAYOUT(sizeof(tagQX_DEVICE_INFO) + sizeof(tagQX_ENC_PROFILE_TABLE) == QX_LOGIN_RESULT_SIZE);
QX_RECORD_LAYOUT(sizeof(tagQX_DEVICE_INFO) == QX_LOGIN_RESULT_ENC_TABLE_OFFSET);

/* Result of the ability query (2116). */
typedef struct tagQX_ABILITY_INFO {
  char cUserName[32];
  bool bIframePreview;
  bool bIframeReplay;
  bool bFDAbaility;
  bool bVTAbaility;
  bool bIDAbaility;
  bool bEmailTestAbality;
  bool bRecFileScheduleAbility;
  bool bDownloadCutAbility;
  bool bNotransFrame;
  bool bRfAlarmAbility;
  bool bSubStreamRecord;
  bool bPtop;
  bool bCameraMode[32]; /* per channel 0-31 */
  bool bLedState[32];   /* per channel 0-31 */
  int32_t iAutoUpdate;
  int32_t iPushAlarm;
  int32_t iFtp;
  int32_t iFtpTest;
  int32_t iEmail;
  int32_t iWifi;
  int32_t iRecord;
  int32_t iWifiTest;
  int32_t iRtsp;
  int32_t iOnvif;
} tagQX_ABILITY_INFO;
QX_RECORD_SIZE(tagQX_ABILITY_INFO, 148);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, bIframePreview, 32);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, bRfAlarmAbility, 41);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, bSubStreamRecord, 42);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, bPtop, 43);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, bCameraMode, 44);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, bLedState, 76);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, iAutoUpdate, 108);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, iPushAlarm, 112);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, iFtp, 116);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, iFtpTest, 120);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, iEmail, 124);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, iWifi, 128);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, iRecord, 132);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, iWifiTest, 136);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, iRtsp, 140);
QX_RECORD_OFFSET(tagQX_ABILITY_INFO, iOnvif, 144);

/* General system settings (2021 get, 2022 set). */
typedef struct tagQX_SYS_GENERAL_CFG {
  int32_t eTS;         /* video standard */
  int32_t iTimeZone;   /* the device's own value, passed through */
  int32_t eDateFormat; /* 0-5 */
  int32_t iYear;       /* on a write, 0 leaves the device clock alone */
  int32_t iMonth;
  int32_t iDay;
  int32_t iHour;
  int32_t iMin;
  int32_t iSecond;
  int32_t iDeviceId;
  int32_t iLanguage; /* 0-14 */
  char cDeviceName[32];
} tagQX_SYS_GENERAL_CFG;
QX_RECORD_SIZE(tagQX_SYS_GENERAL_CFG, 76);
QX_RECORD_OFFSET(tagQX_SYS_GENERAL_CFG, iYear, 12);
QX_RECORD_OFFSET(tagQX_SYS_GENERAL_CFG, iSecond, 32);
QX_RECORD_OFFSET(tagQX_SYS_GENERAL_CFG, iDeviceId, 36);
QX_RECORD_OFFSET(tagQX_SYS_GENERAL_CFG, iLanguage, 40);
QX_RECORD_OFFSET(tagQX_SYS_GENERAL_CFG, cDeviceName, 44);

/* Version texts (2023 get). */
typedef struct tagQX_VERSION_INFO {
  char cName[32];
  char cType[32];
  char cSerialNo[32];
  char cBuildDay[32];
  char cHardwareVer[32];
  char cCfgVer[32];
  char cFirmwareVer[32];
  char cDetail[32];
} tagQX_VERSION_INFO;
QX_RECORD_SIZE(tagQX_VERSION_INFO, 256);
QX_RECORD_OFFSET(tagQX_VERSION_INFO, cSerialNo, 64);
QX_RECORD_OFFSET(tagQX_VERSION_INFO, cFirmwareVer, 192);
QX_RECORD_OFFSET(tagQX_VERSION_INFO, cDetail, 224);

/* Daylight saving time (2015 get, 2016 set); weekdays 0 Sunday - 6 Saturday. */
typedef struct tagQX_DST {
  bool bEnable;
  int32_t iOffset;
  int32_t iStartMonth;
  int32_t iStartIndex;
  int32_t iStartWeekday;
  int32_t iStartHour;
  int32_t iStartMinute;
  int32_t iStartSecond;
  int32_t iEndMonth;
  int32_t iEndIndex;
  int32_t iEndWeekday;
  int32_t iEndHour;
  int32_t iEndMinute;
  int32_t iEndSecond;
} tagQX_DST;
QX_RECORD_SIZE(tagQX_DST, 56);
QX_RECORD_OFFSET(tagQX_DST, iOffset, 4);
QX_RECORD_OFFSET(tagQX_DST, iStartMonth, 8);
QX_RECORD_OFFSET(tagQX_DST, iStartSecond, 28);
QX_RECORD_OFFSET(tagQX_DST, iEndMonth, 32);
QX_RECORD_OFFSET(tagQX_DST, iEndSecond, 52);

/* Automatic reboot (2061 get, 2062 set); eDay 0 every day, 1 Sunday ... 7 Saturday. */
typedef struct tagQX_AUTOREBOOT_CFG {
  bool bEnable;
  int32_t eDay;
  int32_t iHour;
  int32_t iMin;
  int32_t iSecond;
} tagQX_AUTOREBOOT_CFG;
QX_RECORD_SIZE(tagQX_AUTOREBOOT_CFG, 20);
QX_RECORD_OFFSET(tagQX_AUTOREBOOT_CFG, eDay, 4);
QX_RECORD_OFFSET(tagQX_AUTOREBOOT_CFG, iSecond, 16);

/* Password asked at start-up (2079 get, 2080 set). */
typedef struct tagQX_BootPWDState {
  bool bPwdState;
} tagQX_BootPWDState;
QX_RECORD_SIZE(tagQX_BootPWDState, 1);

/* Areas restored to factory settings (2103). */
typedef struct tagQX_RESTORE_CFG {
  bool bDisplay;
  bool bRecording;
  bool bNetwork;
  bool bAlarm;
  bool bDevice;
  bool bSystem;
  bool bIPC;
  bool bWifi;
} tagQX_RESTORE_CFG;
QX_RECORD_SIZE(tagQX_RESTORE_CFG, 8);
QX_RECORD_OFFSET(tagQX_RESTORE_CFG, bWifi, 7);

/* One disk; the units are the device's own. */
typedef struct tagQX_HDD {
  int32_t iNumber;
  int32_t iCapacity;
  bool bFormat;
  bool bMount;
  int32_t iRemainSizeG;
  int32_t iRemainSizeM;
} tagQX_HDD;
QX_RECORD_SIZE(tagQX_HDD, 20);
QX_RECORD_OFFSET(tagQX_HDD, bFormat, 8);
QX_RECORD_OFFSET(tagQX_HDD, bMount, 9);
QX_RECORD_OFFSET(tagQX_HDD, iRemainSizeG, 12);
QX_RECORD_OFFSET(tagQX_HDD, iRemainSizeM, 16);

#define QX_HDD_MAX 64

/* Disks of the device (2060 get). */
typedef struct tagQX_HDD_CFG {
  int32_t iTotal; /* valid entries, 0-64 */
  tagQX_HDD hdd[QX_HDD_MAX];
} tagQX_HDD_CFG;
QX_RECORD_SIZE(tagQX_HDD_CFG, 1284);
QX_RECORD_OFFSET(tagQX_HDD_CFG, hdd, 4);

/* Disks to initialise (2059 set). */
typedef struct tagQX_HDD_INIT_CFG {
  int32_t iTotal; /* 0-64 */
  int32_t iInitId[QX_HDD_MAX];
} tagQX_HDD_INIT_CFG;
QX_RECORD_SIZE(tagQX_HDD_INIT_CFG, 260);
QX_RECORD_OFFSET(tagQX_HDD_INIT_CFG, iInitId, 4);

/* A user to modify (2132). Holds a password in the clear: never log it. */
typedef struct tagQX_USER {
  char cUserName[32];
  char cPassword[32];
  char cLocalRight[32];
  char cOldIpcRight[32];
  int32_t magicNum;
  char cUserIP[128];
  char cMACAddr[6];
  int32_t iPriority;
  int32_t iLoginState;
  int32_t iUserSetState;
  int32_t iBootPwd;
} tagQX_USER;
QX_RECORD_SIZE(tagQX_USER, 284);
QX_RECORD_OFFSET(tagQX_USER, cPassword, 32);
QX_RECORD_OFFSET(tagQX_USER, cLocalRight, 64);
QX_RECORD_OFFSET(tagQX_USER, cOldIpcRight, 96);
QX_RECORD_OFFSET(tagQX_USER, magicNum, 128);
QX_RECORD_OFFSET(tagQX_USER, cUserIP, 132);
QX_RECORD_OFFSET(tagQX_USER, cMACAddr, 260);
QX_RECORD_OFFSET(tagQX_USER, iPriority, 268);
QX_RECORD_OFFSET(tagQX_USER, iLoginState, 272);
QX_RECORD_OFFSET(tagQX_USER, iUserSetState, 276);
QX_RECORD_OFFSET(tagQX_USER, iBootPwd, 280);

/* The password a device demands (2124). Never log it. */
typedef struct tagQX_USER_PASSWORD {
  char cUserName[32];
  char cPassword[32];
} tagQX_USER_PASSWORD;
QX_RECORD_SIZE(tagQX_USER_PASSWORD, 64);
QX_RECORD_OFFSET(tagQX_USER_PASSWORD, cPassword, 32);

/* Online firmware update (2123), sent unchanged. */
typedef struct tagQX_ONLINE_UPDATE {
  int32_t iNeedUpdate;
} tagQX_ONLINE_UPDATE;
QX_RECORD_SIZE(tagQX_ONLINE_UPDATE, 4);

/* One entry of the channel table of event 2119. */
typedef struct tagQX_CHANNEL_STATE {
  int32_t iChannel; /* -1 for an empty entry */
  int32_t eState;   /* 1: a camera is present */
  int32_t eTrend;   /* 1: the state changed with this report */
  bool supportExtenStream;
} tagQX_CHANNEL_STATE;
QX_RECORD_SIZE(tagQX_CHANNEL_STATE, 16);
QX_RECORD_OFFSET(tagQX_CHANNEL_STATE, eState, 4);
QX_RECORD_OFFSET(tagQX_CHANNEL_STATE, eTrend, 8);
QX_RECORD_OFFSET(tagQX_CHANNEL_STATE, supportExtenStream, 12);

#define QX_CHANNEL_STATE_COUNT 32
#define QX_CHANNEL_TABLE_SIZE (QX_CHANNEL_STATE_COUNT * sizeof(tagQX_CHANNEL_STATE))
QX_RECORD_LAYOUT(QX_CHANNEL_TABLE_SIZE == 512);

#include "QXAlarmPtzRecords.h"
#include "QXNetworkRecords.h"

#endif /* QX_CONFIG_RECORDS_H */
