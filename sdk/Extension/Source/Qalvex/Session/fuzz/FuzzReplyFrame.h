#pragma once
// A fuzz input as the device answer the session's receive path holds: the
// bytes as the binary body (generation 1) or as the XML body, which goes
// through the body readers first (generation 2), behind the message header
// and the 24 bytes the receive path keeps in front of it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Body/BodySplitter.h"
#include "Protocol/NetMsgHeader.h"
#include "Session/QXSessionQueue.h"

namespace qxfuzz {

struct ReplyFrame {
  std::vector<uint8_t> bytes;
  SESSION_BUF buf{};
};

// False when a generation-2 input is no body the readers take.
inline bool makeReplyFrame(const uint8_t* data, size_t size, int generation, uint32_t msgId, uint32_t handle,
                           uint32_t status, ReplyFrame* out) {
  std::vector<uint8_t> body;
  if (generation == 1) {
    body.assign(data, data + size);
  } else {
    std::vector<uint8_t> params(40024, 0);
    PARAM_BUF buf{params.size(), 0, params.data()};
    PARAM_DESC descs[PARAM_DESC_MAX];
    PARAM_BUF text{0, size, const_cast<uint8_t*>(data)};
    if (cgi_body_x2s(nullptr, 0, descs, PARAM_DESC_MAX, &buf, text) < 0) return false;
    body.assign(params.data(), params.data() + buf.used);
  }
  const size_t headerSize = qx::netMsgHeaderSize(generation);
  out->bytes.assign(24 + headerSize + body.size(), 0);
  NET_MSG_HEADER h{QX_NET_MSG_MAGIC, msgId, uint32_t(body.size()), handle, status, 0};
  qx::encodeNetMsgHeader(h, generation, out->bytes.data() + 24);
  if (!body.empty()) std::memcpy(out->bytes.data() + 24 + headerSize, body.data(), body.size());
  out->buf = SESSION_BUF{};
  out->buf.handle = handle;
  out->buf.capacity = out->bytes.size();
  out->buf.length = out->bytes.size();
  out->buf.data = out->bytes.data();
  return true;
}

}  // namespace qxfuzz
