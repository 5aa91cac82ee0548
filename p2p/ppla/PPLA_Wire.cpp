/*
 * Turns typed values into datagrams and back. Each send operation lays out its payload in a local
 * buffer and, apart from the LAN broadcast and the relay list, passes it to sendPacket, which adds
 * the 4-byte header, sends and logs. On receipt, PPLA_Proto_Recv_ALL reads one datagram and
 * PPLA_Proto_Parse checks its framing before the payload goes to an unpack or parse function. The
 * plain unpack functions take no length, so the caller must first make sure the payload is long
 * enough. No state is kept between calls.
 */
#include "PPLA_Wire.h"

#include <arpa/inet.h>

#include <cstring>
#include <new>
#include <string>

#include "PPLA_Log.h"
#include "PPLA_Socket.h"

namespace ppla {
namespace {

// Least significant byte first, for address records only: port 32100 (0x7D64) is written as 64 7D.
void putLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void putLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t getLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t getLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// At most 7 characters of a text field, NUL-padded to 8.
void putText8(uint8_t* out, const char* text) {
  memset(out, 0, 8);
  for (size_t i = 0; i < 7 && text[i]; ++i) out[i] = uint8_t(text[i]);
}
// Reads at most 7 bytes and ends the text itself, so the result is terminated even if the eighth
// wire byte is not zero. out needs room for 8.
void getText8(char* out, const uint8_t* in) {
  size_t n = 0;
  while (n < 7 && in[n]) {
    out[n] = char(in[n]);
    ++n;
  }
  out[n] = '\0';
}

// Chooses the wording of the success log line in sendPacket; it has no effect on the bytes sent.
enum class Line { WithTo, NoTo, RlyRdy };

// Common path of nearly every message: header and payload are joined in one stack buffer so that
// they leave as a single datagram. Returns what udpSend gave, which on success counts the header
// too; the log text depends on whether that result is negative.
int sendPacket(int skt, const sockaddr_in& to, uint8_t type, const uint8_t* payload, uint16_t len, const char* name,
               Line line = Line::WithTo) {
  uint8_t buf[PPLA_MAX_PACKET_SIZE];
  // The payload limit is 1280 - 4 = 1276 bytes. The test must come before the copy, which would
  // otherwise run past buf.
  if (len > PPLA_MAX_PACKET_SIZE - PPLA_HEADER_SIZE) return -1;
  packHeader(buf, type, len);
  // Messages without a payload pass a null pointer, which must not reach memcpy.
  if (len) memcpy(buf + PPLA_HEADER_SIZE, payload, len);
  const int r = udpSend(buf, PPLA_HEADER_SIZE + len, skt, to);
  const std::string host = addrText(to);
  const int port = ntohs(to.sin_port);
  if (r < 0) {
    PPLA_Log(PPLA_LOG_SEND, "[Failed!!] Send %s to %s:%d\n", name, host.c_str(), port);
  } else if (line == Line::NoTo) {
    PPLA_Log(PPLA_LOG_SEND, "Send %s %s:%d\n", name, host.c_str(), port);
  } else if (line == Line::RlyRdy) {
    PPLA_Log(PPLA_LOG_SEND, "Send MSG_RLY_RDYto %s:%d\n", host.c_str(), port);
  } else {
    PPLA_Log(PPLA_LOG_SEND, "Send %s to %s:%d\n", name, host.c_str(), port);
  }
  return r;
}

// Sends a signed code in the first of four bytes, the rest zero. -1 travels as 0xFF, and
// resultCode turns it back into -1.
int sendResult(int skt, const sockaddr_in& to, uint8_t type, int8_t result, const char* name) {
  uint8_t p[4] = {uint8_t(result), 0, 0, 0};
  return sendPacket(skt, to, type, p, sizeof p, name);
}

int sendDidOnly(int skt, const sockaddr_in& to, uint8_t type, const DidParts& d, const char* name,
                Line line = Line::WithTo) {
  uint8_t p[PPLA_DID_SIZE];
  packDid(p, d);
  return sendPacket(skt, to, type, p, sizeof p, name, line);
}

// Sends a fixed 64-byte field. At most 63 characters are copied into the zeroed buffer, so longer
// text is cut and the last byte stays NUL; a null text sends 64 zero bytes.
int sendText64(int skt, const sockaddr_in& to, uint8_t type, const char* text, const char* name) {
  uint8_t p[64] = {};
  if (text) {
    for (size_t i = 0; i < 63 && text[i]; ++i) p[i] = uint8_t(text[i]);
  }
  return sendPacket(skt, to, type, p, sizeof p, name);
}

}  // namespace

// The length counts the payload alone, without these 4 bytes. A full 1276-byte payload (0x04FC)
// gives F1, type, 04, FC.
void packHeader(uint8_t* out, uint8_t type, uint16_t payloadLen) {
  out[0] = PPLA_MAGIC;
  out[1] = type;
  putBE16(out + 2, payloadLen);
}

// Needs 4 readable bytes. Either output may be null, and neither is written when the magic is
// wrong.
int unpackHeader(const uint8_t* in, uint8_t* type, uint16_t* payloadLen) {
  if (in[0] != PPLA_MAGIC) return -1;
  if (type) *type = in[1];
  if (payloadLen) *payloadLen = getBE16(in + 2);
  return 0;
}

void packAddr(uint8_t* out, const sockaddr_in& a) {
  memset(out, 0, PPLA_ADDR_SIZE);
  putLE16(out + 2, ntohs(a.sin_port));
  putLE32(out + 4, ntohl(a.sin_addr.s_addr));
}

// Sets the family to AF_INET whatever the first two bytes hold, so the result can be used directly
// as a destination.
sockaddr_in unpackAddr(const uint8_t* in) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(getLE16(in + 2));
  a.sin_addr.s_addr = htonl(getLE32(in + 4));
  return a;
}

