// Network attachment elements: addresses, DNS, link types, dial-up links,
// service ports, UPnP, the UID and the address filter.
#include "Body/NetworkBodies.h"

#include <strings.h>

#include <cstring>
#include <iterator>
#include <memory>

#include "Body/BodyFlatCodec.h"

namespace {

using body_flat::readFirstChild;
using body_flat::readFlat;
using body_flat::writeFlat;

// BodyField rows hold child name, kind, offset, lower and upper limit; for texts the upper limit
// is a number of characters. #f turns the member's name into the XML name, so renaming a record
// member also changes the protocol.
#define TEXT_FIELD(T, f, chars) {#f, BODY_FIELD_TEXT, offsetof(T, f), 0, chars}
#define PARAM_TEXT_FIELD(T, f) {#f, BODY_FIELD_PARAM_TEXT, offsetof(T, f), 0, 255}

// The read limits of the device's address texts, and the fields' own for writing.
const BodyField kDnsRead[] = {TEXT_FIELD(DNS_PARAM, dns1, 15), TEXT_FIELD(DNS_PARAM, dns2, 15)};
// 127 is the 128-byte array less its terminator, so a text longer than the 15 characters accepted
// on reading can still be written.
const BodyField kDnsWrite[] = {TEXT_FIELD(DNS_PARAM, dns1, 127), TEXT_FIELD(DNS_PARAM, dns2, 127)};
// For writing only. Reading goes through readIp, which also tests the mac for an exact length.
const BodyField kIpWrite[] = {TEXT_FIELD(IP_PARAM, ip, 127), TEXT_FIELD(IP_PARAM, mask, 127),
                              TEXT_FIELD(IP_PARAM, mac, 127), TEXT_FIELD(IP_PARAM, gateway, 127)};

// Used by both the reader and the writer, so a changed name or limit affects both directions.
const BodyField kNet3g[] = {
    {"autoApn", BODY_FIELD_FLAG, offsetof(NET3G_PARAM, autoApn), 0, 1},
    PARAM_TEXT_FIELD(NET3G_PARAM, apn),
    PARAM_TEXT_FIELD(NET3G_PARAM, phone),
    PARAM_TEXT_FIELD(NET3G_PARAM, userName),
    PARAM_TEXT_FIELD(NET3G_PARAM, password),
};
const BodyField kPppoe[] = {PARAM_TEXT_FIELD(PPPOE_PARAM, userName), PARAM_TEXT_FIELD(PPPOE_PARAM, password)};

// Shared by the five on/off elements, which all use NET_ENABLE_PARAM and differ only in type id
// and element name.
const BodyField kEnable[] = {{"enable", BODY_FIELD_FLAG, offsetof(NET_ENABLE_PARAM, enable), 0, 1}};
// The port tables differ only in the child's name. Offset 0 is the port, the sole member of
// NET_PORT_PARAM.
const BodyField kServerPort[] = {{"serverPort", BODY_FIELD_INT, 0, 1, 65535}};
const BodyField kHttpPort[] = {{"httpPort", BODY_FIELD_INT, 0, 1, 65535}};
const BodyField kHttpsPort[] = {{"httpsPort", BODY_FIELD_INT, 0, 1, 65535}};
const BodyField kRtspPort[] = {{"rtspPort", BODY_FIELD_INT, 0, 1, 65535}};
const BodyField kOnvifPort[] = {{"onvifPort", BODY_FIELD_INT, 0, 1, 65535}};
const BodyField kUid[] = {TEXT_FIELD(UID_PARAM, uid, 127)};

// The position is the stored code, so the order must follow QX_LINK_LAN, QX_LINK_PPPOE and
// QX_LINK_CDMA.
constexpr const char* kLinkTypes[] = {"LAN", "PPPOE", "CDMA"};

// The order of the tests settles shortened names: "ma" is a prefix of both "mask" and "mac" and is
// read as the mask. Fields without a child keep their starting value.
int readIp(const TiXmlElement* element, IP_PARAM* r) {
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* name = c->Value();
    if (qx_name_is_prefix(name, "ip")) {
      if (body_read_short_text(r->ip, 15, c) != 0) return -1;
    } else if (qx_name_is_prefix(name, "mask")) {
      if (body_read_short_text(r->mask, 15, c) != 0) return -1;
    } else if (qx_name_is_prefix(name, "mac")) {
      // The limit of 17 stops longer texts and strlen stops shorter ones, so an empty mac fails
      // the whole element. Six two-digit groups with five separators make 12 + 5 = 17.
      if (body_read_short_text(r->mac, 17, c) != 0 || std::strlen(r->mac) != 17) return -1;
    } else if (qx_name_is_prefix(name, "gateway")) {
      if (body_read_short_text(r->gateway, 15, c) != 0) return -1;
    }
  }
  return 0;
}

