/*
 * Turns device replies about LAN, UPnP, service ports, ONVIF ports, NTP, DDNS and the UID into
 * configuration records, and caller records into what is sent, for the binary generation (V10) and
 * the XML generation (V20). A reply reaches its handler through the reply table; the handler goes
 * by the command of the pending request and lets a converter fill the result. A write reaches an
 * encoder through the write table, and any check of the caller's values comes before the first
 * byte or element is produced. The two legacy port writes first fetch the device's record, then
 * change it. No state is shared between calls.
 */
#include "Session/NetworkCommands.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include <tinyxml.h>

#include "Body/KeywordTables.h"
#include "Body/XmlChild.h"
#include "Protocol/QxCommand.h"
#include "Session/ReplyCaseHelpers.h"
#include "Session/WriteCaseHelpers.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace qx {
namespace {

using reply::appendDeviceRecord;
using reply::deliver;
using reply::legacyGet;
using reply::paramOf;
using reply::replyFailed;
using reply::resultRecord;
using reply::xmlGet;
using write::addInt;
using write::finishDocument;
using write::fixedText;
using write::putFixedText;
using write::recordOf;
using write::textFits;

constexpr const char* kModule = "Net";

// Listed legacy read bodies: the message id word and the record.
constexpr size_t kLanReply = 4 + kLanRecordV10, kUpnpReply = 8, kPortReply = 4 + kPortRecordV10,
                 kOnvifReply = 4 + kOnvifRecordV10, kNtpReply = 4 + kNtpRecordV10, kDdnsReply = 4 + kDdnsRecordV10;

// Caller values refused: the log names the field, never its value.
int refuse(const char* func, int line, const char* what) {
  // Only the name of the field goes into the log, so a refused password cannot reach it through
  // this path.
  log(kModule, func, "Func(%s) Line(%d) %s refused", func, line, what);
  // The result is -1 in every case, so an encoder can log and return in one statement, while the
  // bool checks compare it with 0 to get false.
  return -1;
}

// The lower bound is the caller's choice: 1 where a port must be set, 0 where zero may be sent.
// The value is still a signed 32-bit number here, so -1 and 65536 are both caught before any
// narrowing to 16 bits.
bool portIn(int32_t port, int32_t lo) { return port >= lo && port <= 65535; }

// --- reply cases ---------------------------------------------------------

ReplyEnd lanV10(ReplyContext& ctx) {
  // The expected command, the body length and the converter are all that differ between the plain
  // legacy reads. The length counts the four-byte message id word, which the converters skip.
  return legacyGet<tagQX_LOCAL_CFG>(ctx, E_QX_CMD_GET_NETWORK_CFG, kLanReply, lanFromV10);
}
ReplyEnd upnpV10(ReplyContext& ctx) { return legacyGet<tagQX_UPNP_CFG>(ctx, E_QX_CMD_GET_UPNP, kUpnpReply, upnpFromV10); }
ReplyEnd ntpV10(ReplyContext& ctx) { return legacyGet<tagQX_NTPPARA>(ctx, E_QX_CMD_GET_NTP, kNtpReply, ntpFromV10); }
ReplyEnd ddnsV10(ReplyContext& ctx) { return legacyGet<tagQX_DDNS_CFG>(ctx, E_QX_CMD_GET_DDNS, kDdnsReply, ddnsFromV10); }

// Message 43 serves both the port read and the first step of the port write. For the write, the
// device's record is kept so that encodePortsV10 can change the two ports inside it; any other
// command passes without a result.
ReplyEnd portsV10(ReplyContext& ctx) {
  switch (ctx.request->qxCmd) {
    case E_QX_CMD_GET_NET_NORMAL_PORT:
      return legacyGet<tagQX_NET_NORMAL_PORT>(ctx, E_QX_CMD_GET_NET_NORMAL_PORT, kPortReply, portsFromV10);
    case E_QX_CMD_SET_NET_NORMAL_PORT:
      return appendDeviceRecord(ctx, kPortRecordV10);
    default:
      return ReplyEnd::Success;
  }
}

// Message 127 answers the ONVIF port read, the UID read and the first step of the ONVIF port write.
ReplyEnd onvifUidV10(ReplyContext& ctx) {
  switch (ctx.request->qxCmd) {
    case E_QX_CMD_GET_ONVIF_PORT:
      return legacyGet<tagQX_NET_ONVIF_PORT>(ctx, E_QX_CMD_GET_ONVIF_PORT, kOnvifReply, onvifFromV10);
    case E_QX_CMD_GET_UID_INFO:
      // The UID sits in the same record as the two ports, so this read expects the same body
      // length as the ONVIF read and differs only in its converter.
      return legacyGet<tagQX_UID_INFO>(ctx, E_QX_CMD_GET_UID_INFO, kOnvifReply, uidFromV10);
    case E_QX_CMD_SET_ONVIF_PORT:
      // The whole record is kept for the second step, because encodeOnvifV10 fills in only the
      // first four bytes of it.
      return appendDeviceRecord(ctx, kOnvifRecordV10);
    default:
      return ReplyEnd::Success;
  }
}

ReplyEnd lanV20(ReplyContext& ctx) {
  // A reply with this message id to any other command carries nothing to convert and counts as
  // success.
  if (ctx.request->qxCmd != E_QX_CMD_GET_NETWORK_CFG) return ReplyEnd::Success;
  auto* out = resultRecord<tagQX_LOCAL_CFG>(ctx);
  if (out == nullptr) return ReplyEnd::Failure;
  NET_ENABLE_PARAM dhcp, autoDns;
  IP_PARAM ip;
  DNS_PARAM dns;
  // The LAN record is spread over four elements in XML. All four must be present, since a record
  // with, say, addresses but no DNS part would look like a device with empty DNS settings.
  if (!paramOf(ctx, PARAM_TYPE_DHCP, &dhcp) || !paramOf(ctx, PARAM_TYPE_AUTO_DNS, &autoDns) ||
      !paramOf(ctx, PARAM_TYPE_IP, &ip) || !paramOf(ctx, PARAM_TYPE_DNS, &dns))
    return replyFailed(ctx, __LINE__);
  tagQX_LOCAL_CFG r;
  lanFromV20(dhcp, autoDns, ip, dns, &r);
  // The record is built in a local and copied whole, so the result is not touched until all four
  // parts have been found.
  std::memcpy(static_cast<void*>(out), &r, sizeof r);
  return ReplyEnd::Success;
}

// The enable value is passed on as it came, not reduced to 0 or 1, which matches upnpFromV10.
void upnpFromV20(const NET_ENABLE_PARAM& p, tagQX_UPNP_CFG* out) { out->iEnable = int32_t(p.enable); }
ReplyEnd upnpV20(ReplyContext& ctx) {
  return xmlGet<tagQX_UPNP_CFG, NET_ENABLE_PARAM>(ctx, E_QX_CMD_GET_UPNP, PARAM_TYPE_UPNP, upnpFromV20);
}
ReplyEnd ntpV20(ReplyContext& ctx) {
  return xmlGet<tagQX_NTPPARA, NTP_PARAM>(ctx, E_QX_CMD_GET_NTP, PARAM_TYPE_NTP, ntpFromV20);
}
ReplyEnd ddnsV20(ReplyContext& ctx) {
  return xmlGet<tagQX_DDNS_CFG, DDNS_PARAM>(ctx, E_QX_CMD_GET_DDNS, PARAM_TYPE_DDNS, ddnsFromV20);
}
ReplyEnd uidV20(ReplyContext& ctx) {
  // The XML generation has a message of its own for the UID, so no sharing with the ONVIF ports is
  // needed here as in onvifUidV10.
  return xmlGet<tagQX_UID_INFO, UID_PARAM>(ctx, E_QX_CMD_GET_UID_INFO, PARAM_TYPE_UID, uidFromV20);
}

// Message 37 answers both the service-port and the ONVIF-port read.
ReplyEnd portsV20(ReplyContext& ctx) {
  const uint32_t cmd = ctx.request->qxCmd;
  if (cmd == E_QX_CMD_GET_NET_NORMAL_PORT) {
    auto* out = resultRecord<tagQX_NET_NORMAL_PORT>(ctx);
    if (out == nullptr) return ReplyEnd::Failure;
    NET_PORT_PARAM server, http, https;
    if (!paramOf(ctx, PARAM_TYPE_SERVER_PORT, &server) || !paramOf(ctx, PARAM_TYPE_HTTP_PORT, &http))
      return replyFailed(ctx, __LINE__);
    // The HTTPS port starts as -1 and is replaced only if the device sent that element. A missing
    // HTTPS element is therefore no failure, unlike a missing server or HTTP port. The legacy
    // converter reports 0 instead, so callers see two different values for "not reported".
    tagQX_NET_NORMAL_PORT r{server.port, http.port, -1};
    if (paramOf(ctx, PARAM_TYPE_HTTPS_PORT, &https)) r.iHttpsPort = https.port;
    std::memcpy(out, &r, sizeof r);
    return ReplyEnd::Success;
  }
  if (cmd == E_QX_CMD_GET_ONVIF_PORT) {
    auto* out = resultRecord<tagQX_NET_ONVIF_PORT>(ctx);
    if (out == nullptr) return ReplyEnd::Failure;
    NET_PORT_PARAM onvif, rtsp;
    // Both ports are required; one without the other fails the read.
    if (!paramOf(ctx, PARAM_TYPE_ONVIF_PORT, &onvif) || !paramOf(ctx, PARAM_TYPE_RTSP_PORT, &rtsp))
      return replyFailed(ctx, __LINE__);
    const tagQX_NET_ONVIF_PORT r{onvif.port, rtsp.port};
    std::memcpy(out, &r, sizeof r);
    return ReplyEnd::Success;
  }
  return replyFailed(ctx, __LINE__);
}

// Each row holds the protocol generation (1 binary, 2 XML), the message id and the handler. Ids
// are per generation, so the same setting has different numbers: NTP is 44 in the first and 38 in
// the second. The UID has no row of its own in the first generation because message 127 covers it.
constexpr ReplyCaseRow kReplyCases[] = {
    {1, 89, lanV10}, {1, 110, upnpV10}, {1, 43, portsV10}, {1, 44, ntpV10}, {1, 46, ddnsV10}, {1, 127, onvifUidV10},
    {2, 76, lanV20}, {2, 97, upnpV20},  {2, 37, portsV20}, {2, 38, ntpV20}, {2, 40, ddnsV20}, {2, 114, uidV20},
};

// The caller's LAN texts, checked before either generation sends them.
bool lanAcceptable(const tagQX_LOCAL_CFG& r, const char* func) {
  const struct {
    const char* what;
    const char* field;
    bool mask;
  } addresses[] = {{"ip", r.cIp, false},       {"mask", r.cMask, true},    {"gateway", r.cGateway, false},
                   {"dns1", r.cDns1, false},   {"dns2", r.cDns2, false}};
  // The five fields are reached through plain pointers that carry no size, so the length 128 is
  // given by hand; it must not exceed the size of any of these fields. Empty texts pass, because
  // both text checks accept them.
  for (const auto& a : addresses) {
    const std::string text = fixedText(a.field, 128);
    if (!(a.mask ? isMaskText(text) : isAddressText(text))) return refuse(func, __LINE__, a.what) == 0;
  }
  // refuse returns -1, so the comparison with 0 gives false after the log line has been written.
  if (!isMacText(fixedText(r.cMac, sizeof r.cMac))) return refuse(func, __LINE__, "mac") == 0;
  return true;
}

// The caller's DDNS texts; the password is refused rather than cut.
bool ddnsAcceptable(const tagQX_DDNS_CFG& r, size_t passwordChars, const char* func) {
  // The limit differs by generation: the legacy encoder passes the length its 16-byte field
  // allows, the XML encoder the size of the caller's own field less the NUL.
  if (!textFits(r.cPassword, sizeof r.cPassword, passwordChars))
    return refuse(func, __LINE__, "password longer than the device's field") == 0;
  return true;
}

bool fourParts(const std::string& text, uint32_t* value) {
  uint32_t v = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t digits = 0;
    uint32_t part = 0;
    // Up to four digits are taken although three are the limit, so that a fourth one is noticed
    // below. The cap also keeps part from overflowing on a long run of digits.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      part = part * 10 + uint32_t(text[i] - '0');
      ++i;
      ++digits;
    }
    // Refuses an empty part as in 1..2.3, a part that is too long as in 0001, and a part above
    // 255.
    if (digits == 0 || digits > 3 || part > 255) return false;
    v = (v << 8) | part;
    // A dot is demanded after the first three parts only, so a text ending after the third part
    // fails here or at the next digit check.
    if (++parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  // Anything left behind the fourth part, such as a space, a port or a fifth part, makes the text
  // invalid.
  if (i != text.size()) return false;
  *value = v;
  return true;
}

}  // namespace

