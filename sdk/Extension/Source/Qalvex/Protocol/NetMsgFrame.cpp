/*
 * Writes outgoing messages of both protocol generations into a caller's buffer and splits a
 * received generation-2 body into its two parts. The writers return the total length or -1, and
 * make all their checks before the first write, so a refusal leaves the buffer untouched.
 */
#include "Protocol/NetMsgFrame.h"

#include <cstring>

namespace qx {

int writeMessageV10(uint8_t* buf, size_t cap, uint32_t msgId, uint32_t msgHandle, const void* body,
                    size_t bodyLen, uint32_t classWord) {
  if (buf == nullptr || (body == nullptr && bodyLen != 0)) return -1;
  constexpr size_t head = QX_NET_MSG_HEADER_SIZE_V10;
  // Subtracting from the limit instead of adding to bodyLen keeps a huge length from wrapping past
  // the check.
  if (bodyLen >= QX_NET_MSG_REQUEST_LIMIT - head) return -1;
  const size_t total = head + bodyLen;
  if (total > cap) return -1;
  NET_MSG_HEADER h{QX_NET_MSG_MAGIC, msgId, uint32_t(bodyLen), msgHandle, classWord, 0};
  encodeNetMsgHeader(h, 1, buf);
  if (bodyLen != 0) std::memcpy(buf + head, body, bodyLen);
  return int(total);
}

int writeMessageV20(uint8_t* buf, size_t cap, uint32_t msgId, uint32_t msgHandle, std::string_view extension,
                    const void* payload, size_t payloadLen, uint32_t classWord) {
  if (buf == nullptr || (payload == nullptr && payloadLen != 0)) return -1;
  constexpr size_t head = QX_NET_MSG_HEADER_SIZE_V20;
  constexpr size_t room = QX_NET_MSG_REQUEST_LIMIT - head;  // body bytes must stay below this
  // Checked one part at a time so the sum cannot wrap.
  if (extension.size() >= room || payloadLen >= room - extension.size()) return -1;
  const size_t bodyLen = extension.size() + payloadLen;
  if (head + bodyLen > cap) return -1;
  // The last field is where the payload begins, which equals the extension's length: 39 extension
  // and 9 payload bytes give a body length of 48 and an offset of 39.
  NET_MSG_HEADER h{QX_NET_MSG_MAGIC, msgId, uint32_t(bodyLen), msgHandle, classWord, uint32_t(extension.size())};
  encodeNetMsgHeader(h, 2, buf);
  if (!extension.empty()) std::memcpy(buf + head, extension.data(), extension.size());
  if (payloadLen != 0) std::memcpy(buf + head + extension.size(), payload, payloadLen);
  return int(head + bodyLen);
}

// The results point into body and copy nothing, so body must outlive them. On failure a non-null
// out is left in its default state.
int splitBodyV20(const NET_MSG_HEADER& header, const uint8_t* body, size_t available, NetMsgBodyV20* out) {
  if (out == nullptr) return -1;
  *out = NetMsgBodyV20{};
  // An offset equal to the body length is valid and means an extension without payload; an offset
  // of 0 means payload only.
  if (header.bodyLen > available || header.payloadOffset > header.bodyLen) return -1;
  if (body == nullptr && header.bodyLen != 0) return -1;
  out->extension = header.payloadOffset ? body : nullptr;
  out->extensionLen = header.payloadOffset;
  out->payloadLen = header.bodyLen - header.payloadOffset;
  out->payload = out->payloadLen ? body + header.payloadOffset : nullptr;
  return 0;
}

}  // namespace qx