// Prefix at 0, serial at 8, check text at 12. Other records embed this 20-byte layout, so a change
// here has to be matched in packDevLogin, sendRlyPkt and unpackRlyPkt, which write or read the
// same fields themselves.
void packDid(uint8_t* out, const DidParts& d) {
  putText8(out, d.prefix);
  putBE32(out + 8, d.serial);
  putText8(out + 12, d.check);
}

DidParts unpackDid(const uint8_t* in) {
  DidParts d{};
  getText8(d.prefix, in);
  d.serial = getBE32(in + 8);
  getText8(d.check, in + 12);
  return d;
}

void packDrwHeader(uint8_t* out, uint8_t channel, uint16_t indexOrCount) {
  out[0] = PPLA_DRW_MAGIC;
  out[1] = channel;
  putBE16(out + 2, indexOrCount);
}

// On a wrong magic the outputs are left unset, so the result must be checked before channel or
// index is used.
int PPLA_DRW_Read_Header(const uint8_t* in, uint8_t* channel, uint16_t* index) {
  if (in[0] != PPLA_DRW_MAGIC) return -1;
  *channel = in[1];
  *index = getBE16(in + 2);
  return 0;
}

// Data and acknowledgement share one sub-header layout; only the meaning of the last field
// differs, an index in one and a number of indexes in the other.
int PPLA_DRWAck_Read_Header(const uint8_t* in, uint8_t* channel, uint16_t* count) {
  return PPLA_DRW_Read_Header(in, channel, count);
}

// Fills 8 bytes, with the fragment length big-endian at offset 6. Byte 3 is always zero and is not
// looked at by unpackMgmHeader.
void packMgmHeader(uint8_t* out, const MgmHeader& h) {
  out[0] = PPLA_MAGIC;
  out[1] = h.caller1;
  out[2] = h.caller2;
  out[3] = 0;
  out[4] = h.fragment;
  out[5] = h.fragmentCount;
  putBE16(out + 6, h.fragmentLen);
}

// Checks only the magic. fragmentLen is taken as received, so a caller must compare it with the
// bytes it really has before copying a fragment.
int unpackMgmHeader(const uint8_t* in, MgmHeader* h) {
  if (in[0] != PPLA_MAGIC) return -1;
  h->caller1 = in[1];
  h->caller2 = in[2];
  h->fragment = in[4];
  h->fragmentCount = in[5];
  h->fragmentLen = getBE16(in + 6);
  return 0;
}