// An empty text counts as an address that is not set and passes; otherwise it must be a complete
// dotted quad. Host names are refused.
bool isAddressText(const std::string& text) {
  uint32_t v;
  return text.empty() || fourParts(text, &v);
}

bool isMaskText(const std::string& text) {
  uint32_t v;
  if (text.empty()) return true;
  if (!fourParts(text, &v)) return false;
  const uint32_t inverted = ~v;
  return (inverted & (inverted + 1)) == 0;  // ones, then zeros
}

bool isMacText(const std::string& text) {
  if (text.empty()) return true;
  // Six pairs of hex digits and five separators make 17 characters. This check must come before
  // text[2] is read.
  if (text.size() != 17) return false;
  // The first separator fixes the one for the whole text, so 00:11-22:33:44:55 is refused.
  const char sep = text[2];
  if (sep != ':' && sep != '-') return false;
  for (size_t i = 0; i < 17; ++i) {
    const char c = text[i];
    // Positions 2, 5, 8, 11 and 14 hold separators; the rest must be hex digits of either case.
    if (i % 3 == 2) {
      if (c != sep) return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// --- device forms -> records --------------------------------------------------

void lanFromV10(const uint8_t* b, tagQX_LOCAL_CFG* out) {
  // Clearing first leaves no old bytes behind the short device texts, which fill only the start of
  // the larger record fields.
  std::memset(out, 0, sizeof *out);
  const uint8_t* d = b + 4;
  out->eIpObtain = getLE32s(d);
  // Any nonzero flag becomes 1, which is the one value encodeLanV10 and encodeLanV20 send as on.
  out->eAutodns = getLE32(d + 4) != 0 ? 1 : 0;
  copyFixedText(out->cIp, sizeof out->cIp, d + 8, 16);
  copyFixedText(out->cMask, sizeof out->cMask, d + 24, 16);
  copyFixedText(out->cGateway, sizeof out->cGateway, d + 40, 16);
  // The MAC field takes 24 bytes, not 16, which moves the DNS fields to offsets 80 and 96.
  // encodeLanV10 uses the same offsets, so a change here must be made there too.
  copyFixedText(out->cMac, sizeof out->cMac, d + 56, 24);
  copyFixedText(out->cDns1, sizeof out->cDns1, d + 80, 16);
  copyFixedText(out->cDns2, sizeof out->cDns2, d + 96, 16);
}

void upnpFromV10(const uint8_t* b, tagQX_UPNP_CFG* out) { out->iEnable = getLE32s(b + 4); }

void portsFromV10(const uint8_t* b, tagQX_NET_NORMAL_PORT* out) {
  out->iSurvPort = getLE32s(b + 4 + kServerPortAtV10);
  out->iHttpPort = getLE32s(b + 4 + kHttpPortAtV10);
  // The binary record supplies only the two ports above; HTTPS is reported as 0.
  out->iHttpsPort = 0;
}

void onvifFromV10(const uint8_t* b, tagQX_NET_ONVIF_PORT* out) {
  // Both ports are 16-bit fields, RTSP first, unlike the 32-bit fields of the service ports.
  // encodeOnvifV10 writes them in the same order.
  out->iRtspPort = getLE16(b + 4);
  out->iOnvifPort = getLE16(b + 6);
}

void uidFromV10(const uint8_t* b, tagQX_UID_INFO* out) {
  std::memset(out, 0, sizeof *out);
  // The UID starts after the message id word and the two 16-bit ports, hence offset 8 in the body.
  copyFixedText(out->cUid, sizeof out->cUid, b + 8, 32);
}

void ntpFromV10(const uint8_t* b, tagQX_NTPPARA* out) {
  std::memset(out, 0, sizeof *out);
  const uint8_t* d = b + 4;
  copyFixedText(out->cServer, sizeof out->cServer, d, 64);
  out->iInterval = getLE32s(d + 64);
  out->iPort = getLE32s(d + 68);
  out->bEnable = getLE32(d + 72) != 0;
}

void ddnsFromV10(const uint8_t* b, tagQX_DDNS_CFG* out) {
  std::memset(out, 0, sizeof *out);
  const uint8_t* d = b + 4;
  out->bEnable = d[0] != 0;
  // The type is one signed byte, so 0xFF reads back as -1 and not as 255.
  out->eType = int8_t(d[1]);
  copyFixedText(out->cUserName, sizeof out->cUserName, d + 4, 32);
  copyFixedText(out->cPassword, sizeof out->cPassword, d + 36, 16);
  copyFixedText(out->cDomainName, sizeof out->cDomainName, d + 52, 32);
}

void lanFromV20(const NET_ENABLE_PARAM& dhcp, const NET_ENABLE_PARAM& autoDns, const IP_PARAM& ip,
                const DNS_PARAM& dns, tagQX_LOCAL_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->eIpObtain = int32_t(dhcp.enable);
  out->eAutodns = autoDns.enable != 0 ? 1 : 0;
  const auto text = [](char* dst, const char* src) {
    // Both sizes are fixed at 128, so each source and target field passed to this helper must have
    // at least that many bytes.
    copyFixedText(dst, 128, reinterpret_cast<const uint8_t*>(src), 128);
  };
  text(out->cIp, ip.ip);
  text(out->cMask, ip.mask);
  text(out->cGateway, ip.gateway);
  text(out->cMac, ip.mac);
  text(out->cDns1, dns.dns1);
  text(out->cDns2, dns.dns2);
}

void ntpFromV20(const NTP_PARAM& p, tagQX_NTPPARA* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = p.enable != 0;
  copyFixedText(out->cServer, sizeof out->cServer, reinterpret_cast<const uint8_t*>(p.server.text),
                sizeof p.server.text);
  out->iInterval = p.synchronizeInterval;
  out->iPort = p.port;
}

void ddnsFromV20(const DDNS_PARAM& p, tagQX_DDNS_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = p.enable != 0;
  // The type is already a number here; the write direction has to turn it back into text in
  // encodeDdnsV20.
  out->eType = p.ddnsType;
  const auto text = [](char* dst, size_t size, const PARAM_TEXT& t) {
    copyFixedText(dst, size, reinterpret_cast<const uint8_t*>(t.text), sizeof t.text);
  };
  text(out->cDomainName, sizeof out->cDomainName, p.ddnsName);
  text(out->cUserName, sizeof out->cUserName, p.userName);
  text(out->cPassword, sizeof out->cPassword, p.password);
}

void uidFromV20(const UID_PARAM& p, tagQX_UID_INFO* out) {
  std::memset(out, 0, sizeof *out);
  copyFixedText(out->cUid, sizeof out->cUid, reinterpret_cast<const uint8_t*>(p.uid), sizeof p.uid);
}

// --- records -> device forms ----------------------------------------------------

int encodeLanV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  if (record == nullptr || size < kLanRecordV10) return -1;
  const auto r = recordOf<tagQX_LOCAL_CFG>(record, {});
  // Checked before the first write, so a refused record leaves the device buffer as it was. The
  // checks also bound the lengths: an address has at most 15 characters and a MAC 17, so nothing
  // is cut by the limits below.
  if (!lanAcceptable(r, __func__)) return -1;
  putLE32(d, uint32_t(r.eIpObtain));
  // Only the exact value 1 switches automatic DNS on; a caller's 2 is sent as 0.
  putLE32(d + 4, r.eAutodns == 1 ? 1 : 0);
  putFixedText(d + 8, 16, r.cIp, sizeof r.cIp, 15);
  putFixedText(d + 24, 16, r.cMask, sizeof r.cMask, 15);
  putFixedText(d + 40, 16, r.cGateway, sizeof r.cGateway, 15);
  putFixedText(d + 56, 24, r.cMac, sizeof r.cMac, 23);
  putFixedText(d + 80, 16, r.cDns1, sizeof r.cDns1, 15);
  putFixedText(d + 96, 16, r.cDns2, sizeof r.cDns2, 15);
  return 0;
}

int encodeUpnpV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  if (record == nullptr || size < kUpnpRecordV10) return -1;
  // The record is a single 32-bit value, so its four bytes go out unchanged and with no range
  // check.
  std::memcpy(d, record, 4);
  return 0;
}

// Over the record the device sent in the first step: only the two ports change.
int encodePortsV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  if (record == nullptr || size < kPortRecordV10) return -1;
  const auto r = recordOf<tagQX_NET_NORMAL_PORT>(record, {});
  // Both ports are checked before either is stored, so a bad HTTP port cannot leave a new server
  // port in the buffer. The HTTPS port is neither checked nor sent.
  if (!portIn(r.iSurvPort, 1) || !portIn(r.iHttpPort, 1)) return refuse(__func__, __LINE__, "port");
  putLE32(d + kServerPortAtV10, uint32_t(r.iSurvPort));
  putLE32(d + kHttpPortAtV10, uint32_t(r.iHttpPort));
  return 0;
}

