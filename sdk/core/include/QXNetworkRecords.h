/*
 * Network records: LAN address, service ports, UPnP, ONVIF and RTSP ports,
 * the UID, NTP, DDNS, alarm mail, the FTP server and its upload schedule,
 * Wi-Fi and the access points of a scan. The data of their configuration
 * reads and writes; layouts pinned like the other configuration records
 * (x86-64, natural alignment, no packing). Included by QXConfigRecords.h;
 * plain C.
 *
 * The DDNS, mail and FTP passwords and the Wi-Fi key travel in these records
 * as the device needs them: never log or show them outside their fields.
 */
#ifndef QX_NETWORK_RECORDS_H
#define QX_NETWORK_RECORDS_H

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

/* LAN settings (2037 get, 2038 set). */
typedef struct tagQX_LOCAL_CFG {
  int32_t eIpObtain; /* 1 DHCP, 0 static; passed through unchanged */
  int32_t eAutodns;  /* 1 DNS servers obtained automatically; written as 1 only for exactly 1 */
  char cIp[128];
  char cMask[128];
  char cGateway[128];
  char cMac[128];
  char cDns1[128];
  char cDns2[128];
} tagQX_LOCAL_CFG;
QX_RECORD_SIZE(tagQX_LOCAL_CFG, 776);
QX_RECORD_OFFSET(tagQX_LOCAL_CFG, cIp, 8);
QX_RECORD_OFFSET(tagQX_LOCAL_CFG, cMask, 136);
QX_RECORD_OFFSET(tagQX_LOCAL_CFG, cGateway, 264);
QX_RECORD_OFFSET(tagQX_LOCAL_CFG, cMac, 392);
QX_RECORD_OFFSET(tagQX_LOCAL_CFG, cDns1, 520);
QX_RECORD_OFFSET(tagQX_LOCAL_CFG, cDns2, 648);

/* Service ports (2041 get, 2042 set). */
typedef struct tagQX_NET_NORMAL_PORT {
  int32_t iSurvPort;  /* 1-65535 */
  int32_t iHttpPort;  /* 1-65535 */
  int32_t iHttpsPort; /* -1 after an XML read, 0 after a legacy read; never sent */
} tagQX_NET_NORMAL_PORT;
QX_RECORD_SIZE(tagQX_NET_NORMAL_PORT, 12);
QX_RECORD_OFFSET(tagQX_NET_NORMAL_PORT, iHttpPort, 4);
QX_RECORD_OFFSET(tagQX_NET_NORMAL_PORT, iHttpsPort, 8);

/* ONVIF and RTSP ports (2120 get, 2121 set). */
typedef struct tagQX_NET_ONVIF_PORT {
  int32_t iOnvifPort;
  int32_t iRtspPort;
} tagQX_NET_ONVIF_PORT;
QX_RECORD_SIZE(tagQX_NET_ONVIF_PORT, 8);
QX_RECORD_OFFSET(tagQX_NET_ONVIF_PORT, iRtspPort, 4);

/* UPnP (2039 get, 2040 set). */
typedef struct tagQX_UPNP_CFG {
  int32_t iEnable;
} tagQX_UPNP_CFG;
QX_RECORD_SIZE(tagQX_UPNP_CFG, 4);

/* The device's UID (2122 get). */
typedef struct tagQX_UID_INFO {
  char cUid[32];
} tagQX_UID_INFO;
QX_RECORD_SIZE(tagQX_UID_INFO, 32);

/* Time synchronisation (2043 get, 2044 set). */
typedef struct tagQX_NTPPARA {
  bool bEnable;
  char cServer[128];
  int32_t iInterval;
  int32_t iPort; /* 0-65535 */
} tagQX_NTPPARA;
QX_RECORD_SIZE(tagQX_NTPPARA, 140);
QX_RECORD_OFFSET(tagQX_NTPPARA, cServer, 1);
QX_RECORD_OFFSET(tagQX_NTPPARA, iInterval, 132);
QX_RECORD_OFFSET(tagQX_NTPPARA, iPort, 136);

/* DDNS (2045 get, 2046 set). */
typedef struct tagQX_DDNS_CFG {
  bool bEnable;
  int32_t eType; /* 0-3, the DDNS service types */
  char cDomainName[128];
  char cUserName[32];
  char cPassword[32];
} tagQX_DDNS_CFG;
QX_RECORD_SIZE(tagQX_DDNS_CFG, 200);
QX_RECORD_OFFSET(tagQX_DDNS_CFG, eType, 4);
QX_RECORD_OFFSET(tagQX_DDNS_CFG, cDomainName, 8);
QX_RECORD_OFFSET(tagQX_DDNS_CFG, cUserName, 136);
QX_RECORD_OFFSET(tagQX_DDNS_CFG, cPassword, 168);

/* The sending account of alarm mails. */
typedef struct tagQX_EMAIL_SENDER {
  char byAccount[128];
  char byPassword[32];
} tagQX_EMAIL_SENDER;
QX_RECORD_SIZE(tagQX_EMAIL_SENDER, 160);

typedef struct tagQX_EMAIL_RECEIVER {
  char byAddress[128];
} tagQX_EMAIL_RECEIVER;
QX_RECORD_SIZE(tagQX_EMAIL_RECEIVER, 128);

/* Alarm-mail attachment (iAttachment). */
enum { QX_MAIL_ATTACH_NONE = 0, QX_MAIL_ATTACH_PICTURE = 1, QX_MAIL_ATTACH_VIDEO = 2 };