// The ID takes bytes 0-19, the NAT type byte 20, and the address record bytes 24-39. Bytes 21-23
// are fixed values that unpackDevLogin skips.
void packDevLogin(uint8_t* out, const DevLogin& l) {
  putText8(out, l.did.prefix);
  putBE32(out + 8, l.did.serial);
  putText8(out + 12, l.did.check);
  out[20] = l.natType;
  out[21] = 1;
  out[22] = 5;
  out[23] = 2;
  packAddr(out + 24, l.lanAddr);
}

DevLogin unpackDevLogin(const uint8_t* in) {
  DevLogin l{};
  l.did = unpackDid(in);
  l.natType = in[20];
  l.lanAddr = unpackAddr(in + 24);
  return l;
}

// The braces fill the struct in member order, so reordering RlyPortAck would swap the values. The
// last two of the 8 bytes are padding and are not read.
RlyPortAck unpackRlyPortAck(const uint8_t* in) { return {getBE32(in), getBE16(in + 4)}; }

RlyTo unpackRlyTo(const uint8_t* in) { return {unpackAddr(in), getBE32(in + 16)}; }

// The ID follows the 4-byte magic, which moves its fields to offsets 4, 12 and 16 and puts the
// role at 24. The final three bytes are not read.
RlyPkt unpackRlyPkt(const uint8_t* in) {
  RlyPkt p{};
  p.magic = getBE32(in);
  getText8(p.did.prefix, in + 4);
  p.did.serial = getBE32(in + 12);
  getText8(p.did.check, in + 16);
  p.role = in[24];
  return p;
}

// Relay records start at offset 4, after the count byte and three others. When the list is longer
// than maxOut, the surplus is dropped and the smaller number is returned.
int parseListReqAck(const uint8_t* payload, size_t len, sockaddr_in* out, int maxOut) {
  if (len < 4) return -1;
  // The count is read as signed, so a byte of 0x80 or more becomes negative and is refused.
  const int n = int8_t(payload[0]);
  // Three relays need 4 + 3 * 16 = 52 bytes. A longer payload is accepted and its tail ignored.
  if (n < 0 || 4 + size_t(n) * PPLA_ADDR_SIZE > len) return -1;
  const int take = n < maxOut ? n : maxOut;
  for (int i = 0; i < take; ++i) out[i] = unpackAddr(payload + 4 + size_t(i) * PPLA_ADDR_SIZE);
  return take;
}

// Unlike the relay list, nothing is cut short here: a count above maxOut fails outright, before
// anything is written to out.
int parseDrwAckIndexes(const uint8_t* payload, size_t len, uint16_t* out, size_t maxOut) {
  if (len < 4) return -1;
  const size_t n = getBE16(payload + 2);
  // The length must match exactly: 3 indexes need 4 + 2 * 3 = 10 bytes, and 9 or 11 are both
  // refused.
  if (n > maxOut || 4 + 2 * n != len) return -1;
  for (size_t i = 0; i < n; ++i) out[i] = getBE16(payload + 4 + 2 * i);
  return int(n);
}

// Messages that carry no fields, like this one, pass a null payload of length 0 and leave as the
// bare 4-byte header.
int sendHello(int skt, const sockaddr_in& to) { return sendPacket(skt, to, MSG_HELLO, nullptr, 0, "MSG_HELLO"); }

int sendHelloAck(int skt, const sockaddr_in& to, const sockaddr_in& seen) {
  uint8_t p[PPLA_ADDR_SIZE];
  packAddr(p, seen);
  return sendPacket(skt, to, MSG_HELLO_ACK, p, sizeof p, "MSG_HELLO_ACK");
}

// The two address records lie back to back, a at offset 0 and b at 16, so their order matters to
// the receiver.
int sendHelloTo(int skt, const sockaddr_in& to, const sockaddr_in& a, const sockaddr_in& b) {
  uint8_t p[2 * PPLA_ADDR_SIZE];
  packAddr(p, a);
  packAddr(p + PPLA_ADDR_SIZE, b);
  return sendPacket(skt, to, MSG_HELLO_TO, p, sizeof p, "MSG_HELLO_TO");
}

int sendHelloToAck(int skt, const sockaddr_in& to) {
  return sendPacket(skt, to, MSG_HELLO_TO_ACK, nullptr, 0, "MSG_HELLO_TO_ACK");
}

int sendQueryDid(int skt, const sockaddr_in& to, const char* did) {
  return sendText64(skt, to, MSG_QUERY_DID, did, "MSG_QUERY_DID");
}

