// Library B's message header, addresses and the fixed message numbers.
// Records are read and written field by field, never by casting a buffer.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pplb {

inline constexpr uint16_t kMagic = 0x0204;
inline constexpr uint8_t kVersion = 9;
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kMaxPayload = 1400;
inline constexpr size_t kMaxMessage = kHeaderSize + kMaxPayload;
inline constexpr size_t kUidLength = 20;
inline constexpr size_t kAddressSize = 16;
inline constexpr uint32_t kLibraryVersion = 0x010D0800;
inline constexpr int kChannels = 32;

// Wire flags.
inline constexpr uint8_t kWirePartial = 0x01;   // only the first 64 bytes are scrambled
inline constexpr uint8_t kWireKnowsPartial = 0x02;

// Route-flag bits beyond the low byte.
inline constexpr uint16_t kRouteNoFreeSlot = 0x0200;
inline constexpr uint16_t kRouteEncapsulated = 0x4000;
inline constexpr uint16_t kRouteGroupOption = 0x0400;     // group answers: the option a guarded flag requires
inline constexpr uint16_t kRouteGroupOptionBit = 0x0800;  // group answers: kept for a guarded getter

inline constexpr uint8_t kSubKindCertify = 4;

enum Command : uint16_t {
  kUidUnknown = 0x0008,
  kUidRefused = 0x000A,
  kReachable = 0x000D,
  kGroupQuery = 0x000B,
  kGroupAnswer = 0x000C,
  kReachable2 = 0x0108,
  kGroupAnswerEx = 0x1005,
  kReachable3 = 0x1006,
  kUsageReport = 0x1001,
  kNatProbe = 0x8003,
  kNatProbeAnswer = 0x8004,
  kNatProbeReachable = 0x8005,
  kPunchRequest = 0x0203,
  kRelayRequest = 0x0205,
  kRelayAnswer = 0x0206,
  kRelayConfirm = 0x0209,
  kAddressQuery = 0x0211,
  kAddressAnswer = 0x0212,
  kAddressFailed = 0x0213,
  kPeerAddress = 0x0301,
  kRelayReady = 0x0303,
  kKnock = 0x0401,
  kKnockAnswer = 0x0402,
  kKnockConfirm = 0x0404,
  kDataClient = 0x0407,
  kDataDevice = 0x0408,
  kCloseClient = 0x0417,
  kCloseDevice = 0x0418,
  kKeepAliveClient = 0x0427,
  kKeepAliveDevice = 0x0428,
  kRelayDataIn1 = 0x0501,
  kRelayDataDevice = 0x0502,
  kRelayDataIn2 = 0x0503,
  kRelayDataClient = 0x0504,
  kRelayCloseIn1 = 0x0511,
  kRelayCloseDevice = 0x0512,
  kRelayCloseIn2 = 0x0513,
  kRelayCloseClient = 0x0514,
  kRelayKeepAliveIn1 = 0x0521,
  kRelayKeepAliveDevice = 0x0522,
  kRelayKeepAliveIn2 = 0x0523,
  kRelayKeepAliveClient = 0x0524,
  kLanSearch = 0x0601,
  kLanSearchAnswer = 0x0602,
  kConnectionReport = 0x0801,
  // Device side.
  kDeviceLogin = 0x0105,
  kLoginAnswer = 0x0102,
  kLoginAnswer2 = 0x0106,
  kLoginStateSet = 0x0109,
  kLoginStateClear = 0x010A,
  kTcpHello = 0x8001,
  kDeviceCheck = 0x0103,  // the answer has the same number
  kDeviceInfoQuery = 0x0802,
  kDeviceInfo = 0x0803,
};

// The 16-byte message header (little-endian on the wire).
struct PplbHeader {
  uint16_t magic;
  uint8_t version;
  uint8_t wireFlags;
  uint16_t length;
  uint16_t word6;
  uint16_t command;
  uint16_t routeFlags;
  uint16_t tag;
  uint8_t channel;
  uint8_t subKind;
};
static_assert(sizeof(PplbHeader) == kHeaderSize);
static_assert(offsetof(PplbHeader, length) == 4);
static_assert(offsetof(PplbHeader, command) == 8);
static_assert(offsetof(PplbHeader, tag) == 12);
static_assert(offsetof(PplbHeader, subKind) == 15);

// An IPv4 peer in host byte order.
struct PeerAddr {
  uint32_t ip = 0;
  uint16_t port = 0;
  bool operator==(const PeerAddr&) const = default;
};

inline uint16_t getU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void putU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

PplbHeader readHeader(const uint8_t* p);
void writeHeader(uint8_t* p, const PplbHeader& h);
// A header with magic and version filled in.
PplbHeader makeHeader(uint16_t command, uint16_t routeFlags, uint16_t length);

// The 16-byte address item: u8 length (0), u8 family 2, port and address in
// network order, then 8 zero bytes. Linux's sockaddr_in has no length byte,
// so the layout is written here byte by byte.
void writeAddress(uint8_t* p, const PeerAddr& a);
PeerAddr readAddress(const uint8_t* p);

sockaddr_in toSockaddr(const PeerAddr& a);
PeerAddr fromSockaddr(const sockaddr_in& s);
PeerAddr makeAddr(const char* dottedIp, uint16_t port);
std::string addrText(const PeerAddr& a);  // dotted IPv4 only
bool isPrivateAddress(const PeerAddr& a);

// Pre-dispatch checks of a descrambled message of `received` bytes. Writes
// the matching log line for a failing one and returns false.
bool checkMessage(const PplbHeader& h, size_t received);

// Descrambles a received datagram in place: the header, then the payload
// region (48 bytes of it when the sender scrambled only 64). `size` is at
// least the header size.
void descrambleDatagram(uint8_t* msg, size_t size);

// Scrambles a whole message for sending (first 64 bytes when the header asks
// for partial scrambling), setting wire-flags bit 1 in `msg` first.
void scrambleForSend(uint8_t* msg, size_t size, uint8_t* out);

}  // namespace pplb