int encodeOnvifV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  if (record == nullptr || size < kOnvifRecordV10) return -1;
  const auto r = recordOf<tagQX_NET_ONVIF_PORT>(record, {});
  // A port the 16-bit field cannot hold is refused, not taken modulo 65536.
  if (!portIn(r.iRtspPort, 0) || !portIn(r.iOnvifPort, 0)) return refuse(__func__, __LINE__, "port");
  // Only these four bytes are written. Whatever follows in the buffer, such as the UID that
  // uidFromV10 reads from this record, stays as it was.
  putLE16(d, uint16_t(r.iRtspPort));
  putLE16(d + 2, uint16_t(r.iOnvifPort));
  return 0;
}

int encodeNtpV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  if (record == nullptr || size < kNtpRecordV10) return -1;
  const auto r = recordOf<tagQX_NTPPARA>(record, {0});
  // Port 0 is allowed for NTP in both generations, unlike the service ports.
  if (!portIn(r.iPort, 0)) return refuse(__func__, __LINE__, "port");
  putFixedText(d, 64, r.cServer, sizeof r.cServer, 63);
  putLE32(d + 64, uint32_t(r.iInterval));
  putLE32(d + 68, uint32_t(r.iPort));
  putLE32(d + 72, r.bEnable ? 1 : 0);
  return 0;
}