int sendQueryDidAck(int skt, const sockaddr_in& to, const char* answer) {
  return sendText64(skt, to, MSG_QUERY_DID_ACK, answer, "MSG_QUERY_DID_ACK");
}

int sendDevLgn(int skt, const sockaddr_in& to, const DevLogin& l) {
  uint8_t p[40];
  packDevLogin(p, l);
  return sendPacket(skt, to, MSG_DEV_LGN, p, sizeof p, "MSG_DEV_LGN");
}

int sendDevLgnAck(int skt, const sockaddr_in& to, int8_t result) {
  return sendResult(skt, to, MSG_DEV_LGN_ACK, result, "MSG_DEV_LGN_ACK");
}

// The 20-byte ID is followed by the 16-byte LAN address, 36 bytes in all.
int sendP2PReq(int skt, const sockaddr_in& to, const DidParts& d, const sockaddr_in& lan) {
  uint8_t p[36];
  packDid(p, d);
  packAddr(p + 20, lan);
  return sendPacket(skt, to, MSG_P2P_REQ, p, sizeof p, "MSG_P2P_REQ");
}

int sendP2PReqAck(int skt, const sockaddr_in& to, int8_t result) {
  return sendResult(skt, to, MSG_P2P_REQ_ACK, result, "MSG_P2P_REQ_ACK");
}

// Builds its header itself because it goes out through broadcast, which takes a port instead of a
// destination address.
int sendLanSearch(int skt, uint16_t port) {
  uint8_t buf[PPLA_HEADER_SIZE];
  packHeader(buf, MSG_LAN_SEARCH, 0);
  broadcast(buf, sizeof buf, skt, port);
  PPLA_Log(PPLA_LOG_SEND, "Broadcast MSG_HELLO to Port: %d\n", int(port));
  return int(sizeof buf);
}

int sendPunchTo(int skt, const sockaddr_in& to, const sockaddr_in& peer) {
  uint8_t p[PPLA_ADDR_SIZE];
  packAddr(p, peer);
  return sendPacket(skt, to, MSG_PUNCH_TO, p, sizeof p, "MSG_PUNCH_TO");
}

int sendPunchPkt(int skt, const sockaddr_in& to, const DidParts& d) {
  return sendDidOnly(skt, to, MSG_PUNCH_PKT, d, "MSG_PUNCH_PKT");
}

int sendP2PRdy(int skt, const sockaddr_in& to, const DidParts& d) {
  return sendDidOnly(skt, to, MSG_P2P_RDY, d, "MSG_P2P_RDY");
}

// Both numbers follow the ID in big-endian order, at offsets 20 and 24.
int sendRsLgn(int skt, const sockaddr_in& to, const DidParts& d, uint32_t a, uint32_t b) {
  uint8_t p[28];
  packDid(p, d);
  putBE32(p + 20, a);
  putBE32(p + 24, b);
  return sendPacket(skt, to, MSG_RS_LGN, p, sizeof p, "MSG_RS_LGN");
}

int sendRsLgnAck(int skt, const sockaddr_in& to, int8_t result) {
  return sendResult(skt, to, MSG_RS_LGN_ACK, result, "MSG_RS_LGN_ACK");
}

int sendListReq1(int skt, const sockaddr_in& to, const DidParts& d) {
  return sendDidOnly(skt, to, MSG_LIST_REQ1, d, "MSG_LIST_REQ1", Line::NoTo);
}

int sendListReq(int skt, const sockaddr_in& to) {
  return sendPacket(skt, to, MSG_LIST_REQ, nullptr, 0, "MSG_LIST_REQ");
}

