// The command cases of the device's network settings: LAN addresses, UPnP,
// the service ports, NTP, DDNS, the ONVIF and RTSP ports and the UID, in both
// protocol generations. The legacy port writes are two-step: the device's
// record is read first and sent back with only the ports changed. Addresses,
// masks and ports from the caller are checked before anything is sent, and a
// password longer than the device's field is refused rather than cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Body/NetworkParams.h"
#include "QXConfigRecords.h"
#include "Session/AlarmCommands.h"

namespace qx {

std::span<const ConfigWriteCase> networkWriteCases();
std::span<const ReplyCaseRow> networkReplyCases();

// Legacy records and where the two-step writes change them.
enum : size_t {
  kLanRecordV10 = 112,
  kUpnpRecordV10 = 4,
  kPortRecordV10 = 1016,
  kServerPortAtV10 = 288,
  kHttpPortAtV10 = 948,
  kOnvifRecordV10 = 64,
  kNtpRecordV10 = 76,
  kDdnsRecordV10 = 84,
  kDdnsPasswordCharsV10 = 15,
};

// Caller's values: an empty text or a dotted IPv4 address (a mask also
// contiguous); a MAC as six hex pairs joined by ':' or '-', or empty.
bool isAddressText(const std::string& text);
bool isMaskText(const std::string& text);
bool isMacText(const std::string& text);

// Legacy reply body (message id word, then the record; length checked by the
// caller) -> configuration record.
void lanFromV10(const uint8_t* body, tagQX_LOCAL_CFG* out);
void upnpFromV10(const uint8_t* body, tagQX_UPNP_CFG* out);
void portsFromV10(const uint8_t* body, tagQX_NET_NORMAL_PORT* out);
void onvifFromV10(const uint8_t* body, tagQX_NET_ONVIF_PORT* out);
void uidFromV10(const uint8_t* body, tagQX_UID_INFO* out);
void ntpFromV10(const uint8_t* body, tagQX_NTPPARA* out);
void ddnsFromV10(const uint8_t* body, tagQX_DDNS_CFG* out);

// Parameter records -> configuration record.
void lanFromV20(const NET_ENABLE_PARAM& dhcp, const NET_ENABLE_PARAM& autoDns, const IP_PARAM& ip,
                const DNS_PARAM& dns, tagQX_LOCAL_CFG* out);
void ntpFromV20(const NTP_PARAM& p, tagQX_NTPPARA* out);
void ddnsFromV20(const DDNS_PARAM& p, tagQX_DDNS_CFG* out);
void uidFromV20(const UID_PARAM& p, tagQX_UID_INFO* out);

// Configuration record (raw bytes of its exact size) -> device form. 0 / -1.
int encodeLanV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeUpnpV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodePortsV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeOnvifV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeNtpV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeDdnsV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeLanV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeUpnpV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodePortsV20(const uint8_t* record, uint32_t channel, std::string* payload);
// Both ports, so that an ONVIF port change is not lost on the way.
int encodeOnvifV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeNtpV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeDdnsV20(const uint8_t* record, uint32_t channel, std::string* payload);

}  // namespace qx