int encodeDdnsV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  if (record == nullptr || size < kDdnsRecordV10) return -1;
  const auto r = recordOf<tagQX_DDNS_CFG>(record, {0});
  if (!ddnsAcceptable(r, kDdnsPasswordCharsV10, __func__)) return -1;
  d[0] = r.bEnable ? 1 : 0;
  // Only the low byte is sent, with no range check; ddnsFromV10 extends its sign again, so -1
  // survives the round trip.
  d[1] = uint8_t(r.eType & 0xFF);
  putFixedText(d + 4, 32, r.cUserName, sizeof r.cUserName, 31);
  // The length was checked by ddnsAcceptable with this same constant, so the password is not
  // shortened here. The two limits must stay equal.
  putFixedText(d + 36, 16, r.cPassword, sizeof r.cPassword, kDdnsPasswordCharsV10);
  putFixedText(d + 52, 32, r.cDomainName, sizeof r.cDomainName, 31);
  return 0;
}

int encodeLanV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const auto r = recordOf<tagQX_LOCAL_CFG>(record, {});
  // The same checks as in the binary generation, so a LAN record refused by one is refused by the
  // other.
  if (!lanAcceptable(r, __func__)) return -1;
  TiXmlElement body("body");
  addInt(qx_xml_add_versioned(&body, "Dhcp"), "enable", r.eIpObtain);
  addInt(qx_xml_add_versioned(&body, "AutoDns"), "enable", r.eAutodns == 1 ? 1 : 0);
  TiXmlElement* ip = qx_xml_add_versioned(&body, "Ip");
  add_text_to_xmlnode(ip, "ip", fixedText(r.cIp, sizeof r.cIp).c_str(), 0, 0);
  add_text_to_xmlnode(ip, "mask", fixedText(r.cMask, sizeof r.cMask).c_str(), 0, 0);
  add_text_to_xmlnode(ip, "mac", fixedText(r.cMac, sizeof r.cMac).c_str(), 0, 0);
  add_text_to_xmlnode(ip, "gateway", fixedText(r.cGateway, sizeof r.cGateway).c_str(), 0, 0);
  TiXmlElement* dns = qx_xml_add_versioned(&body, "Dns");
  add_text_to_xmlnode(dns, "dns1", fixedText(r.cDns1, sizeof r.cDns1).c_str(), 0, 0);
  add_text_to_xmlnode(dns, "dns2", fixedText(r.cDns2, sizeof r.cDns2).c_str(), 0, 0);
  return finishDocument(body, payload);
}