// A filter list: cleared, then every "ip" child in the next entry.
int readFilterList(const TiXmlElement* list, char (*entries)[128]) {
  // The size is spelled out as 64 * 128 = 8192 bytes because entries is a pointer here, and sizeof
  // entries would give only the pointer's size. Clearing first means a list in the XML replaces
  // the starting list and is not merged with it.
  std::memset(entries, 0, sizeof(char[QX_IP_FILTER_ENTRIES][128]));
  int n = 0;
  for (const TiXmlElement* c = list->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    if (!qx_name_is_prefix(c->Value(), "ip")) continue;
    // The count is tested before the read, so a 65th address fails without writing past the array.
    if (n >= QX_IP_FILTER_ENTRIES || body_read_short_text(entries[n], 127, c) != 0) return -1;
    ++n;
  }
  return 0;
}

// A list that has no child in the element keeps its starting entries; type and lists are not
// checked against each other.
int readIpFilter(const TiXmlElement* element, IP_FILTER_PARAM* r) {
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* name = c->Value();
    if (qx_name_is_prefix(name, "type")) {
      char text[16];
      static const char* const kTypes[] = {"none", "white", "black"};
      if (body_read_short_text(text, 14, c) != 0) return -1;
      // The index in kTypes is the code stored in IP_FILTER_PARAM::type, so the words must stay in
      // this order. An unknown word fails the element.
      const int code = body_keyword_index(text, kTypes, 3);
      if (code < 0) return -1;
      r->type = uint32_t(code);
    } else if (qx_name_is_prefix(name, "whiteList")) {
      if (readFilterList(c, r->whiteList) != 0) return -1;
    } else if (qx_name_is_prefix(name, "blackList")) {
      if (readFilterList(c, r->blackList) != 0) return -1;
    }
  }
  return 0;
}

// Common frame for readers that need their own walk over the children. The record lives on the
// heap because IP_FILTER_PARAM alone takes 16388 bytes. It is filled with its starting values
// before the walk, and appended only after the walk returned 0, so a bad child adds no record to
// the buffer.
template <typename Record>
int readWalking(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                PARAM_BUF* buffer, uint32_t typeId, int (*walk)(const TiXmlElement*, Record*)) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  auto r = std::make_unique<Record>();
  cgi_codec_start_record(defaults, defaultCount, typeId, r.get(), sizeof(Record));
  if (walk(element, r.get()) != 0) return -1;
  return param_buf_append(buffer, typeId, r.get(), sizeof(Record), out);
}

}  // namespace

int cgi_ip_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
               PARAM_BUF* buffer) {
  return readWalking<IP_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_IP, readIp);
}
// The unnamed int is the flag that all writers take; this element does not depend on it.
int cgi_ip_s2x(TiXmlNode* parent, int, PARAM_DESC desc) { return writeFlat<IP_PARAM>(parent, desc, "Ip", kIpWrite); }

// Reads with the 15-character table, while the writer below uses the 127-character one.
int cgi_dns_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                PARAM_BUF* buffer) {
  return readFlat<DNS_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_DNS, kDnsRead);
}
int cgi_dns_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  return writeFlat<DNS_PARAM>(parent, desc, "Dns", kDnsWrite);
}

int cgi_net3g_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                  PARAM_BUF* buffer) {
  return readFlat<NET3G_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_NET3G, kNet3g);
}
int cgi_net3g_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  return writeFlat<NET3G_PARAM>(parent, desc, "Net3g", kNet3g);
}

int cgi_pppoe_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                  PARAM_BUF* buffer) {
  return readFlat<PPPOE_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_PPPOE, kPppoe);
}
int cgi_pppoe_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  return writeFlat<PPPOE_PARAM>(parent, desc, "Pppoe", kPppoe);
}

