// Library A's datagrams: the 4-byte header, the shared records, the DRW
// sub-headers, one send operation per message type and the framing checks of
// receipt. Records are packed and read byte by byte; nothing is cast.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace ppla {

constexpr uint8_t PPLA_MAGIC = 0xF1;
constexpr uint8_t PPLA_DRW_MAGIC = 0xD1;
constexpr size_t PPLA_HEADER_SIZE = 4;
constexpr size_t PPLA_MAX_PACKET_SIZE = 1280;
constexpr size_t PPLA_RECV_SIZE = 1440;
constexpr size_t PPLA_DRW_MAX_DATA = 1024;
constexpr size_t PPLA_DRW_ACK_MAX_INDEXES = 81;
constexpr size_t PPLA_ADDR_SIZE = 16;
constexpr size_t PPLA_DID_SIZE = 20;
constexpr size_t PPLA_MGM_FRAGMENT = 1268;
constexpr uint16_t PPLA_DEFAULT_SERVER_PORT = 32100;
constexpr uint16_t PPLA_LAN_SEARCH_PORT = 32108;

enum MsgType : uint8_t {
  MSG_HELLO = 0x00,
  MSG_HELLO_ACK = 0x01,
  MSG_HELLO_TO = 0x02,
  MSG_HELLO_TO_ACK = 0x03,
  MSG_QUERY_DID = 0x08,
  MSG_QUERY_DID_ACK = 0x09,
  MSG_DEV_LGN = 0x10,
  MSG_DEV_LGN_ACK = 0x11,
  MSG_P2P_REQ = 0x20,
  MSG_P2P_REQ_ACK = 0x21,
  MSG_LAN_SEARCH = 0x30,
  MSG_PUNCH_TO = 0x40,
  MSG_PUNCH_PKT = 0x41,
  MSG_P2P_RDY = 0x42,
  MSG_RS_LGN = 0x60,
  MSG_RS_LGN_ACK = 0x61,
  MSG_LIST_REQ1 = 0x67,
  MSG_LIST_REQ = 0x68,
  MSG_LIST_REQ_ACK = 0x69,
  MSG_RLY_HELLO = 0x70,
  MSG_RLY_HELLO_ACK = 0x71,
  MSG_RLY_PORT = 0x72,
  MSG_RLY_PORT_ACK = 0x73,
  MSG_RLY_BYTE_COUNT = 0x78,
  MSG_RLY_REQ = 0x80,
  MSG_RLY_REQ_ACK = 0x81,
  MSG_RLY_TO = 0x82,
  MSG_RLY_PKT = 0x83,
  MSG_RLY_RDY = 0x84,
  MSG_SDEV_RUN = 0x90,
  MSG_SDEV_LGN = 0x91,
  MSG_SDEV_LGN_ACK = 0x91,
  MSG_DRW = 0xD0,
  MSG_DRW_ACK = 0xD1,
  MSG_ALIVE = 0xE0,
  MSG_ALIVE_ACK = 0xE1,
  MSG_CLOSE = 0xF0,
  MSG_MGM_DUMP_LOGIN_DID = 0xF4,
  MSG_MGM_DUMP_LOGIN_DID_DETAIL = 0xF5,
  MSG_MGM_DUMP_LOGIN_DID_1 = 0xF6,
  MSG_MGM_LOG_CONTROL = 0xF7,
  MSG_MGM_REMOTE_MANAGEMENT = 0xF8,
};

// The three parts of a device ID; texts at most 7 characters.
struct DidParts {
  char prefix[8];
  uint32_t serial;
  char check[8];
};

// Big-endian helpers (the header length, serials, relay fields, DRW fields).
inline void putBE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void putBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline uint16_t getBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t getBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Header: type and big-endian payload length.
void packHeader(uint8_t* out, uint8_t type, uint16_t payloadLen);
// 0, or -1 when the magic is wrong.
int unpackHeader(const uint8_t* in, uint8_t* type, uint16_t* payloadLen);

// Address record: 16 bytes, port and address little-endian.
void packAddr(uint8_t* out, const sockaddr_in& a);
sockaddr_in unpackAddr(const uint8_t* in);

// Device-ID record: 20 bytes.
void packDid(uint8_t* out, const DidParts& d);
DidParts unpackDid(const uint8_t* in);

// DRW sub-header {0xD1, channel, index or count}; reads give -1 on a bad magic.
void packDrwHeader(uint8_t* out, uint8_t channel, uint16_t indexOrCount);
int PPLA_DRW_Read_Header(const uint8_t* in, uint8_t* channel, uint16_t* index);
int PPLA_DRWAck_Read_Header(const uint8_t* in, uint8_t* channel, uint16_t* count);

// Management sub-header.
struct MgmHeader {
  uint8_t caller1, caller2, fragment, fragmentCount;
  uint16_t fragmentLen;
};
void packMgmHeader(uint8_t* out, const MgmHeader& h);
int unpackMgmHeader(const uint8_t* in, MgmHeader* h);

// Device login record, 40 bytes.
struct DevLogin {
  DidParts did;
  uint8_t natType;
  sockaddr_in lanAddr;
};
void packDevLogin(uint8_t* out, const DevLogin& l);
DevLogin unpackDevLogin(const uint8_t* in);