int encodeUpnpV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  TiXmlElement body("body");
  // The raw bytes are read directly as a little-endian number, without going through the typed
  // record.
  addInt(qx_xml_add_versioned(&body, "Upnp"), "enable", getLE32s(record));
  return finishDocument(body, payload);
}

int encodePortsV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const auto r = recordOf<tagQX_NET_NORMAL_PORT>(record, {});
  // The same limits as encodePortsV10, but the document carries just these two elements, so no
  // device record has to be read first.
  if (!portIn(r.iSurvPort, 1) || !portIn(r.iHttpPort, 1)) return refuse(__func__, __LINE__, "port");
  TiXmlElement body("body");
  addInt(qx_xml_add_versioned(&body, "ServerPort"), "serverPort", r.iSurvPort);
  addInt(qx_xml_add_versioned(&body, "HttpPort"), "httpPort", r.iHttpPort);
  return finishDocument(body, payload);
}

int encodeOnvifV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const auto r = recordOf<tagQX_NET_ONVIF_PORT>(record, {});
  // Port 0 is refused here, while encodeOnvifV10 lets it through.
  if (!portIn(r.iRtspPort, 1) || !portIn(r.iOnvifPort, 1)) return refuse(__func__, __LINE__, "port");
  TiXmlElement body("body");
  addInt(qx_xml_add_versioned(&body, "RtspPort"), "rtspPort", r.iRtspPort);
  addInt(qx_xml_add_versioned(&body, "OnvifPort"), "onvifPort", r.iOnvifPort);
  return finishDocument(body, payload);
}

