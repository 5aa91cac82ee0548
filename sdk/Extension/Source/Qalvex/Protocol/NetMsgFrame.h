// Writing whole request messages of both generations, and splitting the body
// of a received generation-2 message into its Extension part and payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Protocol/NetMsgHeader.h"

namespace qx {

// Writes header + body of a generation-1 message into buf (capacity cap).
// Returns the message length (bodyLen + 20), or -1 when buf is null, the body
// pointer is null with a non-zero length, the message does not fit cap, or it
// would reach the request limit of 40000 bytes.
int writeMessageV10(uint8_t* buf, size_t cap, uint32_t msgId, uint32_t msgHandle, const void* body,
                    size_t bodyLen, uint32_t classWord = QX_CLASS_V10);

// Writes a generation-2 message: the Extension part (a printed document, or
// empty for none) then the payload (a printed "body" document or raw bytes).
// payloadOffset is the Extension length. Returns bodyLen + 24, or -1 under the
// same rules as writeMessageV10; nothing is written on failure.
int writeMessageV20(uint8_t* buf, size_t cap, uint32_t msgId, uint32_t msgHandle, std::string_view extension,
                    const void* payload, size_t payloadLen, uint32_t classWord = QX_CLASS_V20);

// The parts of a received generation-2 body; both point into the caller's bytes.
struct NetMsgBodyV20 {
  const uint8_t* extension = nullptr;  // the Extension document, not NUL-terminated
  size_t extensionLen = 0;
  const uint8_t* payload = nullptr;  // XML text or raw bytes
  size_t payloadLen = 0;
};

// Splits a body by the header's payloadOffset. -1 when the body holds fewer
// than bodyLen bytes or payloadOffset lies beyond bodyLen: the offset comes
// from the device and must never make the payload length wrap.
int splitBodyV20(const NET_MSG_HEADER& header, const uint8_t* body, size_t available, NetMsgBodyV20* out);

}  // namespace qx
