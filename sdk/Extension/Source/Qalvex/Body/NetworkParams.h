// Parameter records of the network elements: addresses, link types and
// dial-up links, service ports, UPnP, the UID, the address filter, and the
// network services (NTP, DDNS, mail, FTP and its upload schedule, Wi-Fi and
// its access points). Records sit unaligned in a parameter buffer: copy them
// out with memcpy before reading fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Body/ParamList.h"

enum : uint32_t {
  PARAM_TYPE_IP = 801,
  PARAM_TYPE_SERVER_PORT = 802,
  PARAM_TYPE_HTTP_PORT = 803,
  PARAM_TYPE_UPNP = 804,
  PARAM_TYPE_RTSP_PORT = 805,
  PARAM_TYPE_ONVIF_PORT = 806,
  PARAM_TYPE_UID = 807,
  PARAM_TYPE_LINK_TYPE = 808,
  PARAM_TYPE_DHCP = 809,
  PARAM_TYPE_AUTO_DNS = 810,
  PARAM_TYPE_AUTO_IP = 811,
  PARAM_TYPE_NET3G = 812,
  PARAM_TYPE_PPPOE = 813,
  PARAM_TYPE_DNS = 814,
  PARAM_TYPE_HTTPS_PORT = 815,
  PARAM_TYPE_PTOP = 816,
  PARAM_TYPE_NTP = 901,
  PARAM_TYPE_DDNS = 1001,
  PARAM_TYPE_FTP = 2001,
  PARAM_TYPE_FTP_TASK = 2101,
  PARAM_TYPE_IP_FILTER = 2201,
  PARAM_TYPE_EMAIL = 2901,
  PARAM_TYPE_WIFI_SIGNAL = 4101,
  PARAM_TYPE_WIFI = 4201,
  PARAM_TYPE_SCAN_AP = 4202,
};

struct IP_PARAM {
  char ip[128];
  char mask[128];
  char mac[128];
  char gateway[128];
};
static_assert(sizeof(IP_PARAM) == 512);

// ServerPort, HttpPort, HttpsPort, RtspPort and OnvifPort.
struct NET_PORT_PARAM {
  int32_t port;
};
static_assert(sizeof(NET_PORT_PARAM) == 4);

// Dhcp, AutoDns, AutoIp, Upnp and PTOP.
struct NET_ENABLE_PARAM {
  uint32_t enable;  // 0/1
};
static_assert(sizeof(NET_ENABLE_PARAM) == 4);

struct UID_PARAM {
  char uid[128];
};
static_assert(sizeof(UID_PARAM) == 128);

enum { QX_LINK_LAN = 0, QX_LINK_PPPOE = 1, QX_LINK_CDMA = 2 };
struct LINK_TYPE_PARAM {
  uint32_t type;
};
static_assert(sizeof(LINK_TYPE_PARAM) == 4);

struct NET3G_PARAM {
  uint32_t autoApn;
  PARAM_TEXT apn;
  PARAM_TEXT phone;
  PARAM_TEXT userName;
  PARAM_TEXT password;
};
static_assert(sizeof(NET3G_PARAM) == 1060);

struct PPPOE_PARAM {
  PARAM_TEXT userName;
  PARAM_TEXT password;
};
static_assert(sizeof(PPPOE_PARAM) == 528);

struct DNS_PARAM {
  char dns1[128];
  char dns2[128];
};
static_assert(sizeof(DNS_PARAM) == 256);

enum { QX_IP_FILTER_ENTRIES = 64 };
struct IP_FILTER_PARAM {
  uint32_t type;  // 0 none, 1 white list, 2 black list
  char whiteList[QX_IP_FILTER_ENTRIES][128];
  char blackList[QX_IP_FILTER_ENTRIES][128];
};
static_assert(sizeof(IP_FILTER_PARAM) == 16388);

struct NTP_PARAM {
  PARAM_TEXT server;
  int32_t synchronizeInterval;
  int32_t port;  // 0-65535
  uint32_t enable;
};
static_assert(sizeof(NTP_PARAM) == 276);

struct DDNS_PARAM {
  uint32_t enable;
  int32_t ddnsType;  // 0-3
  PARAM_TEXT userName;
  PARAM_TEXT password;
  PARAM_TEXT ddnsName;
};
static_assert(sizeof(DDNS_PARAM) == 800);

struct FTP_PARAM {
  PARAM_TEXT server;
  int32_t port;  // 1-65535
  uint32_t anonymous;
  char userName[32];
  char password[32];
  PARAM_TEXT remoteDir;
  int32_t fileLen;
  uint32_t supportTest;
};
static_assert(sizeof(FTP_PARAM) == 608);

struct FTP_TASK_PARAM {
  uint32_t channelId;  // 0-63
  uint32_t enable;
  int32_t table[7][24];  // weekday 0 (Sunday) to 6, hour 0-23
};
static_assert(sizeof(FTP_TASK_PARAM) == 680);

enum { QX_MAIL_MUST_BE_TEXT = 0, QX_MAIL_WITH_TEXT = 1, QX_MAIL_WITHOUT_TEXT = 2 };
struct EMAIL_PARAM {
  char userName[32];
  char password[32];
  PARAM_TEXT smtpServer;
  PARAM_TEXT address1;
  PARAM_TEXT address2;
  PARAM_TEXT address3;
  int32_t smtpPort;     // 1-65535
  uint32_t attachment;  // 0 none, 1 picture, 2 video
  uint32_t textType;    // QX_MAIL_*
  uint32_t ssl;
  int32_t interval;
};
static_assert(sizeof(EMAIL_PARAM) == 1140);

struct WIFI_SIGNAL_PARAM {
  int32_t signal;
};
static_assert(sizeof(WIFI_SIGNAL_PARAM) == 4);

enum { QX_ACCESS_POINTS_MAX = 128 };
struct UDID_PARAM {
  PARAM_TEXT name;
  int32_t signal;
};
static_assert(sizeof(UDID_PARAM) == 268);

// Entries from count on are zero.
struct UDID_LIST_PARAM {
  int32_t count;  // 0-128
  UDID_PARAM entries[QX_ACCESS_POINTS_MAX];
};
static_assert(sizeof(UDID_LIST_PARAM) == 34308);

struct WIFI_PARAM {
  uint32_t mode;         // 0 station, 1 ap
  uint32_t authMode;     // 0 open, 1 shared, 2 wpapsk, 3 wpa2psk, 4 detect
  uint32_t encryptType;  // 0 none, 1 wep, 2 tkip, 3 aes, 4 detect
  PARAM_TEXT ssid;
  PARAM_TEXT key;
  int32_t channel;  // 1-13
  UDID_LIST_PARAM list;
};
static_assert(sizeof(WIFI_PARAM) == 34852);

struct SCAN_AP_PARAM {
  UDID_LIST_PARAM list;
};
static_assert(sizeof(SCAN_AP_PARAM) == 34308);