int encodeNtpV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const auto r = recordOf<tagQX_NTPPARA>(record, {0});
  if (!portIn(r.iPort, 0)) return refuse(__func__, __LINE__, "port");
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "Ntp");
  addInt(e, "enable", r.bEnable ? 1 : 0);
  add_text_to_xmlnode(e, "server", fixedText(r.cServer, sizeof r.cServer).c_str(), 0, 0);
  addInt(e, "synchronizeInterval", r.iInterval);
  addInt(e, "port", r.iPort);
  return finishDocument(body, payload);
}

int encodeDdnsV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const auto r = recordOf<tagQX_DDNS_CFG>(record, {0});
  char type[32];
  // The range is tested first, so the text lookup sees only types 0 to 3. A type without a text is
  // refused too, because the XML form needs the word and not the number.
  if (r.eType < 0 || r.eType > 3 || ddns_type_to_text(r.eType, type, sizeof type) != 0)
    return refuse(__func__, __LINE__, "type");
  if (!ddnsAcceptable(r, sizeof r.cPassword - 1, __func__)) return -1;
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "Ddns");
  addInt(e, "enable", r.bEnable ? 1 : 0);
  add_text_to_xmlnode(e, "ddnsType", type, 0, 0);
  add_text_to_xmlnode(e, "ddnsName", fixedText(r.cDomainName, sizeof r.cDomainName).c_str(), 0, 0);
  add_text_to_xmlnode(e, "userName", fixedText(r.cUserName, sizeof r.cUserName).c_str(), 0, 0);
  add_text_to_xmlnode(e, "password", fixedText(r.cPassword, sizeof r.cPassword).c_str(), 0, 0);
  return finishDocument(body, payload);
}