/* Alarm mail (2017 get, 2018 set, 2104 mail test). */
typedef struct tagQX_EMAIL_CFG {
  tagQX_EMAIL_SENDER sender;
  tagQX_EMAIL_RECEIVER receiver[3];
  char bySmtpServer[128];
  bool bSSL;
  int32_t iSmtpPort; /* 1-65535 */
  int32_t iAttachment;
  bool bSupportTextType; /* false: iWithText is not sent */
  int32_t iWithText;
  int8_t byMailInterval;
} tagQX_EMAIL_CFG;
QX_RECORD_SIZE(tagQX_EMAIL_CFG, 696);
QX_RECORD_OFFSET(tagQX_EMAIL_CFG, sender.byPassword, 128);
QX_RECORD_OFFSET(tagQX_EMAIL_CFG, receiver, 160);
QX_RECORD_OFFSET(tagQX_EMAIL_CFG, bySmtpServer, 544);
QX_RECORD_OFFSET(tagQX_EMAIL_CFG, bSSL, 672);
QX_RECORD_OFFSET(tagQX_EMAIL_CFG, iSmtpPort, 676);
QX_RECORD_OFFSET(tagQX_EMAIL_CFG, iAttachment, 680);
QX_RECORD_OFFSET(tagQX_EMAIL_CFG, bSupportTextType, 684);
QX_RECORD_OFFSET(tagQX_EMAIL_CFG, iWithText, 688);
QX_RECORD_OFFSET(tagQX_EMAIL_CFG, byMailInterval, 692);

/* FTP server (2064 get, 2065 set, 2134 FTP test). */
typedef struct tagQX_FTP_CFG {
  char cServer[128];
  char cUsername[32];
  char cPassword[32];
  char cRemotedir[256];
  bool bAnonymous;
  int32_t iPort; /* 1-65535 */
  int32_t iwFilelen;
  bool bSupportTest; /* false after a legacy read; never sent */
} tagQX_FTP_CFG;
QX_RECORD_SIZE(tagQX_FTP_CFG, 464);
QX_RECORD_OFFSET(tagQX_FTP_CFG, cUsername, 128);
QX_RECORD_OFFSET(tagQX_FTP_CFG, cPassword, 160);
QX_RECORD_OFFSET(tagQX_FTP_CFG, cRemotedir, 192);
QX_RECORD_OFFSET(tagQX_FTP_CFG, bAnonymous, 448);
QX_RECORD_OFFSET(tagQX_FTP_CFG, iPort, 452);
QX_RECORD_OFFSET(tagQX_FTP_CFG, iwFilelen, 456);
QX_RECORD_OFFSET(tagQX_FTP_CFG, bSupportTest, 460);

/* FTP upload triggers of an hour (bits, summed), normal and no upload. */
enum {
  QX_FTP_UPLOAD_MOTION = 1,
  QX_FTP_UPLOAD_VIDEO_LOSS = 2,
  QX_FTP_UPLOAD_ALARM_IN = 4,
  QX_FTP_UPLOAD_NORMAL = 0,
  QX_FTP_UPLOAD_NONE = 32768
};

/* Weekly FTP upload schedule of one channel (2066 get, 2067 set). */
typedef struct tagQX_FTP_TASK {
  bool bEnable;
  int32_t iInvalid;          /* 32768 after every read; never sent */
  int32_t iTimeTable[7][24]; /* weekday 0 (Sunday) to 6, hour 0-23 */
} tagQX_FTP_TASK;
QX_RECORD_SIZE(tagQX_FTP_TASK, 680);
QX_RECORD_OFFSET(tagQX_FTP_TASK, iInvalid, 4);
QX_RECORD_OFFSET(tagQX_FTP_TASK, iTimeTable, 8);

/* One access point. */
typedef struct tagQX_UDID {
  char udid[128]; /* network name */
  int32_t iSignal;
} tagQX_UDID;
QX_RECORD_SIZE(tagQX_UDID, 132);

#define QX_UDID_LIST_MAX 128
typedef struct tagQX_UDID_LIST {
  int32_t size; /* valid entries, 0-128 */
  tagQX_UDID udids[QX_UDID_LIST_MAX];
} tagQX_UDID_LIST;
QX_RECORD_SIZE(tagQX_UDID_LIST, 16900);
QX_RECORD_OFFSET(tagQX_UDID_LIST, udids, 4);

/* Wi-Fi (2073 get, 2074 set, 2133 Wi-Fi test). */
typedef struct tagQX_WIFI_CFG {
  int32_t mode; /* 0 station, 1 access point */
  char essid[128];
  int32_t channel;      /* 1-13 */
  int32_t authmod;      /* 0 open, 1 shared, 2 WPA-PSK, 3 WPA2-PSK, 4 detect */
  int32_t enccrypttype; /* 0 none, 1 WEP, 2 TKIP, 3 AES, 4 detect */
  char key[128];
  tagQX_UDID_LIST udidList; /* filled by XML reads only; never sent */
} tagQX_WIFI_CFG;
QX_RECORD_SIZE(tagQX_WIFI_CFG, 17172);
QX_RECORD_OFFSET(tagQX_WIFI_CFG, essid, 4);
QX_RECORD_OFFSET(tagQX_WIFI_CFG, channel, 132);
QX_RECORD_OFFSET(tagQX_WIFI_CFG, authmod, 136);
QX_RECORD_OFFSET(tagQX_WIFI_CFG, enccrypttype, 140);
QX_RECORD_OFFSET(tagQX_WIFI_CFG, key, 144);
QX_RECORD_OFFSET(tagQX_WIFI_CFG, udidList, 272);

/* Access points found by a scan (2135). */
typedef struct tagQX_SCAN_AP {
  tagQX_UDID_LIST udidList;
} tagQX_SCAN_AP;
QX_RECORD_SIZE(tagQX_SCAN_AP, 16900);

#endif /* QX_NETWORK_RECORDS_H */