// Builds the whole datagram in a heap buffer instead of using sendPacket. parseListReqAck reads
// the same layout on the other side.
int sendListReqAck(int skt, const sockaddr_in& to, const sockaddr_in* relays, int n) {
  // The size test lets through at most 79 relays: 16 * 79 = 1264 passes, 16 * 80 = 1280 does not.
  // The largest datagram is then 1264 + 8 = 1272 bytes. Testing n > 127 first keeps 16 * n from
  // overflowing.
  if (n < 0 || n > 127 || 16 * n >= 1273) {
    PPLA_Log(PPLA_LOG_SEND, "[Error!!] Send Packet Size large than PPLA_MAX_PACKET_SIZE\n");
    return -2;
  }
  const size_t size = 16 * size_t(n) + 8;
  uint8_t* buf = new (std::nothrow) uint8_t[size];
  if (!buf) {
    PPLA_Log(PPLA_LOG_SEND, "[Error!!] malloc error, not enough memory\n");
    return -3;
  }
  memset(buf, 0, size);
  // The payload is the 4-byte count word plus 16 bytes a relay; the allocation is 4 bytes larger
  // for the header.
  const uint16_t len = uint16_t(4 + 16 * n);
  packHeader(buf, MSG_LIST_REQ_ACK, len);
  // First payload byte, straight after the header. The three bytes behind it stay zero from the
  // memset, and the records begin at buf + 8.
  buf[4] = uint8_t(n);
  for (int i = 0; i < n; ++i) packAddr(buf + 8 + 16 * i, relays[i]);
  const int r = udpSend(buf, PPLA_HEADER_SIZE + len, skt, to);
  delete[] buf;
  const std::string host = addrText(to);
  if (r < 0) {
    PPLA_Log(PPLA_LOG_SEND, "[Failed!!] Send MSG_LIST_REQ_ACK to %s:%d\n", host.c_str(), ntohs(to.sin_port));
  } else {
    PPLA_Log(PPLA_LOG_SEND, "Send MSG_LIST_REQ_ACK to %s:%d\n", host.c_str(), ntohs(to.sin_port));
  }
  return r;
}

int sendRlyHello(int skt, const sockaddr_in& to) {
  return sendPacket(skt, to, MSG_RLY_HELLO, nullptr, 0, "MSG_RLY_HELLO");
}

int sendRlyHelloAck(int skt, const sockaddr_in& to) {
  return sendPacket(skt, to, MSG_RLY_HELLO_ACK, nullptr, 0, "MSG_RLY_HELLO_ACK");
}

int sendRlyPort(int skt, const sockaddr_in& to) {
  return sendPacket(skt, to, MSG_RLY_PORT, nullptr, 0, "MSG_RLY_PORT");
}

// The array is zeroed because only 6 of its 8 bytes are filled; the last two would otherwise send
// stack contents.
int sendRlyPortAck(int skt, const sockaddr_in& to, uint32_t magic, uint16_t port) {
  uint8_t p[8] = {};
  putBE32(p, magic);
  putBE16(p + 4, port);
  return sendPacket(skt, to, MSG_RLY_PORT_ACK, p, sizeof p, "MSG_RLY_PORT_ACK");
}

int sendRlyByteCount(int skt, const sockaddr_in& to, uint32_t count) {
  uint8_t p[4];
  putBE32(p, count);
  return sendPacket(skt, to, MSG_RLY_BYTE_COUNT, p, sizeof p, "MSG_RLY_BYTE_COUNT");
}

// ID at 0, relay address at 20, magic at 36. The address record is little-endian inside while the
// magic is big-endian.
int sendRlyReq(int skt, const sockaddr_in& to, const DidParts& d, const sockaddr_in& relay, uint32_t magic) {
  uint8_t p[40];
  packDid(p, d);
  packAddr(p + 20, relay);
  putBE32(p + 36, magic);
  return sendPacket(skt, to, MSG_RLY_REQ, p, sizeof p, "MSG_RLY_REQ");
}

int sendRlyReqAck(int skt, const sockaddr_in& to, int8_t result) {
  return sendResult(skt, to, MSG_RLY_REQ_ACK, result, "MSG_RLY_REQ_ACK");
}

int sendRlyTo(int skt, const sockaddr_in& to, const sockaddr_in& relay, uint32_t magic) {
  uint8_t p[20];
  packAddr(p, relay);
  putBE32(p + 16, magic);
  return sendPacket(skt, to, MSG_RLY_TO, p, sizeof p, "MSG_RLY_TO");
}

// Must stay in step with unpackRlyPkt, which reads the same offsets. The zeroed buffer covers the
// three bytes after the role.
int sendRlyPkt(int skt, const sockaddr_in& to, uint32_t magic, const DidParts& d, uint8_t role) {
  uint8_t p[28] = {};
  putBE32(p, magic);
  putText8(p + 4, d.prefix);
  putBE32(p + 12, d.serial);
  putText8(p + 16, d.check);
  p[24] = role;
  return sendPacket(skt, to, MSG_RLY_PKT, p, sizeof p, "MSG_RLY_PKT");
}