std::span<const ConfigWriteCase> networkWriteCases() {
  // Each entry ties a set command to its record size and its two encoders, binary first. The array
  // is static, so the returned span stays valid after the call. Its length is fixed at 6 and must
  // grow with a new entry. The UID has no entry because it is only read.
  static const std::array<ConfigWriteCase, 6> kCases = {
      configWriteCase(E_QX_CMD_SET_NETWORK_CFG, sizeof(tagQX_LOCAL_CFG), encodeLanV10, encodeLanV20),
      configWriteCase(E_QX_CMD_SET_UPNP, sizeof(tagQX_UPNP_CFG), encodeUpnpV10, encodeUpnpV20),
      configWriteCase(E_QX_CMD_SET_NET_NORMAL_PORT, sizeof(tagQX_NET_NORMAL_PORT), encodePortsV10, encodePortsV20),
      configWriteCase(E_QX_CMD_SET_NTP, sizeof(tagQX_NTPPARA), encodeNtpV10, encodeNtpV20),
      configWriteCase(E_QX_CMD_SET_DDNS, sizeof(tagQX_DDNS_CFG), encodeDdnsV10, encodeDdnsV20),
      configWriteCase(E_QX_CMD_SET_ONVIF_PORT, sizeof(tagQX_NET_ONVIF_PORT), encodeOnvifV10, encodeOnvifV20),
  };
  return kCases;
}

std::span<const ReplyCaseRow> networkReplyCases() { return kReplyCases; }

}  // namespace qx
