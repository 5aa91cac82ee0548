/*
 * Turns message headers and peer addresses into bytes and back, and readies whole messages for the
 * scrambler. A scrambled datagram must pass through descrambleDatagram before readHeader and
 * checkMessage, since both need plain header fields. For sending, writeHeader fills the buffer and
 * scrambleForSend then produces the bytes to transmit. The functions share no state and check no
 * buffer sizes, so callers must supply room for the fixed offsets.
 */
#include "Wire.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "Scrambler.h"

namespace pplb {

PplbHeader readHeader(const uint8_t* p) {
  PplbHeader h{};
  h.magic = getU16(p);
  h.version = p[2];
  h.wireFlags = p[3];
  h.length = getU16(p + 4);
  h.word6 = getU16(p + 6);
  h.command = getU16(p + 8);
  h.routeFlags = getU16(p + 10);
  h.tag = getU16(p + 12);
  h.channel = p[14];
  h.subKind = p[15];
  return h;
}

void writeHeader(uint8_t* p, const PplbHeader& h) {
  putU16(p, h.magic);
  p[2] = h.version;
  p[3] = h.wireFlags;
  putU16(p + 4, h.length);
  putU16(p + 6, h.word6);
  putU16(p + 8, h.command);
  putU16(p + 10, h.routeFlags);
  putU16(p + 12, h.tag);
  p[14] = h.channel;
  p[15] = h.subKind;
}

// The fields not set here, word6, tag, channel and subKind, stay zero from the
// value-initialisation, so a caller that needs them fills them in afterwards.
PplbHeader makeHeader(uint16_t command, uint16_t routeFlags, uint16_t length) {
  PplbHeader h{};
  h.magic = kMagic;
  h.version = kVersion;
  h.wireFlags = kWireKnowsPartial;
  h.length = length;
  h.command = command;
  h.routeFlags = routeFlags;
  return h;
}

void writeAddress(uint8_t* p, const PeerAddr& a) {
  std::memset(p, 0, kAddressSize);
  p[1] = AF_INET;
  p[2] = uint8_t(a.port >> 8);
  p[3] = uint8_t(a.port);
  p[4] = uint8_t(a.ip >> 24);
  p[5] = uint8_t(a.ip >> 16);
  p[6] = uint8_t(a.ip >> 8);
  p[7] = uint8_t(a.ip);
}

PeerAddr readAddress(const uint8_t* p) {
  PeerAddr a;
  a.port = uint16_t(p[2] << 8 | p[3]);
  // Each byte is widened before its shift, because p[4] << 24 as an int could run into the sign
  // bit; bytes 7F 00 00 01 give 0x7F000001.
  a.ip = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
  return a;
}

sockaddr_in toSockaddr(const PeerAddr& a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_port = htons(a.port);
  s.sin_addr.s_addr = htonl(a.ip);
  return s;
}

PeerAddr fromSockaddr(const sockaddr_in& s) { return PeerAddr{ntohl(s.sin_addr.s_addr), ntohs(s.sin_port)}; }

PeerAddr makeAddr(const char* dottedIp, uint16_t port) {
  in_addr in{};
  if (inet_pton(AF_INET, dottedIp, &in) != 1) return PeerAddr{};
  return PeerAddr{ntohl(in.s_addr), port};
}

std::string addrText(const PeerAddr& a) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr in{htonl(a.ip)};
  inet_ntop(AF_INET, &in, buf, sizeof buf);
  return buf;
}

bool isPrivateAddress(const PeerAddr& a) {
  uint8_t b0 = uint8_t(a.ip >> 24), b1 = uint8_t(a.ip >> 16);
  return (b0 == 192 && b1 == 168) || (b0 == 172 && b1 >= 16 && b1 <= 31) || b0 == 10;
}

bool checkMessage(const PplbHeader& h, size_t received) {
  if (h.magic != kMagic) {
    std::printf("@@@@@@@MagicWord err[%X] Len [%d]-[%d] Flag [%X]\n", h.magic, int(h.length), int(received),
                h.routeFlags);
    return false;
  }
  // length excludes the header: a value of 24 needs exactly 40 bytes received.
  if (size_t(h.length) + kHeaderSize != received || h.length > kMaxPayload) {
    std::printf("@@@@@@@Len err[%d]-[%d]\n", int(h.length), int(received));
    return false;
  }
  if ((h.routeFlags & 0x03) == 0) {
    std::printf("@@@@@@@@Flag err[%X]\n", h.routeFlags);
    return false;
  }
  return true;
}

void descrambleDatagram(uint8_t* msg, size_t size) {
  // The header goes first because byte 3, which tells how far the payload is scrambled, is
  // readable only afterwards. With size below 16 the unsigned subtraction below would wrap.
  descramble(msg, msg, kHeaderSize, kHeaderSize);
  bool partial = (msg[3] & kWirePartial) != 0;
  size_t payload = size - kHeaderSize;
  descramble(msg + kHeaderSize, msg + kHeaderSize, payload, partial ? 48 : payload);
}

void scrambleForSend(uint8_t* msg, size_t size, uint8_t* out) {
  // An enciphered header is left as it is: a changed bit would break it. The
  // receiver reads bit 0 of the same byte, so both sides still agree.
  bool partial = (msg[3] & kWirePartial) != 0;
  if (getU16(msg) == kMagic) msg[3] |= kWireKnowsPartial;
  scramble(msg, out, size, partial ? 64 : size);
}

}  // namespace pplb
