// The header that leads every device message, in both protocol generations.
// Generation 1 sends the first five words (20 bytes); generation 2 adds the
// payload offset (24 bytes). All words are little-endian on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef struct NET_MSG_HEADER {
  uint32_t magic;          // always QX_NET_MSG_MAGIC
  uint32_t msgId;          // protocol message number (not the command number)
  uint32_t bodyLen;        // body bytes after the header
  uint32_t msgHandle;      // request: sequence << 24 | handle; a reply echoes it
  uint32_t rspCode;        // request: class word; reply: status
  uint32_t payloadOffset;  // generation 2 only: bytes of the leading Extension part
} NET_MSG_HEADER;

}  // extern "C"

static_assert(sizeof(NET_MSG_HEADER) == 24, "NET_MSG_HEADER is 24 bytes");
static_assert(offsetof(NET_MSG_HEADER, msgId) == 4);
static_assert(offsetof(NET_MSG_HEADER, bodyLen) == 8);
static_assert(offsetof(NET_MSG_HEADER, msgHandle) == 12);
static_assert(offsetof(NET_MSG_HEADER, rspCode) == 16);
static_assert(offsetof(NET_MSG_HEADER, payloadOffset) == 20);

enum : uint32_t {
  QX_NET_MSG_MAGIC = 0x0ABCDEF0u,

  // Class words of requests.
  QX_CLASS_V10 = 0x00000190u,          // every generation-1 request
  QX_CLASS_LOGIN_FIRST = 0x6514DC00u,  // the first login message, always framed as generation 1
  QX_CLASS_V20 = 0x64140000u,          // every generation-2 request

  // Status words of replies.
  QX_STATUS_DONE = 200,
  QX_STATUS_DONE_ALT = 300,     // treated exactly like 200
  QX_STATUS_REFUSED_V10 = 400,  // also: the device speaks only generation 1
  QX_STATUS_REFUSED_V20 = 401,
};

// Header sizes of the two generations.
inline constexpr size_t QX_NET_MSG_HEADER_SIZE_V10 = 20;
inline constexpr size_t QX_NET_MSG_HEADER_SIZE_V20 = 24;

// A whole request, header included, stays below this many bytes.
inline constexpr size_t QX_NET_MSG_REQUEST_LIMIT = 40000;
// The largest reply body that the session layer accepts for processing.
inline constexpr size_t QX_NET_MSG_MAX_QUEUED_REPLY = 39996;

namespace qx {

// Header size of a protocol generation; generation 0 (not yet negotiated) frames as 1.
constexpr size_t netMsgHeaderSize(int netVersion) {
  return netVersion == 2 ? QX_NET_MSG_HEADER_SIZE_V20 : QX_NET_MSG_HEADER_SIZE_V10;
}

// Writes the header of the given generation (20 or 24 bytes) to out.
void encodeNetMsgHeader(const NET_MSG_HEADER& header, int netVersion, uint8_t* out);

// Reads a header of the given generation from in; false when fewer than its
// size bytes are given. payloadOffset reads 0 in generation 1. Nothing is
// checked beyond the length: the caller judges magic and sizes.
bool decodeNetMsgHeader(const uint8_t* in, size_t length, int netVersion, NET_MSG_HEADER* out);

// Reply status 200 or 300.
constexpr bool isDoneStatus(uint32_t rspCode) { return rspCode == QX_STATUS_DONE || rspCode == QX_STATUS_DONE_ALT; }

// Answer to the first login message from a device that understands it (top byte 0x66).
constexpr bool isNegotiationAnswer(uint32_t rspCode) { return (rspCode >> 24) == 0x66; }

// Such an answer that switches the connection to generation 2 (high half 0x6614).
constexpr bool announcesGeneration2(uint32_t rspCode) { return (rspCode >> 16) == 0x6614; }

}  // namespace qx
