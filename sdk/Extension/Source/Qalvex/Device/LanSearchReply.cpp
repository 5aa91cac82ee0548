/*
 * Builds the LAN search probe and turns a device's reply into a DEVICE_LOCATION_DESC, checking
 * length, marker and named address in that order and writing the caller's record only after all of
 * them pass, so a refused reply leaves it untouched.
 */
#include "Device/LanSearchReply.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "util/ByteOrder.h"

namespace qx {

namespace {
constexpr size_t kTypeAt = 51, kChannelsAt = 52, kMacAt = 80, kMarkerAt = 104;
constexpr size_t kIpAt = 108, kIpSize = 20, kPortAt = 128, kNameAt = 132, kNameSize = 96;
// The last field ends at 228 + 160 = 388, the reply size, so the one length check covers every
// read below.
constexpr size_t kUidAt = 228, kUidSize = 160;
}  // namespace

void makeLanSearchProbe(uint8_t probe[kLanSearchProbeSize]) { putLE32(probe, kLanSearchMarker); }

int parseLanSearchReply(const uint8_t* data, size_t length, uint32_t senderAddr, DEVICE_LOCATION_DESC* out) {
  if (!data || length < kLanSearchReplySize) return kLanReplyShort;
  if (getLE32(data + kMarkerAt) != kLanSearchMarker) return kLanReplyBadMarker;

  DEVICE_LOCATION_DESC d;
  std::memset(&d, 0, sizeof d);
  // Each text is read within its own field, whether or not it ends in a NUL.
  copyFixedText(d.ip, sizeof d.ip, data + kIpAt, kIpSize);
  in_addr named{};
  if (inet_pton(AF_INET, d.ip, &named) != 1) return kLanReplyBadAddress;
  if (ntohl(named.s_addr) != senderAddr) return kLanReplyWrongSender;

  copyFixedText(d.name, sizeof d.name, data + kNameAt, kNameSize);
  copyFixedText(d.uid, sizeof d.uid, data + kUidAt, kUidSize);
  d.port = getLE32s(data + kPortAt);
  const uint8_t* m = data + kMacAt;
  std::snprintf(d.mac, 31, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  // The byte is taken as signed: 0xFF is stored as -1, not 255.
  d.deviceType = static_cast<int8_t>(data[kTypeAt]);
  d.channelCount = static_cast<int8_t>(data[kChannelsAt]);
  *out = d;
  return kLanReplyOk;
}

}  // namespace qx
