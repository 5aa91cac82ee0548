// Codecs of the network service elements: Ntp, Ddns, Email, Ftp, the FTP
// upload schedule FtpTask, Wifi, the access-point scan ScanAp and WifiSignal.
// Readers have the shape of every codec (see ParamList.h). Writers take the
// parent, a flag and a descriptor of exactly the element's record and append
// the element with version="1.1" as the parent's last child. 0 or -1.
#pragma once

#include <tinyxml.h>

#include "Body/NetworkParams.h"
#include "Body/ParamList.h"

#define QX_SERVICE_READER(name)                                                                              \
  int cgi_##name##_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out, \
                       PARAM_BUF* buffer)

QX_SERVICE_READER(ntp);
QX_SERVICE_READER(ddns);
QX_SERVICE_READER(email);
QX_SERVICE_READER(ftp);
// Every hour starts as 32768 (no upload); at most 8 schedules and 168 time
// blocks a list are read.
QX_SERVICE_READER(ftp_task);
// Access-point lists keep at most 128 entries; an entry without a name is not counted.
QX_SERVICE_READER(wifi);
QX_SERVICE_READER(scan_ap);
QX_SERVICE_READER(wifi_signal);

// The access-point list of a Wifi or ScanAp element, cleared first. 0 or -1.
int get_udid_list_from_xmlnode(UDID_LIST_PARAM* list, const TiXmlElement* element);

int cgi_ntp_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);
// flag 1 leaves out ddnsType; a type above 3 fails.
int cgi_ddns_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);
int cgi_email_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);
// flag 1 leaves out fileLen; supportTest is never written.
int cgi_ftp_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);
// flag 1 leaves out enable. Each hour goes under the alarm type its value
// masked with 0x8007 equals, as one timeBlock per run of equal hours of a
// day; an hour matching none of the nine types is not written.
int cgi_ftp_task_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

// The nine alarm types of an upload schedule, in the order they are written.
struct FtpAlarmType {
  const char* text;
  int value;
};
extern const FtpAlarmType kFtpAlarmTypes[9];