int sendRlyRdy(int skt, const sockaddr_in& to, const DidParts& d) {
  return sendDidOnly(skt, to, MSG_RLY_RDY, d, "MSG_RLY_RDY", Line::RlyRdy);
}

int sendSdevRun(int skt, const sockaddr_in& to) {
  return sendPacket(skt, to, MSG_SDEV_RUN, nullptr, 0, "MSG_SDEV_RUN");
}

int sendSdevLgn(int skt, const sockaddr_in& to, const DidParts& d) {
  return sendDidOnly(skt, to, MSG_SDEV_LGN, d, "MSG_SDEV_LGN", Line::NoTo);
}

int sendSdevLgnAck(int skt, const sockaddr_in& to, const sockaddr_in& wan) {
  uint8_t p[PPLA_ADDR_SIZE];
  packAddr(p, wan);
  return sendPacket(skt, to, MSG_SDEV_LGN_ACK, p, sizeof p, "MSG_SDEV_LGN_ACK");
}

// Sends one block of channel data behind a 4-byte sub-header. With at most 1024 bytes of data the
// payload is at most 1028, so it fits both the packet limit and the 16-bit length.
int sendDrw(int skt, const sockaddr_in& to, uint8_t channel, uint16_t index, const uint8_t* data, size_t size) {
  if (size > PPLA_DRW_MAX_DATA) return -1;
  uint8_t p[4 + PPLA_DRW_MAX_DATA];
  packDrwHeader(p, channel, index);
  // An empty block is allowed, and data may then be null.
  if (size) memcpy(p + 4, data, size);
  return sendPacket(skt, to, MSG_DRW, p, uint16_t(4 + size), "MSG_DRW", Line::NoTo);
}

// Takes up to 82 indexes, one more than PPLA_DRW_ACK_MAX_INDEXES, and p is sized for the same
// number, so the two expressions must change together. A full acknowledgement has a payload of 4 +
// 2 * 82 = 168 bytes.
int sendDrwAck(int skt, const sockaddr_in& to, uint8_t channel, const uint16_t* indexes, size_t n) {
  if (n > PPLA_DRW_ACK_MAX_INDEXES + 1) return -1;
  uint8_t p[4 + 2 * (PPLA_DRW_ACK_MAX_INDEXES + 1)];
  // The count written here must agree with the payload length, or parseDrwAckIndexes refuses the
  // message.
  packDrwHeader(p, channel, uint16_t(n));
  for (size_t i = 0; i < n; ++i) putBE16(p + 4 + 2 * i, indexes[i]);
  return sendPacket(skt, to, MSG_DRW_ACK, p, uint16_t(4 + 2 * n), "MSG_DRW_ACK", Line::NoTo);
}

int sendAlive(int skt, const sockaddr_in& to) { return sendPacket(skt, to, MSG_ALIVE, nullptr, 0, "MSG_ALIVE"); }

int sendAliveAck(int skt, const sockaddr_in& to) {
  return sendPacket(skt, to, MSG_ALIVE_ACK, nullptr, 0, "MSG_ALIVE_ACK");
}

int sendClose(int skt, const sockaddr_in& to) { return sendPacket(skt, to, MSG_CLOSE, nullptr, 0, "MSG_CLOSE"); }

int sendMgmDumpLoginDid(int skt, const sockaddr_in& to) {
  return sendPacket(skt, to, MSG_MGM_DUMP_LOGIN_DID, nullptr, 0, "MSG_MGM_DUMP_LOGIN_DID");
}

int sendMgmDumpLoginDidDetail(int skt, const sockaddr_in& to) {
  return sendPacket(skt, to, MSG_MGM_DUMP_LOGIN_DID_DETAIL, nullptr, 0, "MSG_MGM_DUMP_LOGIN_DID_DETAIL");
}

int sendMgmDumpLoginDid1(int skt, const sockaddr_in& to, const DidParts& d) {
  return sendDidOnly(skt, to, MSG_MGM_DUMP_LOGIN_DID_1, d, "MSG_MGM_DUMP_LOGIN_DID_1");
}

