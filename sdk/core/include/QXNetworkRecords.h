/*
 * Network configuration records: LAN, service ports, UPnP, ONVIF and RTSP
 * ports, the device UID, NTP, DDNS, e-mail, FTP server and upload schedule,
 * Wi-Fi and the access-point scan. The data of their configuration reads and
 * writes; the application caches each one whole after checking its exact
 * size. Layouts are pinned like the other configuration records (x86-64,
 * natural alignment, no packing). Included by QXConfigRecords.h; plain C.
 *
 * Several of them hold passwords or keys in the clear (DDNS, e-mail, FTP,
 * Wi-Fi): never log them.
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
  int32_t eIpObtain; /* 1 DHCP, 0 static */
  int32_t eAutodns;  /* 1 automatic DNS */
  char cIp[128];
  char cMask[128];
  char cGateway[128];
  char cMac[128];
  char cDns1[128];
  char cDns2[128];
} tagQX_LOCAL_CFG;
QX_RECORD_SIZE(tagQX_LOCAL_CFG, 776);
QX_RECORD_OFFSET(tagQX_LOCAL_CFG, cIp, 8);
QX_RECORD_OFFSET(tagQX_LOCAL_CFG, cDns2, 648);

/* Service ports (2041 get, 2042 set). */
typedef struct tagQX_NET_NORMAL_PORT {
  int32_t iSurvPort;
  int32_t iHttpPort;
  int32_t iHttpsPort;
} tagQX_NET_NORMAL_PORT;
QX_RECORD_SIZE(tagQX_NET_NORMAL_PORT, 12);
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

/* The device's UID (2122 get); at most 31 characters. */
typedef struct tagQX_UID_INFO {
  char cUid[32];
} tagQX_UID_INFO;
QX_RECORD_SIZE(tagQX_UID_INFO, 32);

/* NTP (2043 get, 2044 set). */
typedef struct tagQX_NTPPARA {
  bool bEnable;
  char cServer[128];
  int32_t iInterval;
  int32_t iPort;
} tagQX_NTPPARA;
QX_RECORD_SIZE(tagQX_NTPPARA, 140);
QX_RECORD_OFFSET(tagQX_NTPPARA, cServer, 1);
QX_RECORD_OFFSET(tagQX_NTPPARA, iInterval, 132);
QX_RECORD_OFFSET(tagQX_NTPPARA, iPort, 136);

/* DDNS (2045 get, 2046 set). Holds a password. */
typedef struct tagQX_DDNS_CFG {
  bool bEnable;
  int32_t eType;
  char cDomainName[128];
  char cUserName[32];
  char cPassword[32];
} tagQX_DDNS_CFG;
QX_RECORD_SIZE(tagQX_DDNS_CFG, 200);
QX_RECORD_OFFSET(tagQX_DDNS_CFG, eType, 4);
QX_RECORD_OFFSET(tagQX_DDNS_CFG, cDomainName, 8);
QX_RECORD_OFFSET(tagQX_DDNS_CFG, cUserName, 136);
QX_RECORD_OFFSET(tagQX_DDNS_CFG, cPassword, 168);

/* The sending account of the alarm mail. Holds a password. */
typedef struct tagQX_EMAIL_SENDER {
  char byAccount[128];
  char byPassword[32];
} tagQX_EMAIL_SENDER;
QX_RECORD_SIZE(tagQX_EMAIL_SENDER, 160);

typedef struct tagQX_EMAIL_RECEIVER {
  char byAddress[128];
} tagQX_EMAIL_RECEIVER;
QX_RECORD_SIZE(tagQX_EMAIL_RECEIVER, 128);

/* Alarm mail (2017 get, 2018 set, 2104 test). */
typedef struct tagQX_EMAIL_CFG {
  tagQX_EMAIL_SENDER sender;
  tagQX_EMAIL_RECEIVER receiver[3];
  char bySmtpServer[128];
  bool bSSL;
  int32_t iSmtpPort;
  int32_t iAttachment; /* 0 none, 1 picture, 2 video */
  bool bSupportTextType;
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

/* FTP server (2064 get, 2065 set, 2134 test). Holds a password. */
typedef struct tagQX_FTP_CFG {
  char cServer[128];
  char cUsername[32];
  char cPassword[32];
  char cRemotedir[256];
  bool bAnonymous;
  int32_t iPort;
  int32_t iwFilelen;
  bool bSupportTest;
} tagQX_FTP_CFG;
QX_RECORD_SIZE(tagQX_FTP_CFG, 464);
QX_RECORD_OFFSET(tagQX_FTP_CFG, cPassword, 160);
QX_RECORD_OFFSET(tagQX_FTP_CFG, cRemotedir, 192);
QX_RECORD_OFFSET(tagQX_FTP_CFG, bAnonymous, 448);
QX_RECORD_OFFSET(tagQX_FTP_CFG, iPort, 452);
QX_RECORD_OFFSET(tagQX_FTP_CFG, iwFilelen, 456);
QX_RECORD_OFFSET(tagQX_FTP_CFG, bSupportTest, 460);

/* FTP upload schedule of one channel (2066 get, 2067 set). */
typedef struct tagQX_FTP_TASK {
  bool bEnable;
  int32_t iInvalid;
  int32_t iTimeTable[7][24];
} tagQX_FTP_TASK;
QX_RECORD_SIZE(tagQX_FTP_TASK, 680);
QX_RECORD_OFFSET(tagQX_FTP_TASK, iInvalid, 4);
QX_RECORD_OFFSET(tagQX_FTP_TASK, iTimeTable, 8);

/* One access point. */
typedef struct tagQX_UDID {
  char udid[128];
  int32_t iSignal;
} tagQX_UDID;
QX_RECORD_SIZE(tagQX_UDID, 132);

#define QX_UDID_MAX 128

typedef struct tagQX_UDID_LIST {
  int32_t size; /* valid entries, 0-128 */
  tagQX_UDID udids[QX_UDID_MAX];
} tagQX_UDID_LIST;
QX_RECORD_SIZE(tagQX_UDID_LIST, 16900);
QX_RECORD_OFFSET(tagQX_UDID_LIST, udids, 4);

/* Wi-Fi (2073 get, 2074 set, 2133 test). Holds the network key. */
typedef struct tagQX_WIFI_CFG {
  int32_t mode; /* 0 station, 1 access point */
  char essid[128];
  int32_t channel;
  int32_t authmod;
  int32_t enccrypttype;
  char key[128];
  tagQX_UDID_LIST udidList; /* filled by reads only, never sent */
} tagQX_WIFI_CFG;
QX_RECORD_SIZE(tagQX_WIFI_CFG, 17172);
QX_RECORD_OFFSET(tagQX_WIFI_CFG, essid, 4);
QX_RECORD_OFFSET(tagQX_WIFI_CFG, channel, 132);
QX_RECORD_OFFSET(tagQX_WIFI_CFG, authmod, 136);
QX_RECORD_OFFSET(tagQX_WIFI_CFG, enccrypttype, 140);
QX_RECORD_OFFSET(tagQX_WIFI_CFG, key, 144);
QX_RECORD_OFFSET(tagQX_WIFI_CFG, udidList, 272);

/* Access-point scan (2135 get). */
typedef struct tagQX_SCAN_AP {
  tagQX_UDID_LIST udidList;
} tagQX_SCAN_AP;
QX_RECORD_SIZE(tagQX_SCAN_AP, 16900);

#endif /* QX_NETWORK_RECORDS_H */
