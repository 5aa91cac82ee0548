// Codecs of the elements that describe a device's network attachment:
// addresses (Ip, Dns, Dhcp, AutoDns, AutoIp), the link type and dial-up links
// (LinkType, Pppoe, Net3g), service ports (ServerPort, HttpPort, HttpsPort,
// RtspPort, OnvifPort), Upnp, Uid, the address filter IpFilter and PTOP.
// Readers have the shape of every codec (see ParamList.h); writers append the
// element with version="1.1" as the parent's last child from a descriptor of
// exactly the element's record. 0 or -1.
#pragma once

#include <tinyxml.h>

#include "Body/NetworkParams.h"
#include "Body/ParamList.h"

#define QX_NETWORK_CODEC(name)                                                                              \
  int cgi_##name##_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out, \
                       PARAM_BUF* buffer);                                                                  \
  int cgi_##name##_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc)

// Walking readers: every child in order, unknown ones skipped. A mac must hold
// exactly 17 characters; ip, mask, gateway and the DNS servers at most 15.
QX_NETWORK_CODEC(ip);
QX_NETWORK_CODEC(dns);
QX_NETWORK_CODEC(net3g);
QX_NETWORK_CODEC(pppoe);
// First-child readers: only the first child is read and it must be the field.
QX_NETWORK_CODEC(dhcp);
QX_NETWORK_CODEC(auto_dns);
QX_NETWORK_CODEC(auto_ip);
QX_NETWORK_CODEC(upnp);
QX_NETWORK_CODEC(ptop);
// Ports 1-65535.
QX_NETWORK_CODEC(server_port);
QX_NETWORK_CODEC(http_port);
QX_NETWORK_CODEC(https_port);
QX_NETWORK_CODEC(rtsp_port);
QX_NETWORK_CODEC(onvif_port);
// "LAN" 0, "PPPOE" 1, "CDMA" 2 (any case); the writer writes "LAN" for other values.
QX_NETWORK_CODEC(link_type);
QX_NETWORK_CODEC(uid);

// At most 64 addresses per list; a 65th fails the reader. No writer.
int cgi_ip_filter_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                      PARAM_BUF* buffer);