// Defines a reader and writer pair over one shared table: dhcp gives cgi_dhcp_x2s and
// cgi_dhcp_s2x, which must match the declarations made by QX_NETWORK_CODEC. The reader's XML
// parameter is called e because the preprocessor would replace the name element with the macro's
// string argument.
#define FIRST_CHILD_CODEC(name, Record, type, element, fields)                                              \
  int cgi_##name##_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* e, PARAM_DESC* out, \
                       PARAM_BUF* buffer) {                                                                 \
    return readFirstChild<Record>(defaults, defaultCount, e, out, buffer, type, fields);                    \
  }                                                                                                         \
  int cgi_##name##_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {                                           \
    return writeFlat<Record>(parent, desc, element, fields);                                                \
  }

// The third argument is the type id under which the record is stored, the fourth the element name
// the writer creates. No semicolon follows, as each use expands to complete function definitions.
FIRST_CHILD_CODEC(dhcp, NET_ENABLE_PARAM, PARAM_TYPE_DHCP, "Dhcp", kEnable)
FIRST_CHILD_CODEC(auto_dns, NET_ENABLE_PARAM, PARAM_TYPE_AUTO_DNS, "AutoDns", kEnable)
FIRST_CHILD_CODEC(auto_ip, NET_ENABLE_PARAM, PARAM_TYPE_AUTO_IP, "AutoIp", kEnable)
FIRST_CHILD_CODEC(upnp, NET_ENABLE_PARAM, PARAM_TYPE_UPNP, "Upnp", kEnable)
FIRST_CHILD_CODEC(ptop, NET_ENABLE_PARAM, PARAM_TYPE_PTOP, "PTOP", kEnable)
FIRST_CHILD_CODEC(server_port, NET_PORT_PARAM, PARAM_TYPE_SERVER_PORT, "ServerPort", kServerPort)
FIRST_CHILD_CODEC(http_port, NET_PORT_PARAM, PARAM_TYPE_HTTP_PORT, "HttpPort", kHttpPort)
FIRST_CHILD_CODEC(https_port, NET_PORT_PARAM, PARAM_TYPE_HTTPS_PORT, "HttpsPort", kHttpsPort)
FIRST_CHILD_CODEC(rtsp_port, NET_PORT_PARAM, PARAM_TYPE_RTSP_PORT, "RtspPort", kRtspPort)
FIRST_CHILD_CODEC(onvif_port, NET_PORT_PARAM, PARAM_TYPE_ONVIF_PORT, "OnvifPort", kOnvifPort)
FIRST_CHILD_CODEC(uid, UID_PARAM, PARAM_TYPE_UID, "Uid", kUid)

int cgi_link_type_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                      PARAM_BUF* buffer) {
  // Read by hand because the field is a word. As in the first-child readers, children after the
  // first are not looked at.
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  const TiXmlElement* first = element->FirstChildElement();
  if (first == nullptr || !qx_name_is_prefix(first->Value(), "type")) return -1;
  char text[16];
  if (body_read_short_text(text, 15, first) != 0) return -1;
  const int code = body_keyword_index(text, kLinkTypes, int(std::size(kLinkTypes)));
  // An unknown word fails here, before a record is started or appended.
  if (code < 0) return -1;
  LINK_TYPE_PARAM r;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_LINK_TYPE, &r, sizeof r);
  // Replaces whatever the start call put there, since type is the record's only field.
  r.type = uint32_t(code);
  return param_buf_append(buffer, PARAM_TYPE_LINK_TYPE, &r, sizeof r, out);
}

int cgi_link_type_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  LINK_TYPE_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  // The element is built detached and linked to the parent as the last step, so a failure on the
  // way leaves the parent unchanged.
  auto root = body_new_root("LinkType");
  const char* word = r.type == QX_LINK_CDMA ? "CDMA" : r.type == QX_LINK_PPPOE ? "PPPOE" : "LAN";
  if (add_text_to_xmlnode(root.get(), "type", word, 0, 0) != 0) return -1;
  return body_link_root(parent, std::move(root));
}

// Both lists are stored whatever the type says, so switching the type later does not lose
// addresses.
int cgi_ip_filter_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                      PARAM_BUF* buffer) {
  return readWalking<IP_FILTER_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_IP_FILTER,
                                      readIpFilter);
}
