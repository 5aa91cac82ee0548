// The fixed-size reply a device sends to a LAN search probe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SurveillanceSDK.h"

namespace qx {

constexpr size_t kLanSearchReplySize = 388;
constexpr uint32_t kLanSearchMarker = 0xAAAA;
constexpr size_t kLanSearchProbeSize = 4;

enum LanSearchReplyResult : int {
  kLanReplyOk = 0,
  kLanReplyShort = -1,      // fewer than 388 bytes
  kLanReplyBadMarker = -2,  // the marker at 104 is not 0xAAAA
  kLanReplyBadAddress = -3, // the address field is not an IPv4 address
  kLanReplyWrongSender = -4 // the datagram came from another host than the one it names
};

// The 4-byte probe (the value 0xAAAA, little-endian).
void makeLanSearchProbe(uint8_t probe[kLanSearchProbeSize]);

// Reads a reply field by field into *out (zeroed first). senderAddr is the
// datagram's IPv4 source in host byte order; the reply is taken only when it
// names that address, so no other host can point a login elsewhere.
int parseLanSearchReply(const uint8_t* data, size_t length, uint32_t senderAddr, DEVICE_LOCATION_DESC* out);

}  // namespace qx