// Relay records.
struct RlyPortAck {
  uint32_t magic;
  uint16_t port;
};
struct RlyTo {
  sockaddr_in relay;
  uint32_t magic;
};
struct RlyPkt {
  uint32_t magic;
  DidParts did;
  uint8_t role;
};
RlyPortAck unpackRlyPortAck(const uint8_t* in);  // 8 bytes
RlyTo unpackRlyTo(const uint8_t* in);            // 20 bytes
RlyPkt unpackRlyPkt(const uint8_t* in);          // 28 bytes
// A result payload's signed code.
inline int8_t resultCode(const uint8_t* in) { return int8_t(in[0]); }

// MSG_LIST_REQ_ACK: the relay count is checked against the payload. The
// count (0..maxOut), or -1 when negative or larger than the bytes received.
int parseListReqAck(const uint8_t* payload, size_t len, sockaddr_in* out, int maxOut);
// MSG_DRW_ACK indexes after the sub-header: the count, or -1 when it
// disagrees with the payload length.
int parseDrwAckIndexes(const uint8_t* payload, size_t len, uint16_t* out, size_t maxOut);

// Send operations, one per message; each returns the bytes sent or negative
// and logs its line at level 4.
int sendHello(int skt, const sockaddr_in& to);
int sendHelloAck(int skt, const sockaddr_in& to, const sockaddr_in& seen);
int sendHelloTo(int skt, const sockaddr_in& to, const sockaddr_in& a, const sockaddr_in& b);
int sendHelloToAck(int skt, const sockaddr_in& to);
int sendQueryDid(int skt, const sockaddr_in& to, const char* did);
int sendQueryDidAck(int skt, const sockaddr_in& to, const char* answer);
int sendDevLgn(int skt, const sockaddr_in& to, const DevLogin& l);
int sendDevLgnAck(int skt, const sockaddr_in& to, int8_t result);
int sendP2PReq(int skt, const sockaddr_in& to, const DidParts& d, const sockaddr_in& lan);
int sendP2PReqAck(int skt, const sockaddr_in& to, int8_t result);
int sendLanSearch(int skt, uint16_t port);
int sendPunchTo(int skt, const sockaddr_in& to, const sockaddr_in& peer);
int sendPunchPkt(int skt, const sockaddr_in& to, const DidParts& d);
int sendP2PRdy(int skt, const sockaddr_in& to, const DidParts& d);
int sendRsLgn(int skt, const sockaddr_in& to, const DidParts& d, uint32_t a, uint32_t b);
int sendRsLgnAck(int skt, const sockaddr_in& to, int8_t result);
int sendListReq1(int skt, const sockaddr_in& to, const DidParts& d);
int sendListReq(int skt, const sockaddr_in& to);
// -2 when 16 n would make the datagram larger than the largest packet, -3 on no memory.
int sendListReqAck(int skt, const sockaddr_in& to, const sockaddr_in* relays, int n);
int sendRlyHello(int skt, const sockaddr_in& to);
int sendRlyHelloAck(int skt, const sockaddr_in& to);
int sendRlyPort(int skt, const sockaddr_in& to);
int sendRlyPortAck(int skt, const sockaddr_in& to, uint32_t magic, uint16_t port);
int sendRlyByteCount(int skt, const sockaddr_in& to, uint32_t count);
int sendRlyReq(int skt, const sockaddr_in& to, const DidParts& d, const sockaddr_in& relay, uint32_t magic);
int sendRlyReqAck(int skt, const sockaddr_in& to, int8_t result);
int sendRlyTo(int skt, const sockaddr_in& to, const sockaddr_in& relay, uint32_t magic);
int sendRlyPkt(int skt, const sockaddr_in& to, uint32_t magic, const DidParts& d, uint8_t role);
int sendRlyRdy(int skt, const sockaddr_in& to, const DidParts& d);
int sendSdevRun(int skt, const sockaddr_in& to);
int sendSdevLgn(int skt, const sockaddr_in& to, const DidParts& d);
int sendSdevLgnAck(int skt, const sockaddr_in& to, const sockaddr_in& wan);
int sendDrw(int skt, const sockaddr_in& to, uint8_t channel, uint16_t index, const uint8_t* data, size_t size);
int sendDrwAck(int skt, const sockaddr_in& to, uint8_t channel, const uint16_t* indexes, size_t n);
int sendAlive(int skt, const sockaddr_in& to);
int sendAliveAck(int skt, const sockaddr_in& to);
int sendClose(int skt, const sockaddr_in& to);
int sendMgmDumpLoginDid(int skt, const sockaddr_in& to);
int sendMgmDumpLoginDidDetail(int skt, const sockaddr_in& to);
int sendMgmDumpLoginDid1(int skt, const sockaddr_in& to, const DidParts& d);
int sendMgmLogControl(int skt, const sockaddr_in& to, uint8_t value);
// Cuts body into 1268-byte fragments, one datagram each; the last send result.
int sendMgmRemoteManagement(int skt, const sockaddr_in& to, uint8_t caller1, uint8_t caller2, const uint8_t* body,
                            size_t len);

// Framing checks of one received datagram: 0, -3 (magic), -4 (length), -5
// (payload larger than the buffer: its first bufSize bytes are copied).
int PPLA_Proto_Parse(const uint8_t* datagram, size_t n, uint8_t* type, uint16_t* payloadLen, uint8_t* payload,
                     size_t bufSize);
// One datagram from skt with those checks: 0, -1 time-out, -2 socket error, -3, -4, -5.
int PPLA_Proto_Recv_ALL(int skt, sockaddr_in* from, int timeoutMs, uint8_t* type, uint16_t* payloadLen,
                        uint8_t* payload, size_t bufSize);
const char* PPLA_Proto_ResultText(int result);

}  // namespace ppla