int sendMgmLogControl(int skt, const sockaddr_in& to, uint8_t value) {
  uint8_t p[4] = {value, 0, 0, 0};
  return sendPacket(skt, to, MSG_MGM_LOG_CONTROL, p, sizeof p, "MSG_MGM_LOG_CONTROL");
}

// Each fragment carries its number, the total and its own length. A body of 3000 bytes goes out as
// 3 datagrams holding 1268, 1268 and 464 bytes. A full one is 4 + 8 + 1268 = 1280 bytes, exactly
// the packet limit, so PPLA_MGM_FRAGMENT cannot grow on its own.
int sendMgmRemoteManagement(int skt, const sockaddr_in& to, uint8_t caller1, uint8_t caller2, const uint8_t* body,
                            size_t len) {
  // Rounds up, and an empty body still sends one fragment of length 0.
  size_t count = len == 0 ? 1 : (len + PPLA_MGM_FRAGMENT - 1) / PPLA_MGM_FRAGMENT;
  // Fragment number and total are single bytes, which limits a body to 255 * 1268 = 323340 bytes.
  if (count > 255) return -1;
  int r = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t off = i * PPLA_MGM_FRAGMENT;
    const size_t n = len - off < PPLA_MGM_FRAGMENT ? len - off : PPLA_MGM_FRAGMENT;
    uint8_t p[8 + PPLA_MGM_FRAGMENT];
    packMgmHeader(p, {caller1, caller2, uint8_t(i), uint8_t(count), uint16_t(n)});
    if (n) memcpy(p + 8, body + off, n);
    r = sendPacket(skt, to, MSG_MGM_REMOTE_MANAGEMENT, p, uint16_t(8 + n), "MSG_MGM_REMOTE_MANAGEMENT", Line::NoTo);
    // Stops at the first failed send; the fragments before it have already gone out.
    if (r < 0) break;
  }
  return r;
}

// On -3 and -4 no output is written. On -5 the type and the full payload length are set, so the
// caller can tell how much was cut off.
int PPLA_Proto_Parse(const uint8_t* datagram, size_t n, uint8_t* type, uint16_t* payloadLen, uint8_t* payload,
                     size_t bufSize) {
  if (n < 1 || datagram[0] != PPLA_MAGIC) return -3;
  if (n < PPLA_HEADER_SIZE) return -4;
  uint8_t t = 0;
  uint16_t len = 0;
  unpackHeader(datagram, &t, &len);
  // The stated length must equal the bytes after the header, so both a truncated datagram and one
  // with trailing bytes give -4.
  if (size_t(len) != n - PPLA_HEADER_SIZE) return -4;
  *type = t;
  *payloadLen = len;
  if (len > bufSize) {
    // Copies only what fits; the bufSize test lets a caller with no buffer pass null.
    if (bufSize) memcpy(payload, datagram + PPLA_HEADER_SIZE, bufSize);
    return -5;
  }
  if (len) memcpy(payload, datagram + PPLA_HEADER_SIZE, len);
  return 0;
}

// Receives into its own buffer, so the header never reaches the caller and payload may be smaller
// than the datagram. The results of udpRecv become -1 and -2, which keeps them apart from the
// framing codes -3 to -5.
int PPLA_Proto_Recv_ALL(int skt, sockaddr_in* from, int timeoutMs, uint8_t* type, uint16_t* payloadLen,
                        uint8_t* payload, size_t bufSize) {
  uint8_t buf[PPLA_RECV_SIZE];
  const int n = udpRecv(skt, buf, sizeof buf, from, timeoutMs);
  if (n == 0) return -1;
  if (n < 0) return -2;
  return PPLA_Proto_Parse(buf, size_t(n), type, payloadLen, payload, bufSize);
}

// Covers the framing codes only; other values, including time-out and socket error, give an empty
// string and never null. The texts are literals and must not be freed.
const char* PPLA_Proto_ResultText(int result) {
  switch (result) {
    case -3:
      return "header Magic or Version error";
    case -4:
      return "Size error, byteRecv !=  sizeof(st_PPLA_SessionHeader) + DataSize";
    case -5:
      return "data buf is too small";
    default:
      return "";
  }
}

}  // namespace ppla
